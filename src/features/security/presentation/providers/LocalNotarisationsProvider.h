#pragma once

#include "core/state/ProviderContainer.h"
#include "features/security/data/records/NotarisationModel.h"

#include <QFuture>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tw {

class LocalNotarisationStore;

// A published list of proof records: never changed once published, so
// watchers may keep it and compare it by address.
using NotarisationList = std::shared_ptr<const std::vector<NotarisationModel>>;

// The application's one copy of the signed-in user's proof records, newest
// first. It holds nothing of its own: every refresh re-reads the whole list
// from the local store. The read (decryption and decoding of the whole list)
// runs on a worker and the result is published on the UI thread; when reads
// overlap, only the one started last is published, so an older read never
// replaces a newer list.
class LocalNotarisationsNotifier : public StateNotifier<NotarisationList> {
    Q_OBJECT
public:
    using StoreSource = std::function<std::shared_ptr<LocalNotarisationStore>()>;
    // The repository's time-stamp catch-up: how many records it updated.
    using CatchUp = std::function<QFuture<int>()>;

    // The store is asked anew at each read. The first read starts at once.
    LocalNotarisationsNotifier(StoreSource store, CatchUp catchUp, QObject* parent = nullptr);

    // True until the first read has been published.
    bool isLoading() const { return !loaded_; }

    // Re-reads the list; callers need not wait. The future completes once
    // this read is published or superseded by a later one.
    QFuture<void> refresh();
    // The time-stamp catch-up; refreshes once when it updated at least one
    // record, otherwise leaves the published list as it is. Never fails.
    QFuture<void> refreshPendingTimestamps();

    // Latest timestamp first; equal timestamps in no particular order.
    static void sortNewestFirst(std::vector<NotarisationModel>& records);

Q_SIGNALS:
    // The first list has been published.
    void loaded();

private:
    StoreSource store_;
    CatchUp catchUp_;
    std::uint64_t started_ = 0;
    std::uint64_t published_ = 0;
    bool loaded_ = false;
};

// Lives for the whole run; never invalidated.
extern const Provider<std::shared_ptr<LocalNotarisationsNotifier>> localNotarisationsProvider;

} // namespace tw
