// The whole road from the screen: two files picked through the dialog's
// replacement, typed into the form, notarised as proofOnly against the
// stand-in, the result dialog, and the proof in the local list, time-stamped
// after the catch-up.
#include "NotariseUiFixture.h"

#include "features/security/presentation/notarise/layouts/NewNotarisationLayout.h"
#include "features/security/presentation/notarise/NewNotarisationScreen.h"
#include "features/security/presentation/notarise/overlays/NotarisationResultDialog.h"
#include "support/StandinSuite.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace tw {
namespace {

using test::waitUntil;

class NotariseFromScreenTest : public test::SharedStandin<test::NotariseUiFixture> {
protected:
    void SetUp() override {
        NotariseUiFixture::SetUp();
        standin_->clearScripts();
        // With the request log emptied here, the later search for "/anchor" can only match a post
        // made by this test.
        standin_->clearRequests();
        // The time-stamp is held back at first, so the proof is anchored before it is stamped and
        // the catch-up loop at the end has something to do.
        standin_->control("PUT", "/__standin/timestamps", {{"pendingPolls", 1}});
    }
    void TearDown() override {
        standin_->release();
        NotariseUiFixture::TearDown();
    }
};

TEST_F(NotariseFromScreenTest, TwoPickedFilesBecomeAnAnchoredTimeStampedProof) {
    storePhrase();
    // The token is issued for kUid, the same user that the fixture signs in and under whose key
    // storePhrase has just saved the phrase.
    ProviderContainer& c = container(standin_->baseUrl(), standin_->issueIdToken(test::kUid));
    auto list = c.read(localNotarisationsProvider);
    test::Host host;
    NewNotarisationFlow::Options options;
    options.stageDelay = std::chrono::milliseconds(20);
    auto* screen = new NewNotarisationScreen(c, options);
    QFuture<QVariant> result = host.navigator->push(createDesktopRoute(screen));
    ASSERT_TRUE(waitUntil([&] { return screen->currentLayout() != nullptr; }));

    // The paths must be in place before the click, because the picker returns `next` during the
    // call itself. The check right after the click relies on this and does not wait.
    picker_.next = {QString::fromStdString(makeFile("constat.txt", 64, 'c').string()),
                    QString::fromStdString(makeFile("photo.jpg", 128, 'p').string())};
    QTest::mouseClick(screen->findChild<QWidget*>(QStringLiteral("importZone")), Qt::LeftButton);
    ASSERT_EQ(screen->flow().state().files.size(), 2u);
    auto* title = screen->findChild<QLineEdit*>(QStringLiteral("titleField"));
    title->setFocus();
    QTest::keyClicks(title, QStringLiteral("Constat de degat"));
    auto* password = screen->findChild<QLineEdit*>(QStringLiteral("passwordField"));
    password->setFocus();
    QTest::keyClicks(password, QStringLiteral("secret-archive"));
    auto* start = screen->findChild<QPushButton*>(QStringLiteral("startButton"));
    // A click on a disabled button does nothing, so without this check a form left incomplete
    // would only show up as a 90-second timeout.
    ASSERT_TRUE(start->isEnabled());
    QTest::mouseClick(start, Qt::LeftButton);

    ASSERT_TRUE(waitUntil([&] { return screen->resultDialog() != nullptr; }, std::chrono::seconds(90)));
    NotarisationResultDialog* dialog = screen->resultDialog();
    EXPECT_FALSE(dialog->isDraft());
    EXPECT_EQ(dialog->findChild<QWidget*>(QStringLiteral("resultIcon"))->property("accent").value<QColor>(),
              QColor::fromRgba(NotarisationResultDialog::kGreen));
    EXPECT_EQ(screen->flow().runLines().last(), translate("ui.new_notarisation_screen.ok_ancrage_termine_avec_succes"));
    const auto shown = notifications_.all();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, translate("ui.notification_service.ancrage_termine"));

    QTest::mouseClick(dialog->doneButton(), Qt::LeftButton);
    // Checked before result(), which would block the test on an unfinished future.
    ASSERT_TRUE(result.isFinished());
    EXPECT_EQ(result.result(), QVariant(true));
    EXPECT_EQ(host.navigator->depth(), 1);
    // The anchored proof counts towards the review prompt.
    ASSERT_TRUE(waitUntil([&] { return storage_->readSecureData("review_prompt_anchored_count").has_value(); }));
    // The store starts empty in a new temporary folder, so one anchored proof must bring the count
    // to exactly "1".
    EXPECT_EQ(storage_->readSecureData("review_prompt_anchored_count"), std::optional<std::string>("1"));

    ASSERT_TRUE(waitUntil([&] { return list->state()->size() == 1; }));
    const NotarisationModel stored = list->state()->front();
    ASSERT_TRUE(stored.txid.has_value());
    EXPECT_EQ(stored.anchoringType, AnchoringType::proofOnly);
    EXPECT_EQ(stored.title, "Constat de degat");
    EXPECT_TRUE(stored.fileName.starts_with("archive_"));
    bool anchoredPosted = false;
    for (const auto& entry : standin_->requests()) anchoredPosted = anchoredPosted || entry["path"] == "/anchor";
    EXPECT_TRUE(anchoredPosted);

    // The qualified time-stamp arrives with the catch-up.
    for (int i = 0; i < 3 && list->state()->front().timestampStatus != std::optional<std::string>("ok"); ++i) {
        test::await(list->refreshPendingTimestamps());
        QTest::qWait(20);
    }
    EXPECT_EQ(list->state()->front().timestampStatus, std::optional<std::string>("ok"));
    EXPECT_TRUE(list->state()->front().tsSignatureB64.has_value());
}

} // namespace
} // namespace tw
