/*
 * Builds a complete notarisation hub for each test over an encrypted box in a temporary directory,
 * so that tests can check both what the hub shows and what was really written. Storage, store,
 * record list, folder list and draft cleaner are wired together in SetUp, and all of them see one
 * uid and one clock that the test can change at any moment. Records saved through the helpers go
 * straight to the store, so a test reloads the hub before expecting them in a view.
 */
#pragma once

#include "core/storage/SecureStorageService.h"
#include "core/store/EncryptedBox.h"
#include "core/timing/Clock.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/presentation/hub/records/ExpiredDraftCleaner.h"
#include "features/security/presentation/hub/folders/HubFolders.h"
#include "features/security/presentation/hub/HubRecordListModel.h"
#include "features/security/presentation/hub/HubView.h"
#include "features/security/presentation/hub/NotarisationHubModel.h"
#include "features/security/presentation/providers/LocalNotarisationsProvider.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tw::test {

// One hub over a real encrypted store, a movable signed-in uid and a manual clock.
class HubFixture : public ::testing::Test {
protected:
    static constexpr std::int64_t kNow = 1750000000000;

    void SetUp() override {
        box_ = EncryptedBox::open(dir_.path(), "box", Bytes(32, 0x42));
        storage_ = std::make_shared<SecureStorageService>(box_);
        // The uid is read through a callback rather than copied, so assigning uid_ in the middle
        // of a test acts as a sign-out or a change of user.
        store_ = std::make_shared<LocalNotarisationStore>(storage_, [this] { return uid_; });
        docs_ = dir_ / "docs";
        std::filesystem::create_directories(docs_);
        clock_ = std::make_shared<ManualClock>(ManualClock::TimePoint(std::chrono::milliseconds(kNow)));
        makeHub();
    }

    // The order matters: background reloads finish while the hub still exists, then the hub goes,
    // because its callbacks read uid_ through this fixture. The box is closed explicitly, once
    // idle, since storage_ still holds a share of it.
    void TearDown() override {
        drainBackgroundWork(); // a folder change reloads the records
        hub_.reset();
        store_.reset();
        box_->waitForIdle();
        box_->close();
    }

    void makeHub() {
        // The callbacks capture this local copy, so the hub's parts share ownership of the store
        // instead of reaching for store_ through the fixture.
        auto store = store_;
        auto storeSource = [store] { return store; };
        auto records = std::make_shared<LocalNotarisationsNotifier>(storeSource, [] { return QtFuture::makeReadyFuture(0); });
        HubFoldersNotifier::Collaborators c;
        c.storage = storage_;
        c.uid = [this] { return uid_; };
        c.clock = clock_;
        c.records = storeSource;
        c.recordsChanged = [records] { records->refresh(); };
        auto folders = std::make_shared<HubFoldersNotifier>(std::move(c));
        const auto docs = docs_;
        auto cleaner = std::make_shared<ExpiredDraftCleaner>(storeSource, [docs] { return docs; }, clock_);
        hub_ = std::make_unique<NotarisationHubModel>(records, folders, cleaner, storeSource);
        // Waiting here lets the first load finish before the test body saves anything.
        EXPECT_TRUE(waitUntil([&] { return !records->isLoading(); }));
    }

    // By default the record is anchored and lies at the root; passing nullopt as txid makes it a
    // draft. The id and the file hash are one character repeated 64 times, so records in one test
    // need different characters.
    static NotarisationModel record(char hashChar, const std::string& title, std::int64_t timestamp,
                                    std::optional<std::string> txid = std::string(43, 'T'),
                                    std::optional<std::string> folder = std::nullopt) {
        NotarisationModel m;
        m.id = m.fileHash = std::string(64, hashChar);
        m.title = title;
        m.fileName = title + ".pdf";
        m.timestamp = timestamp;
        m.txid = std::move(txid);
        m.directoryId = std::move(folder);
        return m;
    }

    void save(const NotarisationModel& r) { await(store_->saveLocalNotarisation(r)); }
    void reload() { await(hub_->reloadRecords(false)); }
    std::vector<NotarisationModel> stored() { return store_->getLocalNotarisations(); }
    std::optional<std::string> storedText(const std::string& key) { return storage_->readSecureData(key); }

    HubFoldersNotifier& folders() { return *hub_->folders(); }

    static std::vector<std::string> titles(const std::vector<const NotarisationModel*>& records) {
        std::vector<std::string> out;
        for (const auto* r : records) out.push_back(r->title);
        return out;
    }
    static std::vector<std::string> names(const std::vector<LocalDirectoryModel>& folders) {
        std::vector<std::string> out;
        for (const auto& f : folders) out.push_back(f.name);
        return out;
    }
    // The key is fixed to u1 whatever uid_ holds now, which lets a test look at the first user's
    // list after signing out or switching. A list that was never stored reads as empty.
    std::vector<std::string> storedFolderNames() {
        std::vector<std::string> out;
        const auto text = storedText("local_directories_u1");
        if (!text) return out;
        for (const auto& f : nlohmann::json::parse(*text)) out.push_back(f["name"]);
        return out;
    }

    TempDir dir_;
    std::shared_ptr<EncryptedBox> box_;
    std::shared_ptr<SecureStorageService> storage_;
    std::shared_ptr<LocalNotarisationStore> store_;
    std::filesystem::path docs_;
    std::shared_ptr<ManualClock> clock_;
    std::optional<std::string> uid_ = std::string("u1");
    std::unique_ptr<NotarisationHubModel> hub_;
};

} // namespace tw::test
