#pragma once

#include "core/state/AsyncValue.h"

#include <QFuture>

#include <memory>

namespace tw {

class SecretStore;

// Whether the first-run onboarding was completed on this device: the
// key-store item `has_completed_onboarding` holding exactly "true". Read once,
// when the notifier is created; shared by every account of the device.
class OnboardingCompletedNotifier : public AsyncNotifier<bool> {
public:
    // `store` may be null (no key store): the onboarding then counts as not completed.
    explicit OnboardingCompletedNotifier(SecretStore* store, QObject* parent = nullptr);

    // True only for the text "true"; false when absent, different or unreadable. Never fails.
    QFuture<bool> checkOnboarding() const;
    // Loading, then writes "true"; the state becomes true, or the write's
    // error. The future ends once the state is set and never fails.
    QFuture<void> completeOnboarding();

private:
    SecretStore* store_;
};

extern const Provider<std::shared_ptr<OnboardingCompletedNotifier>> onboardingCompletedProvider;

} // namespace tw
