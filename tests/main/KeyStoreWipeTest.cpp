#include "StartupFixture.h"
#include "core/firebase/auth/RestFirebaseAuth.h"
#include "core/secrets/KeyStoreItems.h"
#include "core/secrets/KeychainSecretStore.h"
#include "core/storage/HiveEncryptionKeyManager.h"
#include "features/auth/session/AuthController.h"
#include "features/onboarding/OnboardingCompleted.h"
#include "main/SecureInitializationErrorScreen.h"

#include <QPushButton>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tw {
namespace {

// The start-up error screen's reset against the session's real key store:
// every item the application writes is gone afterwards.
TEST(KeyStoreWipeTest, TheErrorScreenDeletesEveryItemTheApplicationWrites) {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        GTEST_SKIP() << "no session bus; run through scripts/test.sh";
    }
    // A service name of its own, so the test never touches the application's items.
    KeychainSecretStore keys("tarnwick.test." + QUuid::createUuid().toString(QUuid::WithoutBraces));
    // Each item under the name its writer uses; a store key that cannot be
    // decoded stops start-up at the error screen.
    keys.write(HiveEncryptionKeyManager::kKeyItemName, "***not-base64url***");
    keys.write(AuthController::kEmailItem, "user@example.test");
    keys.write(AuthController::kPasswordItem, "secret");
    keys.write(firebase::RestFirebaseAuth::kSessionItem, R"({"uid":"u"})");
    {
        OnboardingCompletedNotifier onboarding(&keys);
        test::await(onboarding.completeOnboarding());
    }
    for (const char* item : {keystore::kOnboardingRole, keystore::kOnboardingNeed, keystore::kOnboardingCommitment,
                             keystore::kPendingFirstAction}) {
        keys.write(item, "answer");
    }
    for (const char* item : keystore::kAllItems) {
        ASSERT_TRUE(keys.read(item).has_value()) << item;
    }

    test::StartupRig rig;
    auto deps = rig.deps();
    deps.secrets = &keys;
    deps.confirmWipe = [](QWidget*) { return true; };
    const StartupResult result = runStartup(deps);
    ASSERT_EQ(result.outcome, StartupOutcome::ErrorScreen);
    auto* screen = qobject_cast<SecureInitializationErrorScreen*>(result.root.data());
    ASSERT_NE(screen, nullptr);
    screen->actionButton()->click();

    for (const char* item : keystore::kAllItems) {
        EXPECT_EQ(keys.read(item), std::nullopt) << item;
    }
    EXPECT_EQ(rig.quitCalls, 1);
}

} // namespace
} // namespace tw
