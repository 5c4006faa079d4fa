#pragma once

#include "features/security/presentation/hub/screens/HubScreenFactories.h"

#include <QWidget>

#include <cstdint>
#include <memory>

namespace tw {

class AdaptiveLayout;
class HubView;
class NotarisationHubModel;
class ProviderContainer;

// The local proof explorer. Below 1024 wide it shows its narrow body, from
// 1024 the wide layout; both observe and change the application's one hub
// model, so a resize never shows or writes a stale copy. The narrow body's
// filters and current folder belong to the screen and survive resizes; the
// wide layout starts afresh each time it is shown. While the screen exists,
// records and folders are loaded when it opens and expired drafts are
// cleaned up then and whenever the application returns to the foreground.
class NotarisationHubScreen : public QWidget {
    Q_OBJECT
public:
    explicit NotarisationHubScreen(ProviderContainer& container,
                                   HubScreenFactories factories = HubScreenFactories::defaults(), QWidget* parent = nullptr);
    ~NotarisationHubScreen() override;

    ProviderContainer& container() const { return container_; }
    NotarisationHubModel& model() const { return *model_; }
    const std::shared_ptr<NotarisationHubModel>& sharedModel() const { return model_; }
    const HubScreenFactories& factories() const { return factories_; }
    // The narrow body's filters and current folder.
    HubView& narrowView() const { return *narrowView_; }
    AdaptiveLayout* adaptive() const { return adaptive_; }
    // The body shown now (narrow body or wide layout); null before the first layout pass.
    QWidget* body() const;
    std::int64_t nowMs() const;

    // Opens the detail of a record: a bottom sheet when narrow, a 680-wide dialog when wide.
    void openDetail(const std::string& fileHash, bool desktop);
    // Pushes the new-notarisation screen; the records are reloaded when it
    // closes (narrow: only when a proof was made).
    void startNewNotarisation(bool desktop);

private:
    ProviderContainer& container_;
    HubScreenFactories factories_;
    std::shared_ptr<NotarisationHubModel> model_;
    std::unique_ptr<HubView> narrowView_;
    AdaptiveLayout* adaptive_ = nullptr;
};

} // namespace tw
