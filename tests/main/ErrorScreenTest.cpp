/*
 * Clicks the single button of the start-up error screen and checks which actions follow and in
 * what order. The actions are replaced by callbacks that append a word to a list, so neither a
 * dialog, a key store nor a real quit is involved. A second test compares the shown details and
 * the button's text in the two situations the screen knows.
 */
#include "core/i18n/Translator.h"
#include "main/SecureInitializationErrorScreen.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw {
namespace {

// Records what the screen's button did, in order.
struct Recorder {
    std::vector<std::string> calls;
    bool confirm = true;
    bool wipeFails = false;

    // The callbacks keep a pointer to this recorder, so it must outlive the screen that receives
    // them; the tests declare it first.
    ErrorScreenActions actions() {
        ErrorScreenActions a;
        a.confirmWipe = [this](QWidget*) {
            calls.push_back("confirm");
            return confirm;
        };
        a.wipeKeyStore = [this] {
            // Recorded before the throw, so a failing wipe still shows in the list as an attempt.
            calls.push_back("wipe");
            if (wipeFails) {
                throw std::runtime_error("key store down");
            }
        };
        a.deleteOpenBoxes = [this] { calls.push_back("delete"); };
        a.quit = [this] { calls.push_back("quit"); };
        return a;
    }
};

TEST(SecureInitializationErrorScreenTest, ButtonAsksThenWipesDeletesAndQuits) {
    struct Case {
        const char* name;
        bool alreadyRunning;
        bool confirm;
        bool wipeFails;
        std::vector<std::string> expected;
    };
    // A refused confirmation ends everything after the question. A failed wipe skips the deletion
    // but still quits, and a store held by another copy leads to a plain quit without a question
    // or a wipe.
    const Case cases[] = {
        {"confirmed", false, true, false, {"confirm", "wipe", "delete", "quit"}},
        {"cancelled", false, false, false, {"confirm"}},
        {"wipe fails", false, true, true, {"confirm", "wipe", "quit"}},
        {"store held by another copy", true, true, false, {"quit"}},
    };
    Translator::instance().load(QStringLiteral("fr"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        r.confirm = c.confirm;
        r.wipeFails = c.wipeFails;
        SecureInitializationErrorScreen screen(QStringLiteral("tw::BoxError: boom"), QStringLiteral("#0 frame"),
                                               c.alreadyRunning, r.actions());
        screen.actionButton()->click();
        // Comparing whole lists checks the order and also that no further action ran.
        EXPECT_EQ(r.calls, c.expected);
    }
}

TEST(SecureInitializationErrorScreenTest, ShowsTheErrorAndTheRightActionText) {
    Translator::instance().load(QStringLiteral("fr"));
    Recorder r;
    SecureInitializationErrorScreen wipe(QStringLiteral("tw::BoxError: boom"), QStringLiteral("#0 frame"), false,
                                         r.actions());
    EXPECT_TRUE(wipe.detailsText().contains(QStringLiteral("tw::BoxError: boom")));
    EXPECT_TRUE(wipe.detailsText().contains(QStringLiteral("#0 frame")));
    EXPECT_EQ(wipe.actionButton()->text(), translate(QStringLiteral("ui.main.reinitialiser_le_stockage_quitter")));

    SecureInitializationErrorScreen running(QStringLiteral("locked"), QString(), true, r.actions());
    EXPECT_EQ(running.actionButton()->text(), translate(QStringLiteral("ui.main.quitter")));
    // Catches the case where both keys come out as the same text, which the two comparisons with
    // translate would let through.
    EXPECT_NE(running.actionButton()->text(), wipe.actionButton()->text());
}

} // namespace
} // namespace tw
