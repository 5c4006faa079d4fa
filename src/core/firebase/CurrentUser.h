#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace tw {

// Nobody is signed in, or the session could not give an ID token.
class NotSignedInError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The signed-in user as the engine needs it: who, and the ID token that
// authenticates calls to the backend and the cloud database.
// Implemented by the authentication layer; may be called from any thread.
class CurrentUser {
public:
    virtual ~CurrentUser() = default;
    virtual std::optional<std::string> uid() const = 0;
    // Refreshed first when `forceRefresh` or when the token is about to expire.
    // Throws NotSignedInError without a user, or the transport's error when
    // a refresh fails.
    virtual std::string idToken(bool forceRefresh = false) = 0;
};

// A fixed user, for tests and tools.
class FixedCurrentUser : public CurrentUser {
public:
    FixedCurrentUser() = default;
    FixedCurrentUser(std::string uid, std::string token) : uid_(std::move(uid)), token_(std::move(token)) {}
    std::optional<std::string> uid() const override { return uid_; }
    std::string idToken(bool) override {
        if (!uid_) throw NotSignedInError("nobody is signed in");
        return token_;
    }

private:
    std::optional<std::string> uid_;
    std::string token_;
};

} // namespace tw
