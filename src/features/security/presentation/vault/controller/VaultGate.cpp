/*
 * Decides whether the vault opens by asking one of two prompts and reporting its answer.
 * vaultGateFor fills a gate with callables that share the repository and the authentication
 * service, and pass chooses between them from the availability answer. On the password path,
 * makeAccountPasswordDialog reads the current user's e-mail and hands accountPasswordCheck to the
 * dialog, whose accepted result becomes the gate's answer.
 */
#include "features/security/presentation/vault/controller/VaultGate.h"

#include "core/firebase/auth/FirebaseAuth.h"
#include "core/i18n/Translator.h"
#include "core/state/ProviderContainer.h"
#include "features/auth/AuthProviders.h"
#include "features/auth/device/DeviceOwnerDialog.h"

#include <QPointer>

namespace tw {

// A callable that was never set counts as a refusal, so a default-built VaultGate returns false. A
// system prompt that is refused ends the matter: its false is returned and the account password is
// not asked in its place.
bool VaultGate::pass(QWidget* parent) const {
    const auto available = availability ? availability() : LocalAuthRepository::Availability::QueryFailed;
    if (available == LocalAuthRepository::Availability::Available) return systemPrompt && systemPrompt(parent);
    // Nothing on the device to ask, or no answer: never open unchecked.
    return accountPasswordPrompt && accountPasswordPrompt(parent);
}

PasswordCheck accountPasswordCheck(std::shared_ptr<firebase::FirebaseAuth> auth) {
    return [auth = std::move(auth)](const std::string& email, const std::string& password) {
        // Without a service or an e-mail the answer is false before any network call.
        if (!auth || email.empty()) return false;
        try {
            auth->reauthenticateWithPassword(email, password);
            return true;
        } catch (const firebase::FirebaseAuthException& e) {
            if (e.code() == "wrong-password" || e.code() == "invalid-credential" ||
                e.code() == "invalid-login-credentials")
                return false;
            // Other codes leave as exceptions, so the caller can tell a failed check from a wrong
            // password.
            throw;
        }
    };
}

QWidget* makeAccountPasswordDialog(QWidget* parent, const std::shared_ptr<firebase::FirebaseAuth>& auth) {
    const auto user = auth ? auth->currentUser() : std::nullopt;
    if (!user || !user->email || user->email->empty()) return nullptr;
    platform::DeviceOwnerPromptTexts texts;
    texts.reason = translate("ui.local_vault_screen.confirmez_le_mot_de_passe_du_compte");
    texts.title = translate("ui.local_auth_repository.titre");
    texts.passwordLabel = translate("ui.local_vault_screen.mot_de_passe_du_compte");
    texts.wrongPassword = translate("ui.local_auth_repository.mot_de_passe_incorrect");
    texts.confirm = translate("ui.local_auth_repository.valider");
    texts.cancel = translate("ui.local_auth_repository.annuler");
    auto* dialog = new DeviceOwnerDialog(parent, texts, accountPasswordCheck(auth), *user->email);
    dialog->setObjectName(QStringLiteral("vaultAccountPasswordDialog"));
    return dialog;
}

VaultGate vaultGateFor(std::shared_ptr<LocalAuthRepository> repository, std::shared_ptr<firebase::FirebaseAuth> auth) {
    VaultGate gate;
    gate.availability = [repository] {
        return repository ? repository->ownerAuthAvailability() : LocalAuthRepository::Availability::QueryFailed;
    };
    gate.systemPrompt = [repository](QWidget* parent) {
        return repository && repository->authenticateWithBiometrics(parent);
    };
    gate.accountPasswordPrompt = [auth](QWidget* parent) {
        // exec runs a nested event loop, during which the parent may be destroyed and take the
        // dialog with it. The QPointer then reads null and deleteLater is skipped. The result is
        // kept in a local variable, so it does not depend on the dialog still existing.
        QPointer<QWidget> dialog = makeAccountPasswordDialog(parent, auth);
        if (!dialog) return false;
        auto* box = static_cast<QDialog*>(dialog.data());
        const bool passed = box->exec() == QDialog::Accepted;
        if (dialog) dialog->deleteLater();
        return passed;
    };
    return gate;
}

} // namespace tw

namespace tw {

const Provider<VaultGate> vaultGateProvider{"vaultGateProvider", [](Ref& ref) {
                                                return vaultGateFor(ref.watch(localAuthRepositoryProvider),
                                                                    ref.watch(firebaseAuthProvider));
                                            }};

} // namespace tw
