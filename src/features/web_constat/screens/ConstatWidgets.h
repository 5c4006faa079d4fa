#pragma once

#include "features/web_constat/data/records/WebConstatModel.h"

#include <QColor>
#include <QDialog>
#include <QRgb>
#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;
class QToolButton;

namespace tw {

inline constexpr QRgb kConstatGold = 0xFFD4AF37;
inline constexpr QRgb kConstatGreen = 0xFF557A61;
inline constexpr QRgb kConstatRed = 0xFFC93B2B;
inline constexpr QRgb kConstatProxyGreen = 0xFF4CAF50;

// The narrow-window notice: web capture needs the desktop layout.
class WebConstatMobileLayout : public QWidget {
    Q_OBJECT
public:
    explicit WebConstatMobileLayout(std::function<void()> onBack, QWidget* parent = nullptr);
};

// The archive password, asked twice. A tap outside does not close it; its
// fields are emptied whenever it closes.
class WebConstatPasswordDialog : public QDialog {
    Q_OBJECT
public:
    // Messages go to snack bars over `messageContext`.
    WebConstatPasswordDialog(QWidget* messageContext, QWidget* parent);
    QLineEdit* passwordField() const { return password_; }
    QLineEdit* confirmationField() const { return confirmation_; }

Q_SIGNALS:
    // The trimmed password, once both fields pass the rule.
    void passwordGiven(const QString& password);

protected:
    void done(int result) override;

private:
    void confirm();
    QWidget* messageContext_;
    QLineEdit* password_ = nullptr;
    QLineEdit* confirmation_ = nullptr;
};

// The sealed record: fingerprint and transaction (or the local-draft line).
class WebConstatSuccessDialog : public QDialog {
    Q_OBJECT
public:
    WebConstatSuccessDialog(const WebConstatModel& record, QWidget* parent);

Q_SIGNALS:
    void donePressed();
};

} // namespace tw
