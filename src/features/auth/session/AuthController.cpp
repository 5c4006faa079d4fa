/*
 * Runs the account operations and publishes their course as one state: loading at once, then data
 * or error. The operations share a pattern: look the repositories up on the calling thread, make
 * the repository calls in a background job that holds shared pointers and copies, and turn the
 * returned Outcome into a state in the continuation. Failures travel in the state, so callers read
 * it, not the future, to learn the result. The two sign-ins and the sign-up set the unlock flag
 * before they publish the user; signOut() clears it and deletes the saved credentials.
 */
#include "features/auth/session/AuthController.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/i18n/Translator.h"
#include "core/log/Console.h"
#include "core/log/DiagnosticLogger.h"
#include "features/auth/AuthProviders.h"
#include "features/auth/session/AuthRepository.h"
#include "features/auth/session/LocalAuthRepository.h"
#include "features/auth/session/SessionState.h"
#include "features/auth/failures/StackTrace.h"

namespace tw {
namespace {

// What a background step hands back to the UI thread.
struct Outcome {
    // Filled on a successful sign-in or sign-up. A successful reset or sign-out leaves both this
    // and the error empty, so continuations test the error, not the user.
    std::optional<firebase::AuthUser> user;
    std::optional<AuthControllerState::ErrorValue> error;
    std::string stackTrace;
};

// Takes the stack where it is called, inside the background job, because the continuation that
// publishes the error no longer has it.
Outcome failedWith(AuthControllerState::ErrorValue error) {
    Outcome o;
    o.error = std::move(error);
    o.stackTrace = auth_detail::currentStackTrace();
    return o;
}

} // namespace

// Points into this state's own variant, so it is valid only as long as the state is neither
// changed nor destroyed. Null means no error or one of another type.
const AuthFailure* AuthControllerState::failure() const {
    return error ? std::get_if<AuthFailure>(&*error) : nullptr;
}

QString AuthControllerState::errorText() const {
    if (!error) return {};
    if (const auto* f = std::get_if<AuthFailure>(&*error)) return f->message;
    if (const auto* t = std::get_if<QString>(&*error)) return *t;
    return QString::fromStdString(exceptionMessage(std::get<std::exception_ptr>(*error)));
}

// Starts signed out and switches to the user of a session that already exists. The unlock flag is
// not touched here, so finding a session does not unlock the app.
AuthController::AuthController(ProviderContainer& container)
    : StateNotifier<AuthControllerState>(AuthControllerState::data(std::nullopt)), container_(&container) {
    if (const auto user = container.read(firebaseAuthProvider)->currentUser()) {
        setState(AuthControllerState::data(UserModel::fromFirebaseUser(*user)));
    }
}

// Asks the container on each call, and the lookup can throw; the operations therefore call it
// inside a try block and turn the exception into an error state.
std::shared_ptr<AuthRepository> AuthController::authRepository() const {
    return container_->read(authRepositoryProvider);
}

std::shared_ptr<LocalAuthRepository> AuthController::localAuthRepository() const {
    return container_->read(localAuthRepositoryProvider);
}

std::shared_ptr<UnlockFlag> AuthController::unlockFlag() const { return container_->read(isAppUnlockedProvider); }

QFuture<void> AuthController::signInWithEmail(const std::string& email, const std::string& password) {
    DiagnosticLogger::log("[AUTH] signInWithEmail: Début.");
    setState(AuthControllerState::loading());
    std::shared_ptr<AuthRepository> repo;
    std::shared_ptr<LocalAuthRepository> local;
    try {
        repo = authRepository();
        local = localAuthRepository();
    } catch (const std::exception& e) {
        DiagnosticLogger::log(std::string("[AUTH] signInWithEmail: EXCEPTION INATTENDUE: ") + e.what() + "\n" +
                              auth_detail::currentStackTrace());
        setState(AuthControllerState::failed(std::current_exception(), auth_detail::currentStackTrace()));
        return QtFuture::makeReadyFuture();
    }
    return tw::then(this, runInBackground([repo, local, email, password]() -> Outcome {
               try {
                   DiagnosticLogger::log("[AUTH] signInWithEmail: SignOut préalable (reset session).");
                   // Clears any earlier session first; if this throws, the handler below returns
                   // the error and no sign-in is attempted.
                   repo->signOut();
                   DiagnosticLogger::log("[AUTH] signInWithEmail: SignOut terminé. Appel Firebase signIn.");
                   AuthResult result = repo->signInWithEmailAndPassword(email, password);
                   DiagnosticLogger::log("[AUTH] signInWithEmail: Firebase signIn terminé.");
                   if (auto* failure = std::get_if<AuthFailure>(&result)) {
                       DiagnosticLogger::log("[AUTH] signInWithEmail: Échec -> " + failure->message.toStdString());
                       return failedWith(*failure);
                   }
                   DiagnosticLogger::log("[AUTH] signInWithEmail: Succès Firebase. Sauvegarde credentials biométriques.");
                   // Reached only after the service has accepted the pair, so a mistyped password
                   // never replaces a working saved one. signInWithBiometrics() reads these two
                   // items back.
                   local->saveSecureToken(kEmailItem, email);
                   local->saveSecureToken(kPasswordItem, password);
                   Outcome o;
                   o.user = std::get<firebase::AuthUser>(result);
                   return o;
               } catch (const std::exception& e) {
                   const std::string stack = auth_detail::currentStackTrace();
                   DiagnosticLogger::log(std::string("[AUTH] signInWithEmail: EXCEPTION INATTENDUE: ") + e.what() +
                                         "\n" + stack);
                   // std::current_exception() has to be taken inside the handler; it carries the
                   // exception itself over to the continuation.
                   return Outcome{std::nullopt, std::current_exception(), stack};
               }
           }), [this](const Outcome& outcome) {
            if (outcome.error) {
                setState(AuthControllerState::failed(*outcome.error, outcome.stackTrace));
                return;
            }
            // Set before the user is published, so whoever reacts to the new state already finds
            // the app unlocked.
            unlockFlag()->set(true);
            DiagnosticLogger::log("[AUTH] signInWithEmail: Terminé avec succès. UID=" + outcome.user->uid);
            setState(AuthControllerState::data(UserModel::fromFirebaseUser(*outcome.user)));
        });
}

// The prompt does not sign in by itself: it only permits the use of the saved e-mail and password
// for a normal sign-in.
QFuture<void> AuthController::signInWithBiometrics() {
    setState(AuthControllerState::loading());
    std::shared_ptr<AuthRepository> repo;
    std::shared_ptr<LocalAuthRepository> local;
    bool passed = false;
    try {
        repo = authRepository();
        local = localAuthRepository();
        // Runs on the calling thread, unlike the repository calls below; only its answer is handed
        // to the background job.
        passed = local->authenticateWithBiometrics();
    } catch (const std::exception&) {
        setState(AuthControllerState::failed(std::current_exception(), auth_detail::currentStackTrace()));
        return QtFuture::makeReadyFuture();
    }
    // Every failure ends in an error state, including the key-store reads and
    // the sign-out after a refused prompt: the screen never stays loading.
    return tw::then(this, runInBackground([repo, local, passed]() -> Outcome {
               try {
                   if (!passed) {
                       repo->signOut();
                       return failedWith(translate(QStringLiteral("ui.auth_controller.biometric_authentication_failed")));
                   }
                   const auto email = local->getSecureToken(kEmailItem);
                   const auto password = local->getSecureToken(kPasswordItem);
                   // Both items are needed; with the e-mail present and the password absent the
                   // service is not called.
                   if (!email || !password) {
                       return failedWith(
                           translate(QStringLiteral("ui.auth_controller.no_credentials_stored_for_biometric")));
                   }
                   AuthResult result = repo->signInWithEmailAndPassword(*email, *password);
                   if (auto* failure = std::get_if<AuthFailure>(&result)) return failedWith(*failure);
                   Outcome o;
                   o.user = std::get<firebase::AuthUser>(result);
                   return o;
               } catch (const std::exception&) {
                   return Outcome{std::nullopt, std::current_exception(), auth_detail::currentStackTrace()};
               }
           }), [this](const Outcome& outcome) {
            if (outcome.error) {
                setState(AuthControllerState::failed(*outcome.error, outcome.stackTrace));
                return;
            }
            unlockFlag()->set(true);
            setState(AuthControllerState::data(UserModel::fromFirebaseUser(*outcome.user)));
        });
}

// Unlike signInWithEmail() it saves no credentials, so the quick sign-in cannot use the new
// account until a sign-in by e-mail has stored them.
QFuture<void> AuthController::signUpWithEmail(const std::string& email, const std::string& password) {
    setState(AuthControllerState::loading());
    std::shared_ptr<AuthRepository> repo;
    try {
        repo = authRepository();
    } catch (const std::exception&) {
        setState(AuthControllerState::failed(std::current_exception(), auth_detail::currentStackTrace()));
        return QtFuture::makeReadyFuture();
    }
    return tw::then(this, runInBackground([repo, email, password]() -> Outcome {
               AuthResult result = repo->signUpWithEmailAndPassword(email, password);
               if (auto* failure = std::get_if<AuthFailure>(&result)) return failedWith(*failure);
               Outcome o;
               o.user = std::get<firebase::AuthUser>(result);
               return o;
           }), [this](const Outcome& outcome) {
            if (outcome.error) {
                setState(AuthControllerState::failed(*outcome.error, outcome.stackTrace));
                return;
            }
            unlockFlag()->set(true);
            setState(AuthControllerState::data(UserModel::fromFirebaseUser(*outcome.user)));
        });
}

QFuture<void> AuthController::sendPasswordResetEmail(const std::string& email) {
    setState(AuthControllerState::loading());
    std::shared_ptr<AuthRepository> repo;
    try {
        repo = authRepository();
    } catch (const std::exception&) {
        setState(AuthControllerState::failed(std::current_exception(), auth_detail::currentStackTrace()));
        return QtFuture::makeReadyFuture();
    }
    return tw::then(this, runInBackground([repo, email]() -> Outcome {
               if (auto failure = repo->sendPasswordResetEmail(email)) return failedWith(*failure);
               return Outcome{};
           }), [this](const Outcome& outcome) {
            if (outcome.error) {
                setState(AuthControllerState::failed(*outcome.error, outcome.stackTrace));
                return;
            }
            // Success is published as data without a user, the same state as signed out.
            setState(AuthControllerState::data(std::nullopt));
        });
}

QFuture<void> AuthController::signOut() {
    setState(AuthControllerState::loading());
    std::shared_ptr<AuthRepository> repo;
    std::shared_ptr<LocalAuthRepository> local;
    // Keeps the first lookup failure without returning, so the other repository is still used. If
    // only authRepository() throws, the sign-out call is skipped, both saved items are deleted and
    // the state ends as that error.
    std::exception_ptr lookupError;
    try {
        repo = authRepository();
    } catch (const std::exception&) {
        lookupError = std::current_exception();
    }
    try {
        local = localAuthRepository();
    } catch (const std::exception&) {
        if (!lookupError) lookupError = std::current_exception();
    }
    // Each step runs even when an earlier one failed: a failed sign-out must
    // not leave the saved password behind, nor the screen loading.
    return tw::then(this, runInBackground([repo, local, lookupError]() -> Outcome {
               Outcome o;
               // Keeps the first error only, so the state reports the earliest failed step and
               // later ones are dropped.
               auto record = [&o](std::exception_ptr error) {
                   if (o.error) return;
                   o.error = error;
                   o.stackTrace = auth_detail::currentStackTrace();
               };
               if (lookupError) record(lookupError);
               if (repo) {
                   try {
                       repo->signOut();
                   } catch (...) {
                       record(std::current_exception());
                   }
               }
               if (local) {
                   // Each item has its own try, so a failure on the e-mail does not skip the
                   // password.
                   for (const char* item : {kEmailItem, kPasswordItem}) {
                       try {
                           local->deleteSecureToken(item);
                       } catch (...) {
                           record(std::current_exception());
                       }
                   }
               }
               return o;
           }), [this](const Outcome& outcome) {
            // A throw here would skip the setState() calls below and leave the state on loading,
            // so it is logged and passed over.
            try {
                unlockFlag()->set(false);
            } catch (const std::exception& e) {
                DiagnosticLogger::log(std::string("[AUTH] signOut: unlock flag not cleared: ") + e.what());
            }
            if (outcome.error) {
                // This get holds because record() stores nothing but exception pointers.
                DiagnosticLogger::log("[AUTH] signOut: Échec -> " +
                                      exceptionMessage(std::get<std::exception_ptr>(*outcome.error)));
                setState(AuthControllerState::failed(*outcome.error, outcome.stackTrace));
                return;
            }
            setState(AuthControllerState::data(std::nullopt));
        });
}

// Replaces the whole state, so a loading or error state is overwritten too; the unlock flag and
// the repositories are not involved.
void AuthController::updateUser(const UserModel& user) { setState(AuthControllerState::data(user)); }

} // namespace tw
