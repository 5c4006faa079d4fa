#pragma once

#include "core/state/ProviderContainer.h"
#include "features/security/presentation/hub/records/HubRules.h"

#include <QFuture>
#include <QObject>

#include <memory>
#include <optional>
#include <string>

namespace tw {

class ExpiredDraftCleaner;
class HubFoldersNotifier;
class HubView;
class LocalNotarisationStore;
class LocalNotarisationsNotifier;

// The hub's shared state: the application's one record list, the signed-in
// user's one folder tree and the draft clean-up. Both hub layouts (and any
// screen that files records) observe and change these same objects, so a
// change made in one layout is what the other shows, and nothing is written
// from a stale copy. Each layout asks for its own HubView (filters, current
// folder). UI thread only.
class NotarisationHubModel : public QObject {
    Q_OBJECT
public:
    using StoreSource = std::function<std::shared_ptr<LocalNotarisationStore>()>;

    NotarisationHubModel(std::shared_ptr<LocalNotarisationsNotifier> records,
                         std::shared_ptr<HubFoldersNotifier> folders, std::shared_ptr<ExpiredDraftCleaner> cleaner,
                         StoreSource store, QObject* parent = nullptr);
    ~NotarisationHubModel() override;

    const std::shared_ptr<LocalNotarisationsNotifier>& records() const { return records_; }
    const std::shared_ptr<HubFoldersNotifier>& folders() const { return folders_; }
    const std::shared_ptr<ExpiredDraftCleaner>& cleaner() const { return cleaner_; }

    // The hub screen opens: records re-read, folders loaded for the signed-in
    // user, then the clean-up of expired drafts.
    void open();
    // The application came back to the foreground while the hub is shown:
    // the expired drafts are deleted.
    void resumed();
    // For the shown hub screen's lifecycle observer: a return to the
    // foreground runs resumed(), other states do nothing.
    void onLifecycle(Qt::ApplicationState state);
    // Re-reads the records (after a new proof, or a change in the detail);
    // with `cleanUp`, the expired drafts are deleted afterwards.
    QFuture<void> reloadRecords(bool cleanUp = true);
    // Files one record in a folder (none: the root) and re-reads the list.
    // A folder that does not exist is refused with std::invalid_argument.
    QFuture<void> moveRecord(const std::string& fileHash, const std::optional<std::string>& folderId);

    // A new view for one layout, owned by the caller.
    std::unique_ptr<HubView> createView(CategoryTable table) const;

private:
    std::shared_ptr<LocalNotarisationsNotifier> records_;
    std::shared_ptr<HubFoldersNotifier> folders_;
    std::shared_ptr<ExpiredDraftCleaner> cleaner_;
    StoreSource store_;
};

// The one hub model of the application; its clock is hubClockProvider's.
extern const Provider<std::shared_ptr<NotarisationHubModel>> notarisationHubProvider;

class Clock;
// The time the hub's draft expiry and folder ids follow; the system clock
// unless overridden.
extern const Provider<std::shared_ptr<Clock>> hubClockProvider;

} // namespace tw
