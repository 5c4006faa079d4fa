#pragma once

#include <memory>
#include <mutex>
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

// The user a piece of work was started for, whoever is signed in later:
// always that uid, and that user's ID token: fresh from the session while the
// user stays signed in, afterwards the last one taken (valid until it
// expires; it cannot be refreshed without the session).
class PinnedUser : public CurrentUser {
public:
    PinnedUser(std::shared_ptr<CurrentUser> session, std::string uid)
        : session_(std::move(session)), uid_(std::move(uid)) {}

    std::optional<std::string> uid() const override { return uid_; }

    std::string idToken(bool forceRefresh = false) override {
        if (stillSignedIn()) {
            std::string token = session_->idToken(forceRefresh);
            // Checked again: a token read across a change of user is not ours.
            if (stillSignedIn()) {
                std::lock_guard lock(mutex_);
                token_ = token;
                return token;
            }
        }
        std::lock_guard lock(mutex_);
        if (token_.empty()) throw NotSignedInError("the user this work was started for is signed out");
        return token_;
    }

    // True while the session's user is still this one.
    bool stillSignedIn() const {
        try {
            return session_ && session_->uid() == uid_;
        } catch (const std::exception&) {
            return false;
        }
    }

private:
    std::shared_ptr<CurrentUser> session_;
    const std::string uid_;
    mutable std::mutex mutex_;
    std::string token_;
};

} // namespace tw
