/*
 * Keeps one optional user in memory and answers the authentication interface from it, without a
 * network. Signing in and signing out both end in one setter, which stores the user under the
 * mutex and then calls the registered listeners on the caller's thread. Reads take a copy of the
 * user under the same mutex; operations that would need a real backend throw.
 */
#pragma once

#include "core/firebase/auth/FirebaseAuth.h"
#include "core/firebase/CurrentUser.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tw::test {

// An authentication client whose user the test sets; listeners hear each change.
class FakeFirebaseAuth final : public firebase::FirebaseAuth {
public:
    void signIn(const std::string& uid) { setUser(firebase::AuthUser{uid, uid + "@example.test", true, {}}); }
    void signInAs(firebase::AuthUser user) { setUser(std::move(user)); }
    void signOut() override { setUser(std::nullopt); }

    std::optional<firebase::AuthUser> currentUser() const override {
        std::lock_guard lock(mutex_);
        return user_;
    }
    std::optional<std::string> uid() const override {
        auto u = currentUser();
        return u ? std::optional(u->uid) : std::nullopt;
    }
    // The text is the same for whoever is signed in, and the flag passed in changes nothing.
    std::string idToken(bool) override {
        if (!currentUser()) throw NotSignedInError("nobody is signed in");
        return "token";
    }
    firebase::AuthUser signInWithCustomToken(const std::string&) override { throw unsupported(); }
    firebase::AuthUser createUserWithEmailAndPassword(const std::string&, const std::string&) override {
        throw unsupported();
    }
    void sendPasswordResetEmail(const std::string&) override { throw unsupported(); }
    void sendEmailVerification(const std::optional<firebase::ActionCodeSettings>&) override { throw unsupported(); }
    firebase::AuthUser reload() override {
        auto u = currentUser();
        if (!u) throw NotSignedInError("nobody is signed in");
        return *u;
    }
    void reauthenticateWithPassword(const std::string&, const std::string&) override { throw unsupported(); }
    std::string multiFactorSession() override { throw unsupported(); }
    firebase::AuthUser enrollPhoneFactor(const std::string&, const std::string&) override { throw unsupported(); }
    std::string apiKey() const override { return {}; }
    // Handles count up from 1 and are not reused after removal. The listener is not called here
    // with the current user; it first hears the next set.
    int addAuthStateListener(AuthStateListener listener) override {
        std::lock_guard lock(mutex_);
        listeners_[++next_] = std::move(listener);
        return next_;
    }
    void removeAuthStateListener(int handle) override {
        std::lock_guard lock(mutex_);
        listeners_.erase(handle);
    }

private:
    static firebase::FirebaseAuthException unsupported() { return {"unsupported", "not in this fake"}; }
    // Listeners run from a copy with the mutex free, so one may call currentUser() or remove
    // itself without deadlock. One removed during the round is still called from that copy.
    // Setting an equal user notifies again.
    void setUser(std::optional<firebase::AuthUser> user) {
        std::map<int, AuthStateListener> listeners;
        {
            std::lock_guard lock(mutex_);
            user_ = user;
            listeners = listeners_;
        }
        for (auto& [id, l] : listeners) l(user);
    }
    mutable std::mutex mutex_;
    std::optional<firebase::AuthUser> user_;
    std::map<int, AuthStateListener> listeners_;
    int next_ = 0;
};

} // namespace tw::test
