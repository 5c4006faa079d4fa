/*
 * Ties the record list, the folder tree and the expired-draft clean-up together behind one object,
 * and builds that object from the application's providers. Opening re-reads the records, which
 * then starts the clean-up; when that has deleted something, its signal re-reads the records once
 * more. Moving a record checks the folder tree, changes the store, then re-reads the list. The
 * store, the user id and the documents folder are passed as functions and looked up when needed,
 * through a weak pointer to the container.
 */
#include "features/security/presentation/hub/NotarisationHubModel.h"

#include "core/async/Continuation.h"
#include "core/firebase/CurrentUser.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/log/Console.h"
#include "core/storage/StorageProviders.h"
#include "core/timing/Clock.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/data/notarise/NotarisationProviders.h"
#include "features/security/presentation/hub/records/ExpiredDraftCleaner.h"
#include "features/file_management/presentation/DeletedProofsStore.h"
#include "features/file_management/presentation/FileManagementProviders.h"
#include "features/security/presentation/hub/folders/HubFolders.h"
#include "features/security/presentation/hub/HubView.h"
#include "features/security/presentation/providers/LocalNotarisationsProvider.h"

#include <QPointer>

namespace tw {

NotarisationHubModel::NotarisationHubModel(std::shared_ptr<LocalNotarisationsNotifier> records,
                                           std::shared_ptr<HubFoldersNotifier> folders,
                                           std::shared_ptr<ExpiredDraftCleaner> cleaner, StoreSource store,
                                           QObject* parent)
    : QObject(parent), records_(std::move(records)), folders_(std::move(folders)), cleaner_(std::move(cleaner)),
      store_(std::move(store)) {
    // Refreshes the list directly instead of through reloadRecords(), whose default would start
    // another clean-up from the end of this one.
    connect(cleaner_.get(), &ExpiredDraftCleaner::recordsDeleted, this, [this] { records_->refresh(); });
}

NotarisationHubModel::~NotarisationHubModel() = default;

void NotarisationHubModel::open() {
    reloadRecords(true);
    folders_->load();
}

void NotarisationHubModel::resumed() {
    // Reads the outcome only once it is there: a run dropped unfinished with
    // its owner must not be waited for (Qt 6.4 runs this continuation then).
    cleaner_->run().then([](QFuture<int> done) {
        if (!done.isFinished()) return;
        try {
            // Rethrows a failure of the run so that it can be logged; the count is not needed
            // here, since recordsDeleted already refreshes the list.
            done.waitForFinished();
        } catch (const std::exception& e) {
            consoleLine(std::string("[DRAFT CLEANUP] Clean-up stopped: ") + e.what());
        }
    });
}

void NotarisationHubModel::onLifecycle(Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) resumed();
}

QFuture<void> NotarisationHubModel::reloadRecords(bool cleanUp) {
    QPointer<NotarisationHubModel> self(this);
    // The returned future completes without waiting for the clean-up, because resumed() starts it
    // and gives nothing back to wait on.
    return tw::then(this, records_->refresh(), [self, cleanUp] {
        if (cleanUp && self) self->resumed();
    });
}

// Failures come back through the future, thrown ones included, so a caller handles a missing
// folder and a failed write in the same way. Without a store the call completes with nothing
// changed.
QFuture<void> NotarisationHubModel::moveRecord(const std::string& fileHash, const std::optional<std::string>& folderId) {
    try {
        if (folderId && !folders_->find(*folderId)) throw std::invalid_argument("the folder does not exist");
        const auto store = store_();
        if (!store) return QtFuture::makeReadyFuture();
        // No folder id becomes an explicit none(), which clears directoryId and so puts the record
        // at the root.
        const auto target = folderId ? NullableUpdate<std::string>::to(*folderId) : NullableUpdate<std::string>::none();
        QPointer<NotarisationHubModel> self(this);
        QFuture<std::optional<NotarisationModel>> moved = store->updateLocalNotarisation(
            fileHash, [target](const NotarisationModel& r) { return r.copyWith({.directoryId = target}); });
        // The inner future is passed on, so the caller's future completes after the re-read and
        // not just after the write. The update's result is ignored: the list is re-read even if it
        // holds no record.
        return tw::then(this, moved, [self](const std::optional<NotarisationModel>&) -> QFuture<void> {
            return self ? self->records_->refresh() : QtFuture::makeReadyFuture();
        });
    } catch (...) {
        return QtFuture::makeExceptionalFuture<void>(std::current_exception());
    }
}

std::unique_ptr<HubView> NotarisationHubModel::createView(CategoryTable table) const {
    return std::make_unique<HubView>(records_, folders_, table);
}

const Provider<std::shared_ptr<Clock>> hubClockProvider{"hubClockProvider", [](Ref&) { return Clock::system(); }};

const Provider<std::shared_ptr<NotarisationHubModel>> notarisationHubProvider{
    "notarisationHubProvider", [](Ref& ref) {
        // The functions below outlive this builder and may run after the container is gone; the
        // weak pointer lets them see that and return an empty answer.
        QPointer<ProviderContainer> container(&ref.container());
        auto storeSource = [container]() -> std::shared_ptr<LocalNotarisationStore> {
            return container ? container->read(notarisationRecordStoreProvider) : nullptr;
        };
        auto records = ref.read(localNotarisationsProvider);
        auto clock = ref.read(hubClockProvider);

        HubFoldersNotifier::Collaborators c;
        c.storage = ref.read(secureStorageServiceProvider);
        c.uid = [container]() -> std::optional<std::string> {
            if (!container) return std::nullopt;
            const auto user = container->read(firestoreUserProvider);
            return user ? user->uid() : std::nullopt;
        };
        c.clock = clock;
        c.records = storeSource;
        c.recordsChanged = [records] { records->refresh(); };
        // Asked before the collaborators are moved from. This id is fixed for the deletion hooks,
        // while the folder tree asks for the user afresh.
        const std::optional<std::string> uid = c.uid();
        auto folders = std::make_shared<HubFoldersNotifier>(std::move(c));

        // Expired drafts are recorded as deleted for the user this model is built for.
        ExpiredDraftCleaner::Deletions deletions;
        // Signed out, the hooks stay empty and the cleaner skips them; expired drafts are still
        // deleted.
        if (uid) {
            auto deleted = ref.read(deletedProofsStoreProvider);
            deletions.listAsDeleted = [deleted, uid = *uid](const ExpiredDraftCleaner::Hashes& hashes) {
                for (const auto& hash : hashes) deleted->add(uid, hash, true).waitForFinished();
            };
            deletions.unlist = [deleted, uid = *uid](const ExpiredDraftCleaner::Hashes& hashes) {
                for (const auto& hash : hashes) deleted->remove(uid, hash).waitForFinished();
            };
            deletions.tellCloud = [container, uid = *uid](const ExpiredDraftCleaner::Hashes& hashes) {
                if (container) container->read(fileManagementProvider)->recordDeletions(uid, hashes);
            };
        }
        auto cleaner = std::make_shared<ExpiredDraftCleaner>(
            storeSource,
            [container] {
                return container ? container->read(notarisationDocumentsDirectoryProvider) : std::filesystem::path();
            },
            clock, std::move(deletions));
        return std::make_shared<NotarisationHubModel>(records, std::move(folders), std::move(cleaner), storeSource);
    }};

// Discarded at each change of user.
const PerUserState notarisationHubIsPerUser{notarisationHubProvider};

} // namespace tw
