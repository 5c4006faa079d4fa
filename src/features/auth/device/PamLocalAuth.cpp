/*
 * Proves the device owner by checking the password of the account that runs the process against
 * PAM. authenticate() shows a DeviceOwnerDialog, which calls the stored check on a worker thread;
 * by default that check is pamCheckPassword, which answers PAM's prompts through converse(). A
 * refusal comes back as false and leaves the dialog open, while a failing check travels as an
 * exception, then as the dialog's error text, then as a FacilityError from authenticate(). Without
 * TW_HAVE_PAM the functions still link but report no support.
 */
#include "features/auth/device/PamLocalAuth.h"

#include "features/auth/device/DeviceOwnerDialog.h"

#include <QPointer>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef TW_HAVE_PAM
#include <security/pam_appl.h>
#endif

namespace tw {
namespace {

#ifdef TW_HAVE_PAM
struct Conversation {
    const std::string* password;
};

// Answers PAM's hidden prompt with the password, its visible prompt with nothing.
int converse(int count, const struct pam_message** messages, struct pam_response** responses, void* data) {
    if (count <= 0) return PAM_CONV_ERR;
    auto* conversation = static_cast<Conversation*>(data);
    // PAM releases this array with free(), hence the C allocation; zeroing also sets resp_retcode
    // to the 0 that PAM expects.
    auto* replies = static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
    if (replies == nullptr) return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        switch (messages[i]->msg_style) {
        case PAM_PROMPT_ECHO_OFF:
            replies[i].resp = strdup(conversation->password->c_str()); // PAM frees it
            break;
        case PAM_PROMPT_ECHO_ON:
        case PAM_ERROR_MSG:
        case PAM_TEXT_INFO:
            replies[i].resp = nullptr;
            break;
        default:
            std::free(replies);
            return PAM_CONV_ERR;
        }
    }
    *responses = replies;
    return PAM_SUCCESS;
}
#endif

} // namespace

std::string currentAccountName() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with a null result when the uid has no entry, so both are tested. The
    // name lies in buffer and is copied into the returned string.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
    return found->pw_name;
}

bool pamIsUsable(const std::string& service, const std::string& user) {
#ifdef TW_HAVE_PAM
    if (user.empty()) return false;
    // No conversation function is needed, as this handle is started and ended without asking for a
    // password.
    pam_conv conv{nullptr, nullptr};
    pam_handle_t* handle = nullptr;
    const int started = pam_start(service.c_str(), user.c_str(), &conv, &handle);
    if (handle != nullptr) pam_end(handle, started);
    return started == PAM_SUCCESS;
#else
    (void)service;
    (void)user;
    return false;
#endif
}

bool pamCheckPassword(const std::string& service, const std::string& user, const std::string& password) {
#ifdef TW_HAVE_PAM
    Conversation conversation{&password};
    pam_conv conv{&converse, &conversation};
    pam_handle_t* handle = nullptr;
    int result = pam_start(service.c_str(), user.c_str(), &conv, &handle);
    if (result != PAM_SUCCESS) {
        if (handle != nullptr) pam_end(handle, result);
        throw platform::FacilityError("PAM could not start");
    }
    result = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    // A right password is not enough: the account must also be allowed in now, so an expired one
    // is refused.
    if (result == PAM_SUCCESS) result = pam_acct_mgmt(handle, PAM_SILENT);
    // Read before pam_end, which invalidates the handle.
    const std::string description = pam_strerror(handle, result);
    pam_end(handle, result);
    // PAM_AUTH_ERR gives false and the user may retype; a code not listed, such as
    // PAM_AUTHINFO_UNAVAIL, throws, because PAM gave no verdict on the password.
    switch (result) {
    case PAM_SUCCESS:
        return true;
    case PAM_AUTH_ERR:
    case PAM_USER_UNKNOWN:
    case PAM_MAXTRIES:
    case PAM_PERM_DENIED:
    case PAM_CRED_INSUFFICIENT:
    case PAM_ACCT_EXPIRED:
    case PAM_NEW_AUTHTOK_REQD:
        return false;
    default:
        throw platform::FacilityError("PAM: " + description);
    }
#else
    (void)service;
    (void)user;
    (void)password;
    throw platform::FacilityError("this build has no PAM");
#endif
}

// The account for the check is looked up once, here, while the support test looks it up again when
// it runs.
PamLocalAuth::PamLocalAuth()
    : PamLocalAuth([](const std::string& user,
                      const std::string& password) { return pamCheckPassword(kDefaultService, user, password); },
                   [] { return pamIsUsable(kDefaultService, currentAccountName()); }, currentAccountName()) {}

PamLocalAuth::PamLocalAuth(PasswordCheck check, std::function<bool()> supported, std::string account)
    : check_(std::move(check)), supported_(std::move(supported)), account_(std::move(account)) {}

bool PamLocalAuth::isAvailable() const {
#ifdef TW_HAVE_PAM
    return true;
#else
    return false;
#endif
}

std::string PamLocalAuth::unavailableReason() const {
    return isAvailable() ? std::string() : std::string("this build has no PAM: the device owner cannot be checked");
}

// Unlike isAvailable(), which is fixed by the build, this asks at run time; an empty function
// counts as unsupported.
bool PamLocalAuth::isDeviceSupported() { return supported_ && supported_(); }

bool PamLocalAuth::authenticate(QWidget* parent, const platform::DeviceOwnerPromptTexts& texts) {
    if (!isDeviceSupported()) return false;
    // A child of the screen that asks, so it never outlives it; that screen
    // may be deleted inside the dialog's own event loop (the gate moved on),
    // taking the dialog with it: then nobody is there to answer.
    QPointer<DeviceOwnerDialog> dialog = new DeviceOwnerDialog(parent, texts, check_, account_);
    const bool passed = dialog->exec() == QDialog::Accepted;
    if (!dialog) return false;
    // Copied out before the delete, because checkError() returns a reference into the dialog.
    const auto error = dialog->checkError();
    delete dialog.data();
    if (error) throw platform::FacilityError(*error);
    return passed;
}

} // namespace tw
