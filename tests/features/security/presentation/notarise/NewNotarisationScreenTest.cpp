/*
 * Drives the whole new-notarisation screen with simulated clicks and keystrokes in a test host
 * window, and checks what the widgets show, what the flow behind them holds and what remains after
 * closing. A test sets the billing reply and phrase it needs, builds the container and then opens
 * the screen, because opening loads the billing figures. Files are mostly put straight into the
 * flow, while buttons and fields are found by object name. Runs continue on the event loop until
 * waitUntil() sees their result. Translation keys differ by layout, so expected texts depend on
 * the window width.
 */
#include "NotariseUiFixture.h"

#include "core/ui/AdaptiveLayout.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "features/security/presentation/notarise/overlays/AnchoringOverlay.h"
#include "features/security/presentation/notarise/layouts/NewNotarisationLayout.h"
#include "features/security/presentation/notarise/NewNotarisationScreen.h"
#include "features/security/presentation/notarise/overlays/NotarisationResultDialog.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace tw {
namespace {

using test::waitUntil;

class NewNotarisationScreenTest : public test::NotariseUiFixture {
protected:
    // A screen on the host's navigator, with its billing figures loaded.
    NewNotarisationScreen* open(test::Host& host, std::chrono::milliseconds stage = std::chrono::milliseconds(1)) {
        NewNotarisationFlow::Options options;
        options.stageDelay = stage;
        // The container must already exist here, so a test calls container() before open(). The
        // billing reply has to be set by then too if the first load is to see it.
        auto* screen = new NewNotarisationScreen(*container_, options);
        screenResult_ = host.navigator->push(createDesktopRoute(screen));
        auto billing = container_->read(billingControllerProvider);
        // Lets the billing load begin, so that the check below does not pass on a load that has
        // not started yet.
        QTest::qWait(20);
        EXPECT_TRUE(waitUntil([&] { return !billing->isLoading() && screen->currentLayout(); }));
        return screen;
    }
    template <typename T>
    static T* child(QWidget* screen, const char* name) {
        auto* found = screen->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }
    static void type(QWidget* field, const QString& text) {
        // Keystrokes need the focus and add to what the field already holds; nothing is cleared.
        // Typing 12345 and later 6 therefore gives 123456.
        field->setFocus();
        QTest::keyClicks(field, text);
    }
    // Result of the pushed route, finished when the screen closes; the result dialog's button
    // makes it true.
    QFuture<QVariant> screenResult_;
    QStringList pathsOf(std::initializer_list<std::pair<const char*, std::int64_t>> files) {
        QStringList out;
        for (const auto& [name, size] : files) out << QString::fromStdString(makeFile(name, size, size < 4096 ? 'x' : 0).string());
        return out;
    }
};

TEST_F(NewNotarisationScreenTest, EnablingAndWarningsFollowCreditsStorageAndType) {
    struct Row {
        const char* name;
        std::optional<std::string> billing; // none: the billing load fails
        std::vector<std::int64_t> sizes;
        bool fullArchive;
        QString cost;
        const char* warningKey; // null: none shown
        QString credits;        // {userCredits} of the credit warning
        bool startEnabled;
        bool draftShown;
    };
    // Full archive counts the picked files against storage: 60 used plus 41 picked is 101, over
    // the limit of 100, so starting is blocked, while proof only ignores this. Credits are
    // compared with the cost of 1.00: 0.5 is short, exactly 1 is enough. When both are short, the
    // credit warning is the one shown. The draft button appears only when credits are short and
    // storage is not. A limit of 0 is a real limit: 0 used plus 10 picked already exceeds it.
    const Row rows[] = {
        {"no files", R"({"profile":{"credits":42}})", {}, false, "0.00", nullptr, {}, false, false},
        {"credits short", R"({"profile":{"credits":0.5}})", {30}, false, "1.00", "solde_insuffisant_dispo_twk", "0.50", false, true},
        {"credits exactly the cost", R"({"profile":{"credits":1}})", {30}, false, "1.00", nullptr, {}, true, false},
        {"storage short", R"({"profile":{"credits":5,"storageUsedBytes":60,"storageLimitBytes":100}})", {41}, true,
         "1.00", "espace_de_stockage_insuffisant_dans", {}, false, false},
        {"storage short but proof only", R"({"profile":{"credits":5,"storageUsedBytes":60,"storageLimitBytes":100}})",
         {41}, false, "1.00", nullptr, {}, true, false},
        {"credits and storage short", R"({"profile":{"credits":0.5,"storageUsedBytes":60,"storageLimitBytes":100}})",
         {41}, true, "1.00", "solde_insuffisant_dispo_twk", "0.50", false, false},
        {"no billing: 10 credits, no storage check", std::nullopt, {41943040}, true, "1.00", nullptr, {}, true, false},
        {"limit 0", R"({"profile":{"credits":5,"storageUsedBytes":0,"storageLimitBytes":0}})", {10}, true, "1.00",
         "espace_de_stockage_insuffisant_dans", {}, false, false},
    };
    // The same rows run below and above the desktop width, because each layout has its own widgets
    // and warning keys and both must reach the same decisions.
    for (const QSize size : {QSize(390, 844), QSize(1280, 800)}) {
        const bool desktop = size.width() >= AdaptiveLayout::kDesktopMinWidth;
        const char* prefix = desktop ? "ui.new_notarisation_desktop_layout." : "ui.new_notarisation_mobile_layout.";
        int n = 0;
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (desktop ? " (desktop)" : " (mobile)"));
            // Status 500 makes the load fail, which must still leave the screen usable: 41943040
            // bytes as a full archive cost 1.00 and can be started.
            billing_->status = row.billing ? 200 : 500;
            billing_->body = row.billing.value_or("{}");
            container();
            test::Host host(size);
            NewNotarisationScreen* screen = open(host);
            QStringList paths;
            for (auto bytes : row.sizes) {
                paths << QString::fromStdString(makeFile("f" + std::to_string(n++), bytes, bytes < 4096 ? 'x' : 0).string());
            }
            screen->flow().addPickedPaths(paths);
            if (row.fullArchive) click(child<QRadioButton>(screen, "fullArchiveOption"));
            EXPECT_EQ(screen->flow().state().anchoringType,
                      row.fullArchive ? AnchoringType::fullArchive : AnchoringType::proofOnly);
            EXPECT_EQ(child<QLabel>(screen, "costValue")->text(), row.cost + QStringLiteral(" TWK"));
            auto* warning = child<QLabel>(screen, "costWarning");
            // isVisibleTo() asks whether the label would show if the screen did, so the answer
            // does not depend on the window really being on display.
            EXPECT_EQ(warning->isVisibleTo(screen), row.warningKey != nullptr);
            if (row.warningKey) {
                EXPECT_EQ(warning->text(), translate(QString::fromLatin1(prefix) + QString::fromLatin1(row.warningKey),
                                                     {{QStringLiteral("userCredits"), row.credits}}));
            }
            // The recharge link goes with the credit warning; a storage warning alone leaves it
            // hidden.
            EXPECT_EQ(child<QPushButton>(screen, "rechargeLink")->isVisibleTo(screen), !row.credits.isEmpty());
            EXPECT_EQ(child<QPushButton>(screen, "startButton")->isEnabled(), row.startEnabled);
            auto* draft = child<QPushButton>(screen, "draftButton");
            EXPECT_EQ(draft->isVisibleTo(screen), row.draftShown);
            if (row.draftShown) {
                EXPECT_TRUE(draft->isEnabled());
            }
            if (desktop) {
                EXPECT_EQ(child<QWidget>(screen, "quotaSection")->isVisibleTo(screen), row.billing.has_value());
            }
        }
    }
}

TEST_F(NewNotarisationScreenTest, SwitchingBackToProofOnlyClearsTheStorageWarning) {
    billing_->body = R"({"profile":{"credits":5,"storageUsedBytes":60,"storageLimitBytes":100}})";
    container();
    test::Host host({1280, 800});
    NewNotarisationScreen* screen = open(host);
    screen->flow().addPickedPaths(pathsOf({{"a.txt", 41}}));
    click(child<QRadioButton>(screen, "fullArchiveOption"));
    EXPECT_TRUE(child<QLabel>(screen, "costWarning")->isVisibleTo(screen));
    EXPECT_FALSE(child<QPushButton>(screen, "startButton")->isEnabled());
    // 60 used plus 41 picked out of 100 gives 101.0 percent: the projection is not capped at 100.
    EXPECT_EQ(child<QLabel>(screen, "projectionText")->text(),
              translate("ui.new_notarisation_desktop_layout.projete_apres_ancrage",
                        {{QStringLiteral("toStringAsFixed"), QStringLiteral("101.0")}}));
    // The files stay the same, so changing the type alone has to re-evaluate both the warning and
    // the start button.
    click(child<QRadioButton>(screen, "proofOnlyOption"));
    EXPECT_FALSE(child<QLabel>(screen, "costWarning")->isVisibleTo(screen));
    EXPECT_TRUE(child<QPushButton>(screen, "startButton")->isEnabled());
}

TEST_F(NewNotarisationScreenTest, FormRulesAreCheckedOnlyWhenStarting) {
    // Without a stored phrase the run would fail inside the second click, and busy would be false
    // again at the end.
    storePhrase();
    container();
    test::Host host;
    // Thirty seconds per stage hold the accepted run near its start, so that busy can be observed.
    NewNotarisationScreen* screen = open(host, std::chrono::seconds(30));
    screen->flow().addPickedPaths(pathsOf({{"a.txt", 10}}));
    auto* titleError = child<QLabel>(screen, "titleError");
    auto* passwordError = child<QLabel>(screen, "passwordError");
    type(child<QLineEdit>(screen, "passwordField"), QStringLiteral("12345"));
    EXPECT_FALSE(titleError->isVisibleTo(screen)); // typing validates nothing
    click(child<QPushButton>(screen, "startButton"));
    // Validation stops the click before the flow starts, and both errors appear together rather
    // than one after the other.
    EXPECT_FALSE(screen->flow().state().busy);
    EXPECT_TRUE(titleError->isVisibleTo(screen));
    EXPECT_EQ(titleError->text(), translate("ui.new_notarisation_mobile_layout.champ_requis"));
    EXPECT_TRUE(passwordError->isVisibleTo(screen));
    EXPECT_EQ(passwordError->text(), translate("ui.new_notarisation_mobile_layout.le_mot_de_passe_doit"));
    // A blank title and six characters pass.
    type(child<QLineEdit>(screen, "titleField"), QStringLiteral(" "));
    type(child<QLineEdit>(screen, "passwordField"), QStringLiteral("6"));
    click(child<QPushButton>(screen, "startButton"));
    EXPECT_FALSE(titleError->isVisibleTo(screen));
    EXPECT_FALSE(passwordError->isVisibleTo(screen));
    EXPECT_TRUE(screen->flow().state().busy);
    EXPECT_EQ(screen->flow().state().password, QStringLiteral("123456"));
}

TEST_F(NewNotarisationScreenTest, OverlayShowsTheFirstLineAndEachRunOnlyItsOwn) {
    storePhrase();
    container(); // unreachable backend: the run fails after the engine call
    test::Host host;
    NewNotarisationScreen* screen = open(host);
    screen->flow().addPickedPaths(pathsOf({{"a.txt", 10}}));
    type(child<QLineEdit>(screen, "titleField"), QStringLiteral("Bail"));
    type(child<QLineEdit>(screen, "passwordField"), QStringLiteral("secret-1"));
    click(child<QPushButton>(screen, "startButton"));
    // At once, in the step that shows it, with the run's first line.
    QPointer<AnchoringOverlay> first = screen->currentLayout()->overlay();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->lines(), QStringList{translate("ui.new_notarisation_screen.zip_creation_du_bundle_archive")});
    for (QWidget* w : {static_cast<QWidget*>(child<QLineEdit>(screen, "titleField")),
                       static_cast<QWidget*>(child<QPlainTextEdit>(screen, "descriptionField")),
                       static_cast<QWidget*>(child<QRadioButton>(screen, "fullArchiveOption")),
                       static_cast<QWidget*>(child<QWidget>(screen, "importZone"))}) {
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    }
    ASSERT_TRUE(waitUntil([&] { return !first; }, std::chrono::seconds(60))); // failed: the overlay goes
    ASSERT_NE(currentSnackBar(), nullptr);
    EXPECT_TRUE(child<QLineEdit>(screen, "titleField")->isEnabled());
    const QStringList firstLines = screen->flow().runLines();
    EXPECT_TRUE(firstLines.last().startsWith(QStringLiteral("[ERREUR] ")));

    click(child<QPushButton>(screen, "startButton"));
    AnchoringOverlay* second = screen->currentLayout()->overlay();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->lines(), QStringList{translate("ui.new_notarisation_screen.zip_creation_du_bundle_archive")});
    // Three lines mean the second run has moved past its first step, so a leftover error line from
    // the first run would be in the list by now.
    ASSERT_TRUE(waitUntil([&] { return second->lines().size() >= 3; }));
    EXPECT_FALSE(second->lines().contains(firstLines.last()));
    ASSERT_TRUE(waitUntil([&] { return !screen->flow().state().busy; }, std::chrono::seconds(60)));
}

TEST_F(NewNotarisationScreenTest, ConsoleFollowsTheNewestLine) {
    container();
    test::Host host;
    NewNotarisationScreen* screen = open(host);
    NewNotarisationFlow& flow = screen->flow();
    // Built straight on the flow, with no run behind it. The screen is its parent although it
    // lives on the stack: being declared after host, it is destroyed first and leaves its parent
    // before that could delete it.
    AnchoringOverlay overlay(flow, AnchoringOverlay::Variant::Mobile, screen);
    overlay.show();
    EXPECT_TRUE(overlay.findChild<QLabel*>(QStringLiteral("consolePlaceholder")));
    for (int i = 0; i < 40; ++i) Q_EMIT flow.lineAdded(QStringLiteral("[CRYPTO] ligne %1").arg(i));
    EXPECT_FALSE(overlay.findChild<QLabel*>(QStringLiteral("consolePlaceholder")));
    QScrollBar* bar = overlay.console()->verticalScrollBar();
    // The scroll range changes only once the new labels are laid out, so the end position has to
    // be waited for. Asking for a maximum above 0 rules out a pass with nothing to scroll, where
    // value and maximum are both 0.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }, std::chrono::seconds(2)));
    const auto lines = overlay.findChildren<QLabel*>(QStringLiteral("consoleLine"));
    ASSERT_EQ(lines.size(), 40);
    EXPECT_EQ(lines.last()->property("logColor").value<QColor>(), QColor::fromRgba(AnchoringOverlay::kBlue));
}

TEST_F(NewNotarisationScreenTest, BackDuringARunLeavesWithoutStoppingIt) {
    storePhrase();
    ProviderContainer& c = container();
    auto list = c.read(localNotarisationsProvider);
    test::Host host;
    // A tenth of a second per stage keeps the run going while Back is clicked.
    NewNotarisationScreen* screen = open(host, std::chrono::milliseconds(100));
    screen->flow().addPickedPaths(pathsOf({{"a.txt", 10}}));
    screen->flow().setAnchoringType(AnchoringType::proofOnly);
    // Changed after the first load: the refresh below brings the credits to 0, under the cost of
    // 1, and so makes the draft button appear.
    billing_->body = R"({"profile":{"credits":0}})";
    type(child<QLineEdit>(screen, "titleField"), QStringLiteral("Parti"));
    type(child<QLineEdit>(screen, "passwordField"), QStringLiteral("secret-1"));
    container_->read(billingControllerProvider)->refresh();
    ASSERT_TRUE(waitUntil([&] { return child<QPushButton>(screen, "draftButton")->isVisibleTo(screen); }));
    click(child<QPushButton>(screen, "draftButton"));
    ASSERT_TRUE(screen->flow().state().busy);
    bool left = false;
    // The variable becomes true only if the signal arrives and carries false, so a missing signal
    // fails the test as well as a wrong result.
    QObject::connect(screen, &NewNotarisationScreen::closing, [&](bool result) { left = !result; });
    click(child<QToolButton>(screen, "backButton"));
    EXPECT_TRUE(left);
    EXPECT_EQ(host.navigator->depth(), 1);
    // The screen has left the navigator by now, so this entry shows that the run finished without
    // it.
    ASSERT_TRUE(waitUntil([&] { return list->state()->size() == 1; }, std::chrono::seconds(60)));
    EXPECT_EQ(list->state()->front().title, "Parti");
}

TEST_F(NewNotarisationScreenTest, DesktopRemovesFilesAndCrossingTheWidthKeepsEverything) {
    container();
    test::Host host({1280, 800});
    NewNotarisationScreen* screen = open(host);
    screen->flow().addPickedPaths(pathsOf({{"a.txt", 10}, {"b.txt", 20}, {"c.txt", 30}}));
    type(child<QLineEdit>(screen, "titleField"), QStringLiteral("Kept"));
    auto removes = screen->findChildren<QToolButton*>(QStringLiteral("removeFile"));
    ASSERT_EQ(removes.size(), 3);
    click(removes[1]);
    ASSERT_EQ(screen->flow().state().files.size(), 2u);
    EXPECT_EQ(screen->flow().state().files[1].filename(), "c.txt");
    const auto names = screen->findChildren<QLabel*>(QStringLiteral("fileName"));
    ASSERT_EQ(names.size(), 2);

    // 800 is below the desktop width, so the layout is swapped. Title and files have to survive
    // because the flow holds them, not the widgets of one layout.
    host.window.resize(800, 800);
    ASSERT_TRUE(waitUntil([&] { return screen->currentLayout()->objectName() == QStringLiteral("NewNotarisationMobileLayout"); }));
    // Lookups start from the new layout instead of the screen, so that widgets of the former
    // layout cannot be matched.
    QWidget* mobile = screen->currentLayout();
    EXPECT_EQ(child<QLineEdit>(mobile, "titleField")->text(), QStringLiteral("Kept"));
    EXPECT_EQ(child<QLabel>(mobile, "importText")->text(),
              translate("notarisation.new.file_selected", {{QStringLiteral("0"), QStringLiteral("2 fichiers")}}));
    EXPECT_TRUE(mobile->findChildren<QToolButton*>(QStringLiteral("removeFile")).isEmpty());
}

TEST_F(NewNotarisationScreenTest, ImportZonePicksThroughTheDialogAndReportsItsFailure) {
    container();
    test::Host host;
    NewNotarisationScreen* screen = open(host);
    // The scripted dialog hands back these paths, so they are set before the click. A single file
    // is shown by its name, whereas two files are shown as a count.
    picker_.next = pathsOf({{"one.pdf", 10}});
    click(child<QWidget>(screen, "importZone"));
    EXPECT_EQ(picker_.calls, 1);
    EXPECT_EQ(child<QLabel>(screen, "importText")->text(),
              translate("notarisation.new.file_selected", {{QStringLiteral("0"), QStringLiteral("one.pdf")}}));
    picker_.failure = "aucun portail";
    click(child<QWidget>(screen, "importZone"));
    ASSERT_NE(currentSnackBar(), nullptr);
    EXPECT_EQ(screen->flow().state().files.size(), 1u);
}

TEST_F(NewNotarisationScreenTest, DraftResultIsGoldAndNeverCountsForTheReview) {
    storePhrase();
    // With 0 credits against a cost of 1.00 the draft button is shown; with enough credits there
    // would be nothing to click.
    billing_->body = R"({"profile":{"credits":0}})";
    container();
    test::Host host;
    NewNotarisationScreen* screen = open(host);
    screen->flow().addPickedPaths(pathsOf({{"a.txt", 10}}));
    type(child<QLineEdit>(screen, "titleField"), QStringLiteral("Brouillon"));
    type(child<QLineEdit>(screen, "passwordField"), QStringLiteral("secret-1"));
    click(child<QPushButton>(screen, "draftButton"));
    ASSERT_TRUE(waitUntil([&] { return screen->resultDialog() != nullptr; }, std::chrono::seconds(60)));
    NotarisationResultDialog* dialog = screen->resultDialog();
    EXPECT_TRUE(dialog->isDraft());
    EXPECT_EQ(dialog->findChild<QWidget*>(QStringLiteral("resultIcon"))->property("accent").value<QColor>(),
              QColor::fromRgba(NotarisationResultDialog::kGold));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("resultTxid"))->text(),
              translate("ui.new_notarisation_screen.non_disponible_brouillon_local"));
    QTest::keyClick(dialog, Qt::Key_Escape); // only the button closes it
    EXPECT_TRUE(dialog->isVisible());
    click(dialog->doneButton());
    EXPECT_EQ(host.navigator->depth(), 1);
    // The button closes the dialog and the screen in one go, and the route's result is ready
    // without another event loop turn. It is true even for a draft, whereas leaving by Back
    // reports false.
    ASSERT_TRUE(screenResult_.isFinished());
    EXPECT_EQ(screenResult_.result(), QVariant(true));
    // Leaves time for a late write; the counter must be absent altogether, not merely 0.
    QTest::qWait(50);
    EXPECT_EQ(storage_->readSecureData("review_prompt_anchored_count"), std::nullopt);
}

} // namespace
} // namespace tw
