#pragma once

#include <array>

namespace tw::keystore {

// Every item the application keeps in the system key store, under its one
// service name. The code that writes an item names it from here, and the
// reset of the start-up error screen deletes this whole list, so a new item
// cannot be forgotten by the reset.
inline constexpr const char* kStoreKey = "tarnwick_hive_key";
inline constexpr const char* kEmail = "email";
inline constexpr const char* kPassword = "password";
inline constexpr const char* kAuthSession = "firebase_auth_session";
inline constexpr const char* kHasCompletedOnboarding = "has_completed_onboarding";
inline constexpr const char* kOnboardingRole = "onboarding_role";
inline constexpr const char* kOnboardingNeed = "onboarding_need";
inline constexpr const char* kOnboardingCommitment = "onboarding_commitment";
inline constexpr const char* kPendingFirstAction = "pending_first_action";

inline constexpr std::array<const char*, 9> kAllItems = {
    kStoreKey,         kEmail,          kPassword,
    kAuthSession,      kHasCompletedOnboarding, kOnboardingRole,
    kOnboardingNeed,   kOnboardingCommitment,   kPendingFirstAction};

} // namespace tw::keystore

namespace tw {

class SecretStore;

// Deletes every item of keystore::kAllItems. Goes on past a failing item so
// that as much as possible is gone, then throws the first failure.
void deleteApplicationKeyStoreItems(SecretStore& store);

} // namespace tw
