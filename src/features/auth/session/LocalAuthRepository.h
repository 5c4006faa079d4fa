#pragma once

#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace tw {
class SecretStore;
namespace platform {
class LocalAuthFacility;
}

// Device-owner authentication and the saved sign-in credentials.
// The prompt and the availability query never throw; the key-store
// operations pass SecretStoreError on to the caller.
class LocalAuthRepository {
public:
    // `facility` may be null (nothing can be checked); `secrets` must outlive this.
    LocalAuthRepository(platform::LocalAuthFacility* facility, SecretStore& secrets);

    // What the device offers for owner authentication, with a failed
    // platform query told apart from a definite "nothing": screens that must
    // fail closed treat both alike but may say which it was.
    enum class Availability { Available, NotAvailable, QueryFailed };
    Availability ownerAuthAvailability();

    // True only when available; a failed query gives false.
    bool isBiometricAvailable();
    // Shows the prompt (UI thread); true only when the owner passed it.
    bool authenticateWithBiometrics(QWidget* parent = nullptr);

    void saveSecureToken(const std::string& key, const std::string& value);
    std::optional<std::string> getSecureToken(const std::string& key);
    void deleteSecureToken(const std::string& key);

private:
    platform::LocalAuthFacility* facility_;
    SecretStore& secrets_;
};

} // namespace tw
