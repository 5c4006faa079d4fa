/*
 * Decides who sees the administration dashboard and which codes unlock it. Two comma-separated
 * settings become a list of addresses and a list of code digests, held by an object the provider
 * builds from the environment. The gate function then combines the session's state, the address
 * check and the lock into the one view to show, while the validator handles the form's own
 * messages.
 */
#include "features/admin/AdminAccess.h"

#include "core/config/Environment.h"
#include "core/crypto/hash/Hmac.h"
#include "core/crypto/hash/Sha256.h"

namespace tw {
namespace {

QStringList entriesOf(const QString& setting) {
    QStringList out;
    for (const QString& entry : setting.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString trimmed = entry.trimmed();
        if (!trimmed.isEmpty()) out << trimmed;
    }
    return out;
}

// Returns the 32 raw bytes of the SHA-256 of the UTF-8 text, not hexadecimal, so the string may
// hold zero bytes and must be compared by size.
std::string digestOf(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const auto digest = sha256(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    return std::string(digest.begin(), digest.end());
}

QString settingText(const char* key) {
    try {
        if (auto value = Environment::instance().get(key)) return QString::fromStdString(*value);
    } catch (const std::exception&) {
        // No deployment settings loaded (a screen shown on its own): nothing configured.
    }
    return {};
}

} // namespace

AdminAccess::AdminAccess(const QString& addresses, const QString& codes) : addresses_(entriesOf(addresses)) {
    for (const QString& code : entriesOf(codes)) codeDigests_.push_back(digestOf(code));
}

AdminAccess AdminAccess::fromEnvironment() { return AdminAccess(settingText(kAddressesSetting), settingText(kCodesSetting)); }

bool AdminAccess::isAdministrator(const QString& email) const {
    // Refuses a session without an e-mail before the list is looked at.
    if (email.isEmpty()) return false;
    for (const QString& address : addresses_) {
        if (address.compare(email, Qt::CaseSensitive) == 0) return true;
    }
    return false;
}

bool AdminAccess::acceptsCode(const QString& code) const {
    const std::string typed = digestOf(code);
    bool accepted = false;
    for (const std::string& digest : codeDigests_) {
        const bool same = constantTimeEquals(reinterpret_cast<const std::uint8_t*>(typed.data()), typed.size(),
                                             reinterpret_cast<const std::uint8_t*>(digest.data()), digest.size());
        accepted = accepted || same; // no early exit: every code is compared
    }
    return accepted;
}

const Provider<std::shared_ptr<const AdminAccess>> adminAccessProvider{
    "adminAccessProvider", [](Ref&) { return std::make_shared<const AdminAccess>(AdminAccess::fromEnvironment()); }};

AdminGateView chooseAdminGateView(bool loading, bool failed, const QString& email, const AdminAccess& access,
                                  bool unlocked) {
    // The order sets the priority: a failure wins over loading, and a user who is not an
    // administrator gets Denied even when unlocked is true.
    if (failed) return AdminGateView::Error;
    if (loading) return AdminGateView::Loading;
    if (!access.isAdministrator(email)) return AdminGateView::Denied;
    return unlocked ? AdminGateView::Content : AdminGateView::Code;
}

QString adminCodeValidationKey(const QString& code) {
    if (code.isEmpty()) return QStringLiteral("ui.admin_dashboard_screen.code_obligatoire");
    // Counts UTF-16 units: "123" is too short, "1234" passes. This checks the form only;
    // acceptsCode decides.
    if (code.size() < 4) return QStringLiteral("ui.admin_dashboard_screen.code_trop_court");
    return {};
}

} // namespace tw
