#pragma once

#include "core/platform/Facilities.h"
#include "features/auth/device/PamLocalAuth.h"

#include <QDialog>

#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tw {

// Asks for the account password with the caller's reason text. Accepted
// once the password passes the check; a wrong password may be typed again;
// cancelled by the user. A failing check rejects the dialog and leaves its
// text in checkError().
class DeviceOwnerDialog : public QDialog {
    Q_OBJECT
public:
    DeviceOwnerDialog(QWidget* parent, const platform::DeviceOwnerPromptTexts& texts, PasswordCheck check,
                      std::string account);

    const std::optional<std::string>& checkError() const { return checkError_; }
    QLineEdit* passwordField() const { return password_; }
    QLabel* errorLabel() const { return error_; }
    QLabel* reasonLabel() const { return reason_; }

    // Escape or the window's close button do nothing while a check runs.
    void reject() override {
        if (!checking_) QDialog::reject();
    }

public Q_SLOTS:
    // Checks the typed password off the UI thread.
    void submit();

Q_SIGNALS:
    void checkFinished();

private:
    PasswordCheck check_;
    std::string account_;
    QString wrongPasswordText_;
    QLabel* reason_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* confirm_ = nullptr;
    std::optional<std::string> checkError_;
    bool checking_ = false;
};

} // namespace tw
