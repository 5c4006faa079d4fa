#pragma once

#include "core/state/ProviderContainer.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

namespace tw {

// Who may open the administration dashboard and which codes open its lock.
// Both lists are settings of the deployment, never shown, logged or sent:
// `TARNWICK_ADMIN_EMAILS` and `TARNWICK_ADMIN_CODES`, entries separated by
// commas (blanks around an entry are the setting's layout, not part of it).
// Without them nobody is an administrator and no code opens the lock.
class AdminAccess {
public:
    static constexpr const char* kAddressesSetting = "TARNWICK_ADMIN_EMAILS";
    static constexpr const char* kCodesSetting = "TARNWICK_ADMIN_CODES";

    AdminAccess() = default;
    AdminAccess(const QString& addresses, const QString& codes);

    // From the deployment's .env; empty lists when it is not loaded.
    static AdminAccess fromEnvironment();

    // True when `email` equals one of the addresses character for
    // character, letter case included; an empty e-mail never is.
    bool isAdministrator(const QString& email) const;
    // True when `code`, untrimmed, equals one accepted code. Every code is
    // compared, each in time independent of where the texts differ.
    bool acceptsCode(const QString& code) const;

    bool hasCodes() const { return !codeDigests_.empty(); }

private:
    QStringList addresses_;
    // Digests of the codes: comparing digests takes the same time whatever
    // the length or the content of the text typed.
    std::vector<std::string> codeDigests_;
};

// The settings in force; tests and the gallery override it.
extern const Provider<std::shared_ptr<const AdminAccess>> adminAccessProvider;

// What the dashboard shows, from the signed-in user and its lock: waiting
// for the session, its failure, the denied page for anybody but a configured
// administrator, else the code screen or, once unlocked, the content.
enum class AdminGateView { Loading, Error, Denied, Code, Content };
AdminGateView chooseAdminGateView(bool loading, bool failed, const QString& email, const AdminAccess& access,
                                  bool unlocked);

// The code form's validator: the message key, or an empty text when valid.
QString adminCodeValidationKey(const QString& code);

} // namespace tw
