#include "core/i18n/Translator.h"
#include "features/auth/MfaTestSupport.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

using test::sessionStandin;
using json = nlohmann::json;
using Headers = std::vector<std::pair<std::string, std::string>>;

class MfaStandinEnvironment : public ::testing::Environment {
public:
    void TearDown() override { test::sessionStandinSlot().reset(); }
};
// Initialising this variable registers the environment before `main` starts the tests. GoogleTest
// takes ownership of the object, so it is not deleted here.
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new MfaStandinEnvironment);

class MfaServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        sessionStandin().clearScripts();
        // Authentication gets its own HTTP client, so `recorder_` holds just the requests made by
        // the MFA service. The checks on `sent().back()` and on an empty list rely on that
        // separation.
        auth_ = std::make_shared<firebase::RestFirebaseAuth>(test::standinAuthConfig(), keys_,
                                                             std::make_shared<net::CurlHttpClient>());
        recorder_ = std::make_shared<test::RecordingClient>();
    }
    void TearDown() override {
        sessionStandin().clearScripts();
        sessionStandin().release();
    }

    // What one SMS request reported.
    struct Reported {
        // Counts success and failure callbacks together, so a value of 1 proves that exactly one
        // of the two was called, once.
        int callbacks = 0;
        std::optional<std::string> verificationId;
        std::optional<std::string> code;    // authentication error code
        std::optional<QString> message;
    };

    // The callbacks write to the local `r` by reference and the result is returned straight away,
    // so the service must call back before its method returns. A failure thrown instead of
    // reported, as when nobody is signed in, passes through to the caller.
    Reported enrol(MfaService& service, const std::string& phone) {
        Reported r;
        service.verifyPhoneNumberForEnrollment(
            phone, [&](const std::string& id) { ++r.callbacks, r.verificationId = id; },
            [&](const firebase::FirebaseAuthException& e) {
                ++r.callbacks;
                r.code = e.code();
                r.message = QString::fromStdString(e.platformMessage());
            });
        return r;
    }

    // Sign-in failures arrive as a `PlainFailure`, which supplies just a message here, so `code`
    // stays empty on this path.
    Reported requestSignInCode(MfaService& service, const std::string& pending, const std::string& enrolment,
                               const std::optional<std::string>& phone) {
        Reported r;
        service.sendVerificationCodeForLoginREST(
            pending, enrolment, phone, [&](const std::string& id) { ++r.callbacks, r.verificationId = id; },
            [&](const PlainFailure& f) { ++r.callbacks, r.message = f.message(); });
        return r;
    }

    // A phone-factor account's challenge, as /auth/login gives it.
    json challengeFor(const std::string& phone, std::string* uid = nullptr) {
        const std::string email = test::uniqueEmail("challenge");
        const std::string id = test::createAccount(email, "pw-123456", phone);
        if (uid) *uid = id;
        net::HttpRequest login;
        login.method = "POST";
        login.url = sessionStandin().baseUrl() + "/auth/login";
        login.headers = {{"Content-Type", "application/json"}};
        login.body = json{{"email", email}, {"password", "pw-123456"}}.dump();
        return json::parse(net::CurlHttpClient().send(login).body);
    }

    // Declared before `auth_`, which is built on it, so that it is destroyed after it. A second
    // client given the same store finds the saved session.
    InMemorySecretStore keys_;
    std::shared_ptr<firebase::RestFirebaseAuth> auth_;
    std::shared_ptr<test::RecordingClient> recorder_;
};

TEST_F(MfaServiceTest, EnrolmentRequestCarriesItsBodyInOrderAndItsThreeHeaders) {
    for (const bool configReadable : {true, false}) {
        SCOPED_TRACE(configReadable ? "hosted-services options readable" : "options unreadable: fallback key");
        // The second pass must start without the user of the first one.
        auth_->signOut();
        test::signUpVerified(*auth_, test::uniqueEmail("enrol"));
        // Taken before the request because the body carries two tokens: this one as `mfaSession`
        // and the refreshed one as `idToken`. Reading it afterwards would yield the refreshed
        // token for both.
        const std::string sessionToken = auth_->idToken(false);
        // A trailing "/" on the base gives a single one before the path.
        auto service = test::standinMfaService(auth_, recorder_, sessionStandin().baseUrl() + "/",
                                               std::chrono::seconds(30), configReadable);
        // Opened after the sign-up, so the counts and secret searches cover the enrolment request
        // and not the account setup.
        test::LogWatch log;
        const std::string phone = configReadable ? "+33611000001" : "+33611000002";
        const Reported r = enrol(*service, phone);

        // An assertion rather than an expectation, since the lines below read the id and the last
        // recorded request and would be invalid without them.
        ASSERT_EQ(r.callbacks, 1);
        ASSERT_TRUE(r.verificationId) << r.message.value_or(QString()).toStdString();
        const net::HttpRequest sent = recorder_->sent().back();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.url, sessionStandin().baseUrl() + "/auth/request-sms");
        EXPECT_EQ(sent.headers, (Headers{{"Content-Type", "application/json"},
                                         {"X-Firebase-AppCheck", ""},
                                         {"X-App-Version", "1.0.0+57"}}));
        const std::string refreshed = auth_->idToken(false);
        EXPECT_NE(refreshed, sessionToken) << "the ID token is refreshed for the request";
        const std::string key = configReadable ? test::kApiKey : "fallback-key-from-the-deployment-settings";
        // `ordered_json` keeps the insertion order, where plain `json` would sort the keys, so the
        // comparison fixes the field order byte for byte.
        EXPECT_EQ(sent.body, nlohmann::ordered_json({{"type", "enrollment"},
                                                     {"phoneNumber", phone},
                                                     {"mfaSession", sessionToken},
                                                     {"idToken", refreshed},
                                                     {"apiKey", key},
                                                     {"appVersion", "1.0.0+57"}})
                                 .dump());
        // The log gives the length of the session token, not its text.
        EXPECT_EQ(log.count("[MFA_SERVICE] Début Enrôlement, session.id (" + std::to_string(sessionToken.size()) +
                            " chars)"),
                  1);
        for (const std::string& secret : {key, sessionToken, refreshed, *r.verificationId}) {
            EXPECT_FALSE(log.mentions(secret)) << "a secret reached the log";
        }
    }
}

// Status 429 maps to "too-many-requests" and the other failures to "backend-error". The message
// comes from the reply's `error` string if there is one: the 503 row yields "Service
// indisponible." unchanged. A 200 reply without a string `verificationId` is a failure too, and
// its text carries the "Exception: " prefix.
TEST_F(MfaServiceTest, EnrolmentRepliesBecomeTheRightCodeAndMessage) {
    test::signUpVerified(*auth_, test::uniqueEmail("replies"));
    const QString invalidJson = QStringLiteral("Exception: ") +
                                translate("ui.mfa_service.reponse_serveur_invalide_json_attendu");
    struct Row {
        const char* name;
        json script; // null: the stand-in's own answer
        std::string baseUrl;
        bool sent;
        std::string code;
        QString message; // empty: not compared
    };
    // The 429 rows separate three cases: a string `error` is shown as it is, a JSON object without
    // `error` gives the 24-hour block text, and a body that is not JSON or has a numeric `error`
    // gives the general too-many-attempts text.
    const Row rows[] = {
        {"200 with verificationId", nullptr, {}, true, {}, {}},
        {"200 without verificationId", {{"status", 200}, {"body", json::object()}}, {}, false, "backend-error", invalidJson},
        {"200 with a numeric verificationId", {{"status", 200}, {"body", {{"verificationId", 7}}}}, {}, false,
         "backend-error", invalidJson},
        {"200 not JSON", {{"status", 200}, {"body", "ok"}, {"contentType", "text/plain"}}, {}, false, "backend-error",
         invalidJson},
        {"429 with error", {{"status", 429}, {"body", {{"error", "Trop de SMS envoyés."}}}}, {}, false,
         "too-many-requests", QStringLiteral("Trop de SMS envoyés.")},
        {"429 without error", {{"status", 429}, {"body", json::object()}}, {}, false, "too-many-requests",
         translate("ui.mfa_service.compte_bloque_pour_24h")},
        {"429 not JSON", {{"status", 429}, {"body", "slow down"}, {"contentType", "text/plain"}}, {}, false,
         "too-many-requests", translate("ui.mfa_service.trop_de_tentatives_429")},
        {"429 with a numeric error", {{"status", 429}, {"body", {{"error", 1}}}}, {}, false, "too-many-requests",
         translate("ui.mfa_service.trop_de_tentatives_429")},
        {"500 unreadable", {{"status", 500}, {"body", "<html>"}, {"contentType", "text/html"}}, {}, false,
         "backend-error",
         translate("ui.mfa_service.erreur_serveur_verifiez_les_logs", {{QStringLiteral("statusCode"), QStringLiteral("500")}})},
        {"503 with error", {{"status", 503}, {"body", {{"error", "Service indisponible."}}}}, {}, false, "backend-error",
         QStringLiteral("Service indisponible.")},
        {"time-out", {{"hang", true}}, {}, false, "backend-error", {}},
        {"connection refused", nullptr, test::refusedBaseUrl(), false, "backend-error", {}},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::scriptOnce("/auth/request-sms", row.script);
        test::LogWatch log;
        // The short time-out of 1.5 seconds lets the hanging row end quickly.
        auto service = test::standinMfaService(auth_, recorder_,
                                               row.baseUrl.empty() ? sessionStandin().baseUrl() : row.baseUrl,
                                               std::chrono::milliseconds(1500));
        // The last digit cycles through 0 to 9, which keeps the number's length constant. With 12
        // rows, the time-out row reuses the digit 0 and the refused connection the digit 1;
        // neither expects an SMS to be sent.
        const Reported r = enrol(*service, "+3361200000" + std::to_string(n++ % 10));
        sessionStandin().release();
        EXPECT_EQ(r.callbacks, 1) << "exactly one callback";
        EXPECT_EQ(r.verificationId.has_value(), row.sent);
        if (!row.sent) {
            EXPECT_EQ(r.code.value_or(""), row.code);
            ASSERT_TRUE(r.message);
            EXPECT_FALSE(r.message->isEmpty());
            // The time-out and refused rows leave the text open because it comes from the
            // transport; it must still be non-empty and free of the API key.
            if (!row.message.isEmpty()) {
                EXPECT_EQ(*r.message, row.message);
            }
            EXPECT_FALSE(r.message->contains(QString::fromLatin1(test::kApiKey)));
        }
        // Rows with no HTTP status are left out, and so are the 429 rows by their code. Of the
        // rest, the 500 and 503 rows expect one log line, while the malformed 200 replies expect
        // none because their status was fine.
        if (row.code == "backend-error" && !row.script.is_null() && row.script.contains("status")) {
            EXPECT_EQ(log.count("Backend non-200 response: " + std::to_string(row.script["status"].get<int>())),
                      row.script["status"] == 200 ? 0 : 1);
        }
    }
}

// Firebase errors are written as "[firebase_auth/code] message", and an empty message also drops
// the space after the bracket. A plain failure gains "Exception: ", while another exception keeps
// its own text.
TEST(MfaFailureText, EachKindHasItsTextForm) {
    EXPECT_EQ(failureTextForm(PlainFailure(QStringLiteral("Code invalide."))), QStringLiteral("Exception: Code invalide."));
    EXPECT_EQ(failureTextForm(firebase::FirebaseAuthException("invalid-verification-code", "The code is wrong.")),
              QStringLiteral("[firebase_auth/invalid-verification-code] The code is wrong."));
    EXPECT_EQ(failureTextForm(firebase::FirebaseAuthException("backend-error", "")),
              QStringLiteral("[firebase_auth/backend-error]"));
    EXPECT_EQ(failureTextForm(std::make_exception_ptr(net::HttpTimeoutError("Timeout was reached"))),
              QStringLiteral("Timeout was reached"));
}

// Having no user is a failure of the call itself, so it is thrown rather than handed to the error
// callback, and it must happen before anything is sent.
TEST_F(MfaServiceTest, NobodySignedInFailsWithoutRequestOrCallback) {
    auto service = test::standinMfaService(auth_, recorder_);
    int callbacks = 0;
    try {
        service->verifyPhoneNumberForEnrollment("+33611111111", [&](const std::string&) { ++callbacks; },
                                                [&](const firebase::FirebaseAuthException&) { ++callbacks; });
        FAIL() << "no failure";
    } catch (const PlainFailure& e) {
        EXPECT_EQ(e.message(), translate("ui.mfa_service.utilisateur_non_connecte"));
    }
    EXPECT_THROW(service->finalizeEnrollment("id", "123456"), PlainFailure);
    EXPECT_EQ(callbacks, 0);
    EXPECT_TRUE(recorder_->sent().empty());
}

TEST_F(MfaServiceTest, EnrolmentIsFinalisedAndSeenInTheEnrolledFactorsAfterAReload) {
    const std::string uid = test::signUpVerified(*auth_, test::uniqueEmail("finalise"));
    auto service = test::standinMfaService(auth_, recorder_);
    const std::string phone = "+33622334455";
    const Reported r = enrol(*service, phone);
    ASSERT_TRUE(r.verificationId);
    const std::string code = test::lastCodeSentTo(phone);
    // Picks a code that is sure to differ from the real one: "000000", or "111111" if the real
    // code happens to be "000000".
    const std::string wrong = code == "000000" ? "111111" : "000000";
    try {
        service->finalizeEnrollment(*r.verificationId, wrong);
        FAIL() << "a wrong code was accepted";
    } catch (const firebase::FirebaseAuthException& e) {
        EXPECT_EQ(e.code(), "invalid-verification-code");
    }
    // The same verification id still works after the wrong attempt, so a mistyped code does not
    // force a new SMS.
    const firebase::AuthUser enrolled = service->finalizeEnrollment(*r.verificationId, code);
    ASSERT_EQ(enrolled.enrolledFactors.size(), 1u);
    EXPECT_EQ(enrolled.enrolledFactors[0].phoneNumber, phone);

    // Another client on the same saved session sees it too.
    firebase::RestFirebaseAuth again(test::standinAuthConfig(), keys_, std::make_shared<net::CurlHttpClient>());
    ASSERT_EQ(again.uid(), uid);
    EXPECT_EQ(again.reload().enrolledFactors.size(), 1u);
    // The code is used up; the request log keeps no code, id or token.
    EXPECT_THROW(service->finalizeEnrollment(*r.verificationId, code), firebase::FirebaseAuthException);
    const std::string log = sessionStandin().requests().dump();
    for (const std::string& secret : {code, *r.verificationId, auth_->idToken(false), std::string(test::kApiKey)}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << "the stand-in's log shows a secret";
    }
}

TEST_F(MfaServiceTest, EnrolmentOfAnUnverifiedAddressIsRefusedWithTheBackendsMessage) {
    // Creates the account directly instead of through `signUpVerified`, which leaves the address
    // unverified. The refusal then arrives through the error callback, not as an exception.
    auth_->createUserWithEmailAndPassword(test::uniqueEmail("unverified"), "pw-123456");
    auto service = test::standinMfaService(auth_, recorder_);
    const Reported r = enrol(*service, "+33633445566");
    EXPECT_EQ(r.code, "backend-error");
    EXPECT_TRUE(r.message && r.message->contains(QStringLiteral("UNVERIFIED_EMAIL")));
}

// In a successful reply `mfaPendingCredential` takes precedence over `verificationId`, and being
// present is what counts, not being filled. With "" and "b" the service does not fall back to "b"
// but reports a missing id.
TEST_F(MfaServiceTest, SignInCodeRequestBodyAndReplyRules) {
    const json challenge = challengeFor("+33644556677");
    const std::string pending = challenge["mfaPendingCredential"];
    const std::string enrolment = challenge["mfaEnrollmentId"];
    // Unlike in enrolment, backend error texts reach the sign-in callback with this prefix, so
    // "Numéro refusé." becomes "Exception: Numéro refusé.".
    const QString prefix = QStringLiteral("Exception: ");
    struct Row {
        const char* name;
        json script;
        std::optional<std::string> phone;
        std::string baseUrl;
        std::optional<std::string> id; // "*": any non-empty id
        QString message;                // failure message; empty: not compared
    };
    const Row rows[] = {
        {"stand-in's own answer", nullptr, "+33644556677", {}, "*", {}},
        {"both ids: the pending credential wins",
         {{"status", 200}, {"body", {{"verificationId", "b"}, {"mfaPendingCredential", "a"}}}}, std::nullopt, {}, "a", {}},
        {"verificationId only", {{"status", 200}, {"body", {{"verificationId", "b"}}}}, std::nullopt, {}, "b", {}},
        {"an empty pending credential counts as present", {{"status", 200}, {"body", {{"mfaPendingCredential", ""}, {"verificationId", "b"}}}},
         std::nullopt, {}, std::nullopt, prefix + translate("ui.mfa_service.verificationid_manquant_dans_la_reponse")},
        {"400 with error", {{"status", 400}, {"body", {{"error", "Numéro refusé."}}}}, std::nullopt, {}, std::nullopt,
         prefix + QStringLiteral("Numéro refusé.")},
        {"429 without error", {{"status", 429}, {"body", json::object()}}, std::nullopt, {}, std::nullopt,
         prefix + translate("ui.mfa_service.echec_de_la_demande_d")},
        {"500 unreadable", {{"status", 500}, {"body", "<html>"}, {"contentType", "text/html"}}, std::nullopt, {},
         std::nullopt, {}},
        {"time-out", {{"hang", true}}, std::nullopt, {}, std::nullopt, {}},
        {"connection refused", nullptr, std::nullopt, test::refusedBaseUrl(), std::nullopt, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::scriptOnce("/auth/request-sms", row.script);
        test::LogWatch log;
        auto service = test::standinMfaService(auth_, recorder_,
                                               row.baseUrl.empty() ? sessionStandin().baseUrl() : row.baseUrl,
                                               std::chrono::milliseconds(1500));
        const Reported r = requestSignInCode(*service, pending, enrolment, row.phone);
        sessionStandin().release();
        EXPECT_EQ(r.callbacks, 1);
        const net::HttpRequest sent = recorder_->sent().back();
        // The sign-in request has two headers; the version header of the enrolment request is
        // absent.
        EXPECT_EQ(sent.headers, (Headers{{"Content-Type", "application/json"}, {"X-Firebase-AppCheck", ""}}));
        // A missing phone number is sent as an empty string, so the field stays in the body.
        EXPECT_EQ(sent.body, nlohmann::ordered_json({{"type", "login"},
                                                     {"mfaSession", pending},
                                                     {"mfaEnrollmentId", enrolment},
                                                     {"phoneNumber", row.phone.value_or("")}})
                                 .dump());
        if (row.id) {
            ASSERT_TRUE(r.verificationId);
            if (*row.id != "*") {
                EXPECT_EQ(*r.verificationId, *row.id);
            }
            EXPECT_FALSE(r.verificationId->empty());
            EXPECT_EQ(log.count("[MFA_SERVICE] SMS envoyé avec succès. verificationId longueur=" +
                                std::to_string(r.verificationId->size())),
                      1);
        } else {
            ASSERT_TRUE(r.message);
            if (!row.message.isEmpty()) {
                EXPECT_EQ(*r.message, row.message);
            }
            // A failure is logged once under this fixed prefix, whether it came from a reply, a
            // time-out or a refused connection.
            EXPECT_EQ(log.count("[MFA_SERVICE] EXCEPTION sendVerificationCodeForLoginREST: "), 1);
        }
        EXPECT_FALSE(log.mentions(pending)) << "the pending credential is never logged";
    }
}

// The sign-in calls append their path to the base as it is, so a base ending in "/" yields
// "//auth/request-sms". Enrolment differs: there the same base gives a single slash.
TEST_F(MfaServiceTest, SignInRequestsKeepTheBasesTrailingSlash) {
    auto service = test::standinMfaService(auth_, recorder_, sessionStandin().baseUrl() + "/");
    // The made-up ids are enough because just the recorded URLs matter; the outcome of this call
    // is ignored, and the next one may fail with any standard exception.
    requestSignInCode(*service, "p", "e", std::nullopt);
    EXPECT_THROW(service->solveMfaChallengeREST("p", "v", "123456"), std::exception);
    const auto sent = recorder_->sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].url, sessionStandin().baseUrl() + "//auth/request-sms");
    EXPECT_EQ(sent[1].url, sessionStandin().baseUrl() + "//auth/verify-sms");
}

TEST_F(MfaServiceTest, ChallengeIsSolvedEndToEndAndWrongCodesAreRefused) {
    std::string uid;
    const std::string phone = "+33655667788";
    const json challenge = challengeFor(phone, &uid);
    const std::string pending = challenge["mfaPendingCredential"];
    auto service = test::standinMfaService(auth_, recorder_);
    const Reported r = requestSignInCode(*service, pending, challenge["mfaEnrollmentId"], phone);
    ASSERT_TRUE(r.verificationId);
    const std::string code = test::lastCodeSentTo(phone);

    struct Row {
        const char* name;
        json script;
        // Compared with the bare message, without the "Exception: " prefix, because the failure is
        // caught here as an object and not turned into text.
        QString message; // empty: the failure is not a plain one
    };
    const Row refusals[] = {
        {"backend's own refusal", nullptr, QStringLiteral("Code invalide.")},
        {"400 without error", {{"status", 400}, {"body", json::object()}},
         translate("ui.mfa_service.code_de_validation_invalide_ou")},
        {"200 without customToken", {{"status", 200}, {"body", json::object()}},
         translate("ui.mfa_service.reponse_serveur_invalide_json_attendu")},
        {"500 unreadable", {{"status", 500}, {"body", "oops"}, {"contentType", "text/plain"}}, {}},
    };
    for (const Row& row : refusals) {
        SCOPED_TRACE(row.name);
        test::scriptOnce("/auth/verify-sms", row.script);
        try {
            service->solveMfaChallengeREST(pending, *r.verificationId, code == "999999" ? "999998" : "999999");
            FAIL() << "accepted";
        } catch (const PlainFailure& e) {
            EXPECT_EQ(e.message(), row.message);
        } catch (const ReplyDecodeError&) {
            EXPECT_TRUE(row.message.isEmpty());
        }
        // No refusal may leave a user signed in, including the 200 reply that lacks a
        // `customToken`.
        EXPECT_FALSE(auth_->currentUser());
    }
    sessionStandin().clearScripts();
    test::LogWatch log;
    // The pending credential and verification id survive the refusals above, so the right code
    // still completes the sign-in, and `auth_` then holds the account that was challenged.
    const firebase::AuthUser user = service->solveMfaChallengeREST(pending, *r.verificationId, code);
    EXPECT_EQ(user.uid, uid);
    EXPECT_EQ(auth_->uid(), uid);
    EXPECT_EQ(recorder_->sent().back().body, nlohmann::ordered_json({{"mfaPendingCredential", pending},
                                                                    {"verificationId", *r.verificationId},
                                                                    {"smsCode", code}})
                                                 .dump());
    EXPECT_EQ(log.count("[MFA_SERVICE] Code SMS validé avec succès. Connexion via Custom Token."), 1);
    for (const std::string& secret : {pending, *r.verificationId, code}) EXPECT_FALSE(log.mentions(secret));
    const std::string standinLog = sessionStandin().requests().dump();
    for (const std::string& secret : {pending, *r.verificationId, code, auth_->idToken(false)}) {
        EXPECT_EQ(standinLog.find(secret), std::string::npos) << "the stand-in's log shows a secret";
    }
}

} // namespace
} // namespace tw
