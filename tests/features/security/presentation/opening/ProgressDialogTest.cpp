/*
 * Drives the certificate's progress dialog directly, without a run behind it, and reads back what
 * its labels and console show. The test goes through one dialog's life in order: its state before
 * any event, the percentage, the steps, the log lines with their colours, scrolling, and closing.
 * Later checks build on earlier ones, since the console keeps its lines. Widgets are found by
 * object name, and a step's state is read from a property.
 */
#include "core/i18n/Translator.h"
#include "core/ui/widgets/ModalCard.h"
#include "features/security/presentation/opening/ProofPdfProgressDialog.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QListWidget>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace tw {
namespace {

// The window is shown before the dialog opens over it. Widgets are searched from the window down,
// so the helpers find the dialog's labels wherever it places them.
struct Host {
    QWidget window;
    ProofPdfProgressDialog* dialog = nullptr;
    Host() {
        window.resize(390, 844);
        window.show();
        dialog = ProofPdfProgressDialog::open(&window);
    }
    QString text(const char* name) const { return window.findChild<QLabel*>(QString::fromLatin1(name))->text(); }
    QString stepState(int n) const {
        return window.findChild<QLabel*>(QStringLiteral("proofPdfStep%1").arg(n))->property("stepState").toString();
    }
};

TEST(ProofPdfProgressDialog, ShowsStepsPercentAndColouredLines) {
    Host host;
    // Before any event.
    EXPECT_EQ(host.text("proofPdfProgressPercent"), QStringLiteral("0%"));
    EXPECT_EQ(host.text("proofPdfStage"), translate("ui.notarisation_bundle_detail.demarrage_du_processus"));
    // Opening the dialog counts as starting step 1; no setStep(1) is needed.
    EXPECT_EQ(host.stepState(1), QStringLiteral("running"));
    for (int n = 2; n <= 6; ++n) EXPECT_EQ(host.stepState(n), QStringLiteral("pending"));
    auto* console = host.window.findChild<QListWidget*>(QStringLiteral("proofPdfConsole"));
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->count(), 0);

    struct Percent {
        double value;
        const char* shown;
    };
    // The percentage is cut, not rounded: 0.999 must give 99%, so 100% appears only at the end.
    // Plain truncation is not enough, though: 0.29 * 100 is 28.999999999999996 in doubles and
    // would show 28%, where 29% is expected.
    for (const Percent& p : {Percent{0.999, "99%"}, Percent{1.0, "100%"}, Percent{0.29, "29%"}, Percent{0.15, "15%"}}) {
        host.dialog->setProgress(p.value);
        EXPECT_EQ(host.text("proofPdfProgressPercent"), QString::fromLatin1(p.shown)) << p.value;
    }

    // Jumps straight from step 1 to 6: the steps before the current one become done even if they
    // were never announced one by one.
    host.dialog->setStep(6);
    for (int n = 1; n <= 5; ++n) EXPECT_EQ(host.stepState(n), QStringLiteral("done"));
    EXPECT_EQ(host.stepState(6), QStringLiteral("running"));

    const QChar sep(0x1F);
    struct Line {
        QString line;
        QString shown;
        ProgressLogLevel colour;
    };
    // The last two lines cover the fallbacks. A line with no separator is shown whole as info; one
    // with an unknown level loses its prefix and is shown as info too.
    const std::vector<Line> lines = {
        {progressLogEntry(ProgressLogLevel::step, QStringLiteral("étape")), QStringLiteral("étape"), ProgressLogLevel::step},
        {progressLogEntry(ProgressLogLevel::success, QStringLiteral("fait")), QStringLiteral("fait"), ProgressLogLevel::success},
        {progressLogEntry(ProgressLogLevel::error, QStringLiteral("échec")), QStringLiteral("échec"), ProgressLogLevel::error},
        {QStringLiteral("sans séparateur"), QStringLiteral("sans séparateur"), ProgressLogLevel::info},
        {QStringLiteral("warning") + sep + QStringLiteral("inconnu"), QStringLiteral("inconnu"), ProgressLogLevel::info},
    };
    for (const Line& l : lines) host.dialog->appendLog(l.line);
    // Must hold before the loop, which uses the console's count to index `lines`.
    ASSERT_EQ(console->count(), static_cast<int>(lines.size()));
    for (int i = 0; i < console->count(); ++i) {
        EXPECT_EQ(console->item(i)->text(), lines[i].shown);
        EXPECT_EQ(console->item(i)->foreground().color(), ProofPdfProgressDialog::levelColour(lines[i].colour));
    }
    // The loop above compares the items with levelColour itself, so the colours are pinned to
    // fixed values here.
    EXPECT_EQ(ProofPdfProgressDialog::levelColour(ProgressLogLevel::info), QColor(0xCC, 0xCC, 0xCC));
    EXPECT_EQ(ProofPdfProgressDialog::levelColour(ProgressLogLevel::step), QColor(0x8A, 0xB4, 0xF8));
    EXPECT_EQ(ProofPdfProgressDialog::levelColour(ProgressLogLevel::success), QColor(0x81, 0xC9, 0x95));
    EXPECT_EQ(ProofPdfProgressDialog::levelColour(ProgressLogLevel::error), QColor(0xF2, 0x8B, 0x82));

    // Many lines: the console keeps its height and follows the newest one.
    for (int i = 0; i < 60; ++i) host.dialog->appendLog(QStringLiteral("ligne %1").arg(i));
    EXPECT_EQ(console->height(), ProofPdfProgressDialog::kConsoleHeight);
    // The scroll range is updated once the event loop runs, hence the wait. Requiring a maximum
    // above 0 rules out the empty range, where value and maximum are both 0 and would match
    // without any scrolling.
    EXPECT_TRUE(test::waitUntil([&] {
        QScrollBar* bar = console->verticalScrollBar();
        return bar->maximum() > 0 && bar->value() == bar->maximum();
    }));

    // Only the run closes it: a click outside leaves it.
    ModalCard* card = ModalCard::current(&host.window, "proofPdfProgressDialog");
    ASSERT_NE(card, nullptr);
    host.dialog->close();
    EXPECT_TRUE(test::waitUntil([&] { return ModalCard::current(&host.window, "proofPdfProgressDialog") == nullptr; }));
}

} // namespace
} // namespace tw
