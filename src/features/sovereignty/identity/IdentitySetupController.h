#pragma once

#include "core/state/ProviderContainer.h"

#include <QFuture>
#include <QPointer>

#include <optional>

namespace tw {

struct IdentitySetupState {
    // The account check runs; the continue button is disabled meanwhile.
    bool isLoading = false;
};

// The logic behind the identity set-up screen's continue button, for a screen to
// drive. Used on the UI thread; the check runs on the thread pool.
class IdentitySetupController : public StateNotifier<IdentitySetupState> {
public:
    explicit IdentitySetupController(ProviderContainer& container);

    // Whether the signed-in account already owns an identity (a record, proof
    // backups or an approved membership): true, false, or nothing when that
    // could not be checked (no user, no network, refused). Never fails. While
    // one check runs, a second call returns the running one.
    QFuture<std::optional<bool>> checkExistingIdentity();

private:
    QPointer<ProviderContainer> container_;
    QFuture<std::optional<bool>> running_;
};

} // namespace tw
