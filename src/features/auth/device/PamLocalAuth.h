#pragma once

#include "core/platform/Facilities.h"

#include <functional>
#include <string>

namespace tw {

// Checks a password of an operating-system account: true when accepted,
// false when refused. Throws platform::FacilityError when the check itself
// fails (no PAM, misconfigured service).
using PasswordCheck = std::function<bool(const std::string& user, const std::string& password)>;

// PAM with service `service` (its /etc/pam.d file, else PAM's "other").
bool pamCheckPassword(const std::string& service, const std::string& user, const std::string& password);
// Whether this build has PAM and PAM starts for `user`.
bool pamIsUsable(const std::string& service, const std::string& user);
// The name of the account that runs the application; empty when unknown.
std::string currentAccountName();

// Device-owner authentication on Linux: there is no biometric prompt, so the
// owner proves themselves with their account password in a dialog of ours.
class PamLocalAuth final : public platform::LocalAuthFacility {
public:
    static constexpr const char* kDefaultService = "tarnwick";

    PamLocalAuth();
    // For tests: another check and account name.
    PamLocalAuth(PasswordCheck check, std::function<bool()> supported, std::string account);

    bool isAvailable() const override;
    std::string unavailableReason() const override;
    bool canCheckBiometrics() override { return false; }
    bool isDeviceSupported() override;
    bool authenticate(QWidget* parent, const platform::DeviceOwnerPromptTexts& texts) override;

private:
    PasswordCheck check_;
    std::function<bool()> supported_;
    std::string account_;
};

} // namespace tw
