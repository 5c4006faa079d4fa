#pragma once

#include "core/firebase/auth/FirebaseAuth.h"
#include "core/state/ProviderContainer.h"

#include <QFuture>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tw {

class SecureStorageService;

// The live signed-in user; loading until the first event.
struct AuthStateValue {
    bool loading = true;
    std::optional<firebase::AuthUser> user;
};

// Follows the authentication service's sign-ins and sign-outs on the UI
// thread, and keeps the current ID token under `firebase_jwt` in the
// encrypted store (written with a user, deleted without one).
class AuthStateNotifier : public StateNotifier<AuthStateValue> {
public:
    static constexpr const char* kTokenCacheKey = "firebase_jwt";
    using StorageSource = std::function<std::shared_ptr<SecureStorageService>()>;

    // `onUserChanged` runs on the UI thread when the signed-in uid changes.
    AuthStateNotifier(std::shared_ptr<firebase::FirebaseAuth> auth, StorageSource storage,
                      std::function<void()> onUserChanged);
    ~AuthStateNotifier() override;

    // The latest token-cache operation; for tests. Operations run one after
    // another, so a sign-out's deletion always lands after the write of the
    // sign-in before it.
    QFuture<void> lastTokenCacheOperation() const { return lastCache_; }

private:
    struct Bridge {
        std::mutex mutex;
        AuthStateNotifier* target = nullptr;
    };
    void apply(const std::optional<firebase::AuthUser>& user, bool initial);
    void cacheToken(bool withUser);

    std::shared_ptr<firebase::FirebaseAuth> auth_;
    StorageSource storage_;
    std::function<void()> onUserChanged_;
    std::shared_ptr<Bridge> bridge_;
    int listener_ = 0;
    QThreadPool cachePool_;
    QFuture<void> lastCache_;
};

// The session unlock flag; in memory only, false at every start.
class UnlockFlag : public StateNotifier<bool> {
public:
    UnlockFlag() : StateNotifier<bool>(false) {}
    void set(bool unlocked) {
        if (state() != unlocked) setState(unlocked);
    }
};

// The phone number typed at sign-up ("+" country code and national number).
class PendingPhoneNotifier : public StateNotifier<std::optional<QString>> {
public:
    PendingPhoneNotifier() : StateNotifier<std::optional<QString>>(std::nullopt) {}
    void set(std::optional<QString> phoneNumber) { setState(std::move(phoneNumber)); }
};

} // namespace tw
