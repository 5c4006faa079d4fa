/*
 * Checks how the stored onboarding item becomes an asynchronous true or false state, and how
 * completing it writes the item back. The notifier loads from a key store on its own, so the tests
 * wait until loading is over before judging the value. A failed read counts as not completed,
 * while a failed write becomes an error state.
 */
#include "features/onboarding/OnboardingCompleted.h"

#include "core/secrets/SecretStore.h"
#include "features/auth/AuthProviders.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

// An error without a value also comes out as false here, so callers check hasError separately to
// tell the two apart.
bool settledValue(OnboardingCompletedNotifier& n) {
    EXPECT_TRUE(test::waitUntil([&] { return !n.state().isLoading(); }));
    return n.state().value().value_or(false);
}

TEST(OnboardingCompletedTest, OnlyTheExactTextTrueCountsAsCompleted) {
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {"true", true}, {"True", false}, {"1", false}, {"", false}, {std::nullopt, false}};
    for (const auto& [stored, completed] : cases) {
        SCOPED_TRACE(stored.value_or("<absent>"));
        InMemorySecretStore keys;
        // The absent case stores nothing, which differs from storing an empty text.
        if (stored) keys.write("has_completed_onboarding", *stored);
        OnboardingCompletedNotifier notifier(&keys);
        EXPECT_EQ(settledValue(notifier), completed);
        EXPECT_FALSE(notifier.state().hasError());
    }
    InMemorySecretStore broken;
    broken.write("has_completed_onboarding", "true");
    // Set after the write, so the store does hold true and the false result comes from the failed
    // read.
    broken.setFailing(true);
    OnboardingCompletedNotifier unreadable(&broken);
    EXPECT_FALSE(settledValue(unreadable)) << "a failed read counts as not completed";
    EXPECT_FALSE(unreadable.state().hasError());
}

TEST(OnboardingCompletedTest, CompletingWritesTheItemOrBecomesTheWriteError) {
    // Declared before the container, which keeps a plain pointer to it and so has to be destroyed
    // first.
    InMemorySecretStore keys;
    ProviderContainer container({overrideWithValue<SecretStore*>(credentialStoreProvider, &keys)});
    auto notifier = container.read(onboardingCompletedProvider);
    EXPECT_FALSE(settledValue(*notifier));

    std::vector<std::string> seen;
    QObject::connect(notifier.get(), &Notifier::stateChanged, notifier.get(), [&] {
        const auto& s = notifier->state();
        // The value is dereferenced last, once loading and error are ruled out.
        seen.push_back(s.isLoading() ? "loading" : s.hasError() ? "error" : (*s.value() ? "true" : "false"));
    });
    test::await(notifier->completeOnboarding());
    EXPECT_EQ(seen, (std::vector<std::string>{"loading", "true"}));
    EXPECT_EQ(keys.read("has_completed_onboarding"), "true");

    keys.setFailing(true);
    seen.clear();
    test::await(notifier->completeOnboarding());
    // The failure is reported through the state: loading comes first again, then error in place of
    // the earlier true.
    EXPECT_EQ(seen, (std::vector<std::string>{"loading", "error"}));
}

} // namespace
} // namespace tw
