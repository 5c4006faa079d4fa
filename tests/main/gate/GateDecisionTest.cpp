/*
 * Checks chooseGateScreen against a table of cases: a row starts from inputs that lead to the home
 * screen, changes what the case is about and states the screen and message key it expects. The
 * Inputs fake also logs its getter calls, which lets the second test pin the order of the reads
 * and the point where they stop. The last test follows the pending phone number into the choice.
 */
#include "main/gate/GateDecision.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tw {
namespace {

using B = AsyncValue<bool>;
using U = AsyncValue<std::optional<std::string>>;

// The text "boom" comes back in the table test as "Exception: boom", so the two change together.
B failed() { return B::error(std::make_exception_ptr(std::runtime_error("boom"))); }

// Every test passes: the home screen. Each read is counted, so a test that
// is never reached can be seen to be never read.
struct Inputs final : GateInputs {
    // For the first three checks passing means false, while mfa, phrase and onboarding pass on
    // true. A new input needs a default that passes, or every row below changes its meaning.
    B compromised = B::data(false);
    B maint = B::data(false);
    B update = B::data(false);
    U user = U::data(std::string("uid-1"));
    B mfa = B::data(true);
    bool unlocked = true;
    std::optional<QString> phone;
    B phrase = B::data(true);
    B onboarding = B::data(true);
    // Getter names in call order. A getter called twice is listed twice, which the exact
    // comparisons below would catch.
    std::vector<std::string> reads;

    B deviceCompromised() override { return read("compromised", compromised); }
    B maintenance() override { return read("maintenance", maint); }
    B updateRequired() override { return read("update", update); }
    U signedInUser() override { return read("user", user); }
    B mfaEnabled() override { return read("mfa", mfa); }
    bool sessionUnlocked() override { return read("unlocked", unlocked); }
    std::optional<QString> pendingPhoneNumber() override { return read("phone", phone); }
    B recoveryPhrasePresent() override { return read("phrase", phrase); }
    B onboardingCompleted() override { return read("onboarding", onboarding); }

    // Logs the name before handing back a copy, so a read counts whatever it returns, loading and
    // error included.
    template <typename T>
    T read(const char* name, const T& v) {
        reads.emplace_back(name);
        return v;
    }
};

// The messageKey is compared in every row, so a row that leaves it empty also asserts that its
// screen comes with no key.
struct Row {
    const char* name;
    std::function<void(Inputs&)> set;
    GateScreen screen;
    const char* messageKey = "";
};

TEST(GateDecisionTest, EveryRowForLoadingErrorAndValue) {
    // The rows capture this by reference, which holds because they are also run inside this
    // function.
    const B loading = B::loading();
    // The number in a row's name is the position of its check. For checks 2 and 3 a bare error
    // leads home, but an error laid over an earlier true still blocks, because the last value is
    // kept. Check 5 differs: reloading(false) drops the old value and waits, while reloading(true)
    // goes on with the old value or error.
    const Row rows[] = {
        {"all pass", [](Inputs&) {}, GateScreen::Home},
        // 1. device compromised
        {"1 loading", [&](Inputs& i) { i.compromised = loading; }, GateScreen::Waiting},
        {"1 error", [](Inputs& i) { i.compromised = failed(); }, GateScreen::Message, "ui.main.erreur_securite"},
        {"1 true", [](Inputs& i) { i.compromised = B::data(true); }, GateScreen::CompromisedDevice},
        {"1 true before maintenance and no user",
         [](Inputs& i) {
             // All three inputs would stop the gate by themselves, so this row fails if
             // maintenance or the missing user is decided first.
             i.compromised = B::data(true);
             i.maint = B::data(true);
             i.user = U::data(std::nullopt);
         },
         GateScreen::CompromisedDevice},
        // 2. maintenance: never blocks
        {"2 loading", [&](Inputs& i) { i.maint = loading; }, GateScreen::Home},
        {"2 error", [](Inputs& i) { i.maint = failed(); }, GateScreen::Home},
        {"2 error after a true", [](Inputs& i) { i.maint = B::data(true).withError(failed().error()); },
         GateScreen::Maintenance},
        {"2 loading after a true", [](Inputs& i) { i.maint = B::data(true).reloading(false); }, GateScreen::Maintenance},
        {"2 true with nobody signed in",
         [](Inputs& i) {
             // A missing user alone gives Login, so Maintenance here proves that check 2 comes
             // before check 4.
             i.maint = B::data(true);
             i.user = U::data(std::nullopt);
         },
         GateScreen::Maintenance},
        // 3. update required: never blocks
        {"3 loading", [&](Inputs& i) { i.update = loading; }, GateScreen::Home},
        {"3 error", [](Inputs& i) { i.update = failed(); }, GateScreen::Home},
        {"3 error after a true", [](Inputs& i) { i.update = B::data(true).withError(failed().error()); },
         GateScreen::ForceUpdate},
        {"3 true", [](Inputs& i) { i.update = B::data(true); }, GateScreen::ForceUpdate},
        // 4. signed-in user
        {"4 loading", [](Inputs& i) { i.user = U::loading(); }, GateScreen::Waiting},
        {"4 error", [](Inputs& i) { i.user = U::error(failed().error()); }, GateScreen::Message, "ui.main.error"},
        {"4 none", [](Inputs& i) { i.user = U::data(std::nullopt); }, GateScreen::Login},
        // 5. second factor
        {"5 loading", [&](Inputs& i) { i.mfa = loading; }, GateScreen::Waiting},
        {"5 reloading after a dependency changed", [](Inputs& i) { i.mfa = B::data(false).reloading(false); },
         GateScreen::Waiting},
        {"5 refreshing keeps the last value", [](Inputs& i) { i.mfa = B::data(false).reloading(true); },
         GateScreen::MfaEnrollment},
        {"5 refreshing keeps the last error", [](Inputs& i) { i.mfa = failed().reloading(true); },
         GateScreen::Message, "ui.main.erreur_mfa"},
        {"5 error", [](Inputs& i) { i.mfa = failed(); }, GateScreen::Message, "ui.main.erreur_mfa"},
        {"5 false", [](Inputs& i) { i.mfa = B::data(false); }, GateScreen::MfaEnrollment},
        // 6. session unlocked
        {"6 locked", [](Inputs& i) { i.unlocked = false; }, GateScreen::BiometricUnlock},
        // 7. recovery phrase
        {"7 loading", [&](Inputs& i) { i.phrase = loading; }, GateScreen::Waiting},
        {"7 error", [](Inputs& i) { i.phrase = failed(); }, GateScreen::Message, "ui.main.erreur_souverainete"},
        {"7 false", [](Inputs& i) { i.phrase = B::data(false); }, GateScreen::SovereignSetup},
        // 8. onboarding: a failure lets the user in
        {"8 loading", [&](Inputs& i) { i.onboarding = loading; }, GateScreen::Waiting},
        {"8 error", [](Inputs& i) { i.onboarding = failed(); }, GateScreen::Home},
        {"8 false", [](Inputs& i) { i.onboarding = B::data(false); }, GateScreen::Onboarding},
    };
    for (const Row& row : rows) {
        // The assertions are shared by the whole table, so the trace is what tells which row
        // failed.
        SCOPED_TRACE(row.name);
        // Fresh inputs for each row keep one case's changes out of the next.
        Inputs inputs;
        row.set(inputs);
        const GateChoice choice = chooseGateScreen(inputs);
        // Comparing names makes a failure readable, and the std::string on one side makes it a
        // comparison of text, not of pointers.
        EXPECT_EQ(gateScreenName(choice.screen), std::string(gateScreenName(row.screen)));
        EXPECT_EQ(choice.messageKey.toStdString(), row.messageKey);
        // The errors in the Message rows all come from failed(), so one expected text serves them
        // all.
        if (choice.screen == GateScreen::Message) {
            EXPECT_EQ(choice.errorText, QStringLiteral("Exception: boom")) << "{e} is the error's text form";
        }
    }
}

TEST(GateDecisionTest, ReadsOnlyUpToTheFirstMatch) {
    Inputs signedOut;
    signedOut.user = U::data(std::nullopt);
    chooseGateScreen(signedOut);
    // The whole list is compared, so an extra, missing or reordered read fails. Here "mfa" must
    // not follow "user".
    EXPECT_EQ(signedOut.reads, (std::vector<std::string>{"compromised", "maintenance", "update", "user"}));

    Inputs home;
    chooseGateScreen(home);
    // Even the full path has no "phone" in it: the pending number is not read on the way home.
    EXPECT_EQ(home.reads, (std::vector<std::string>{"compromised", "maintenance", "update", "user", "mfa", "unlocked",
                                                    "phrase", "onboarding"}));
}

TEST(GateDecisionTest, EnrolmentReceivesThePendingPhoneNumber) {
    Inputs inputs;
    // A false second factor selects the enrolment screen, the one this number is meant for.
    inputs.mfa = B::data(false);
    inputs.phone = QStringLiteral("+33612345678");
    EXPECT_EQ(chooseGateScreen(inputs).initialPhoneNumber, QStringLiteral("+33612345678"));
    inputs.phone.reset();
    EXPECT_EQ(chooseGateScreen(inputs).initialPhoneNumber, std::nullopt);
}

} // namespace
} // namespace tw
