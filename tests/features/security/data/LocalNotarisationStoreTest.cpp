/*
 * Drives the local record store against a real encrypted box in a temporary folder and checks both
 * what the store returns and the raw text it leaves under each storage key. A record list lives
 * under one key per user, with a bare key for the signed-out state, and the tests switch users by
 * assigning uid_. Writes come back as futures, so a test awaits them before it reads. Several
 * tests write the raw text themselves to reach states that the store's own save would refuse.
 */
#include "core/storage/SecureStorageService.h"
#include "core/store/EncryptedBox.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/data/records/ProofIdentifiers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <thread>

namespace tw {
namespace {

using test::await;

// Only a lower-case hex digit gives a valid hash: 'a' to 'f' pass, while 'Z' builds one of the
// right length that is refused.
std::string hashOf(char c) { return std::string(64, c); }

// The hash character is the record's identity: two records made with the same character replace
// each other in the store, whatever their titles.
NotarisationModel record(char hashChar, const std::string& title) {
    NotarisationModel m;
    m.id = m.fileHash = hashOf(hashChar);
    m.title = title;
    m.timestamp = 1700000000000;
    m.pqcAlgorithm = "ML-DSA-87";
    return m;
}

std::vector<std::string> titles(const std::vector<NotarisationModel>& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r.title);
    return out;
}

// Members are destroyed in reverse order, so dir_, declared first, outlives the box, the storage
// and the store built on it.
class LocalNotarisationStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        box_ = EncryptedBox::open(dir_.path(), "box", Bytes(32, 0x42));
        storage_ = std::make_shared<SecureStorageService>(box_);
        // The lambda captures this and reads uid_ at each call, so a later assignment to uid_
        // takes effect without building a new store.
        store_ = std::make_unique<LocalNotarisationStore>(storage_, [this] { return uid_; });
    }
    // The store goes first so that it can start no more work, then the box finishes what is
    // pending before it closes. The explicit close is needed because storage_ still shares
    // ownership of the box.
    void TearDown() override {
        store_.reset();
        box_->waitForIdle();
        box_->close();
    }
    std::optional<std::string> read(const std::string& key) { return storage_->readSecureData(key); }
    // Waits for the write, so a read on the next line sees the new value.
    void put(const std::string& key, const std::string& value) { await(storage_->saveSecureData(key, value)); }

    test::TempDir dir_;
    std::shared_ptr<EncryptedBox> box_;
    std::shared_ptr<SecureStorageService> storage_;
    std::unique_ptr<LocalNotarisationStore> store_;
    std::optional<std::string> uid_;
};

TEST_F(LocalNotarisationStoreTest, ListKeyFollowsTheSignedInUser) {
    EXPECT_TRUE(store_->getLocalNotarisations().empty());
    await(store_->saveLocalNotarisation(record('a', "signed out")));
    EXPECT_TRUE(read("local_notarisations"));

    uid_ = "u1";
    put("local_notarisations_u1", "");
    // The bare key still holds the signed-out record here. Left alone, that list would move to u1
    // on the next read, since a user without a list takes it over.
    put("local_notarisations", "");
    EXPECT_TRUE(store_->getLocalNotarisations().empty()) << "a stored empty text reads as an empty list";
    await(store_->saveLocalNotarisation(record('b', "user")));
    EXPECT_EQ(titles(store_->getLocalNotarisations()), std::vector<std::string>{"user"});
    const auto stored = nlohmann::json::parse(*read("local_notarisations_u1"));
    ASSERT_TRUE(stored.is_array());
    // One element proves that the signed-out record was not merged into the user's list.
    EXPECT_EQ(stored.size(), 1u);
}

TEST_F(LocalNotarisationStoreTest, WorkForOneUserTouchesOnlyThatUsersList) {
    uid_ = "u1";
    await(store_->saveLocalNotarisation(record('a', "mine")));
    // Changing uid_ now shows that the "For" methods work from the uid they are given and not from
    // the current user.
    uid_ = "u2"; // another user signed in while the work for u1 went on
    await(store_->saveLocalNotarisationFor("u1", record('b', "restored for u1")));
    EXPECT_TRUE(store_->getLocalNotarisations().empty());
    // Neither the read as u2 nor the save for u1 may create a key for u2.
    EXPECT_FALSE(read("local_notarisations_u2"));
    EXPECT_EQ(titles(store_->getLocalNotarisationsFor("u1")), (std::vector<std::string>{"mine", "restored for u1"}));
    EXPECT_THROW(await(store_->saveLocalNotarisationFor("u1", record('Z', "bad"))), InvalidIdentifierError);
}

TEST_F(LocalNotarisationStoreTest, SavingAnExistingHashReplacesItAndMovesItLast) {
    uid_ = "u1";
    await(store_->saveLocalNotarisation(record('a', "A")));
    await(store_->saveLocalNotarisation(record('b', "B")));
    await(store_->saveLocalNotarisation(record('c', "C")));
    // The old entry is taken out and the new one appended: A, B, C with A2 saved under the hash of
    // A gives B, C, A2.
    await(store_->saveLocalNotarisation(record('a', "A2")));
    EXPECT_EQ(titles(store_->getLocalNotarisations()), (std::vector<std::string>{"B", "C", "A2"}));

    // Two saves started back to back both survive.
    auto first = store_->saveLocalNotarisation(record('d', "D"));
    // Starts before the first save is awaited. Each save reads the list, changes it and writes it
    // back, so without a queue or lock both could start from B, C, A2 and one of D and E would be
    // lost.
    auto second = store_->saveLocalNotarisation(record('e', "E"));
    await(first);
    await(second);
    EXPECT_EQ(titles(store_->getLocalNotarisations()), (std::vector<std::string>{"B", "C", "A2", "D", "E"}));
}

// uid_ is set before the threads start and stays unchanged until they are joined, so the store's
// callback can read it from all of them without a race.
TEST_F(LocalNotarisationStoreTest, SavesFromSeveralThreadsLoseNoRecord) {
    // The notarise road, the catch-up and the screens save from different threads.
    uid_ = "u1";
    constexpr int kThreads = 8;
    constexpr int kPerThread = 12;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kPerThread; ++i) {
                char tail[8];
                // Gives each record its own hash: thread 7, index 11 becomes "070b", and 60 zeros
                // in front make 64 characters. Two hex digits are enough while both counters stay
                // below 256.
                std::snprintf(tail, sizeof tail, "%02x%02x", t, i);
                NotarisationModel r = record('a', "T" + std::to_string(t) + "-" + std::to_string(i));
                r.id = r.fileHash = std::string(60, '0') + tail;
                // Blocks only this worker, so at most one save per thread is in flight and the
                // contention is between threads.
                store_->saveLocalNotarisation(r).waitForFinished();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // 8 times 12 is 96 distinct hashes, so a lost update or a repeated hash would show as a
    // smaller count.
    EXPECT_EQ(store_->getLocalNotarisations().size(), std::size_t{kThreads * kPerThread});
}

TEST_F(LocalNotarisationStoreTest, DeleteRemovesTheRecordAndThenItsPassword) {
    uid_ = "u1";
    await(store_->saveLocalNotarisation(record('a', "A")));
    await(store_->saveLocalNotarisation(record('b', "B")));
    // The key is built from the hash and the uid, so each record of a user has its own password
    // entry.
    put("proof_password_" + hashOf('a') + "_u1", "secret a");
    put("proof_password_" + hashOf('b') + "_u1", "secret b");

    await(store_->deleteLocalNotarisation(hashOf('a')));
    EXPECT_EQ(titles(store_->getLocalNotarisations()), std::vector<std::string>{"B"});
    EXPECT_FALSE(read("proof_password_" + hashOf('a') + "_u1"));
    EXPECT_TRUE(read("proof_password_" + hashOf('b') + "_u1"));

    // An unknown hash leaves the list as it was and still removes its password key.
    put("proof_password_" + hashOf('f') + "_u1", "orphan");
    const auto before = read("local_notarisations_u1");
    await(store_->deleteLocalNotarisation(hashOf('f')));
    EXPECT_EQ(read("local_notarisations_u1"), before);
    EXPECT_FALSE(read("proof_password_" + hashOf('f') + "_u1"));

    // Without a user the key has no uid suffix, and the delete must follow that form too.
    uid_.reset();
    put("proof_password_" + hashOf('c'), "signed out");
    await(store_->deleteLocalNotarisation(hashOf('c')));
    EXPECT_FALSE(read("proof_password_" + hashOf('c')));
}

TEST_F(LocalNotarisationStoreTest, MalformedHashesNeverReachAKey) {
    uid_ = "u1";
    await(store_->saveLocalNotarisation(record('a', "A")));
    const auto before = read("local_notarisations_u1");
    // The last value shows why the check matters: joined to the password prefix without a uid, it
    // would spell the key of user u2 for that hash.
    const std::string bad[] = {"", "../../etc", std::string(64, 'A'), hashOf('a') + "_u2"};
    for (const auto& hash : bad) {
        EXPECT_THROW(await(store_->deleteLocalNotarisation(hash)), InvalidIdentifierError) << hash;
        NotarisationModel r = record('a', "bad");
        // The id stays valid, so the refusal can only come from fileHash.
        r.fileHash = hash;
        EXPECT_THROW(await(store_->saveLocalNotarisation(r)), InvalidIdentifierError) << hash;
    }
    EXPECT_EQ(read("local_notarisations_u1"), before);
    // The key builder checks the hash itself, so callers that skip the store's methods are covered
    // as well.
    EXPECT_THROW(LocalNotarisationStore::passwordKey("x", std::nullopt), InvalidIdentifierError);
}

// Reading skips a record whose txid is malformed, so letting one through here would make a saved
// record vanish from the list.
TEST_F(LocalNotarisationStoreTest, MalformedTransactionIdsAreRefusedOnSaveSoNoSavedRecordIsHiddenLater) {
    uid_ = "u1";
    const std::string txid = "bNbA3TEQVL60xlgCcqdz4ZPHFZ711cZ3hmkpGttDt_U";
    await(store_->saveLocalNotarisation(record('a', "A")));
    const auto before = read("local_notarisations_u1");
    // Each change goes through both a save and an update, because the update callback can return a
    // record that was never checked. The first leaves 42 characters and the second makes 44, where
    // 43 are required.
    const std::function<void(NotarisationModel&)> bad[] = {
        [&](NotarisationModel& r) { r.txid = txid.substr(1); },
        [&](NotarisationModel& r) { r.txid = txid + "/"; },
        [&](NotarisationModel& r) { r.timestampAddendumTxid = "x?y"; },
    };
    for (const auto& change : bad) {
        NotarisationModel r = record('b', "bad");
        change(r);
        EXPECT_THROW(await(store_->saveLocalNotarisation(r)), InvalidIdentifierError);
        EXPECT_THROW(await(store_->updateLocalNotarisation(hashOf('a'),
                                                           [&](const NotarisationModel& current) {
                                                               NotarisationModel u = current;
                                                               change(u);
                                                               return u;
                                                           })),
                     InvalidIdentifierError);
    }
    EXPECT_EQ(read("local_notarisations_u1"), before);

    // What is accepted reads back whole.
    NotarisationModel good = record('c', "good");
    good.txid = txid;
    good.timestampAddendumTxid = txid;
    await(store_->saveLocalNotarisation(good));
    const auto list = store_->getLocalNotarisations();
    // Two records, a and c: none of the refused saves of b got in. It is an ASSERT because back()
    // on an empty list is undefined.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.back().txid, txid);
    EXPECT_EQ(list.back().timestampAddendumTxid, txid);
}

TEST_F(LocalNotarisationStoreTest, StoredRecordWithAMalformedAddendumIdStillReads) {
    uid_ = "u1";
    nlohmann::ordered_json element = record('a', "kept").toMap();
    element["timestampAddendumTxid"] = "not an id";
    // Written straight to storage, since a save would refuse this id.
    put("local_notarisations_u1", nlohmann::ordered_json::array({element}).dump());
    const auto list = store_->getLocalNotarisations();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].title, "kept");
    // Only the addendum id is dropped; a malformed txid would cost the whole record.
    EXPECT_FALSE(list[0].timestampAddendumTxid);
}

TEST_F(LocalNotarisationStoreTest, SignedOutListMovesToTheFirstUserWithoutAList) {
    const std::string bare = LocalNotarisationStore::encodeList({record('a', "1"), record('b', "2"), record('c', "3")});
    put("local_notarisations", bare);
    uid_ = "u1";
    EXPECT_EQ(titles(store_->getLocalNotarisations()), (std::vector<std::string>{"1", "2", "3"}));
    // The text moves byte for byte, and only then is the bare key gone. The second read below is
    // served from the user's own key.
    EXPECT_EQ(read("local_notarisations_u1"), bare);
    EXPECT_FALSE(read("local_notarisations"));
    EXPECT_EQ(titles(store_->getLocalNotarisations()), (std::vector<std::string>{"1", "2", "3"}));

    // A user who has a list never looks at the bare key.
    put("local_notarisations", LocalNotarisationStore::encodeList({record('d', "other")}));
    EXPECT_EQ(store_->getLocalNotarisations().size(), 3u);
    EXPECT_TRUE(read("local_notarisations"));
}

TEST_F(LocalNotarisationStoreTest, OneBadElementIsSkippedAndTheStoredTextIsKeptAsideBeforeARewrite) {
    uid_ = "u1";
    auto list = nlohmann::json::parse(LocalNotarisationStore::encodeList({record('a', "A"), record('b', "B")}));
    // A copy of A with its own hash, so that the wrong type of fileSize is the one reason to skip
    // it and not a duplicate hash.
    auto bad = list[0];
    bad["fileHash"] = hashOf('c');
    bad["fileSize"] = "12"; // wrong type
    // The stored order is A, bad, B, 42, with a bad element in the middle and one at the end, so
    // reading must go on past a failure.
    list.insert(list.begin() + 1, bad);
    list.push_back(42); // not a map
    const std::string stored = list.dump();
    put("local_notarisations_u1", stored);

    EXPECT_EQ(titles(store_->getLocalNotarisations()), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(read("local_notarisations_u1"), stored) << "reading never rewrites";

    await(store_->saveLocalNotarisation(record('d', "D")));
    // The rewrite keeps only the readable records, so the original text is set aside first or the
    // two skipped elements would be lost for good.
    EXPECT_EQ(read("local_notarisations_u1_unreadable_1"), stored);
    EXPECT_EQ(titles(store_->getLocalNotarisations()), (std::vector<std::string>{"A", "B", "D"}));

    // The list now reads whole: the next save sets nothing more aside.
    await(store_->saveLocalNotarisation(record('e', "E")));
    EXPECT_FALSE(read("local_notarisations_u1_unreadable_2"));
}

TEST_F(LocalNotarisationStoreTest, UndecodableListIsKeptAsideUnderAFreeSideKey) {
    uid_ = "u1";
    put("local_notarisations_u1_unreadable_1", "an earlier one");
    // The first text is not JSON at all; the second parses but is a map instead of a list. Both
    // count as unreadable.
    const std::string cases[] = {"{not json", "{\"a\":1}"};
    int next = 2;
    for (const auto& stored : cases) {
        put("local_notarisations_u1", stored);
        EXPECT_TRUE(store_->getLocalNotarisations().empty()) << stored;
        // The hash matches nothing, yet the list is rewritten as "[]" because its text could not
        // be read. A readable list would have stayed untouched.
        await(store_->deleteLocalNotarisation(hashOf('a')));
        // The number counts up to the first free key: 1 is taken, so the two texts go to 2 and 3.
        EXPECT_EQ(read("local_notarisations_u1_unreadable_" + std::to_string(next)), stored);
        EXPECT_EQ(read("local_notarisations_u1"), "[]");
        ++next;
    }
    EXPECT_EQ(read("local_notarisations_u1_unreadable_1"), "an earlier one");
}

} // namespace
} // namespace tw
