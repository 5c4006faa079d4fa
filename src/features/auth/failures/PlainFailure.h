#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

namespace tw {

// A failure that carries only a message, most often an already translated
// key. Its text form, wherever one is shown or logged, is "Exception: "
// followed by the message.
class PlainFailure : public std::runtime_error {
public:
    explicit PlainFailure(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }
    QString textForm() const { return QStringLiteral("Exception: ") + message_; }

private:
    QString message_;
};

// A backend reply that is not the JSON it should be.
class ReplyDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text form of a caught failure, as technical details and `{e}` show it:
// "Exception: <message>" for a plain failure, "[firebase_auth/<code>]
// <message>" for an authentication error, the failure's own text otherwise.
QString failureTextForm(const std::exception& error);
QString failureTextForm(const std::exception_ptr& error);

} // namespace tw
