#pragma once

#include <QString>

#include <optional>
#include <string>

namespace tw {

// A failure of the session service. `message` is shown as it is. The
// challenge fields are set only for the backend's second-factor challenge.
struct AuthFailure {
    QString message;
    bool isRestMfa = false;
    std::optional<std::string> mfaPendingCredential;
    std::optional<std::string> mfaEnrollmentId;
    std::optional<std::string> phoneNumber;

    static AuthFailure withMessage(QString text) {
        AuthFailure f;
        f.message = std::move(text);
        return f;
    }
};

} // namespace tw
