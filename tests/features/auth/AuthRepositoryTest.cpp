#include "core/i18n/Translator.h"
#include "features/auth/session/AuthRepository.h"
#include "features/auth/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tw {
namespace {

using test::sessionStandin;

class SessionStandinEnvironment : public ::testing::Environment {
public:
    void TearDown() override { test::sessionStandinSlot().reset(); }
};
// The variable exists only so that the registration runs before main. GoogleTest takes ownership
// of the environment, so nothing here deletes it.
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SessionStandinEnvironment);

class AuthRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        sessionStandin().clearScripts();
        auth_ = std::make_shared<firebase::RestFirebaseAuth>(test::standinAuthConfig(), keys_,
                                                             std::make_shared<net::CurlHttpClient>());
    }
    void TearDown() override { sessionStandin().clearScripts(); }

    std::unique_ptr<AuthRepository> repository(std::shared_ptr<net::HttpClient> http = nullptr,
                                               std::string baseUrl = sessionStandin().baseUrl()) {
        AuthRepository::Dependencies deps;
        deps.auth = auth_;
        deps.http = http ? http : std::make_shared<net::CurlHttpClient>();
        // The address is captured by value, so the callback stays valid after this function has
        // returned.
        deps.backendBaseUrl = [baseUrl] { return baseUrl; };
        // A present but empty token, which is not the same as no token: the header test expects
        // the header to be sent with an empty value.
        deps.appCheckToken = [] { return std::optional<std::string>(""); };
        return std::make_unique<AuthRepository>(std::move(deps));
    }

    // Waits for the relay of a sign-in: its last log line.
    static bool relayEnded(const test::LogWatch& log) {
        // The relay closes with one of two lines, an HTTP status or a non-fatal error, so a sum
        // above zero means it is over. The watch has to exist before the sign-in, or the line
        // could be missed; the result is false if neither appears in time.
        return test::waitUntil([&] {
            return log.count("[RELAY] _relaySessionToBackend: Réponse HTTP obtenue. Status=") +
                       log.count("[RELAY] _relaySessionToBackend: ERREUR (non fatale): ") >
                   0;
        });
    }

    // Declared before auth_, which is built on it, and therefore destroyed after it.
    InMemorySecretStore keys_;
    std::shared_ptr<firebase::RestFirebaseAuth> auth_;
};

// Builds the general error text around a technical reason by filling the placeholder "e" of the
// translation, so rows can name just the reason.
QString unexpected(const std::string& what) {
    return translate(QStringLiteral("ui.auth_repository.an_unexpected_error_occurred"),
                     {{QStringLiteral("e"), QString::fromStdString(what)}});
}

TEST_F(AuthRepositoryTest, LoginRepliesBecomeAUserOrTheRightFailure) {
    const std::string password = "S3cret-pass-word";
    const std::string plainEmail = test::uniqueEmail("plain");
    const std::string plainUid = test::createAccount(plainEmail, password);
    const std::string phoneEmail = test::uniqueEmail("phone");
    test::createAccount(phoneEmail, password, "+33612345678");
    const std::string refusedPort = [] {
        // Nothing listens on a port the stand-in held and gave back.
        test::StandinProcess brief;
        const std::string url = brief.baseUrl();
        brief.stop();
        return url;
    }();

    struct Row {
        const char* name;
        nlohmann::json script; // null: the stand-in's own answer
        std::string email;
        std::string baseUrl;
        bool signsIn;
        QString message; // empty: not compared
        bool isRestMfa;
        std::optional<std::string> phoneNumber;
    };
    const QString mfaText = translate(QStringLiteral("ui.auth_repository.multi_factor_authentication_required"));
    // The body's form counts as well as the status. A 500 with an empty object gives the plain
    // login-failed text, while a 500 with an empty body gives "backend reply is not a JSON
    // object". Likewise mfaRequired must be a real boolean: the text "true" is no challenge, so
    // the reply is read as a login without a customToken.
    const Row rows[] = {
        {"200 challenge of a phone-factor account", nullptr, phoneEmail, {}, false, mfaText, true, "+33612345678"},
        {"200 challenge without phone number",
         {{"status", 200}, {"body", {{"mfaRequired", true}, {"mfaPendingCredential", "pending"}, {"mfaEnrollmentId", "e1"}}}},
         plainEmail, {}, false, mfaText, true, std::nullopt},
        {"200 custom token", nullptr, plainEmail, {}, true, {}, false, std::nullopt},
        {"200 mfaRequired as text is no challenge", {{"status", 200}, {"body", {{"mfaRequired", "true"}}}}, plainEmail, {},
         false, unexpected("backend reply has no customToken"), false, std::nullopt},
        {"200 without token", {{"status", 200}, {"body", nlohmann::json::object()}}, plainEmail, {}, false,
         unexpected("backend reply has no customToken"), false, std::nullopt},
        {"200 custom token of another type", {{"status", 200}, {"body", {{"customToken", 42}}}}, plainEmail, {}, false,
         unexpected("backend reply member customToken is not a text"), false, std::nullopt},
        {"401 with error", nullptr, plainEmail + ".wrong", {}, false, QStringLiteral("Email ou mot de passe incorrect."),
         false, std::nullopt},
        {"500 with empty object", {{"status", 500}, {"body", nlohmann::json::object()}}, plainEmail, {}, false,
         translate(QStringLiteral("ui.auth_repository.echec_de_connexion")), false, std::nullopt},
        {"500 without body", {{"status", 500}, {"body", ""}, {"contentType", "text/plain"}}, plainEmail, {}, false,
         unexpected("backend reply is not a JSON object"), false, std::nullopt},
        {"502 with an HTML page", {{"status", 502}, {"body", "<html>Bad gateway</html>"}, {"contentType", "text/html"}},
         plainEmail, {}, false, unexpected("backend reply is not a JSON object"), false, std::nullopt},
        {"connection refused", nullptr, plainEmail, refusedPort, false, {}, false, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sessionStandin().clearScripts();
        if (!row.script.is_null()) {
            // The row is const, so the rule is completed in a copy. With times set to 1 it answers
            // a single login.
            nlohmann::json rule = row.script;
            rule["path"] = "/auth/login";
            rule["times"] = 1;
            sessionStandin().script(rule);
        }
        // An earlier row may have signed in; without this the check that a failure leaves nobody
        // signed in would see that old user.
        auth_->signOut();
        test::LogWatch log;
        auto repo = row.baseUrl.empty() ? repository() : repository(nullptr, row.baseUrl);
        const AuthResult result = repo->signInWithEmailAndPassword(row.email, password);

        if (row.signsIn) {
            ASSERT_TRUE(std::holds_alternative<firebase::AuthUser>(result));
            EXPECT_EQ(std::get<firebase::AuthUser>(result).uid, plainUid);
            EXPECT_EQ(auth_->uid(), plainUid);
            // Waits for the relay so that it cannot run on into the next row, which clears the
            // scripts and signs out.
            EXPECT_TRUE(relayEnded(log));
        } else {
            ASSERT_TRUE(std::holds_alternative<AuthFailure>(result));
            const auto& failure = std::get<AuthFailure>(result);
            if (!row.message.isEmpty()) {
                EXPECT_EQ(failure.message, row.message);
            }
            // Also covers the refused connection, whose exact text is not compared: there must
            // still be something to show.
            EXPECT_FALSE(failure.message.isEmpty());
            EXPECT_EQ(failure.isRestMfa, row.isRestMfa);
            EXPECT_EQ(failure.phoneNumber, row.phoneNumber);
            // The pending credential is present exactly when the backend asked for a second
            // factor.
            EXPECT_EQ(failure.mfaPendingCredential.has_value(), row.isRestMfa);
            EXPECT_FALSE(failure.message.contains(QString::fromStdString(password)));
            EXPECT_FALSE(auth_->currentUser());
        }
        // The log states only whether an e-mail was given, not which one.
        EXPECT_EQ(log.count("[REPO] signInWithEmailAndPassword: Début. email renseigné=true"), 1);
        EXPECT_FALSE(log.mentions(password)) << "the password is never logged";
        EXPECT_FALSE(log.mentions(row.email)) << "nor the e-mail";
    }
}

TEST_F(AuthRepositoryTest, LoginSendsItsHeadersInOrderWithAnEmptyAppCheckTokenAndNoAuthorization) {
    const std::string email = test::uniqueEmail();
    test::createAccount(email, "pw123456");
    // Removes requests logged so far, including those from creating the account, so the searches
    // below find this sign-in's own calls.
    sessionStandin().clearRequests();
    test::LogWatch log;
    // The repository is a temporary that ends with this statement, yet the relay must still reach
    // its closing line.
    repository()->signInWithEmailAndPassword(email, "pw123456");
    ASSERT_TRUE(relayEnded(log));
    const auto requests = sessionStandin().requests();
    // Gives the first request to that path, or a null value if there was none, which the
    // assertions test for.
    const auto find = [&](const std::string& path) {
        for (const auto& r : requests) {
            if (r["path"] == path) return r;
        }
        return nlohmann::json();
    };
    const auto login = find("/auth/login");
    ASSERT_FALSE(login.is_null());
    std::vector<std::string> order;
    for (const auto& h : login["headerOrder"]) {
        const std::string name = h.get<std::string>();
        // Headers added by the transport are left out, so only the relative order of the named
        // ones matters. "authorization" is in the filter on purpose: if it were sent, it would
        // appear in the list and the comparison would fail.
        if (name == "content-type" || name == "x-firebase-appcheck" || name == "x-app-platform" || name == "authorization") {
            order.push_back(name);
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"content-type", "x-firebase-appcheck", "x-app-platform"}));
    EXPECT_EQ(login["appCheck"], "empty");
    EXPECT_EQ(login["headers"]["x-app-platform"], "macos");
    EXPECT_EQ(login["body"]["email"], email);

    const auto verify = find("/auth/verify");
    ASSERT_FALSE(verify.is_null()) << "the relay told the backend";
    EXPECT_EQ(verify["status"], 200) << "with an ID token the backend accepts";
    EXPECT_EQ(verify["appCheck"], "empty");
    // Unlike the login, the relay call does not name the platform.
    EXPECT_TRUE(verify["headers"].find("x-app-platform") == verify["headers"].end());

    // Neither the ID token the relay sent nor the refresh token reach the log.
    const auto session = nlohmann::json::parse(*keys_.read(firebase::RestFirebaseAuth::kSessionItem));
    EXPECT_FALSE(log.mentions(auth_->idToken()));
    EXPECT_FALSE(log.mentions(session["refreshToken"].get<std::string>()));
    EXPECT_FALSE(log.mentions("pw123456"));
}

TEST_F(AuthRepositoryTest, AFailingRelayDoesNotFailTheSignIn) {
    const std::string email = test::uniqueEmail();
    const std::string uid = test::createAccount(email, "pw123456");
    test::LogWatch log;
    // Only the relay's route is made to fail; the login itself passes through to the real client.
    auto repo = repository(std::make_shared<test::FailingRouteClient>(std::make_shared<net::CurlHttpClient>(), "/auth/verify"));
    const AuthResult result = repo->signInWithEmailAndPassword(email, "pw123456");
    ASSERT_TRUE(std::holds_alternative<firebase::AuthUser>(result));
    EXPECT_EQ(auth_->uid(), uid);
    ASSERT_TRUE(relayEnded(log));
    EXPECT_EQ(log.count("[RELAY] _relaySessionToBackend: ERREUR (non fatale): "), 1);
    // No HTTP status line may appear, since the relay never got a reply.
    EXPECT_EQ(log.count("[RELAY] _relaySessionToBackend: Réponse HTTP obtenue."), 0);
    EXPECT_TRUE(auth_->currentUser()) << "still signed in";
}

TEST_F(AuthRepositoryTest, ABackendThatNeverAnswersCostsTheSignInItsTimeOutNotForever) {
    struct Row {
        const char* path;
        bool signInSucceeds; // the relay's failure never fails the sign-in
    };
    // The same silence has different results: on the login route it fails the sign-in, on the
    // relay route it leaves the user signed in and is merely logged.
    for (const Row& row : {Row{"/auth/login", false}, Row{"/auth/verify", true}}) {
        SCOPED_TRACE(row.path);
        const std::string email = test::uniqueEmail();
        test::createAccount(email, "pw123456");
        sessionStandin().script({{"path", row.path}, {"hang", true}});
        // Without a limit of its own the call would wait for this release,
        // and then get the backend's ordinary answer.
        std::atomic<bool> finished{false};
        // Gives up after 300 steps of 10 ms, about 3 seconds, far longer than the 200 ms limit set
        // below. A login without a limit would then get its ordinary answer and succeed, which the
        // check on the result would catch. Once finished is set the loop ends early, and the
        // release frees the hanging request.
        std::thread watchdog([&] {
            for (int i = 0; i < 300 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            sessionStandin().release();
        });
        test::LogWatch log;
        AuthRepository::Dependencies deps;
        deps.auth = auth_;
        deps.http = std::make_shared<net::CurlHttpClient>();
        deps.backendBaseUrl = [] { return sessionStandin().baseUrl(); };
        deps.appCheckToken = [] { return std::optional<std::string>(""); };
        deps.backendTimeout = std::chrono::milliseconds(200);
        AuthRepository repo(std::move(deps));
        const AuthResult result = repo.signInWithEmailAndPassword(email, "pw123456");
        EXPECT_EQ(std::holds_alternative<firebase::AuthUser>(result), row.signInSucceeds);
        if (row.signInSucceeds) {
            // The relay needs its own limit too; its error line has to appear although the backend
            // has sent nothing.
            ASSERT_TRUE(relayEnded(log));
            EXPECT_EQ(log.count("[RELAY] _relaySessionToBackend: ERREUR (non fatale): "), 1);
        } else {
            EXPECT_EQ(log.count("[REPO] signInWithEmailAndPassword: EXCEPTION INATTENDUE: "), 1);
        }
        finished = true;
        // The thread uses finished by reference, so it must end before that variable goes out of
        // scope.
        watchdog.join();
        // Removes the hanging rule and the signed-in user, so that the next row starts clean.
        sessionStandin().clearScripts();
        auth_->signOut();
    }
}

TEST_F(AuthRepositoryTest, SignUpThenSignInWithTheSameCredentials) {
    const std::string email = test::uniqueEmail("new");
    auto repo = repository();
    test::LogWatch log;
    const AuthResult created = repo->signUpWithEmailAndPassword(email, "brand-new-pw");
    ASSERT_TRUE(std::holds_alternative<firebase::AuthUser>(created));
    const std::string uid = std::get<firebase::AuthUser>(created).uid;
    EXPECT_EQ(auth_->uid(), uid);
    // Lets the relay finish before the sign-out below takes the session away from under it.
    ASSERT_TRUE(relayEnded(log));

    repo->signOut();
    EXPECT_FALSE(auth_->currentUser());
    const AuthResult signedIn = repo->signInWithEmailAndPassword(email, "brand-new-pw");
    ASSERT_TRUE(std::holds_alternative<firebase::AuthUser>(signedIn));
    // The same uid shows that the login reached the account made by the sign-up and did not create
    // a second one.
    EXPECT_EQ(std::get<firebase::AuthUser>(signedIn).uid, uid);

    const AuthResult again = repo->signUpWithEmailAndPassword(email, "another-pw");
    ASSERT_TRUE(std::holds_alternative<AuthFailure>(again));
    // A sign-up failure carries the error code before its text, while the malformed address in the
    // reset test is reported as the bare sentence.
    EXPECT_EQ(std::get<AuthFailure>(again).message,
              QStringLiteral("email-already-in-use: The email address is already in use by another account."));
    EXPECT_FALSE(std::get<AuthFailure>(again).isRestMfa);
}

TEST_F(AuthRepositoryTest, PasswordResetIsRequestedUnknownAddressesReadAsSentOtherFailuresGiveTheirMessage) {
    const std::string email = test::uniqueEmail("reset");
    test::createAccount(email, "pw123456");
    auto repo = repository();
    EXPECT_EQ(repo->sendPasswordResetEmail(email), std::nullopt);
    bool requested = false;
    for (const auto& r : sessionStandin().control("GET", "/__standin/auth/oob-requests")) {
        requested |= r["email"] == email && r["requestType"] == "PASSWORD_RESET";
    }
    EXPECT_TRUE(requested);
    // An empty result means sent. Unknown addresses get the same answer, so a caller cannot tell
    // from it whether an account exists.
    EXPECT_EQ(repo->sendPasswordResetEmail("nobody-" + email), std::nullopt) << "an unknown address reads as sent";
    EXPECT_EQ(repo->sendPasswordResetEmail("not-an-address"), QStringLiteral("The email address is badly formatted."));

    AuthRepository::Dependencies deps;
    // This client is pointed at a local port where no server is expected, so the request fails in
    // the transport and not with an answer about the address. Such a failure gives the general
    // text, not an empty result that would read as sent.
    auto brokenAuth = std::make_shared<firebase::RestFirebaseAuth>(
        firebase::RestAuthConfig::forEmulator("127.0.0.1:1", "k"), keys_, std::make_shared<net::CurlHttpClient>());
    deps.auth = brokenAuth;
    deps.http = std::make_shared<net::CurlHttpClient>();
    deps.backendBaseUrl = [] { return std::string("http://127.0.0.1:1"); };
    deps.appCheckToken = [] { return std::optional<std::string>(); };
    EXPECT_EQ(AuthRepository(deps).sendPasswordResetEmail(email),
              translate(QStringLiteral("ui.auth_repository.an_unexpected_error_occurred_2")));
}

} // namespace
} // namespace tw
