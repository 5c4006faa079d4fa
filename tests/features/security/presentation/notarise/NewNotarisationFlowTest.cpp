/*
 * Runs NewNotarisationFlow without a screen, from picked paths through cost and staged run to
 * signals, log lines, notifications and the stored draft, and checks archive naming and log
 * colours as plain functions. A run moves on through the event loop, so a test starts one and then
 * waits for a signal or a state. Signal spies are connected before start() because a failure can
 * be emitted inside that call. A run that is meant to get past its first line needs storePhrase()
 * beforehand.
 */
#include "NotariseUiFixture.h"

#include "features/security/presentation/notarise/overlays/AnchoringOverlay.h"
#include "features/security/presentation/notarise/flow/NewNotarisationFlow.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

namespace tw {
namespace {

using test::waitUntil;

class NewNotarisationFlowTest : public test::NotariseUiFixture {
protected:
    // Options for runs that should finish quickly: one millisecond per stage, and a clock frozen
    // at 1735689600000 so that anything named after the time is predictable. A test that has to
    // notice a wait copies them and raises stageDelay.
    NewNotarisationFlow::Options fast() {
        NewNotarisationFlow::Options o;
        o.stageDelay = std::chrono::milliseconds(1);
        o.nowMs = [] { return std::int64_t(1735689600000); };
        return o;
    }
    QString tr(const char* key) { return translate(key); }
};

// A single file keeps its last path component, so both report.pdf rows give the same name. From
// two files on, the source names are ignored and the millisecond time passed in is used: x.txt and
// y.txt give archive_1735689600000.zip.
TEST(NewNotarisationArchiveName, OneFileKeepsItsNameSeveralGetATimedArchive) {
    struct Row {
        std::vector<std::filesystem::path> files;
        std::string expected;
    };
    const Row rows[] = {
        {{"/Users/a/Documents/report.pdf"}, "report.pdf"},
        {{"report.pdf"}, "report.pdf"},
        {{"/a/x.txt", "/b/y.txt"}, "archive_1735689600000.zip"},
        {{"/a/x.txt", "/b/y.txt", "/c/z"}, "archive_1735689600000.zip"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(NewNotarisationFlow::archiveFileName(row.files, 1735689600000), row.expected);
    }
}

// The tag has to stand at the very start and in capitals. A leading blank, lower case or a tag at
// the end gives grey, as do the empty line and a tag without a colour of its own, such as [ZIP].
// With two tags the first decides, so [ERREUR][OK] is red.
TEST(AnchoringOverlayColours, LeadingTagDecidesCaseSensitively) {
    struct Row {
        const char* line;
        QRgb colour;
    };
    const Row rows[] = {
        {"[OK] Ancrage terminé", AnchoringOverlay::kGreen},
        {"[ERREUR] Exception: réseau", AnchoringOverlay::kRed},
        {"[CRYPTO] Chiffrement", AnchoringOverlay::kBlue},
        {"[TSA] Horodatage", AnchoringOverlay::kBlue},
        {"[ARWEAVE] Ancrage", AnchoringOverlay::kBlue},
        {"[PQC] Signature ML-DSA-87...", AnchoringOverlay::kBlue},
        {"[ok] lower case", AnchoringOverlay::kGrey},
        {"[erreur] lower case", AnchoringOverlay::kGrey},
        {"Fin [OK]", AnchoringOverlay::kGrey},
        {" [OK] leading blank", AnchoringOverlay::kGrey},
        {"[ZIP] Création", AnchoringOverlay::kGrey},
        {"", AnchoringOverlay::kGrey},
        {"[ERREUR][OK] first tag wins", AnchoringOverlay::kRed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(AnchoringOverlay::logColor(QString::fromUtf8(row.line)), QColor::fromRgba(row.colour));
    }
}

TEST_F(NewNotarisationFlowTest, PickingKeepsOrderDropsRepeatsAndUnreadablePaths) {
    NewNotarisationFlow flow(container(), fast());
    const auto a = makeFile("a.txt", 10), b = makeFile("b.txt", 20), c = makeFile("c.txt", 0);
    const auto s = [](const std::filesystem::path& p) { return QString::fromStdString(p.string()); };
    // The return value counts only newly added paths. Of these five entries the empty string, the
    // missing file and the second a.txt are dropped, which leaves a.txt and b.txt, so 2.
    EXPECT_EQ(flow.addPickedPaths({s(a), QString(), s(dir_ / "missing.txt"), s(b), s(a)}), 2);
    // A second batch appends; what is already there stays once.
    EXPECT_EQ(flow.addPickedPaths({s(b), s(c), s(dir_ / "picked")}), 1);
    EXPECT_EQ(flow.state().files, (std::vector<std::filesystem::path>{a, b, c}));

    // Through the dialog: several files of any type are asked for.
    const auto d = makeFile("d.bin", 5);
    picker_.next = {s(d), s(a)};
    // Connected before the successful pick, so the later count of 1 also shows that success
    // emitted no failure.
    QSignalSpy failures(&flow, &NewNotarisationFlow::pickFailed);
    flow.pickFiles(nullptr);
    EXPECT_TRUE(picker_.allowMultipleAsked);
    EXPECT_EQ(flow.state().files.back(), d);
    EXPECT_EQ(flow.state().files.size(), 4u);

    // A failing dialog says why and changes nothing.
    picker_.failure = "portail indisponible";
    flow.pickFiles(nullptr);
    ASSERT_EQ(failures.count(), 1);
    EXPECT_EQ(failures.at(0).at(0).toString(),
              translate("ui.new_notarisation_screen.error_picking_files", {{QStringLiteral("e"), QStringLiteral("portail indisponible")}}));
    EXPECT_EQ(flow.state().files.size(), 4u);
}

// The price is one credit per started block of 50 MiB (52428800 bytes) over the summed sizes, and
// at least one as soon as a file is picked. 52428801 bytes start a second block and cost 2,
// 104857601 start a third and cost 3, while an empty list costs 0.
TEST_F(NewNotarisationFlowTest, CostFollowsTheCurrentTotalOfThePickedFiles) {
    struct Row {
        const char* name;
        std::vector<std::int64_t> sizes;
        double cost;
    };
    const Row rows[] = {
        {"no file", {}, 0},
        {"10 + 20 bytes", {10, 20}, 1},
        {"an empty file", {0}, 1},
        {"50 MiB", {52428800}, 1},
        {"50 MiB + 1", {52428801}, 2},
        {"100 MiB", {104857600}, 2},
        {"100 MiB + 1", {104857601}, 3},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NewNotarisationFlow flow(container(), fast());
        QStringList paths;
        for (auto size : row.sizes) paths << QString::fromStdString(makeFile("f" + std::to_string(n++), size).string());
        flow.addPickedPaths(paths);
        EXPECT_EQ(flow.cost(), row.cost);
    }
    // A file that became unreadable counts 0 bytes: still one credit.
    NewNotarisationFlow flow(container(), fast());
    const auto big = makeFile("big", 104857601);
    flow.addPickedPaths({QString::fromStdString(big.string())});
    // With the file in place the cost would be 3. Removing it after the pick shows that sizes are
    // read when cost() is called, not remembered from the pick.
    std::filesystem::remove(big);
    EXPECT_EQ(flow.cost(), 1);
}

TEST_F(NewNotarisationFlowTest, WithoutFilesOrWhileBusyNothingStarts) {
    storePhrase();
    NewNotarisationFlow flow(container(), fast());
    EXPECT_FALSE(flow.start());
    EXPECT_FALSE(flow.state().busy);
    EXPECT_TRUE(flow.runLines().isEmpty());
    flow.addPickedPaths({QString::fromStdString(makeFile("a.txt", 3, 'a').string())});
    // Passing true asks for a draft run. It is accepted with neither title nor password set, so
    // the flow does not enforce the form's rules; a caller that needs them must check first.
    ASSERT_TRUE(flow.start(true));
    EXPECT_FALSE(flow.start(true)); // one run at a time
    // Waiting for the end keeps the flow and the fixture alive until the accepted run is through.
    ASSERT_TRUE(waitUntil([&] { return flow.state().progress == 1; }));
}

TEST_F(NewNotarisationFlowTest, MissingPhraseFailsBeforeAnyWaitAndStoresNothing) {
    NewNotarisationFlow::Options options = fast();
    options.stageDelay = std::chrono::seconds(30); // any wait would show
    NewNotarisationFlow flow(container(), options);
    flow.setTitle(QStringLiteral("Bail"));
    flow.setPassword(QStringLiteral("secret-1"));
    flow.addPickedPaths({QString::fromStdString(makeFile("a.txt", 3, 'a').string())});
    QSignalSpy failed(&flow, &NewNotarisationFlow::failed);
    QElapsedTimer clock;
    clock.start();
    // start() returns true although the run has already failed by then: true means the run was
    // accepted, and the outcome comes through the signal.
    ASSERT_TRUE(flow.start());
    // Synchronously, before the next frame: the overlay is never drawn.
    EXPECT_FALSE(flow.state().busy);
    ASSERT_EQ(failed.count(), 1);
    const QString error = QStringLiteral("Exception: ") + tr("ui.new_notarisation_screen.phrase_de_recuperation_manquante_veuille");
    EXPECT_EQ(failed.at(0).at(0).toString(), error);
    EXPECT_EQ(flow.runLines(), (QStringList{tr("ui.new_notarisation_screen.zip_creation_du_bundle_archive"),
                                            QStringLiteral("[ERREUR] ") + error}));
    EXPECT_LT(clock.elapsed(), 1000);
    const auto shown = notifications_.all();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, tr("ui.notification_service.ancrage_echoue"));
    // Gives a late write the chance to appear before the store and the documents folder are
    // checked for being empty.
    QTest::qWait(50);
    EXPECT_TRUE(storedRecords().empty());
    EXPECT_TRUE(std::filesystem::is_empty(docs_));
}

TEST_F(NewNotarisationFlowTest, FailedUploadKeepsTheDraftAndStillRefreshesTheList) {
    storePhrase();
    ProviderContainer& c = container(); // unreachable backend
    auto list = c.read(localNotarisationsProvider);
    // The list is loaded before the run, so the entry seen later must come from an update of this
    // same provider, not from its first load.
    ASSERT_TRUE(waitUntil([&] { return !list->isLoading(); }));
    NewNotarisationFlow flow(c, fast());
    flow.setTitle(QStringLiteral("Bail"));
    flow.setPassword(QStringLiteral("secret-1"));
    const auto file = makeFile("a.txt", 3, 'a');
    flow.addPickedPaths({QString::fromStdString(file.string())});
    QSignalSpy failed(&flow, &NewNotarisationFlow::failed);
    ASSERT_TRUE(flow.start());
    EXPECT_TRUE(flow.state().busy);
    ASSERT_TRUE(waitUntil([&] { return failed.count() == 1; }, std::chrono::seconds(60)));
    EXPECT_FALSE(flow.state().busy);
    EXPECT_TRUE(flow.runLines().last().startsWith(QStringLiteral("[ERREUR] Exception: ")));
    // The draft the engine kept is in the published list without anyone asking.
    ASSERT_TRUE(waitUntil([&] { return list->state()->size() == 1; }));
    EXPECT_FALSE(list->state()->front().txid.has_value());
    EXPECT_EQ(list->state()->front().title, "Bail");
    // Picked files, texts and type stay for another try.
    EXPECT_EQ(flow.state().files.size(), 1u);
    EXPECT_EQ(flow.state().title, QStringLiteral("Bail"));
}

TEST_F(NewNotarisationFlowTest, DraftRunHasItsOwnLinesAndNotificationAndNeverClaimsAnchoring) {
    storePhrase();
    ProviderContainer& c = container();
    NewNotarisationFlow flow(c, fast());
    flow.setTitle(QStringLiteral(" ")); // a blank title is sent as typed
    flow.setPassword(QStringLiteral(" pass word "));
    flow.addPickedPaths({QString::fromStdString(makeFile("a.txt", 3, 'a').string())});
    std::optional<NotarisationModel> succeeded;
    QObject::connect(&flow, &NewNotarisationFlow::succeeded, [&](const NotarisationModel& r) { succeeded = r; });
    ASSERT_TRUE(flow.start(true));
    ASSERT_TRUE(waitUntil([&] { return succeeded.has_value(); }, std::chrono::seconds(60)));
    const NotarisationModel record = *succeeded;
    EXPECT_FALSE(record.txid.has_value());
    EXPECT_EQ(record.title, " ");
    EXPECT_EQ(record.fileName, "a.txt");
    EXPECT_TRUE(flow.state().busy); // the overlay stays until the screen closes
    EXPECT_EQ(flow.state().progress, 1);
    // The whole list is compared, so an extra, missing or reordered stage line fails here.
    EXPECT_EQ(flow.runLines(),
              (QStringList{tr("ui.new_notarisation_screen.zip_creation_du_bundle_archive"),
                           tr("ui.new_notarisation_screen.crypto_derivation_de_cle_argon2id"),
                           tr("ui.new_notarisation_screen.crypto_chiffrement_aes_256_gcm"),
                           QStringLiteral("[PQC] Signature ML-DSA-87..."),
                           tr("ui.new_notarisation_screen.draft_generation_du_brouillon_local"),
                           tr("ui.new_notarisation_screen.ok_brouillon_enregistre_localement")}));
    const auto shown = notifications_.all();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].id, 1);
    EXPECT_EQ(shown[0].title, tr("ui.notification_service.brouillon_enregistre"));
    EXPECT_NE(shown[0].title, tr("ui.notification_service.ancrage_termine"));
    // The archive password is kept exactly as typed.
    EXPECT_EQ(LocalNotarisationStore::readPassword(*storage_, record.fileHash, std::string(test::kUid)),
              std::optional<std::string>(" pass word "));
}

TEST_F(NewNotarisationFlowTest, LeavingDuringTheStagesNeitherStopsNorCorruptsTheRun) {
    storePhrase();
    ProviderContainer& c = container();
    auto list = c.read(localNotarisationsProvider);
    // Created on the heap so that it can be deleted in the middle of a run, as when the screen
    // closes.
    auto* flow = new NewNotarisationFlow(c, fast());
    flow->setTitle(QStringLiteral("Quitté"));
    flow->setPassword(QStringLiteral("secret-1"));
    flow->addPickedPaths({QString::fromStdString(makeFile("a.txt", 3, 'a').string())});
    ASSERT_TRUE(flow->start(true));
    // No event loop turn lies between start() and this delete, so the remaining stages have to
    // work from state that does not belong to the flow.
    delete flow; // the screen is gone before the engine is even called
    ASSERT_TRUE(waitUntil([&] { return list->state()->size() == 1; }, std::chrono::seconds(60)));
    EXPECT_EQ(list->state()->front().title, "Quitté");
    // The list entry alone would not prove a complete run: the vault file named after the same
    // hash must be on disk as well.
    EXPECT_TRUE(std::filesystem::exists(docs_ / ("vault_" + list->state()->front().fileHash + ".bin")));
    ASSERT_TRUE(waitUntil([&] { return notifications_.all().size() == 1; }));
}

} // namespace
} // namespace tw
