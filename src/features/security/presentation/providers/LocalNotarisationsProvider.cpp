/*
 * Keeps the published proof list in step with the local store. A refresh takes a ticket, reads and
 * sorts on a worker, then publishes in a continuation unless a later ticket is already out. The
 * catch-up runs in the repository and ends in such a refresh when it updated something. The
 * provider at the end hands the notifier two functions that look up the store and the repository
 * at each call, so neither is held between calls.
 */
#include "features/security/presentation/providers/LocalNotarisationsProvider.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/log/Console.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/data/notarise/NotarisationProviders.h"
#include "features/security/data/notarise/NotarisationRepository.h"

#include <QPointer>

#include <algorithm>

namespace tw {

LocalNotarisationsNotifier::LocalNotarisationsNotifier(StoreSource store, CatchUp catchUp, QObject* parent)
    : StateNotifier(std::make_shared<const std::vector<NotarisationModel>>(), parent), store_(std::move(store)),
      catchUp_(std::move(catchUp)) {
    refresh();
}

void LocalNotarisationsNotifier::sortNewestFirst(std::vector<NotarisationModel>& records) {
    std::sort(records.begin(), records.end(),
              [](const NotarisationModel& a, const NotarisationModel& b) { return a.timestamp > b.timestamp; });
}

QFuture<void> LocalNotarisationsNotifier::refresh() {
    // Tickets start at 1 and published_ at 0, so a first read passes. If reads 1 and 2 overlap and
    // 2 ends first, published_ is 2 and read 1 is dropped when it arrives.
    const std::uint64_t ticket = ++started_;
    std::shared_ptr<LocalNotarisationStore> store;
    try {
        // Asked for here, before the worker starts. If this throws, store stays null and the
        // worker yields an empty list rather than a null one.
        store = store_();
    } catch (const std::exception& e) {
        consoleLine(std::string("[NOTARISATION] Local proof list unavailable: ") + e.what());
    }
    return tw::then(this, runInBackground([store] {
               std::vector<NotarisationModel> records;
               if (store) records = store->getLocalNotarisations();
               sortNewestFirst(records);
               return NotarisationList(std::make_shared<const std::vector<NotarisationModel>>(std::move(records)));
           }), [this, ticket](QFuture<NotarisationList> read) {
            NotarisationList list;
            try {
                // A worker's exception is rethrown here, which leaves list null; a null list means
                // a failed read below.
                list = awaitWithEvents(read);
            } catch (const std::exception& e) {
                // The store reads an undecodable list as empty; this is a failure of the store itself.
                consoleLine(std::string("[NOTARISATION] Local proof list not read: ") + e.what());
            }
            if (ticket < published_) return; // a later read is already out
            published_ = ticket;
            const bool first = !loaded_;
            loaded_ = true;
            // A failed read keeps what is shown; the first one still ends the loading.
            if (list || first) setState(list ? std::move(list) : state());
            // Emitted after setState, so a listener finds isLoading false and the first list, or
            // the empty initial one, in place.
            if (first) Q_EMIT loaded();
        });
}

QFuture<void> LocalNotarisationsNotifier::refreshPendingTimestamps() {
    QFuture<int> running;
    try {
        if (!catchUp_) return QtFuture::makeReadyFuture();
        running = catchUp_();
    } catch (const std::exception& e) {
        consoleLine(std::string("[TSA_CATCHUP] Rafraîchissement impossible : ") + e.what());
        return QtFuture::makeReadyFuture();
    }
    QPointer<LocalNotarisationsNotifier> self(this);
    return tw::then(this, running,
              [self](int updated) -> QFuture<void> {
                  // Returning the refresh's own future makes the caller's future wait until the
                  // list has been read again.
                  if (updated > 0 && self) return self->refresh();
                  return QtFuture::makeReadyFuture();
              })
        .onFailed([](const std::exception& e) {
            consoleLine(std::string("[TSA_CATCHUP] Rafraîchissement impossible : ") + e.what());
        });
}

const Provider<std::shared_ptr<LocalNotarisationsNotifier>> localNotarisationsProvider{
    "localNotarisationsProvider", [](Ref& ref) {
        // The functions may be called after the container is gone; then the store is null and the
        // catch-up reports 0 updates.
        QPointer<ProviderContainer> container(&ref.container());
        // One-off reads at each use: a new store or repository does not rebuild the list.
        return std::make_shared<LocalNotarisationsNotifier>(
            [container]() -> std::shared_ptr<LocalNotarisationStore> {
                return container ? container->read(notarisationRecordStoreProvider) : nullptr;
            },
            [container]() -> QFuture<int> {
                if (!container) return QtFuture::makeReadyFuture(0);
                // The repository must outlive its future: the continuation keeps it.
                auto repository = container->read(notarisationRepositoryProvider);
                return repository->refreshPendingTimestamps().then(QtFuture::Launch::Sync,
                                                                   [repository](int updated) { return updated; });
            });
    }};

// Discarded at each change of user.
const PerUserState localNotarisationsIsPerUser{localNotarisationsProvider};

} // namespace tw
