/*
 * Asks for an account password in a modal dialog and tests it on a worker thread. submit() takes
 * the text out of the field, locks the input and starts the check; the outcome comes back through
 * a future watcher, which closes the dialog or lets the user try again. The flag checking_ ties
 * the two halves together: while it is set, a second submit and a rejection have no effect.
 */
#include "features/auth/device/DeviceOwnerDialog.h"

#include <QDialogButtonBox>
#include <QFutureWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace tw {
namespace {

struct CheckOutcome {
    bool accepted = false;
    std::optional<std::string> error;
};

} // namespace

DeviceOwnerDialog::DeviceOwnerDialog(QWidget* parent, const platform::DeviceOwnerPromptTexts& texts,
                                     PasswordCheck check, std::string account)
    : QDialog(parent), check_(std::move(check)), account_(std::move(account)), wrongPasswordText_(texts.wrongPassword) {
    setWindowTitle(texts.title);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    reason_ = new QLabel(texts.reason, this);
    reason_->setWordWrap(true);
    layout->addWidget(reason_);
    auto* label = new QLabel(texts.passwordLabel, this);
    layout->addWidget(label);
    password_ = new QLineEdit(this);
    password_->setEchoMode(QLineEdit::Password);
    label->setBuddy(password_);
    layout->addWidget(password_);
    error_ = new QLabel(this);
    error_->setWordWrap(true);
    error_->hide();
    layout->addWidget(error_);
    auto* buttons = new QDialogButtonBox(this);
    confirm_ = buttons->addButton(texts.confirm, QDialogButtonBox::AcceptRole);
    confirm_->setDefault(true);
    buttons->addButton(texts.cancel, QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &DeviceOwnerDialog::submit);
    connect(buttons, &QDialogButtonBox::rejected, this, &DeviceOwnerDialog::reject);
}

void DeviceOwnerDialog::submit() {
    if (checking_) return;
    checking_ = true;
    std::string password = password_->text().toStdString();
    password_->clear();
    password_->setEnabled(false);
    confirm_->setEnabled(false);
    error_->hide();
    // PAM may pause seconds after a wrong password: never on the UI thread.
    auto* watcher = new QFutureWatcher<CheckOutcome>(this);
    // Connected before setFuture, so a check that ends at once is still noticed. With this as
    // context, the handler is dropped if the dialog is destroyed first.
    connect(watcher, &QFutureWatcher<CheckOutcome>::finished, this, [this, watcher] {
        const CheckOutcome outcome = watcher->result();
        watcher->deleteLater();
        // Cleared before the branches below: reject() does nothing while it is set, and a failed
        // check would leave the dialog open.
        checking_ = false;
        password_->setEnabled(true);
        confirm_->setEnabled(true);
        if (outcome.error) {
            checkError_ = outcome.error;
            reject();
        } else if (outcome.accepted) {
            accept();
        } else {
            error_->setText(wrongPasswordText_);
            error_->show();
            password_->setFocus();
        }
        Q_EMIT checkFinished();
    });
    // The task gets its own copies of the check and account because it may still run after the
    // dialog is gone.
    watcher->setFuture(QtConcurrent::run([check = check_, account = account_, password = std::move(password)]() mutable {
        CheckOutcome outcome;
        // An exception becomes text here, which keeps a check that failed apart from a password
        // that was refused.
        try {
            outcome.accepted = check && check(account, password);
        } catch (const std::exception& e) {
            outcome.error = e.what();
        } catch (...) {
            outcome.error = "password check failed";
        }
        std::fill(password.begin(), password.end(), '\0');
        return outcome;
    }));
}

} // namespace tw
