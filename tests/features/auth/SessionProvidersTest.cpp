#include "core/crypto/SecureRandom.h"
#include "core/storage/SecureStorageService.h"
#include "core/storage/StorageProviders.h"
#include "core/store/EncryptedBox.h"
#include "features/auth/AuthProviders.h"
#include "features/auth/session/SessionState.h"
#include "features/auth/SessionTestSupport.h"
#include "features/sovereignty/SovereigntyProviders.h"
#include "support/TestSupport.h"

#include <QtConcurrent>

#include <gtest/gtest.h>

namespace tw {
namespace {

using test::sessionStandin;

class SessionProvidersTest : public ::testing::Test {
protected:
    void SetUp() override {
        auth_ = std::make_shared<firebase::RestFirebaseAuth>(test::standinAuthConfig(), keys_,
                                                             std::make_shared<net::CurlHttpClient>());
        // A new directory and a random key for each test, so no entry carries over from one test
        // to the next.
        box_ = EncryptedBox::open(dir_.path(), "session", secureRandomBytes(32));
        auto overrides = sessionProviderOverrides(auth_, credentials_, &localAuth_);
        overrides.push_back(overrideWithValue(secureBoxProvider, box_));
        container_ = std::make_unique<ProviderContainer>(std::move(overrides));
    }
    // The container goes before the box because its overrides hold a shared reference to it; the
    // box is closed only when the last reference is gone.
    void TearDown() override {
        container_.reset();
        box_.reset();
    }

    std::shared_ptr<AuthStateNotifier> authState() { return container_->read(authStateProvider); }
    // Reads what is stored right now. A write or deletion may still be running, so await
    // lastTokenCacheOperation() before relying on the answer.
    std::optional<std::string> cachedToken() {
        return container_->read(secureStorageServiceProvider)->readSecureData(AuthStateNotifier::kTokenCacheKey);
    }
    // Signs in off the UI thread, as the controller does, and waits for the event.
    firebase::AuthUser signUp() {
        const auto user = test::await(QtConcurrent::run([auth = auth_] {
            return auth->createUserWithEmailAndPassword(test::uniqueEmail("state"), "pw123456");
        }));
        // The call returning is not enough: the user appears in the state through an event, which
        // may come later.
        EXPECT_TRUE(test::waitUntil([&] { return authState()->state().user.has_value(); }));
        return user;
    }
    // Waits for the user to leave the state, not for the token's deletion.
    void signOut() {
        test::await(QtConcurrent::run([auth = auth_] { auth->signOut(); }));
        EXPECT_TRUE(test::waitUntil([&] { return !authState()->state().user.has_value(); }));
    }

    // Members are destroyed in reverse order, so auth_ goes before the key store it works on.
    test::TempDir dir_;
    InMemorySecretStore keys_;
    InMemorySecretStore credentials_;
    test::FakeLocalAuth localAuth_;
    std::shared_ptr<firebase::RestFirebaseAuth> auth_;
    std::shared_ptr<EncryptedBox> box_;
    std::unique_ptr<ProviderContainer> container_;
};

TEST_F(SessionProvidersTest, TheIdTokenIsCachedAtSignInAndDeletedAtSignOut) {
    // A first event without a user deletes the entry even though it was never written.
    ASSERT_NO_THROW(test::await(container_->read(secureStorageServiceProvider)->saveSecureData("firebase_jwt", "stale")));
    // This first read starts the notifier, so the stale entry has to be in storage before it.
    const auto state = authState();
    EXPECT_FALSE(state->state().loading);
    EXPECT_FALSE(state->state().user);
    test::await(state->lastTokenCacheOperation());
    EXPECT_EQ(cachedToken(), std::nullopt);

    const auto user = signUp();
    EXPECT_EQ(authState()->state().user->uid, user.uid);
    test::await(authState()->lastTokenCacheOperation());
    ASSERT_TRUE(cachedToken());
    EXPECT_EQ(*cachedToken(), auth_->idToken());

    signOut();
    test::await(authState()->lastTokenCacheOperation());
    EXPECT_EQ(cachedToken(), std::nullopt);
}

TEST_F(SessionProvidersTest, ASignOutRightAfterASignInLeavesNoCachedToken) {
    const auto state = authState();
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        signUp(); // the sign-in event has started its cache write
        // Called directly instead of through signOut(), to leave as little time as possible
        // between the cache write and the deletion. If the two could overtake each other, a late
        // write would leave a token behind; five rounds give that more chances to show.
        auth_->signOut(); // and the sign-out follows at once
        ASSERT_TRUE(test::waitUntil([&] { return !state->state().user; }));
        test::await(state->lastTokenCacheOperation());
        EXPECT_EQ(cachedToken(), std::nullopt) << "the deletion lands after the write it follows";
    }
}

TEST_F(SessionProvidersTest, ARestoredSessionIsTheFirstEvent) {
    const auto user = signUp();
    // Only the container is dropped. The session lives in keys_, which the second client below is
    // built on as well.
    container_.reset();
    auto restored = std::make_shared<firebase::RestFirebaseAuth>(test::standinAuthConfig(), keys_,
                                                                 std::make_shared<net::CurlHttpClient>());
    auto overrides = sessionProviderOverrides(restored, credentials_, &localAuth_);
    overrides.push_back(overrideWithValue(secureBoxProvider, box_));
    ProviderContainer container(std::move(overrides));
    const auto state = container.read(authStateProvider);
    // There is no wait here: the restored user has to be present on the first read.
    ASSERT_TRUE(state->state().user);
    EXPECT_EQ(state->state().user->uid, user.uid);
}

TEST_F(SessionProvidersTest, SecondFactorIsSeenAfterEnrolmentOnceInvalidated) {
    EXPECT_FALSE(test::await(container_->read(mfaEnabledProvider))) << "no user";
    const auto user = signUp();
    EXPECT_FALSE(test::await(container_->read(mfaEnabledProvider))) << "no factor";
    sessionStandin().control("POST", "/__standin/auth/accounts/" + user.uid, {{"phoneNumber", "+33600000000"}});
    // The number was added on the server alone, which raises no event here, so the provider has to
    // be told to compute again.
    container_->invalidate(mfaEnabledProvider);
    EXPECT_TRUE(test::await(container_->read(mfaEnabledProvider)));
    signOut();
    // Reading before the old value is discarded could still return the true computed for the
    // previous user.
    ASSERT_TRUE(test::waitUntil([&] { return !container_->isBuilt(mfaEnabledProvider); }));
    EXPECT_FALSE(test::await(container_->read(mfaEnabledProvider))) << "recomputed on the sign-out event";

    const auto disabled = signUp();
    sessionStandin().control("POST", "/__standin/auth/accounts/" + disabled.uid, {{"disabled", true}});
    container_->invalidate(mfaEnabledProvider);
    EXPECT_THROW(test::await(container_->read(mfaEnabledProvider)), firebase::FirebaseAuthException)
        << "a failed reload is the provider's error, never a silent false";
}

TEST_F(SessionProvidersTest, ThePhraseServiceFollowsTheSignedInUser) {
    const std::string phrase = SovereignIdentityService::generateMnemonic();
    EXPECT_FALSE(container_->read(sovereignIdentityServiceProvider)->getMnemonic()) << "nobody signed in";
    const auto user = signUp();
    test::await(container_->read(sovereignIdentityServiceProvider)->saveMnemonic(phrase));
    // The storage key is derived from the uid, which is what keeps one user's phrase out of
    // another's reach.
    EXPECT_TRUE(
        container_->read(secureStorageServiceProvider)->readSecureData(SovereignIdentityService::storageKeyFor(user.uid)));
    // Makes the next read look at the storage as it is after the save.
    container_->invalidate(sovereignIdentityStateProvider);
    EXPECT_TRUE(test::await(container_->read(sovereignIdentityStateProvider)));

    signOut();
    // Needs no wait of its own: signOut() has already seen the user leave the state, and the
    // discard has to come with that change.
    EXPECT_FALSE(container_->isBuilt(sovereignIdentityStateProvider)) << "discarded when the user changed";
    EXPECT_FALSE(test::await(container_->read(sovereignIdentityStateProvider)));
    signUp();
    EXPECT_FALSE(test::await(container_->read(sovereignIdentityStateProvider))) << "another user has no phrase";
}

TEST_F(SessionProvidersTest, UnlockFlagAndPendingPhoneStartEmpty) {
    EXPECT_FALSE(container_->read(isAppUnlockedProvider)->state());
    EXPECT_FALSE(container_->read(pendingPhoneNumberProvider)->state());
    container_->read(pendingPhoneNumberProvider)->set(QStringLiteral("+33612345678"));
    EXPECT_EQ(container_->read(pendingPhoneNumberProvider)->state(), QStringLiteral("+33612345678"));
}

} // namespace
} // namespace tw
