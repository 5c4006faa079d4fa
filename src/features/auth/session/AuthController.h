#pragma once

#include "core/secrets/KeyStoreItems.h"
#include "core/state/ProviderContainer.h"
#include "features/auth/failures/AuthFailure.h"
#include "features/auth/session/UserModel.h"

#include <QFuture>
#include <QPointer>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace tw {

class AuthRepository;
class LocalAuthRepository;
class UnlockFlag;

// Loading, data (the signed-in user or nobody), or the last operation's error.
struct AuthControllerState {
    enum class Kind { Loading, Data, Error };
    // An AuthFailure, a text, or the exception caught.
    using ErrorValue = std::variant<AuthFailure, QString, std::exception_ptr>;

    Kind kind = Kind::Data;
    std::optional<UserModel> user;
    std::optional<ErrorValue> error;
    std::string stackTrace;

    static AuthControllerState loading() { return {Kind::Loading, std::nullopt, std::nullopt, {}}; }
    static AuthControllerState data(std::optional<UserModel> user) { return {Kind::Data, std::move(user), std::nullopt, {}}; }
    static AuthControllerState failed(ErrorValue error, std::string stackTrace) {
        return {Kind::Error, std::nullopt, std::move(error), std::move(stackTrace)};
    }

    bool isLoading() const { return kind == Kind::Loading; }
    bool hasError() const { return kind == Kind::Error; }
    // The failure when the error is one.
    const AuthFailure* failure() const;
    // What the screens show for the error: the failure's message, the text, or the exception's text.
    QString errorText() const;
};

// The one object the screens call to sign in, sign up, ask for a reset
// e-mail and sign out. Each operation passes through loading and ends in data
// or error; the returned future completes once the final state is set.
// Used on the UI thread.
class AuthController : public StateNotifier<AuthControllerState> {
public:
    static constexpr const char* kEmailItem = keystore::kEmail;
    static constexpr const char* kPasswordItem = keystore::kPassword;

    // First state at once: the current user of the authentication service, or nobody.
    explicit AuthController(ProviderContainer& container);

    QFuture<void> signInWithEmail(const std::string& email, const std::string& password);
    QFuture<void> signInWithBiometrics();
    QFuture<void> signUpWithEmail(const std::string& email, const std::string& password);
    QFuture<void> sendPasswordResetEmail(const std::string& email);
    // Always deletes the saved credentials and clears the unlock flag, then
    // ends signed out, or in error when a step failed.
    QFuture<void> signOut();
    void updateUser(const UserModel& user);

private:
    std::shared_ptr<AuthRepository> authRepository() const;
    std::shared_ptr<LocalAuthRepository> localAuthRepository() const;
    std::shared_ptr<UnlockFlag> unlockFlag() const;

    QPointer<ProviderContainer> container_;
};

} // namespace tw
