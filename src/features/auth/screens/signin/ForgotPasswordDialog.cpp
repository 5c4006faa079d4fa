/*
 * Shows a modal card that asks for an e-mail address and requests a password reset for it. The
 * send button and the Return key share one handler, which starts the request on the controller
 * and, when it finishes, reads the controller's state to decide: an error keeps the card open with
 * its text, success closes it and shows a snack bar on the window beneath.
 */
#include "features/auth/screens/signin/ForgotPasswordDialog.h"

#include "core/async/Continuation.h"
#include "core/i18n/Translator.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/widgets/ModalCard.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "features/auth/session/AuthController.h"
#include "features/auth/AuthProviders.h"
#include "features/auth/screens/GlassAuthButton.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw {

ModalCard* showForgotPasswordDialog(QWidget* context, ProviderContainer& container) {
    ModalCard* dialog = ModalCard::open(context, /*dismissible=*/true, "forgotPasswordDialog");
    QWidget* card = dialog->card();
    QVBoxLayout* layout = dialog->cardLayout();
    addText(layout, translate("auth.forgot_password.title"), "title", "title");
    addText(layout, translate("auth.forgot_password.subtitle"), "subtitle", "subtitle");
    QLineEdit* email = makeAuthField(VectorIcon::Shape::Mail, translate("auth.forgot_password.email_label"), false,
                                     "resetEmailField", card);
    layout->addWidget(email);
    QLabel* error = addText(layout, QString(), "error", "resetError");
    error->hide();

    std::shared_ptr<AuthController> controller = container.read(authControllerProvider);
    // The snack bar appears after the dialog has closed, so it needs the window and not the card.
    // The QPointer turns null if that window is destroyed while the request runs.
    QPointer<QWidget> window(context->window());
    auto send = [dialog, email, error, controller, window] {
        const QString address = email->text().trimmed();
        // A blank or whitespace-only address sends nothing and shows no message.
        if (address.isEmpty()) return;
        // The dialog is the context of the continuation, which uses its widgets.
        tw::then(dialog, controller->sendPasswordResetEmail(address.toStdString()),
                [dialog, error, controller, window] {
            const AuthControllerState& s = controller->state();
            if (s.hasError()) {
                error->setText(s.errorText());
                error->show();
                return;
            }
            dialog->close();
            if (window) showSnackBar(window, translate("auth.forgot_password.success_message"), SnackKind::Plain);
        });
    };
    layout->addWidget(new GlassAuthButton(translate("auth.forgot_password.button_send"), send, "sendResetButton", card));
    // The dialog is also the context object here, so the connection ends with it.
    QObject::connect(email, &QLineEdit::returnPressed, dialog, send);
    auto* cancel = makeButton(translate("auth.forgot_password.button_cancel"), "text", "cancelResetButton", card);
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->close(); });
    layout->addWidget(cancel, 0, Qt::AlignHCenter);
    email->setFocus();
    return dialog;
}

} // namespace tw
