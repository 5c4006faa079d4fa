/*
 * Exercises the hub from the folder and record lists through the views to the list model, checking
 * after an edit both the state in memory and the text left in storage. Folder tests load the
 * folder list first, then edit it through the shared notifier, which the views observe. Edits and
 * clean-ups return futures that are awaited, but the record reload they trigger finishes later, so
 * its effects are polled with waitUntil. One test builds the hub from the application's providers
 * instead of the fixture, to check that they hand out shared instances.
 */
#include "HubFixture.h"

#include "core/firebase/CurrentUser.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/storage/StorageProviders.h"
#include "features/security/data/notarise/NotarisationProviders.h"

namespace tw {
namespace {

using test::await;
using Hub = test::HubFixture;
using Strings = std::vector<std::string>;

// An empty result stands for a refused creation, but as a parent id it also means the root. A test
// that passes it on as a parent would then build its tree at the root instead of failing here.
std::optional<std::string> idOf(const std::optional<LocalDirectoryModel>& folder) {
    return folder ? std::optional<std::string>(folder->id) : std::nullopt;
}

// The timestamps give the default order, newest first: 4000, 3000, 1000. Contrat, at 2000, is
// missing from the root view because it is filed in Box.
TEST_F(Hub, VisibleRecordsFollowFolderSearchCategoryAndOrder) {
    folders().load();
    const auto box = idOf(await(folders().create("Box", "#557A61", std::nullopt)));
    save(record('a', "Photo plage", 1000));
    save(record('b', "xABCx", 3000));
    save(record('c', "Contrat", 2000, std::nullopt, box));
    auto other = record('d', "Bail", 4000);
    other.description = "abc in the description only";
    save(other);
    reload();

    auto view = hub_->createView(CategoryTable::mobile);
    EXPECT_EQ(titles(view->visibleRecords()), (Strings{"Bail", "xABCx", "Photo plage"}));
    // Four records are saved, three with a txid and one draft, which gives 4, 3 and 1. The figures
    // ignore the current folder, while the visible list does not.
    EXPECT_EQ(view->statistics(), (HubStatistics{4, 3, 1})) << "the record in a folder counts too";

    // Upper-case ABC is found in the middle of a title, so the match is by substring.
    view->setSearchQuery("ABC");
    EXPECT_EQ(titles(view->visibleRecords()), (Strings{"xABCx"})) << "the description is not searched";
    // The query is cleared first because the filters combine; left in place, it would hide Photo
    // plage from the category check.
    view->setSearchQuery("");
    view->setCategory(ProofCategory::photo);
    EXPECT_EQ(titles(view->visibleRecords()), (Strings{"Photo plage"}));
    view->setCategory(ProofCategory::all);
    view->toggleSort();
    EXPECT_EQ(titles(view->visibleRecords()), (Strings{"Photo plage", "xABCx", "Bail"}));

    view->openFolder(box);
    EXPECT_EQ(titles(view->visibleRecords()), (Strings{"Contrat"}));
    EXPECT_EQ(names(view->path()), (Strings{"Box"}));
    view->goUp();
    EXPECT_FALSE(view->currentDirectoryId());
}

// Alpha holds Beta, which holds Gamma, and alphabet stands beside Alpha at the root. The nesting
// separates what a folder search covers from what the path lists.
TEST_F(Hub, FoldersOfTheCurrentFolderAndThePath) {
    folders().load();
    const auto a = idOf(await(folders().create("Alpha", "#557A61", std::nullopt)));
    const auto b = idOf(await(folders().create("Beta", "#557A61", a)));
    const auto c = idOf(await(folders().create("Gamma", "#557A61", b)));
    await(folders().create("alphabet", "#557A61", std::nullopt));

    auto view = hub_->createView(CategoryTable::desktop);
    EXPECT_EQ(names(view->visibleFolders()), (Strings{"Alpha", "alphabet"}));
    view->setSearchQuery("ALPHA");
    EXPECT_EQ(names(view->visibleFolders()), (Strings{"Alpha", "alphabet"}));
    // Beta contains these letters too, but it lies inside Alpha: the search looks at the direct
    // subfolders of the current folder and does not descend.
    view->setSearchQuery("bet");
    EXPECT_EQ(names(view->visibleFolders()), (Strings{"alphabet"}));
    view->setSearchQuery("");
    view->openFolder(c);
    EXPECT_EQ(names(view->path()), (Strings{"Alpha", "Beta", "Gamma"}));
    view->goUp();
    EXPECT_EQ(view->currentDirectoryId(), b);
    // Opening an unknown id is accepted without an error, as can happen when a folder is deleted
    // while a view still points at it.
    view->openFolder(std::string("gone"));
    EXPECT_TRUE(view->path().empty()) << "a missing current folder leaves the root crumb alone";
    view->goUp();
    EXPECT_FALSE(view->currentDirectoryId()) << "up from a missing folder leads to the root";
}

// Refusals come in two kinds: a blank name is an ordinary outcome, reported as an empty optional
// or false, while a malformed colour or an unknown parent throws std::invalid_argument. Neither
// kind may leave a trace in the stored list.
TEST_F(Hub, CreatingTrimsRefusesBlanksAndStoresOneColourForm) {
    folders().load();
    EXPECT_FALSE(await(folders().create("   ", "#557A61", std::nullopt)));
    EXPECT_TRUE(folders().state()->empty());
    const auto made = await(folders().create("  Factures  ", "#ff0000", std::nullopt));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name, "Factures");
    EXPECT_EQ(made->colorHex, "#FF0000");
    EXPECT_EQ(made->timestamp, kNow);
    // With the clock at 1750000000000 ms the id is "1750000000000000". The manual clock does not
    // move by itself, so the next folder is created at the very same instant and must still get
    // another id.
    EXPECT_EQ(made->id, std::to_string(kNow * 1000)) << "ids are the creation time in microseconds";
    const auto twin = await(folders().create("Twin", "#557A61", std::nullopt));
    EXPECT_NE(twin->id, made->id) << "two folders made in the same microsecond get distinct ids";
    EXPECT_EQ(storedFolderNames(), (Strings{"Factures", "Twin"}));
    EXPECT_THROW(await(folders().create("Bad", "red", std::nullopt)), std::invalid_argument);
    EXPECT_THROW(await(folders().create("Orphan", "#557A61", std::string("nope"))), std::invalid_argument);

    EXPECT_TRUE(await(folders().rename(made->id, " Reçus ", "#00ff00")));
    EXPECT_EQ(folders().find(made->id)->colorHex, "#00FF00");
    // The refused rename has to leave the earlier one intact, which is why storage is read after
    // it and must still hold the trimmed name.
    EXPECT_FALSE(await(folders().rename(made->id, "  ", "#00ff00")));
    EXPECT_EQ(storedFolderNames(), (Strings{"Reçus", "Twin"}));
}

// A list is planted under the key of u1 before signing out. If the hub fell back to the last
// user's key, it would either show that folder or overwrite it with the one made in memory.
TEST_F(Hub, SignedOutNothingIsReadOrStored) {
    await(storage_->saveSecureData("local_directories_u1", R"([{"id":"1","name":"Stored"}])"));
    uid_.reset();
    folders().load();
    EXPECT_TRUE(folders().state()->empty());
    ASSERT_TRUE(await(folders().create("Memory only", "#557A61", std::nullopt)));
    EXPECT_EQ(folders().state()->size(), 1u);
    EXPECT_EQ(storedFolderNames(), (Strings{"Stored"}));
}

// The tree is P > A > A1 > A2, with Q beside P. Moving A under itself or a descendant would form a
// cycle cut off from the root, so A, A1 and A2 are left out of the choices and the move itself
// also refuses them.
TEST_F(Hub, MovesExcludeTheFolderOwnSubtree) {
    folders().load();
    const auto p = idOf(await(folders().create("P", "#557A61", std::nullopt)));
    const auto a = idOf(await(folders().create("A", "#557A61", p)));
    const auto child = idOf(await(folders().create("A1", "#557A61", a)));
    await(folders().create("A2", "#557A61", child));
    const auto q = idOf(await(folders().create("Q", "#557A61", std::nullopt)));

    EXPECT_EQ(names(folders().eligibleParents(*a)), (Strings{"P", "Q"})) << "its present parent is offered";
    EXPECT_THROW(await(folders().move(*a, child)), std::invalid_argument);
    EXPECT_THROW(await(folders().move(*a, a)), std::invalid_argument);
    EXPECT_TRUE(await(folders().move(*a, q)));
    EXPECT_EQ(folders().find(*a)->parentId, q);
    // An empty parent is a valid target and means the root, unlike an id that matches no folder.
    EXPECT_TRUE(await(folders().move(*a, std::nullopt)));
    EXPECT_FALSE(folders().find(*a)->parentId);
    // A move rewrites one parentId. The subtree follows because A1 still names A as its parent.
    EXPECT_EQ(folders().find(*child)->parentId, a) << "its subfolders move with it";
}

// The tree is P > Doomed > Sub > SubSub, with Root on its own. Deletion loses no content: whatever
// sat directly in the deleted folder moves up one level, and anything deeper stays where it is.
// The second half repeats this for a folder without a parent, whose contents go to the root.
TEST_F(Hub, DeletingRefilesSubfoldersAndRecordsIntoTheParent) {
    folders().load();
    const auto p = idOf(await(folders().create("P", "#557A61", std::nullopt)));
    const auto doomed = idOf(await(folders().create("Doomed", "#557A61", p)));
    const auto sub = idOf(await(folders().create("Sub", "#557A61", doomed)));
    const auto subsub = idOf(await(folders().create("SubSub", "#557A61", sub)));
    const auto root = idOf(await(folders().create("Root", "#557A61", std::nullopt)));
    save(record('a', "in doomed", 1000, std::string(43, 'T'), doomed));
    save(record('b', "in doomed too", 2000, std::nullopt, doomed));
    save(record('c', "in sub", 3000, std::string(43, 'T'), sub));
    save(record('d', "in root folder", 4000, std::string(43, 'T'), root));
    reload();

    await(folders().remove(*doomed));
    EXPECT_FALSE(folders().find(*doomed));
    EXPECT_EQ(folders().find(*sub)->parentId, p);
    EXPECT_EQ(folders().find(*subsub)->parentId, sub) << "deeper folders keep their parents";
    // The store is read directly, so this shows that the new folder ids were persisted, whatever
    // the hub's own list holds at this point.
    for (const auto& r : stored()) {
        if (r.title.starts_with("in doomed")) {
            EXPECT_EQ(r.directoryId, p) << r.title;
        }
        if (r.title == "in sub") {
            EXPECT_EQ(r.directoryId, sub);
        }
    }
    EXPECT_EQ(storedFolderNames(), (Strings{"P", "Sub", "SubSub", "Root"}));
    // Removal completes before the record list has been re-read, so the check polls. P held no
    // records at first; it reaches two when both records from Doomed arrive, while the one in Sub
    // stays out of the count.
    ASSERT_TRUE(test::waitUntil([&] {
        auto view = hub_->createView(CategoryTable::mobile);
        view->openFolder(p);
        return view->visibleRecords().size() == 2;
    })) << "the record list is re-read after the records moved";

    auto view = hub_->createView(CategoryTable::mobile);
    // The view is left standing in the folder that is about to be deleted, to see where it ends up
    // without any navigation.
    view->openFolder(root);
    await(folders().remove(*root));
    ASSERT_TRUE(test::waitUntil([&] { return titles(view->visibleRecords()) == Strings{"in root folder"}; }))
        << "a folder of the root sends its records to the root, which the view of the deleted folder now shows";
    EXPECT_TRUE(view->path().empty());
    EXPECT_FALSE(view->currentDirectoryId()) << "new folders are made at the root, not in the deleted one";
}

// No folder has the id this record carries. Comparing it strictly with the current folder would
// leave the record out of every reachable view, so an unknown folder counts as the root.
TEST_F(Hub, ARecordWhoseFolderIsGoneShowsAtTheRoot) {
    folders().load();
    save(record('a', "lost", 1000, std::string(43, 'T'), std::string("no-such-folder")));
    reload();
    auto view = hub_->createView(CategoryTable::mobile);
    EXPECT_EQ(titles(view->visibleRecords()), (Strings{"lost"}));
}

// The folder list is stored as a whole. If each layout kept its own copy, the second creation
// would write a list without the first folder, so the edits alternate between the layouts and
// storage must end up with both.
TEST_F(Hub, BothLayoutsShareOneFolderListSoNoEditIsLost) {
    folders().load();
    auto narrow = hub_->createView(CategoryTable::mobile);
    auto wide = hub_->createView(CategoryTable::desktop);
    int wideChanges = 0;
    QObject::connect(wide.get(), &HubView::changed, [&] { ++wideChanges; });

    const auto first = idOf(await(folders().create("Made narrow", "#557A61", narrow->currentDirectoryId())));
    EXPECT_EQ(names(wide->visibleFolders()), (Strings{"Made narrow"})) << "the other layout sees it at once";
    // At least one notification is required rather than an exact number, since how often a view
    // signals per edit is not part of the rule.
    EXPECT_GT(wideChanges, 0);
    await(folders().create("Made wide", "#557A61", wide->currentDirectoryId()));
    EXPECT_TRUE(await(folders().rename(*first, "Renamed narrow", "#557A61")));
    EXPECT_EQ(storedFolderNames(), (Strings{"Renamed narrow", "Made wide"}));

    // A window resized across the boundary builds a new view: it shows the same list.
    wide.reset();
    auto again = hub_->createView(CategoryTable::desktop);
    EXPECT_EQ(names(again->visibleFolders()), (Strings{"Renamed narrow", "Made wide"}));
}

// The uid changes with no reload in between, so the notifier still holds the list of u1 when the
// rename arrives. It must notice this before writing: the edit fails, the list in memory is
// replaced, and neither user's stored list is touched.
TEST_F(Hub, ListOfOneUserIsNeverWrittenForAnother) {
    folders().load();
    const auto mine = idOf(await(folders().create("Mine", "#557A61", std::nullopt)));
    uid_ = "u2";
    EXPECT_THROW(await(folders().rename(*mine, "Stolen", "#557A61")), HubUserChangedError);
    EXPECT_TRUE(folders().state()->empty()) << "the new user's list is shown";
    EXPECT_FALSE(storedText("local_directories_u2"));
    EXPECT_EQ(storedFolderNames(), (Strings{"Mine"}));
}

// The planted text is valid JSON but an object instead of an array, so it cannot be read as
// folders. Loading shows an empty list, and the next creation would overwrite the original text
// for good, so that text is first copied unchanged to a second key.
TEST_F(Hub, AnUnreadableStoredListIsKeptAsideBeforeTheNextWrite) {
    await(storage_->saveSecureData("local_directories_u1", R"({"not": "a list"})"));
    folders().load();
    EXPECT_TRUE(folders().state()->empty());
    await(folders().create("New", "#557A61", std::nullopt));
    EXPECT_EQ(storedText("local_directories_u1_unreadable_1"), R"({"not": "a list"})");
    EXPECT_EQ(storedFolderNames(), (Strings{"New"}));
}

// A future holds one continuation: callers that join a running clean-up each
// get their own, and every one of them hears the outcome.
TEST_F(Hub, EveryCallerJoiningACleanUpHearsItsOutcome) {
    // A draft whose age equals the lifetime exactly already counts as expired.
    save(record('a', "expired", kNow - kDraftLifetimeMs, std::nullopt));
    reload();
    std::vector<int> heard;
    std::vector<QFuture<void>> continuations;
    for (int i = 0; i < 3; ++i) {
        // These calls follow each other without waiting, so the later ones join the first run. Had
        // each started its own, the draft would be deleted once and the others would report 0
        // instead of 1.
        continuations.push_back(hub_->cleaner()->run().then([&heard](int deleted) { heard.push_back(deleted); }));
    }
    // The continuations write into heard by reference, so all of them must finish before it is
    // compared or goes out of scope.
    for (auto& c : continuations) await(c);
    EXPECT_EQ(heard, (std::vector<int>{1, 1, 1}));
    EXPECT_TRUE(stored().empty());
}

// Four records sit around the expiry boundary. One is exactly at it, one is 5 ms older with an
// empty txid, one is 1 ms too young, and one is far older but anchored. The first two must go, so
// an empty txid means a draft just as a missing one does.
TEST_F(Hub, CleanUpDeletesExpiredDraftsWithPasswordAndCache) {
    const std::int64_t day2 = kNow - kDraftLifetimeMs;
    const auto expired = record('a', "expired", day2, std::nullopt);
    const auto emptyTxid = record('b', "empty txid", day2 - 5, std::string());
    const auto young = record('c', "young", day2 + 1, std::nullopt);
    const auto anchored = record('d', "anchored", day2 - 1000000);
    for (const auto& r : {expired, emptyTxid, young, anchored}) save(r);
    // The record with the empty txid gets no password and no cached file, so the clean-up also
    // meets a draft that has nothing extra to delete.
    for (const auto& r : {expired, young, anchored}) {
        await(storage_->saveSecureData(LocalNotarisationStore::passwordKey(r.fileHash, uid_), "pw"));
        test::writeFile(docs_ / ("vault_" + r.fileHash + ".bin"), {1, 2, 3});
    }
    reload();
    int published = 0;
    QObject::connect(hub_->records().get(), &Notifier::stateChanged, [&] { ++published; });

    EXPECT_EQ(await(hub_->cleaner()->run()), 2);
    std::vector<std::string> left;
    for (const auto& r : stored()) left.push_back(r.title);
    // Sorting keeps the comparison independent of the order in which the store returns its
    // records.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (Strings{"anchored", "young"}));
    EXPECT_FALSE(storedText(LocalNotarisationStore::passwordKey(expired.fileHash, uid_)));
    EXPECT_FALSE(std::filesystem::exists(docs_ / ("vault_" + expired.fileHash + ".bin")));
    EXPECT_TRUE(std::filesystem::exists(docs_ / ("vault_" + young.fileHash + ".bin")));
    EXPECT_TRUE(std::filesystem::exists(docs_ / ("vault_" + anchored.fileHash + ".bin")));
    ASSERT_TRUE(test::waitUntil([&] { return published == 1; })) << "the list is re-read once";
    EXPECT_EQ(hub_->records()->state()->size(), 2u);

    // The young draft was 1 ms short of the limit, so this single step brings it exactly to the
    // boundary.
    clock_->advance(std::chrono::milliseconds(1));
    hub_->onLifecycle(Qt::ApplicationInactive);
    EXPECT_FALSE(hub_->cleaner()->isRunning()) << "only a return to the foreground cleans up";
    hub_->onLifecycle(Qt::ApplicationActive);
    EXPECT_TRUE(hub_->cleaner()->isRunning());
    // The return to the foreground has already started a run. This call joins it, which is how the
    // test learns the count of a clean-up it did not start itself.
    EXPECT_EQ(await(hub_->cleaner()->run()), 1) << "one millisecond later the young draft is 48 h old";
    // The reload from that run must be over before published is reset below, or its late signal
    // would be counted against the next run.
    ASSERT_TRUE(test::waitUntil([&] { return hub_->records()->state()->size() == 1; }));
    clock_->advance(std::chrono::hours(24 * 365));
    published = 0;
    EXPECT_EQ(await(hub_->cleaner()->run()), 0);
    // Pending events are delivered first; without this, a queued reload could still be waiting and
    // the zero below would prove nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(published, 0) << "a run that deletes nothing changes nothing";
    EXPECT_EQ(stored().size(), 1u) << "an anchored proof is never deleted";
}

} // namespace
} // namespace tw

namespace tw {
namespace {

// The overrides replace storage, user, documents directory and clock, while the hub and its record
// list come from their providers. Comparing the two record notifiers checks that they are one
// object, so a change made through the hub also reaches the proof list.
TEST(HubProviderTest, TheHubAndTheProofListShareOneRecordListAndTheUsersFolders) {
    test::TempDir dir;
    auto box = EncryptedBox::open(dir.path(), "box", Bytes(32, 0x42));
    auto storage = std::make_shared<SecureStorageService>(box);
    {
        ProviderContainer container(
            {overrideWithValue(secureStorageServiceProvider, storage),
             overrideWithValue(firestoreUserProvider,
                               std::shared_ptr<CurrentUser>(std::make_shared<FixedCurrentUser>("u1", "token"))),
             overrideWithValue(notarisationDocumentsDirectoryProvider, dir.path()),
             overrideWithValue(hubClockProvider, std::shared_ptr<Clock>(std::make_shared<ManualClock>()))});
        const auto hub = container.read(notarisationHubProvider);
        EXPECT_EQ(hub->records(), container.read(localNotarisationsProvider));
        hub->open();
        ASSERT_TRUE(await(hub->folders()->create("Dossier", "#557A61", std::nullopt)));
        EXPECT_TRUE(storage->readSecureData("local_directories_u1"));
        // Both the record load and the clean-up have to be idle before the container goes away,
        // since either may still be using the store.
        ASSERT_TRUE(test::waitUntil([&] { return !hub->records()->isLoading() && !hub->cleaner()->isRunning(); }));
        test::drainBackgroundWork(); // the folder's creation reloads the records
    }
    box->waitForIdle();
    box->close();
}

} // namespace
} // namespace tw

namespace tw {
namespace {

// The model presents the rows of one view and resets whenever that view changes. It is given a raw
// pointer, so the view is declared first and therefore outlives the model.
TEST_F(Hub, ListModelFollowsTheView) {
    folders().load();
    auto anchored = record('a', "Anchored", 2000);
    // This is 50 × 1,048,576 bytes plus one, and the cost label expected for this record below is
    // 2.
    anchored.fileSize = 52428801;
    anchored.anchoringType = AnchoringType::fullArchive;
    save(anchored);
    save(record('b', "Draft", 1000, std::nullopt));
    reload();
    auto view = hub_->createView(CategoryTable::mobile);
    HubRecordListModel model(view.get());
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });

    ASSERT_EQ(model.rowCount(), 2);
    const QModelIndex first = model.index(0);
    EXPECT_EQ(model.data(first, HubRecordListModel::TitleRole).toString(), "Anchored");
    EXPECT_FALSE(model.data(first, HubRecordListModel::IsDraftRole).toBool());
    EXPECT_TRUE(model.data(first, HubRecordListModel::FullArchiveRole).toBool());
    EXPECT_EQ(model.data(first, HubRecordListModel::CreditCostLabelRole).toInt(), 2);
    EXPECT_TRUE(model.data(model.index(1), HubRecordListModel::IsDraftRole).toBool());
    // Row 5 lies beyond the two existing rows; such a request has to yield an invalid QVariant
    // instead of reading past the list.
    EXPECT_FALSE(model.data(model.index(5), HubRecordListModel::TitleRole).isValid());

    view->setSearchQuery("draft");
    // Changing the query resets the model once and synchronously, so the new row count can be read
    // straight away without running the event loop.
    EXPECT_EQ(resets, 1);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.recordAt(0)->title, "Draft");
    // After filtering one row is left, so index 1, valid a moment ago, now gives a null pointer
    // that callers have to check for.
    EXPECT_EQ(model.recordAt(1), nullptr);
}

} // namespace
} // namespace tw
