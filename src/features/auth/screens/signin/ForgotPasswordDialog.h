#pragma once

class QWidget;

namespace tw {

class ModalCard;
class ProviderContainer;

// The password-reset dialog over the window of `context`; a click outside
// closes it. A request the service accepted, or one for an address without
// an account, closes it with the same neutral message, so the dialog never
// tells whether an address has an account; any other failure stays in the
// dialog with its text, the address kept.
ModalCard* showForgotPasswordDialog(QWidget* context, ProviderContainer& container);

} // namespace tw
