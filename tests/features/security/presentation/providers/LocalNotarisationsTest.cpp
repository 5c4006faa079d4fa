/*
 * Runs a LocalNotarisationsNotifier against a real encrypted store for user u1, with a replaceable
 * function standing in for the timestamp catch-up. Records reach the list by being saved through
 * the store and then read by the initial load or a refresh. The tests check order, overlapping
 * reads and when a new list is published, counting stateChanged signals for the last.
 */
#include "core/storage/SecureStorageService.h"
#include "core/store/EncryptedBox.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/presentation/providers/LocalNotarisationsProvider.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

using test::await;

// The hash character gives a record its identity, since id and fileHash are the same 64 repeated
// characters; tests use a different one for each record.
NotarisationModel record(char hashChar, std::int64_t timestamp) {
    NotarisationModel m;
    m.id = m.fileHash = std::string(64, hashChar);
    m.title = std::to_string(timestamp);
    m.timestamp = timestamp;
    return m;
}

std::vector<std::int64_t> timestamps(const NotarisationList& list) {
    std::vector<std::int64_t> out;
    for (const auto& r : *list) out.push_back(r.timestamp);
    return out;
}

class LocalNotarisationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        box_ = EncryptedBox::open(dir_.path(), "box", Bytes(32, 0x42));
        storage_ = std::make_shared<SecureStorageService>(box_);
        store_ = std::make_shared<LocalNotarisationStore>(storage_, [] { return std::optional<std::string>("u1"); });
    }
    // The notifier goes first because its callbacks use the store and this fixture. The box is
    // then left to finish its work before it is closed.
    void TearDown() override {
        notifier_.reset();
        store_.reset();
        box_->waitForIdle();
        box_->close();
    }
    // Returns only once the initial load has ended, so a test starts from a settled list. A second
    // call replaces the notifier, and references from the first one dangle.
    LocalNotarisationsNotifier& make() {
        auto store = store_;
        // The notifier's callback holds its own reference to the store. The other callback reads
        // catchUp_ at call time, so a test can swap it after construction.
        notifier_ = std::make_unique<LocalNotarisationsNotifier>([store] { return store; },
                                                                 [this] { return catchUp_(); });
        EXPECT_TRUE(test::waitUntil([&] { return !notifier_->isLoading(); }));
        return *notifier_;
    }

    // Declared first and so destroyed last: the directory outlives the box kept in it.
    test::TempDir dir_;
    std::shared_ptr<EncryptedBox> box_;
    std::shared_ptr<SecureStorageService> storage_;
    std::shared_ptr<LocalNotarisationStore> store_;
    std::function<QFuture<int>()> catchUp_ = [] { return QtFuture::makeReadyFuture(0); };
    std::unique_ptr<LocalNotarisationsNotifier> notifier_;
};

TEST_F(LocalNotarisationsTest, EmptyOrUndecodableStoreGivesAnEmptyList) {
    EXPECT_TRUE(make().state()->empty());
    // Writes straight to the storage key for u1, bypassing the store, which would encode a valid
    // list.
    await(storage_->saveSecureData("local_notarisations_u1", "{not json"));
    await(make().refresh());
    EXPECT_TRUE(notifier_->state()->empty());
}

TEST_F(LocalNotarisationsTest, NewestFirstAndOnlyAfterARefresh) {
    // Saved as 1000, 3000, 2000, so neither insertion order nor its reverse could pass for newest
    // first.
    for (const auto& r : {record('a', 1000), record('b', 3000), record('c', 2000)}) {
        await(store_->saveLocalNotarisation(r));
    }
    auto& list = make();
    EXPECT_EQ(timestamps(list.state()), (std::vector<std::int64_t>{3000, 2000, 1000}));

    await(store_->saveLocalNotarisation(record('d', 4000)));
    EXPECT_EQ(list.state()->size(), 3u) << "a record saved elsewhere shows only after a refresh";
    int published = 0;
    // Connected after make() has waited for the load, so the counter sees only what the refresh
    // publishes.
    QObject::connect(&list, &Notifier::stateChanged, [&] { ++published; });
    await(list.refresh());
    EXPECT_EQ(published, 1);
    EXPECT_EQ(timestamps(list.state()), (std::vector<std::int64_t>{4000, 3000, 2000, 1000}));
}

TEST_F(LocalNotarisationsTest, AnOlderReadNeverReplacesANewerList) {
    auto& list = make();
    await(store_->saveLocalNotarisation(record('a', 1000)));
    // Both refreshes start before either is awaited, so their reads can overlap and end in either
    // order.
    QFuture<void> first = list.refresh();
    QFuture<void> second = list.refresh();
    await(second);
    const NotarisationList afterSecond = list.state();
    await(first);
    EXPECT_EQ(list.state(), afterSecond) << "the read started first was dropped if it ended last";
    EXPECT_EQ(list.state()->size(), 1u);
}

TEST_F(LocalNotarisationsTest, CatchUpRepublishesOnlyWhenRecordsChanged) {
    await(store_->saveLocalNotarisation(record('a', 1000)));
    auto& list = make();
    const NotarisationList before = list.state();
    int published = 0;
    QObject::connect(&list, &Notifier::stateChanged, [&] { ++published; });

    catchUp_ = [] { return QtFuture::makeReadyFuture(0); };
    await(list.refreshPendingTimestamps());
    EXPECT_EQ(published, 0);
    EXPECT_EQ(list.state(), before) << "the same list object stays published";

    // The store has not changed here; the non-zero count from the catch-up is enough to publish
    // once.
    catchUp_ = [] { return QtFuture::makeReadyFuture(2); };
    await(list.refreshPendingTimestamps());
    EXPECT_EQ(published, 1);

    // Two ways to fail: throwing before a future exists, and returning a future that holds an
    // exception. Both must be absorbed, and neither may publish, so the count stays at 1.
    catchUp_ = []() -> QFuture<int> { throw std::runtime_error("offline"); };
    await(list.refreshPendingTimestamps()); // never fails to its caller
    catchUp_ = [] { return QtFuture::makeExceptionalFuture<int>(std::make_exception_ptr(std::runtime_error("x"))); };
    await(list.refreshPendingTimestamps());
    EXPECT_EQ(published, 1);
}

} // namespace
} // namespace tw
