/*
 * Answers whether the device can verify its owner, shows the prompt for it, and passes saved
 * credentials to and from the secret store. The prompt makes its own availability checks, so
 * callers need not query first. The two halves share no state: reading a saved secret here does
 * not require a passed prompt, so that order is the caller's to keep.
 */
#include "features/auth/session/LocalAuthRepository.h"

#include "core/i18n/Translator.h"
#include "core/log/Console.h"
#include "core/platform/Facilities.h"
#include "core/secrets/SecretStore.h"

namespace tw {

LocalAuthRepository::LocalAuthRepository(platform::LocalAuthFacility* facility, SecretStore& secrets)
    : facility_(facility), secrets_(secrets) {}

LocalAuthRepository::Availability LocalAuthRepository::ownerAuthAvailability() {
    if (facility_ == nullptr || !facility_->isAvailable()) return Availability::NotAvailable;
    try {
        // Either answer is enough: a device without usable biometrics still counts when
        // `isDeviceSupported()` is true.
        return facility_->canCheckBiometrics() || facility_->isDeviceSupported() ? Availability::Available
                                                                                 : Availability::NotAvailable;
    } catch (const std::exception&) {
        return Availability::QueryFailed;
    }
}

// Folds NotAvailable and QueryFailed into one false; call `ownerAuthAvailability()` where the
// difference matters.
bool LocalAuthRepository::isBiometricAvailable() { return ownerAuthAvailability() == Availability::Available; }

bool LocalAuthRepository::authenticateWithBiometrics(QWidget* parent) {
    if (facility_ == nullptr || !facility_->isAvailable()) return false;
    try {
        // The same condition as in `ownerAuthAvailability()`, negated; change both together, or
        // screens may offer a prompt that refuses at once.
        if (!facility_->canCheckBiometrics() && !facility_->isDeviceSupported()) return false;
        platform::DeviceOwnerPromptTexts texts;
        texts.reason = translate(QStringLiteral("ui.local_auth_repository.veuillez_vous_authentifier_pour_acceder"));
        texts.title = translate(QStringLiteral("ui.local_auth_repository.titre"));
        texts.passwordLabel = translate(QStringLiteral("ui.local_auth_repository.mot_de_passe_du_compte"));
        texts.wrongPassword = translate(QStringLiteral("ui.local_auth_repository.mot_de_passe_incorrect"));
        texts.confirm = translate(QStringLiteral("ui.local_auth_repository.valider"));
        texts.cancel = translate(QStringLiteral("ui.local_auth_repository.annuler"));
        return facility_->authenticate(parent, texts);
    } catch (const std::exception& e) {
        consoleLine(std::string("LocalAuth error: ") + e.what());
        // The caller can't tell a failed prompt from a refused one; the console line holds the
        // difference.
        return false;
    }
}

void LocalAuthRepository::saveSecureToken(const std::string& key, const std::string& value) {
    secrets_.write(key, value);
}

std::optional<std::string> LocalAuthRepository::getSecureToken(const std::string& key) { return secrets_.read(key); }

void LocalAuthRepository::deleteSecureToken(const std::string& key) { secrets_.remove(key); }

} // namespace tw
