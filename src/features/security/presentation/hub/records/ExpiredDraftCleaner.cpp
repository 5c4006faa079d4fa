#include "features/security/presentation/hub/records/ExpiredDraftCleaner.h"

#include "core/async/Background.h"
#include "core/log/Console.h"
#include "core/timing/Clock.h"
#include "features/security/data/LocalNotarisationStore.h"
#include "features/security/presentation/hub/records/HubRules.h"

#include <QPointer>

#include <atomic>
#include <chrono>

namespace tw {
namespace {

// Deleted so far by a run; read on the UI thread once the run has ended.
struct Progress {
    std::atomic<int> deleted{0};
};

} // namespace

ExpiredDraftCleaner::ExpiredDraftCleaner(StoreSource store, PathSource documentsDir, std::shared_ptr<Clock> clock,
                                         QObject* parent)
    : QObject(parent), store_(std::move(store)), documentsDir_(std::move(documentsDir)), clock_(std::move(clock)) {}

QFuture<int> ExpiredDraftCleaner::run() {
    if (isRunning()) return running_;
    std::shared_ptr<LocalNotarisationStore> store;
    std::filesystem::path dir;
    try {
        store = store_();
        dir = documentsDir_();
    } catch (...) {
        return QtFuture::makeExceptionalFuture<int>(std::current_exception());
    }
    if (!store) return QtFuture::makeReadyFuture(0);
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_->now().time_since_epoch()).count();
    auto progress = std::make_shared<Progress>();

    QPointer<ExpiredDraftCleaner> self(this);
    running_ = runInBackground([store, dir, now, progress] {
                   for (const NotarisationModel& record : store->getLocalNotarisations()) {
                       if (!isExpiredDraft(record, now)) continue;
                       // Looked at again just before: a draft anchored meanwhile is no longer one.
                       bool stillDraft = false;
                       for (const auto& current : store->getLocalNotarisations()) {
                           if (current.fileHash == record.fileHash) stillDraft = isExpiredDraft(current, now);
                       }
                       if (!stillDraft) continue;
                       consoleLine("[DRAFT CLEANUP] Expired draft detected: " + record.title + " (" +
                                   record.fileHash + ") - Deleting.");
                       awaitWithEvents(store->deleteLocalNotarisation(record.fileHash));
                       progress->deleted.fetch_add(1);
                       if (dir.empty()) continue; // no documents folder: no cached archive
                       try {
                           const auto cache = dir / ("vault_" + record.fileHash + ".bin");
                           if (std::filesystem::exists(cache)) {
                               std::filesystem::remove(cache);
                               consoleLine("[DRAFT CLEANUP] Deleted cached vault file: " + cache.string());
                           }
                       } catch (const std::exception& e) {
                           consoleLine(std::string("[DRAFT CLEANUP] Error deleting cached vault file: ") + e.what());
                       }
                   }
                   return progress->deleted.load();
               })
                   .then(this, [self, progress](QFuture<int> done) {
                       // Also after a failure: the drafts already gone must leave the screen.
                       const int deleted = progress->deleted.load();
                       if (deleted > 0 && self) Q_EMIT self->recordsDeleted(deleted);
                       return awaitWithEvents(done);
                   });
    return running_;
}

} // namespace tw
