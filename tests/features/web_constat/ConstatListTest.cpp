/*
 * Checks the stored list of constat records: how it is read, ordered, saved, split per user and
 * cleared of expired drafts. Each test gets its own bench and a service whose clock is the
 * fixture's `now`; it writes through the service or straight into secure storage, then compares
 * the service's list with the raw stored text. Reading can also change things: an expired draft is
 * dropped, its files are deleted and the list is written again. A test that inspects that
 * rewritten text must first wait for the box to be idle.
 */
#include "ConstatTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tw {
namespace {

using namespace std::chrono;
using test::await;

const ConstatTime kNow = parseConstatTime("2025-06-01T12:00:00.000Z");

// Builds a record whose id and fileHash are the same letter repeated 64 times, so one character
// tells the records apart. An anchored record also gets a 43-character txid, which a draft lacks.
WebConstatModel record(char hash, ConstatTime at, WebConstatStatus status, std::vector<std::string> shots = {}) {
    WebConstatModel r;
    r.id = r.fileHash = std::string(64, hash);
    r.title = std::string("Constat ") + hash;
    r.timestamp = at;
    r.status = status;
    if (status == WebConstatStatus::anchored) r.txid = std::string(43, 'T');
    r.auditReport = {"198.51.100.1", 3, false, "linux", "2025-06-01T11:59:00.000Z"};
    for (const auto& shot : shots) r.captures.push_back({"https://example.org/", shot, "<html/>", "N/A", "x"});
    r.signature = "ab";
    r.publicKey = "cd";
    r.pqcAlgorithm = "ML-DSA-87";
    return r;
}

class ConstatListTest : public ::testing::Test {
protected:
    // The order of these members matters: `service` is initialised from `bench`, so it has to be
    // declared after it, and it is then destroyed before it.
    test::ConstatBench bench;
    ConstatTime now = kNow;
    std::unique_ptr<WebConstatService> service = bench.service("http://127.0.0.1:9", options());

    WebConstatService::Options options() {
        WebConstatService::Options o;
        // Reads `now` through `this` at each call, so a test can move the time of a service that
        // already exists.
        o.now = [this] { return now; };
        return o;
    }
    // Writes the list without going through the service, which lets a test choose the stored order
    // and include records that are already expired.
    void store(const std::string& key, const std::vector<WebConstatModel>& records) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const auto& r : records) list.push_back(r.toJson());
        await(bench.storage->saveSecureData(key, list.dump()));
    }
    std::optional<std::string> stored(const std::string& key) { return bench.storage->readSecureData(key); }
    void save(const WebConstatModel& r) { await(service->_saveLocalConstat(r)); }
};

// Reading must not create the missing key, nor replace an empty value with an empty JSON list.
TEST_F(ConstatListTest, AbsentOrEmptyValueReadsEmptyAndWritesNothing) {
    EXPECT_TRUE(service->getLocalConstats().empty());
    EXPECT_FALSE(stored("local_web_constats"));
    await(bench.storage->saveSecureData("local_web_constats", ""));
    EXPECT_TRUE(service->getLocalConstats().empty());
    EXPECT_EQ(stored("local_web_constats"), "");
}

TEST_F(ConstatListTest, DraftExactlyFortyEightHoursOldStaysOneMicrosecondMoreIsDroppedAndRewritten) {
    // Exactly at the limit: with the clock at kNow this draft is 48 hours old and still listed.
    // The anchored record is 500 hours old and stays, since the limit applies to drafts.
    const auto draft = record('a', kNow - hours(48), WebConstatStatus::draft);
    const auto anchored = record('b', kNow - hours(500), WebConstatStatus::anchored);
    const auto fresh = record('c', kNow - hours(1), WebConstatStatus::draft);
    store("local_web_constats", {anchored, draft, fresh});
    auto list = service->getLocalConstats();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, fresh.id); // newest first
    EXPECT_EQ(list[2].id, anchored.id);

    now = kNow + microseconds(1);
    list = service->getLocalConstats();
    ASSERT_EQ(list.size(), 2u);
    // The rewrite may still be under way when getLocalConstats() returns, so the stored text is
    // parsed once the box is idle. It then holds the sorted order, fresh before anchored, and not
    // the order given to store().
    bench.box->waitForIdle();
    const auto rewritten = nlohmann::json::parse(*stored("local_web_constats"));
    ASSERT_EQ(rewritten.size(), 2u);
    EXPECT_EQ(rewritten[0]["id"], fresh.id);
    EXPECT_EQ(rewritten[1]["id"], anchored.id);
}

TEST_F(ConstatListTest, UnreadableListReadsEmptyStaysAndIsKeptAsideBeforeASave) {
    auto bad = record('a', kNow, WebConstatStatus::draft).toJson();
    // One unknown status makes the whole list unreadable. Reading then gives an empty list but
    // leaves the text as it was, so no data is lost by looking.
    bad["status"] = "pending";
    const std::string text = "[" + bad.dump() + "]";
    await(bench.storage->saveSecureData("local_web_constats", text));
    EXPECT_TRUE(service->getLocalConstats().empty());
    EXPECT_EQ(stored("local_web_constats"), text);

    // A save replaces the unreadable list, so the old text is first copied unchanged to a numbered
    // key. The next unreadable text takes number 2 and does not overwrite number 1.
    save(record('b', kNow, WebConstatStatus::draft));
    EXPECT_EQ(stored("local_web_constats_unreadable_1"), text);
    ASSERT_EQ(service->getLocalConstats().size(), 1u);
    await(bench.storage->saveSecureData("local_web_constats", "{not json"));
    save(record('c', kNow, WebConstatStatus::draft));
    EXPECT_EQ(stored("local_web_constats_unreadable_1"), text);
    EXPECT_EQ(stored("local_web_constats_unreadable_2"), "{not json");
}

TEST_F(ConstatListTest, SavingAKnownIdMovesItToTheHead) {
    save(record('a', kNow - hours(2), WebConstatStatus::draft));
    save(record('b', kNow - hours(1), WebConstatStatus::draft));
    // The same id with an older time than 'b'. It must still come first in the stored text, which
    // follows the order of saving; getLocalConstats() sorts by time and would hide this, so the
    // raw JSON is compared.
    auto again = record('a', kNow - hours(2), WebConstatStatus::anchored);
    save(again);
    const auto json = nlohmann::json::parse(*stored("local_web_constats"));
    ASSERT_EQ(json.size(), 2u);
    EXPECT_EQ(json[0]["id"], again.id);
    EXPECT_EQ(json[0]["status"], "anchored");
    EXPECT_EQ(json[1]["id"], std::string(64, 'b'));
}

TEST_F(ConstatListTest, ARecordTheReaderWouldRefuseIsNotSaved) {
    save(record('a', kNow, WebConstatStatus::draft));
    auto bad = record('b', kNow, WebConstatStatus::draft);
    // The id becomes part of a cache file name, so text with path separators must not get into the
    // list.
    bad.fileHash = bad.id = "../../etc/passwd";
    save(bad);
    auto far = record('c', kNow, WebConstatStatus::draft);
    // One record the reader cannot take would make the whole list unreadable, so the save drops it
    // quietly and leaves the existing list intact.
    far.timestamp = ConstatTime(hours(24 * 365 * 9000)); // year 10970: not writable as ISO-8601
    save(far);
    const auto list = service->getLocalConstats();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, std::string(64, 'a'));
}

TEST_F(ConstatListTest, ListsArePerUserAndTheBareKeyServesNobodySignedIn) {
    EXPECT_EQ(WebConstatService::listKey(std::nullopt), "local_web_constats");
    EXPECT_EQ(WebConstatService::listKey("alice"), "local_web_constats_alice");
    save(record('a', kNow, WebConstatStatus::draft));
    *bench.user = FixedCurrentUser("alice", "t");
    // The service looks up the current user at each call, so replacing the user switches the list
    // without a new service.
    EXPECT_TRUE(service->getLocalConstats().empty());
    save(record('b', kNow, WebConstatStatus::draft));
    *bench.user = FixedCurrentUser("bob", "t");
    EXPECT_TRUE(service->getLocalConstats().empty());
    *bench.user = FixedCurrentUser("alice", "t");
    ASSERT_EQ(service->getLocalConstats().size(), 1u);
    EXPECT_EQ(service->getLocalConstats()[0].id, std::string(64, 'b'));
    ASSERT_TRUE(stored("local_web_constats_alice"));
    // Alice's save went to her own key; the list kept for nobody signed in still has its single
    // record.
    EXPECT_EQ(nlohmann::json::parse(*stored("local_web_constats")).size(), 1u);
}

TEST_F(ConstatListTest, PurgeDeletesTheCacheAndOnlyScreenshotsNothingElseNames) {
    const auto shot = [&](const std::string& name) {
        const auto path = bench.docs / "web_constat_screenshots" / name;
        std::filesystem::create_directories(path.parent_path());
        test::writeFile(path, Bytes{1, 2, 3});
        return path.string();
    };
    // Four screenshots, all named by the expired draft. `own` has no other user and is deleted,
    // `shared` is also named by record 'b', `held` is protected by a hold, and `foreign` lies
    // outside the documents folder, so these three must stay.
    const std::string own = shot("web_constat_screenshot_1_a.png");
    const std::string shared = shot("web_constat_screenshot_2_b.png");
    const std::string held = shot("web_constat_screenshot_3_c.png");
    const std::string foreign = (bench.dir / "web_constat_screenshot_4_d.png").string();
    test::writeFile(foreign, Bytes{1});
    const auto cache = bench.docs / ("web_constat_" + std::string(64, 'a') + ".bin");
    const auto keptCache = bench.docs / ("web_constat_" + std::string(64, 'b') + ".bin");
    test::writeFile(cache, Bytes{9});
    test::writeFile(keptCache, Bytes{9});

    service->heldScreenshots().hold(held);
    // The draft 'a' is 49 hours old, one past the limit, while 'b' is one hour old and keeps both
    // its cache file and its screenshot.
    store("local_web_constats", {record('a', kNow - hours(49), WebConstatStatus::draft, {own, shared, held, foreign}),
                                 record('b', kNow - hours(1), WebConstatStatus::draft, {shared})});
    // This read triggers the purge. The files are checked right after it without waiting, so the
    // deletions must be finished when it returns.
    EXPECT_EQ(service->getLocalConstats().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(cache));
    EXPECT_FALSE(std::filesystem::exists(own));
    EXPECT_TRUE(std::filesystem::exists(shared));
    EXPECT_TRUE(std::filesystem::exists(held));
    EXPECT_TRUE(std::filesystem::exists(foreign));
    EXPECT_TRUE(std::filesystem::exists(keptCache));
}

} // namespace
} // namespace tw
