/*
 * A scene sets the public fields of these fakes, and the calls a screen makes then read those
 * fields to pick a canned value, a failure or a wait on a Hold. A wait blocks the calling thread
 * until someone releases the same Hold, which is why it is held by shared pointer. Two helpers at
 * the end plug into the providers: one puts real billing classes on top of a fake HTTP client, the
 * other points the proof folders at a temporary directory. Arguments such as codes, passwords and
 * requests are ignored, so the fields alone decide the outcome.
 */
#pragma once

// Stand-ins for the services the screens read, answering at once, failing,
// or holding their answer until the scene ends (the "loading" states).
#include "core/firebase/auth/FirebaseAuth.h"
#include "core/net/HttpClient.h"
#include "core/firebase/CurrentUser.h"
#include "core/net/BackendRequest.h"
#include "core/platform/Facilities.h"
#include "core/state/ProviderContainer.h"
#include "features/auth/mfa/MfaService.h"
#include "features/billing/BillingController.h"
#include "features/billing/BillingProviders.h"
#include "features/billing/BillingService.h"
#include "features/security/data/notarise/NotarisationProviders.h"
#include "features/security/presentation/opening/ProofOpeningProviders.h"
#include "framework/Gallery.h"

#include <QTemporaryDir>

#include <filesystem>
#include <memory>

#include <future>
#include <mutex>

namespace tw::gallery {

// A call that waits until released; released at the latest when the scene ends.
class Hold {
public:
    // Several threads may wait on one Hold. After the release, this returns at once for later
    // callers as well.
    void wait() { released_.wait(); }
    void release() {
        // Setting a promise twice throws, so call_once makes a repeated release harmless, for
        // instance one by the scene and one at its end.
        std::call_once(once_, [this] { promise_.set_value(); });
    }

private:
    std::promise<void> promise_;
    // Must stay below promise_, because members are initialised in the order of declaration and
    // this one takes its future from the promise.
    std::shared_future<void> released_ = promise_.get_future().share();
    std::once_flag once_;
};

class FakeFirebaseAuth final : public firebase::FirebaseAuth {
public:
    // The whole session state: empty means signed out. Signing in or creating an account does not
    // fill it, so those calls return what the scene put here, or an empty AuthUser.
    std::optional<firebase::AuthUser> user;
    bool holdEmail = false;
    bool holdCreate = false;
    // When set, asking for a password reset throws a copy of it. When empty, the request succeeds
    // silently.
    std::optional<firebase::FirebaseAuthException> resetRefusal;
    std::shared_ptr<Hold> hold = std::make_shared<Hold>();

    std::optional<std::string> uid() const override { return user ? std::optional(user->uid) : std::nullopt; }
    std::string idToken(bool) override { return "gallery-id-token"; }
    std::optional<firebase::AuthUser> currentUser() const override { return user; }
    firebase::AuthUser signInWithCustomToken(const std::string&) override { return user.value_or(firebase::AuthUser{}); }
    firebase::AuthUser createUserWithEmailAndPassword(const std::string&, const std::string&) override {
        if (holdCreate) hold->wait();
        return user.value_or(firebase::AuthUser{});
    }
    void sendPasswordResetEmail(const std::string&) override {
        if (resetRefusal) throw *resetRefusal;
    }
    void sendEmailVerification(const std::optional<firebase::ActionCodeSettings>&) override {
        // Holds the verification mail alone; the password reset above never waits.
        if (holdEmail) hold->wait();
    }
    firebase::AuthUser reload() override { return user.value_or(firebase::AuthUser{}); }
    void reauthenticateWithPassword(const std::string&, const std::string&) override {}
    std::string multiFactorSession() override { return "gallery-session"; }
    firebase::AuthUser enrollPhoneFactor(const std::string&, const std::string&) override {
        return user.value_or(firebase::AuthUser{});
    }
    std::string apiKey() const override { return {}; }
    void signOut() override { user.reset(); }
    // The listener is dropped and never called, so a later change of user, signOut included, is
    // not announced. A scene has to set user before the screen reads it.
    int addAuthStateListener(AuthStateListener) override { return 1; }
    void removeAuthStateListener(int) override {}
};

// Device-owner authentication that answers at once.
class FakeLocalAuth final : public platform::LocalAuthFacility {
public:
    bool canPrompt = true;
    // False by default, so a prompt is refused unless the scene says otherwise.
    bool passes = false;
    bool isAvailable() const override { return true; }
    bool canCheckBiometrics() override { return false; }
    bool isDeviceSupported() override { return canPrompt; }
    bool authenticate(QWidget*, const platform::DeviceOwnerPromptTexts&) override { return passes; }
};

// The backend: holds every request until released, then answers `status` with `body`.
class FakeBackend final : public net::HttpClient {
public:
    // False by default, and requests are then answered at once. When true, status and body are
    // read after the wait, so values set before the release are the ones returned.
    bool holdAll = false;
    int status = 200;
    std::string body = "{}";
    std::shared_ptr<Hold> hold = std::make_shared<Hold>();
    net::HttpResponse send(const net::HttpRequest&) override {
        if (holdAll) hold->wait();
        net::HttpResponse r;
        r.status = status;
        r.body = body;
        return r;
    }
};

class FakeMfaService final : public MfaService {
public:
    // The methods read these differently. Sending a login code treats Refuse and Throw alike, and
    // sending an enrolment code looks at Hold alone.
    enum class Answer { Succeed, Refuse, Throw, Hold };
    Answer send = Answer::Succeed;
    // Refuse by default while send succeeds, so an untouched fake gets as far as the code entry
    // and then rejects the code.
    Answer verify = Answer::Refuse;
    std::shared_ptr<Hold> hold = std::make_shared<Hold>();

    std::optional<firebase::FirebaseAuthException> enrolmentRefusal;

    // Callbacks run on the calling thread before this returns. Failure is chosen by
    // enrolmentRefusal and not by send, and it applies after a hold too.
    void verifyPhoneNumberForEnrollment(const std::string&, const OnCodeSent& onCodeSent, const OnAuthError& onError) override {
        if (send == Answer::Hold) hold->wait();
        if (enrolmentRefusal) {
            onError(*enrolmentRefusal);
            return;
        }
        onCodeSent("gallery-verification");
    }
    firebase::AuthUser finalizeEnrollment(const std::string&, const std::string&) override {
        // A released hold goes on to the checks below with verify as it then is. If it still says
        // Hold, the code is refused; the scene must set Succeed before releasing to get a user.
        if (verify == Answer::Hold) hold->wait();
        if (verify == Answer::Succeed) return user();
        throw firebase::FirebaseAuthException("invalid-verification-code",
                                              "The SMS verification code used to create the phone auth credential is invalid.");
    }
    static firebase::AuthUser user() { return firebase::AuthUser{"gallery-user", std::nullopt, true, {}}; }
    void sendVerificationCodeForLoginREST(const std::string&, const std::string&, const std::optional<std::string>&,
                                          const OnCodeSent& onCodeSent, const OnFailure& onError) override {
        switch (send) {
        case Answer::Succeed: onCodeSent("gallery-verification"); return;
        // Unlike a held verification, a held sending succeeds once released.
        case Answer::Hold: hold->wait(); onCodeSent("gallery-verification"); return;
        case Answer::Refuse:
        case Answer::Throw:
            // Reported through the callback, even for Throw; nothing is thrown from here.
            onError(PlainFailure(QStringLiteral("Exception: Trop de demandes de code pour ce numéro. Réessayez dans 10 minutes.")));
            return;
        }
    }
    firebase::AuthUser solveMfaChallengeREST(const std::string&, const std::string&, const std::string&) override {
        if (verify == Answer::Hold) hold->wait();
        if (verify == Answer::Succeed) return firebase::AuthUser{"gallery-user", std::nullopt, true, {}};
        // The login path throws a PlainFailure, where enrolment throws a FirebaseAuthException
        // with a code.
        throw PlainFailure(QStringLiteral("Code invalide."));
    }
};

} // namespace tw::gallery

#include "core/net/HttpClient.h"

namespace tw::gallery {

// Answers every request with one reply, or holds it until released.
class FakeHttpClient final : public net::HttpClient {
public:
    int status = 200;
    std::string body = "{}";
    bool holdReply = false;
    std::shared_ptr<Hold> hold = std::make_shared<Hold>();

    // The request is not looked at, so every billing call gets the same status and body.
    net::HttpResponse send(const net::HttpRequest&) override {
        if (holdReply) hold->wait();
        net::HttpResponse response;
        response.status = status;
        response.body = body;
        return response;
    }
};

// The billing controller over `http` (its replies give the figures).
inline ProviderOverride billingOverHttp(std::shared_ptr<FakeHttpClient> http) {
    // The callback keeps its own shared pointer to the client. The caller can hold on to another
    // and change the reply or release the hold later.
    return overrideWith(billingControllerProvider, [http](Ref&) {
        auto service = std::make_shared<BillingService>(
            std::make_shared<FixedCurrentUser>("gallery-user", "gallery-token"), http,
            std::make_shared<net::BackendRequestBuilder>([] { return std::string("https://backend.example"); },
                                                         [] { return std::optional<std::string>(); }));
        return std::make_shared<BillingController>(service, BillingController::UrlOpener{});
    });
}

// A proof detail opens its proof's files in the documents and temporary
// folders: both in one folder of the scene's own, removed once it is shown.
inline void proofFoldersOfTheScene(Scene& scene) {
    // Shared because the callback below needs a copy, and a QTemporaryDir cannot be copied. Its
    // destructor deletes the folder.
    auto dir = std::make_shared<QTemporaryDir>();
    const std::filesystem::path path(dir->path().toStdString());
    scene.override(overrideWithValue(notarisationDocumentsDirectoryProvider, path));
    scene.override(overrideWithValue(proofTemporaryDirectoryProvider, path));
    // The callback does nothing but own dir. Without it the last reference would go when this
    // function returns, and both providers would name a folder already deleted.
    scene.atEnd([dir] {});
}

} // namespace tw::gallery
