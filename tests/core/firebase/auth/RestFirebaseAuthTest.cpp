#include "core/config/FirebaseOptions.h"
#include "core/firebase/auth/RestFirebaseAuth.h"
#include "core/net/CurlHttpClient.h"
#include "core/secrets/KeychainSecretStore.h"
#include "core/secrets/SecretStore.h"
#include "support/StandinSuite.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>

namespace tw {
namespace {

using firebase::AuthUser;
using firebase::FirebaseAuthException;
using firebase::RestAuthConfig;
using firebase::RestFirebaseAuth;

// Key-store items in one file: lets a second process open "the same key store".
class FileSecretStore : public SecretStore {
public:
    explicit FileSecretStore(std::filesystem::path file) : file_(std::move(file)) {}
    std::optional<std::string> read(const std::string& name) override {
        const auto all = load();
        if (!all.contains(name)) return std::nullopt;
        return all[name].get<std::string>();
    }
    // Reads, changes and rewrites the whole file. The temporary stream is closed at the end of the
    // statement, so another process can read the item once write returns.
    void write(const std::string& name, const std::string& value) override {
        auto all = load();
        all[name] = value;
        std::ofstream(file_) << all.dump();
    }
    void remove(const std::string& name) override {
        auto all = load();
        all.erase(name);
        std::ofstream(file_) << all.dump();
    }

private:
    nlohmann::json load() const {
        std::ifstream in(file_);
        if (!in) return nlohmann::json::object();
        std::stringstream text;
        text << in.rdbuf();
        // The false argument turns parse errors into a discarded value instead of an exception.
        // Since that is not an object, an empty or damaged file counts as an empty store, just
        // like a missing one.
        auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
        return parsed.is_object() ? parsed : nlohmann::json::object();
    }
    std::filesystem::path file_;
};

// A clock the test moves.
struct ManualClock {
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
    RestFirebaseAuth::Clock fn() {
        // Captures this, so the client sees later changes to now, and the clock must stay in place
        // for as long as the client is used.
        return [this] { return now; };
    }
};

class RestFirebaseAuthTest : public test::SharedStandin<> {
protected:
    static RestAuthConfig config() {
        return RestAuthConfig::forEmulator("127.0.0.1:" + std::to_string(standin_->port()), "test-api-key");
    }
    // The store is passed by reference and belongs to the caller. Clients made in one test share
    // clock_, so moving it affects them together.
    std::unique_ptr<RestFirebaseAuth> client(SecretStore& store) {
        return std::make_unique<RestFirebaseAuth>(config(), store, std::make_shared<net::CurlHttpClient>(), clock_.fn());
    }
    // The counter separates accounts within a process and the process id separates runs, since
    // signing up a taken address is refused.
    static std::string uniqueEmail() {
        static int n = 0;
        return "user" + std::to_string(++n) + "-" + std::to_string(::getpid()) + "@example.test";
    }
    // Whether the stand-in's backend accepts the token as one of its ID tokens.
    static bool backendAccepts(const std::string& idToken) {
        try {
            standin_->control("POST", "/auth/verify", {{"token", idToken}});
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    InMemorySecretStore store_;
    ManualClock clock_;
};

TEST(RestAuthConfig, EmulatorHostPutsBothServicesOnPlainHttpOfThatHost) {
    // The trailing slash has to go, or the joined address would hold two slashes before the
    // service name.
    const auto config = RestAuthConfig::forEmulator("127.0.0.1:9099/", "k");
    EXPECT_EQ(config.identityToolkitUrl, "http://127.0.0.1:9099/identitytoolkit.googleapis.com/v1");
    EXPECT_EQ(config.secureTokenUrl, "http://127.0.0.1:9099/securetoken.googleapis.com/v1");

    Environment env;
    env.loadFromText("FIREBASE_API_KEY=abc\nFIREBASE_AUTH_EMULATOR_HOST=localhost:9099\n");
    const auto fromEnv = RestAuthConfig::fromEnvironment(env);
    EXPECT_EQ(fromEnv.apiKey, "abc");
    EXPECT_EQ(fromEnv.identityToolkitUrl, "http://localhost:9099/identitytoolkit.googleapis.com/v1");

    env.loadFromText("FIREBASE_API_KEY=\n");
    // An empty key counts as no key and the built-in one is used. The second load also drops the
    // emulator host of the first, which the checks below rely on.
    EXPECT_EQ(RestAuthConfig::fromEnvironment(env).apiKey, FirebaseOptions::builtIn().apiKey);
    if (std::getenv(RestAuthConfig::kEmulatorHostKey) == nullptr) {
        EXPECT_EQ(RestAuthConfig::fromEnvironment(env).identityToolkitUrl, "https://identitytoolkit.googleapis.com/v1");
        EXPECT_EQ(RestAuthConfig::fromEnvironment(env).secureTokenUrl, "https://securetoken.googleapis.com/v1");
    }
}

TEST(RestFirebaseAuthErrors, ServiceErrorTextsBecomePlatformCodes) {
    struct Row {
        const char* service;
        const char* code;
        const char* message;
    };
    const Row rows[] = {
        {"EMAIL_EXISTS", "email-already-in-use", "The email address is already in use by another account."},
        {"WEAK_PASSWORD : Password should be at least 6 characters", "weak-password",
         "Password should be at least 6 characters"},
        {"INVALID_LOGIN_CREDENTIALS", "invalid-credential", "The supplied auth credential is incorrect."},
        {"EMAIL_NOT_FOUND", "user-not-found", "There is no user record corresponding to this identifier."},
        {"TOKEN_EXPIRED", "user-token-expired",
         "The user's credential is no longer valid. The user must sign in again."},
        {"SOMETHING_NEW", "unknown", "SOMETHING_NEW"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.service);
        // The part before " : " chooses the code and the part after it, if there is one, becomes
        // the message. So the WEAK_PASSWORD text loses its prefix, while SOMETHING_NEW matches no
        // known error and is passed on whole under the code "unknown".
        const auto e = RestFirebaseAuth::mapError(row.service);
        EXPECT_EQ(e.code(), row.code);
        EXPECT_EQ(e.platformMessage(), row.message);
    }
}

TEST_F(RestFirebaseAuthTest, SignUpSignsInKeepsTheSessionInTheKeyStoreAndTellsListeners) {
    auto auth = client(store_);
    std::vector<std::optional<std::string>> events;
    auth->addAuthStateListener([&](const std::optional<AuthUser>& u) { events.push_back(u ? std::optional(u->uid) : std::nullopt); });

    const std::string email = uniqueEmail();
    const AuthUser user = auth->createUserWithEmailAndPassword(email, "correct horse");
    EXPECT_FALSE(user.uid.empty());
    EXPECT_EQ(user.email, email);
    ASSERT_TRUE(auth->currentUser());
    EXPECT_EQ(auth->currentUser()->uid, user.uid);
    EXPECT_EQ(auth->uid(), user.uid);

    const auto saved = store_.read(RestFirebaseAuth::kSessionItem);
    ASSERT_TRUE(saved);
    const auto session = nlohmann::json::parse(*saved);
    EXPECT_EQ(session["uid"], user.uid);
    EXPECT_FALSE(session["refreshToken"].get<std::string>().empty());
    EXPECT_EQ(saved->find("correct horse"), std::string::npos) << "the password is never kept";

    EXPECT_TRUE(backendAccepts(auth->idToken()));

    auth->signOut();
    EXPECT_FALSE(auth->currentUser());
    EXPECT_FALSE(store_.read(RestFirebaseAuth::kSessionItem));
    EXPECT_THROW(auth->idToken(), NotSignedInError);
    auth->signOut(); // nobody signed in: nothing happens, no event
    // One event for the sign-up and one for the first sign-out; registering the listener while
    // signed out adds none.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], user.uid);
    EXPECT_EQ(events[1], std::nullopt);
}

TEST_F(RestFirebaseAuthTest, RefusedSignUpsGiveThePlatformCodeAndNeverTheSecret) {
    const std::string taken = uniqueEmail();
    // The address is taken through a client over store_, so the client under test starts with an
    // empty store and nobody signed in.
    client(store_)->createUserWithEmailAndPassword(taken, "first password");
    InMemorySecretStore other;
    auto auth = client(other);
    struct Row {
        std::string email;
        std::string password;
        const char* code;
    };
    const Row rows[] = {
        {taken, "second password", "email-already-in-use"},
        {uniqueEmail(), "tiny", "weak-password"},
        {"not-an-address", "long enough", "invalid-email"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        try {
            auth->createUserWithEmailAndPassword(row.email, row.password);
            ADD_FAILURE() << "accepted";
        } catch (const FirebaseAuthException& e) {
            EXPECT_EQ(e.code(), row.code);
            EXPECT_EQ(std::string(e.what()).find(row.password), std::string::npos);
        }
        EXPECT_FALSE(auth->currentUser());
    }
    EXPECT_FALSE(other.read(RestFirebaseAuth::kSessionItem));
}

TEST_F(RestFirebaseAuthTest, CustomTokenSignInLooksTheUserUp) {
    const std::string email = uniqueEmail();
    // The account is made on the server and the client gets nothing but the custom token, so the
    // email it reports must come from a lookup.
    const auto uid = standin_->control("POST", "/__standin/auth/accounts", {{"email", email}, {"password", "pw123456"}})["uid"];
    const auto login = standin_->control("POST", "/auth/login", {{"email", email}, {"password", "pw123456"}});
    auto auth = client(store_);
    const AuthUser user = auth->signInWithCustomToken(login["customToken"].get<std::string>());
    EXPECT_EQ(user.uid, uid.get<std::string>());
    EXPECT_EQ(user.email, email);
    EXPECT_TRUE(user.enrolledFactors.empty());

    InMemorySecretStore other;
    try {
        client(other)->signInWithCustomToken("forged.token.value");
        ADD_FAILURE() << "accepted a forged custom token";
    } catch (const FirebaseAuthException& e) {
        EXPECT_EQ(e.code(), "invalid-custom-token");
    }
}

TEST_F(RestFirebaseAuthTest, TheIdTokenIsRefreshedWhenItExpiresOrWhenAsked) {
    auto auth = client(store_);
    auth->createUserWithEmailAndPassword(uniqueEmail(), "pw123456");
    const std::string first = auth->idToken();
    EXPECT_EQ(auth->idToken(), first) << "a fresh token is reused";

    // Drops the sign-up request from the log, so that the size check below sees the refresh alone.
    standin_->clearRequests();
    clock_.now += std::chrono::minutes(56); // less than the refresh margin left
    const std::string second = auth->idToken();
    EXPECT_NE(second, first);
    const auto log = standin_->requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["path"], "/securetoken.googleapis.com/v1/token");
    EXPECT_EQ(log[0]["headers"]["content-type"], "application/x-www-form-urlencoded");
    EXPECT_TRUE(backendAccepts(second));
    // The new expiry has to count from the moved clock; counted from the old time, the token would
    // look expired and be refreshed again.
    EXPECT_EQ(auth->idToken(), second);

    const std::string forced = auth->idToken(true);
    EXPECT_NE(forced, second);
    EXPECT_TRUE(backendAccepts(forced));
}

TEST_F(RestFirebaseAuthTest, ARevokedSessionEndsAtTheNextRefresh) {
    auto auth = client(store_);
    std::vector<bool> events;
    auth->addAuthStateListener([&](const std::optional<AuthUser>& u) { events.push_back(u.has_value()); });
    const AuthUser user = auth->createUserWithEmailAndPassword(uniqueEmail(), "pw123456");
    // Revoking happens on the server and the client does not hear of it, so a forced refresh is
    // needed to bring it out.
    standin_->control("POST", "/__standin/auth/accounts/" + user.uid, {{"revokeRefreshTokens", true}});
    try {
        auth->idToken(true);
        ADD_FAILURE() << "refreshed a revoked session";
    } catch (const FirebaseAuthException& e) {
        EXPECT_EQ(e.code(), "user-token-expired");
    }
    // The refused refresh acts like a sign-out: user, stored item and listeners all change,
    // without a call to signOut.
    EXPECT_FALSE(auth->currentUser());
    EXPECT_FALSE(store_.read(RestFirebaseAuth::kSessionItem));
    EXPECT_EQ(events, (std::vector<bool>{true, false}));
}

TEST_F(RestFirebaseAuthTest, TheSessionComesBackInANewClientOverTheSameKeyStore) {
    AuthUser user;
    {
        // Leaves the scope without signing out, so the session item stays in the store for the
        // next client.
        auto first = client(store_);
        user = first->createUserWithEmailAndPassword(uniqueEmail(), "pw123456");
    }
    auto second = client(store_);
    ASSERT_TRUE(second->currentUser());
    EXPECT_EQ(second->currentUser()->uid, user.uid);
    EXPECT_EQ(second->currentUser()->email, user.email);
    EXPECT_TRUE(backendAccepts(second->idToken())) << "the restored session gets a fresh ID token";
}

// "file:<path>" or "keychain:<service name>".
std::unique_ptr<SecretStore> storeNamed(const std::string& storeName) {
    // The prefixes are 5 and 9 characters long, so "file:/tmp/k" gives "/tmp/k". A name without
    // "file:" is taken to start with "keychain:".
    if (storeName.rfind("file:", 0) == 0) return std::make_unique<FileSecretStore>(storeName.substr(5));
    return std::make_unique<KeychainSecretStore>(QString::fromStdString(storeName.substr(9)));
}

// Run by the test below in a second process.
TEST(RestFirebaseAuthChild, ReportsTheRestoredSession) {
    const char* storeSpec = std::getenv("TW_AUTH_CHILD_STORE");
    const char* port = std::getenv("TW_AUTH_CHILD_PORT");
    // A plain run of the whole test program has neither variable and must not fail here.
    if (storeSpec == nullptr || port == nullptr) GTEST_SKIP() << "runs only as the child of the restart test";
    auto store = storeNamed(storeSpec);
    RestFirebaseAuth auth(RestAuthConfig::forEmulator(std::string("127.0.0.1:") + port, "test-api-key"), *store,
                          std::make_shared<net::CurlHttpClient>());
    ASSERT_TRUE(auth.currentUser());
    const std::string token = auth.idToken();
    // The parent searches for this text: the space ends the uid, so a longer uid with the same
    // beginning does not match.
    std::cout << "CHILD-UID=" << *auth.uid() << " TOKEN-LENGTH=" << token.size() << std::endl;
}

TEST_F(RestFirebaseAuthTest, TheSessionSurvivesARestartOfTheProcess) {
    test::TempDir dir;
    std::vector<std::string> stores = {"file:" + (dir / "keystore.json").string()};
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) {
        // The system key store itself, under a service name of this test's own.
        stores.push_back("keychain:tarnwick.test." + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
    }
    for (const std::string& storeName : stores) {
        SCOPED_TRACE(storeName);
        auto store = storeNamed(storeName);
        // The client is a temporary and is gone after this line, so the child can get the session
        // from nowhere but the store.
        const AuthUser user = client(*store)->createUserWithEmailAndPassword(uniqueEmail(), "pw123456");

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TW_AUTH_CHILD_STORE", QString::fromStdString(storeName));
        env.insert("TW_AUTH_CHILD_PORT", QString::number(standin_->port()));
        child.setProcessEnvironment(env);
        // Starts this same program with a filter that picks the one child test; the store and port
        // reach it through the environment set above.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=RestFirebaseAuthChild.ReportsTheRestoredSession")});
        ASSERT_TRUE(child.waitForFinished(60000));
        const std::string output = child.readAllStandardOutput().toStdString();
        // A skipped child also exits with 0, so the uid in the output is what proves that the
        // session was restored.
        EXPECT_EQ(child.exitCode(), 0) << output;
        EXPECT_NE(output.find("CHILD-UID=" + user.uid + " "), std::string::npos) << output;
        EXPECT_EQ(output.find("TOKEN-LENGTH=0"), std::string::npos) << output;
        client(*store)->signOut(); // leaves nothing behind in the key store
        EXPECT_FALSE(store->read(RestFirebaseAuth::kSessionItem));
    }
}

TEST_F(RestFirebaseAuthTest, AnUnreadableOrMalformedSavedSessionStartsSignedOut) {
    // Three kinds of damage: text that is not JSON, JSON whose uid is a number and which has no
    // refresh token, and a store that is set to fail. Building the client must not throw in these
    // cases.
    store_.write(RestFirebaseAuth::kSessionItem, "not json");
    EXPECT_FALSE(client(store_)->currentUser());
    store_.write(RestFirebaseAuth::kSessionItem, R"({"uid": 7})");
    EXPECT_FALSE(client(store_)->currentUser());
    store_.setFailing(true);
    EXPECT_FALSE(client(store_)->currentUser());
}

TEST_F(RestFirebaseAuthTest, AKeyStoreThatRefusesTheSessionFailsTheSignIn) {
    auto auth = client(store_);
    // Set after the client exists, so the failure meets the save and not the client's
    // construction.
    store_.setFailing(true);
    EXPECT_THROW(auth->createUserWithEmailAndPassword(uniqueEmail(), "pw123456"), SecretStoreError);
    EXPECT_FALSE(auth->currentUser()) << "a session that would not survive a restart is not taken";
}

// Holds the next write of the session item until released, to line a
// sign-out up against a session being saved.
class StallingSecretStore : public InMemorySecretStore {
public:
    // Arms one stall. Call it after the sign-up, whose own session write would otherwise be
    // caught, then start the save, call waitUntilStalled and at last release.
    void stallNextSessionWrite() {
        std::lock_guard lock(mutex_);
        armed_ = true;
    }
    void waitUntilStalled() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stalled_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    void write(const std::string& name, const std::string& value) override {
        {
            std::unique_lock lock(mutex_);
            if (armed_ && name == RestFirebaseAuth::kSessionItem) {
                // Cleared before waiting, so a further session write passes through.
                armed_ = false;
                stalled_ = true;
                changed_.notify_all();
                changed_.wait(lock, [this] { return released_; });
            }
        }
        // The real write comes after release and outside the lock. Reads and removes are not
        // overridden, so a sign-out that does not wait for the save could remove the item first
        // and have it written back here.
        InMemorySecretStore::write(name, value);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // The three flags are guarded by mutex_. Nothing sets stalled_ or released_ back, so a store
    // serves for one stall and the test makes a new one per row.
    bool armed_ = false;
    bool stalled_ = false;
    bool released_ = false;
};

TEST_F(RestFirebaseAuthTest, ASignOutDuringASessionSaveLeavesNoSessionInTheKeyStore) {
    struct Row {
        const char* name;
        std::function<void(RestFirebaseAuth&, const std::string& email)> save;
    };
    // Both calls have to write the session item, or waitUntilStalled would never return.
    const Row rows[] = {
        {"token refresh with a new refresh token", [](RestFirebaseAuth& a, const std::string&) { a.idToken(true); }},
        {"re-authentication", [](RestFirebaseAuth& a, const std::string& e) { a.reauthenticateWithPassword(e, "pw123456"); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StallingSecretStore store;
        auto auth = client(store);
        const std::string email = uniqueEmail();
        auth->createUserWithEmailAndPassword(email, "pw123456");

        store.stallNextSessionWrite();
        // Runs in its own thread because the write blocks until release. NotSignedInError is
        // accepted, since the sign-out may end the session first; other exceptions come out of
        // saving.get().
        auto saving = std::async(std::launch::async, [&] {
            try {
                row.save(*auth, email);
            } catch (const NotSignedInError&) {
                // the sign-out won: nothing to save
            }
        });
        store.waitUntilStalled();
        auto signingOut = std::async(std::launch::async, [&] { auth->signOut(); });
        // A sign-out that does not wait for the save finishes here at once.
        signingOut.wait_for(std::chrono::milliseconds(300));
        // Must come before the two get calls: the save waits for it, and a sign-out that waits for
        // the save does too.
        store.release();
        saving.get();
        signingOut.get();

        EXPECT_FALSE(auth->currentUser());
        EXPECT_FALSE(store.read(RestFirebaseAuth::kSessionItem)) << "the signed-out session would come back at the next start";
        EXPECT_FALSE(client(store)->currentUser());
    }
}

TEST_F(RestFirebaseAuthTest, ReloadSeesFactorsEnrolledElsewhere) {
    auto auth = client(store_);
    const AuthUser user = auth->createUserWithEmailAndPassword(uniqueEmail(), "pw123456");
    EXPECT_TRUE(auth->reload().enrolledFactors.empty());
    standin_->control("POST", "/__standin/auth/accounts/" + user.uid, {{"phoneNumber", "+33612345678"}});
    const AuthUser reloaded = auth->reload();
    ASSERT_EQ(reloaded.enrolledFactors.size(), 1u);
    EXPECT_EQ(reloaded.enrolledFactors[0].phoneNumber, "+33612345678");
    // reload also replaces the user that the client keeps, not just the one it returns.
    EXPECT_EQ(auth->currentUser()->enrolledFactors.size(), 1u);
}

TEST_F(RestFirebaseAuthTest, ReauthenticationChecksThePasswordOfTheSameUser) {
    const std::string email = uniqueEmail();
    const std::string otherEmail = uniqueEmail();
    InMemorySecretStore otherStore;
    // Uses a store of its own, so store_ holds no session when the client under test is built.
    client(otherStore)->createUserWithEmailAndPassword(otherEmail, "other-pw");
    auto auth = client(store_);
    auth->createUserWithEmailAndPassword(email, "pw123456");

    EXPECT_NO_THROW(auth->reauthenticateWithPassword(email, "pw123456"));
    struct Row {
        std::string email;
        std::string password;
        const char* code;
    };
    // The second row has the right password for the other account, so it is refused for the user
    // and not for the password.
    for (const auto& row : {Row{email, "wrong-pw", "invalid-credential"}, Row{otherEmail, "other-pw", "user-mismatch"}}) {
        SCOPED_TRACE(row.code);
        try {
            auth->reauthenticateWithPassword(row.email, row.password);
            ADD_FAILURE() << "accepted";
        } catch (const FirebaseAuthException& e) {
            EXPECT_EQ(e.code(), row.code);
        }
        EXPECT_TRUE(auth->currentUser()) << "a refused check keeps the session";
    }
}

TEST_F(RestFirebaseAuthTest, PasswordResetAndVerificationMailsAreRequested) {
    const std::string email = uniqueEmail();
    auto auth = client(store_);
    auth->createUserWithEmailAndPassword(email, "pw123456");
    auth->sendPasswordResetEmail(email);
    // Takes no address: it goes to the user who is signed in, while the reset works from an
    // address.
    auth->sendEmailVerification();
    const auto sent = standin_->control("GET", "/__standin/auth/oob-requests");
    int reset = 0, verify = 0;
    for (const auto& r : sent) {
        if (r["email"] != email) continue;
        reset += r["requestType"] == "PASSWORD_RESET";
        verify += r["requestType"] == "VERIFY_EMAIL";
    }
    EXPECT_EQ(reset, 1);
    EXPECT_EQ(verify, 1);
    try {
        auth->sendPasswordResetEmail("nobody-" + email);
        ADD_FAILURE() << "accepted an unknown address";
    } catch (const FirebaseAuthException& e) {
        EXPECT_EQ(e.code(), "user-not-found");
    }
}

} // namespace
} // namespace tw
