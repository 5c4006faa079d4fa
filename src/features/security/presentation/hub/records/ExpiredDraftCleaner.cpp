/*
 * Deletes expired drafts in one background pass and reports how many went. The pass lists the
 * expired hashes as deleted, deletes the records, removes their cached files, and takes off the
 * list the hashes whose records stayed. A continuation then tells the cloud, answers the callers
 * who joined during the run and emits recordsDeleted. While one pass runs, run() starts no second
 * one. The background part works on copies and captured values, so it does not touch the cleaner
 * itself.
 */
#include "features/security/presentation/hub/records/ExpiredDraftCleaner.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/log/Console.h"
#include "core/timing/Clock.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/presentation/hub/records/HubRules.h"

#include <QPointer>

#include <algorithm>
#include <chrono>

namespace tw {

// Without hooks the drafts are deleted locally and neither listed nor reported.
ExpiredDraftCleaner::ExpiredDraftCleaner(StoreSource store, PathSource documentsDir, std::shared_ptr<Clock> clock,
                                         QObject* parent)
    : ExpiredDraftCleaner(std::move(store), std::move(documentsDir), std::move(clock), Deletions{}, parent) {}

ExpiredDraftCleaner::ExpiredDraftCleaner(StoreSource store, PathSource documentsDir, std::shared_ptr<Clock> clock,
                                         Deletions deletions, QObject* parent)
    : QObject(parent),
      store_(std::move(store)),
      documentsDir_(std::move(documentsDir)),
      clock_(std::move(clock)),
      deletions_(std::move(deletions)) {}

QFuture<int> ExpiredDraftCleaner::run() {
    // A future holds one continuation: a caller joining the run gets a
    // future of its own, so no caller's continuation replaces another's.
    if (isRunning()) {
        // The joiner gets the running pass's count or its exception; its promise is settled in the
        // continuation below.
        auto joiner = std::make_shared<QPromise<int>>();
        joiner->start();
        joiners_.push_back(joiner);
        return joiner->future();
    }
    std::shared_ptr<LocalNotarisationStore> store;
    std::filesystem::path dir;
    // A source that throws gives a failed future and starts nothing, so the next call can try
    // again.
    try {
        store = store_();
        dir = documentsDir_();
    } catch (...) {
        return QtFuture::makeExceptionalFuture<int>(std::current_exception());
    }
    if (!store) return QtFuture::makeReadyFuture(0);
    // Taken once, so listing and deleting judge a draft against the same moment.
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_->now().time_since_epoch()).count();
    QPointer<ExpiredDraftCleaner> self(this);
    struct Outcome {
        int count = 0;
        Hashes removed;
    };
    const Deletions deletions = deletions_;
    running_ = tw::then(this, runInBackground([store, dir, now, deletions] {
                   // Listed as deleted before any record goes, so no restore brings one back in between.
                   Hashes listed;
                   for (const NotarisationModel& record : store->getLocalNotarisations())
                       if (isExpiredDraft(record, now)) listed.push_back(record.fileHash);
                   if (listed.empty()) return Outcome{};
                   // A failure here ends the pass with the records untouched.
                   if (deletions.listAsDeleted) deletions.listAsDeleted(listed);
                   // Judged under the store's lock, so a draft anchored meanwhile is never taken.
                   const auto removed =
                       awaitWithEvents(store->deleteLocalNotarisationsWhere([now](const NotarisationModel& record) {
                           if (!isExpiredDraft(record, now)) return false;
                           consoleLine("[DRAFT CLEANUP] Expired draft detected: " + record.title + " (" +
                                       record.fileHash + ") - Deleting.");
                           return true;
                       }));
                   for (const NotarisationModel& record : removed) {
                       if (dir.empty()) continue; // no documents folder: no cached archive
                       // The record is gone by now, so a file that cannot be removed is logged and
                       // the others are still tried.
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
                   Outcome outcome;
                   outcome.count = static_cast<int>(removed.size());
                   for (const NotarisationModel& record : removed) outcome.removed.push_back(record.fileHash);
                   Hashes stayed;
                   // If a, b and c were listed and b is no longer an expired draft at deletion,
                   // the removed hashes are a and c, and b is taken off the list again.
                   for (const auto& hash : listed)
                       if (std::find(outcome.removed.begin(), outcome.removed.end(), hash) == outcome.removed.end())
                           stayed.push_back(hash);
                   if (!stayed.empty() && deletions.unlist) deletions.unlist(stayed);
                   return outcome;
               }), [self, deletions](QFuture<Outcome> done) {
                       // Emptied before anybody is answered, so callers joining a later pass are
                       // not mixed with these. With the cleaner gone there is no joiner list left
                       // to answer.
                       auto joiners = self ? std::exchange(self->joiners_, {}) : decltype(self->joiners_){};
                       try {
                           // Rethrows a failure of the background part, which the outer catch
                           // hands to the joiners.
                           const Outcome outcome = done.result();
                           const int deleted = outcome.count;
                           // The records are already deleted, so a cloud failure is logged and
                           // does not change the count.
                           try {
                               if (!outcome.removed.empty() && deletions.tellCloud) deletions.tellCloud(outcome.removed);
                           } catch (const std::exception& e) {
                               consoleLine(std::string("[DRAFT CLEANUP] Cloud deletion left for the next pass: ") +
                                           e.what());
                           }
                           for (const auto& joiner : joiners) {
                               joiner->addResult(deleted);
                               joiner->finish();
                           }
                           if (deleted > 0 && self) Q_EMIT self->recordsDeleted(deleted);
                           return deleted;
                       } catch (...) {
                           for (const auto& joiner : joiners) {
                               joiner->setException(std::current_exception());
                               joiner->finish();
                           }
                           // Passes the same failure to the caller who started the pass.
                           throw;
                       }
                   });
    return running_;
}

} // namespace tw
