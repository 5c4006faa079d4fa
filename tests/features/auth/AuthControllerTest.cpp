#include "core/crypto/SecureRandom.h"
#include "core/i18n/Translator.h"
#include "core/storage/StorageProviders.h"
#include "core/store/EncryptedBox.h"
#include "features/auth/session/AuthController.h"
#include "features/auth/AuthProviders.h"
#include "features/auth/session/SessionState.h"
#include "features/auth/SessionTestSupport.h"
#include "support/TestSupport.h"

#include <QtConcurrent>

#include <gtest/gtest.h>

namespace tw {
namespace {

using Kind = AuthControllerState::Kind;

// One application session over the stand-in: the authentication client with
// its own key store, the key store of the saved credentials, a fake prompt.
struct Session {
    // Members are destroyed in reverse order, so the container goes before the box, client, stores
    // and prompt that it was built from, and the directory goes last.
    test::TempDir dir;
    InMemorySecretStore sessionKeys;
    InMemorySecretStore credentials;
    test::FakeLocalAuth prompt;
    std::shared_ptr<firebase::RestFirebaseAuth> auth;
    std::shared_ptr<EncryptedBox> box;
    std::unique_ptr<ProviderContainer> container;
    std::string email = test::uniqueEmail("ctl");
    std::string password = "typed password 1";
    std::string uid;

    Session() {
        auth = std::make_shared<firebase::RestFirebaseAuth>(test::standinAuthConfig(), sessionKeys,
                                                            std::make_shared<net::CurlHttpClient>());
        box = EncryptedBox::open(dir.path(), "session", secureRandomBytes(32));
        // The prompt is passed by address, so a test can change its flags after the container has
        // been built and the controller sees the change.
        auto overrides = sessionProviderOverrides(auth, credentials, &prompt);
        overrides.push_back(overrideWithValue(secureBoxProvider, box));
        container = std::make_unique<ProviderContainer>(std::move(overrides));
    }
    // Order matters here: background work is given time to finish first, and only then is the
    // container with the controller dropped.
    ~Session() {
        // Let the relays of this session end before its client goes.
        test::waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; });
        container.reset();
    }
    AuthController& controller() { return *container->read(authControllerProvider); }
    bool unlocked() { return container->read(isAppUnlockedProvider)->state(); }
    void setUnlocked(bool v) { container->read(isAppUnlockedProvider)->set(v); }
    // A phone number makes the backend answer a password login with the second-factor challenge.
    // The uid is kept because check() compares the signed-in user with it.
    void createAccount(const std::string& phone = {}) { uid = test::createAccount(email, password, phone); }
    // Signs the client in behind the controller's back: the backend's custom token goes straight
    // to the client, so no credentials are saved and the session is not unlocked. The blocking
    // calls run on a worker thread while the test waits.
    void signInDirectly() {
        test::await(QtConcurrent::run([this] {
            const auto login = test::sessionStandin().control("POST", "/auth/login", {{"email", email}, {"password", password}});
            auth->signInWithCustomToken(login["customToken"].get<std::string>());
        }));
    }
    // Puts credentials in place without any sign-in, as if an earlier run had saved them.
    void saveCredentials(const std::string& e, const std::string& p) {
        credentials.write(AuthController::kEmailItem, e);
        credentials.write(AuthController::kPasswordItem, p);
    }
};

// The rows fill this by position. Expected{Kind::Data, true, {}, false, true, true, pair} reads
// as: data with the session's user, no text to compare, no second factor, unlocked, signed in, and
// that pair saved.
struct Expected {
    Kind kind;
    bool hasUser = false; // data: the session's uid, else nobody
    QString errorText;    // compared when not empty
    bool isRestMfa = false;
    bool unlocked = false;
    bool signedIn = false;
    std::optional<std::pair<std::string, std::string>> savedCredentials; // nothing: none saved
};

// The expected outcome is a function because e-mail and uid differ per session. It runs after the
// action, so it can also look at the prompt count, record a new uid or tidy up before check()
// runs.
struct Row {
    const char* name;
    std::function<void(Session&)> arrange;
    std::function<QFuture<void>(Session&)> act;
    std::function<Expected(Session&)> expected;
};

// Compares the whole outcome, not just the controller's state, so a flow that reports the right
// error but leaves the session unlocked or the credentials changed still fails.
void check(Session& s, const Expected& e) {
    const AuthControllerState& state = s.controller().state();
    EXPECT_EQ(state.kind, e.kind) << state.errorText().toStdString();
    if (e.kind == Kind::Data) {
        EXPECT_EQ(state.user.has_value(), e.hasUser);
        // The second condition keeps a missing user from being dereferenced; its absence has
        // already been reported by the line above.
        if (e.hasUser && state.user) {
            EXPECT_EQ(state.user->uid, s.uid);
        }
    }
    if (e.kind == Kind::Error) {
        EXPECT_FALSE(state.errorText().isEmpty());
        if (!e.errorText.isEmpty()) {
            EXPECT_EQ(state.errorText(), e.errorText);
        }
        // An error may come without failure details, for example from a key store; a null failure
        // then counts as no second factor.
        EXPECT_EQ(state.failure() != nullptr && state.failure()->isRestMfa, e.isRestMfa);
        // The text shown to the user must not give away the password either.
        EXPECT_FALSE(state.errorText().contains(QString::fromStdString(s.password)));
    }
    EXPECT_EQ(s.unlocked(), e.unlocked);
    EXPECT_EQ(s.auth->currentUser().has_value(), e.signedIn);
    // A row may have left the store failing. It has to work again before it can be read, and the
    // reads then show what it really holds.
    s.credentials.setFailing(false);
    const auto email = s.credentials.read(AuthController::kEmailItem);
    const auto password = s.credentials.read(AuthController::kPasswordItem);
    // Both items are compared on their own, so a flow that saved or deleted only one of them is
    // noticed.
    if (e.savedCredentials) {
        EXPECT_EQ(email, e.savedCredentials->first);
        EXPECT_EQ(password, e.savedCredentials->second);
    } else {
        EXPECT_FALSE(email);
        EXPECT_FALSE(password);
    }
}

TEST(AuthController, EdgeCases) {
    // Expected texts come from the same translation keys as the interface, so rewording a
    // translation does not break the rows.
    const QString refused = translate(QStringLiteral("ui.auth_controller.biometric_authentication_failed"));
    const QString noCredentials = translate(QStringLiteral("ui.auth_controller.no_credentials_stored_for_biometric"));
    // A pair that belongs to no account made here. If it is still there after a challenge, the
    // typed credentials have not overwritten it.
    const std::pair<std::string, std::string> old{"old@example.test", "old password"};
    // The flags show how far a flow got. When the store refuses the credentials after an accepted
    // login, the row expects an error with signedIn true and unlocked false: the client's session
    // stays, but the app is not opened. A refused prompt, in contrast, expects signedIn false
    // although the row began signed in. Reset requests for known and unknown addresses expect the
    // same result.
    const Row rows[] = {
        {"typed sign-in accepted: credentials saved, session unlocked",
         [](Session& s) { s.createAccount(); },
         [](Session& s) { return s.controller().signInWithEmail(s.email, s.password); },
         [](Session& s) { return Expected{Kind::Data, true, {}, false, true, true, std::pair(s.email, s.password)}; }},
        {"typed sign-in answered with the challenge leaves the credentials and the flag",
         [&](Session& s) { s.createAccount("+33612345678"); s.saveCredentials(old.first, old.second); },
         [](Session& s) { return s.controller().signInWithEmail(s.email, s.password); },
         [&](Session&) { return Expected{Kind::Error, false, translate(QStringLiteral("ui.auth_repository.multi_factor_authentication_required")), true, false, false, old}; }},
        {"typed sign-in refused by the backend shows its text",
         [](Session& s) { s.createAccount(); },
         [](Session& s) { return s.controller().signInWithEmail(s.email, "not the password"); },
         [](Session&) { return Expected{Kind::Error, false, QStringLiteral("Email ou mot de passe incorrect."), false, false, false, std::nullopt}; }},
        {"key store refusing the credentials after an accepted sign-in",
         [](Session& s) { s.createAccount(); s.credentials.setFailing(true); },
         [](Session& s) { return s.controller().signInWithEmail(s.email, s.password); },
         [](Session&) { return Expected{Kind::Error, false, {}, false, false, true, std::nullopt}; }},
        {"refused prompt signs out",
         [](Session& s) { s.createAccount(); s.signInDirectly(); s.prompt.passes = false; },
         [](Session& s) { return s.controller().signInWithBiometrics(); },
         [&](Session&) { return Expected{Kind::Error, false, refused, false, false, false, std::nullopt}; }},
        {"no device-owner check at all: refused without a prompt",
         [](Session& s) { s.prompt.deviceSupported = false; },
         [](Session& s) { return s.controller().signInWithBiometrics(); },
         [&](Session&) { return Expected{Kind::Error, false, refused, false, false, false, std::nullopt}; }},
        {"passed prompt without a saved e-mail",
         [](Session& s) { s.credentials.write(AuthController::kPasswordItem, "lonely"); },
         [](Session& s) { return s.controller().signInWithBiometrics(); },
         [&](Session& s) {
             // The prompt was shown once and passed, so the error comes from the missing e-mail
             // and not from a refusal.
             EXPECT_EQ(s.prompt.prompts, 1);
             // The lone password was put there by this row. It is removed because check() expects
             // both items to be absent when no saved pair is named.
             s.credentials.remove(AuthController::kPasswordItem);
             return Expected{Kind::Error, false, noCredentials, false, false, false, std::nullopt};
         }},
        {"passed prompt replays the saved credentials",
         [](Session& s) { s.createAccount(); s.saveCredentials(s.email, s.password); },
         [](Session& s) { return s.controller().signInWithBiometrics(); },
         [](Session& s) { return Expected{Kind::Data, true, {}, false, true, true, std::pair(s.email, s.password)}; }},
        {"passed prompt, replay answered with the challenge",
         [](Session& s) { s.createAccount("+33611111111"); s.saveCredentials(s.email, s.password); },
         [](Session& s) { return s.controller().signInWithBiometrics(); },
         [](Session& s) { return Expected{Kind::Error, false, {}, true, false, false, std::pair(s.email, s.password)}; }},
        {"passed prompt, key store unreadable: an error, never loading for ever",
         [](Session& s) { s.saveCredentials("a@example.test", "pw"); s.credentials.setFailing(true); },
         [](Session& s) { return s.controller().signInWithBiometrics(); },
         [](Session&) { return Expected{Kind::Error, false, {}, false, false, false, std::pair(std::string("a@example.test"), std::string("pw"))}; }},
        {"sign-up unlocks and saves no credentials",
         [](Session&) {},
         [](Session& s) { return s.controller().signUpWithEmail(s.email, s.password); },
         [](Session& s) {
             // The account was created by the sign-up itself, so its uid is known only now;
             // check() needs it to compare the user.
             s.uid = *s.auth->uid();
             return Expected{Kind::Data, true, {}, false, true, true, std::nullopt};
         }},
        {"sign-up with an address in use",
         [](Session& s) { s.createAccount(); },
         [](Session& s) { return s.controller().signUpWithEmail(s.email, "other password"); },
         [](Session&) { return Expected{Kind::Error, false, QStringLiteral("email-already-in-use: The email address is already in use by another account."), false, false, false, std::nullopt}; }},
        {"reset e-mail sent: data with nobody",
         [](Session& s) { s.createAccount(); },
         [](Session& s) { return s.controller().sendPasswordResetEmail(s.email); },
         [](Session&) { return Expected{Kind::Data, false, {}, false, false, false, std::nullopt}; }},
        {"reset e-mail for an unknown address: the same as sent",
         [](Session&) {},
         [](Session& s) { return s.controller().sendPasswordResetEmail(s.email); },
         [](Session&) { return Expected{Kind::Data, false, {}, false, false, false, std::nullopt}; }},
        {"reset e-mail for a malformed address",
         [](Session&) {},
         [](Session& s) { return s.controller().sendPasswordResetEmail("not-an-address"); },
         [](Session&) { return Expected{Kind::Error, false, QStringLiteral("The email address is badly formatted."), false, false, false, std::nullopt}; }},
        {"sign-out with nobody signed in still clears everything",
         [&](Session& s) { s.saveCredentials(old.first, old.second); s.setUnlocked(true); },
         [](Session& s) { return s.controller().signOut(); },
         [](Session&) { return Expected{Kind::Data, false, {}, false, false, false, std::nullopt}; }},
        {"sign-out after a typed sign-in",
         [](Session& s) {
             s.createAccount();
             // Signs in through the controller, not directly, so that there are saved credentials
             // and an unlocked session for the sign-out to clear.
             test::await(s.controller().signInWithEmail(s.email, s.password));
         },
         [](Session& s) { return s.controller().signOut(); },
         [](Session&) { return Expected{Kind::Data, false, {}, false, false, false, std::nullopt}; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new session per row gives empty stores, a locked app and its own e-mail address, so
        // rows don't depend on their order.
        Session s;
        row.arrange(s);
        // Begins after the arranging, so the log is watched for the action under test.
        test::LogWatch log;
        QFuture<void> done = row.act(s);
        test::await(done);
        // Must follow the wait: some rows read results of the action here.
        const Expected e = row.expected(s);
        check(s, e);
        EXPECT_FALSE(log.mentions(s.password)) << "the password is never logged";
    }
}

// One failing step must not stop the others. With the client's store failing, the credentials are
// still deleted; with the credentials' store failing, the user is still signed out and the app
// locked. In both cases the controller ends in an error.
TEST(AuthController, SignOutAfterAFailingStepStillDeletesTheCredentials) {
    struct Row {
        const char* name;
        std::function<void(Session&)> breakIt;
        bool credentialsDeleted;
    };
    const Row rows[] = {
        {"the session's key store refuses the sign-out", [](Session& s) { s.sessionKeys.setFailing(true); }, true},
        {"the credentials' key store refuses, then recovers", [](Session& s) { s.credentials.setFailing(true); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Session s;
        s.createAccount();
        test::await(s.controller().signInWithEmail(s.email, s.password));
        ASSERT_TRUE(s.unlocked());
        // Comes after the sign-in, which needs both stores working in order to save its session
        // and credentials.
        row.breakIt(s);
        test::await(s.controller().signOut());
        const auto& state = s.controller().state();
        EXPECT_EQ(state.kind, Kind::Error) << "a failed step is reported, never hidden";
        EXPECT_FALSE(state.errorText().isEmpty());
        EXPECT_FALSE(s.unlocked());
        EXPECT_FALSE(s.auth->currentUser()) << "signed out here even when the key store kept the session";
        // Both stores work again before the leftovers are inspected, and the second sign-out below
        // depends on it.
        s.sessionKeys.setFailing(false);
        s.credentials.setFailing(false);
        EXPECT_EQ(s.credentials.items().empty(), row.credentialsDeleted);
        // The first row is finished here. The second still holds its credentials and goes on to
        // show that repeating the sign-out deletes them and ends in data.
        if (row.credentialsDeleted) continue;
        // The credentials' own store failed: nothing could be deleted, and the error said so.
        test::await(s.controller().signOut());
        EXPECT_EQ(s.controller().state().kind, Kind::Data);
        EXPECT_TRUE(s.credentials.items().empty());
    }
}

TEST(AuthController, StartsWithTheCurrentUserAndTakesAnUpdatedOne) {
    // Declared before the later session and so destroyed after it, which keeps the shared key
    // store alive for the second client.
    Session s;
    EXPECT_EQ(s.controller().state().kind, Kind::Data);
    EXPECT_FALSE(s.controller().state().user);
    s.createAccount();
    s.signInDirectly();
    Session later; // a new run over the same key store
    // Takes the place of the client made by the constructor, this time over the first session's
    // key store, where the sign-in left its session.
    later.auth = std::make_shared<firebase::RestFirebaseAuth>(test::standinAuthConfig(), s.sessionKeys,
                                                              std::make_shared<net::CurlHttpClient>());
    auto overrides = sessionProviderOverrides(later.auth, later.credentials, &later.prompt);
    overrides.push_back(overrideWithValue(secureBoxProvider, later.box));
    // The first container was built around the replaced client, so a new one is needed. Its
    // controller has not been read yet and takes its initial state from the restored user.
    later.container = std::make_unique<ProviderContainer>(std::move(overrides));
    ASSERT_TRUE(later.controller().state().user);
    EXPECT_EQ(later.controller().state().user->uid, s.uid);

    // The controller accepts the given user as it is, although the client is still signed in as
    // somebody else.
    later.controller().updateUser(UserModel{"sms-user"});
    EXPECT_EQ(later.controller().state().user, UserModel{"sms-user"});
}

} // namespace
} // namespace tw
