#pragma once

#include "core/ui/widgets/VectorIcon.h"

#include <QPushButton>
#include <QWidget>

#include <functional>

class QLineEdit;
class QVBoxLayout;

namespace tw {

// The main button of the sign-in screens: full width, 56 high, a frosted
// look over the screens' backdrop. It has no disabled look: callers pass an
// action that does nothing while they are busy.
class GlassAuthButton : public QPushButton {
    Q_OBJECT
public:
    GlassAuthButton(const QString& label, std::function<void()> action, const char* objectName,
                    QWidget* parent = nullptr);
    void setAction(std::function<void()> action) { action_ = std::move(action); }

private:
    std::function<void()> action_;
};

// The decorative background of the sign-in and unlock screens: a soft gold
// wash on which the frosted panels and GlassAuthButton read well.
class AuthBackdrop : public QWidget {
    Q_OBJECT
public:
    explicit AuthBackdrop(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A frosted panel of the sign-in screens (object name given), with its layout.
QVBoxLayout* makeFrostedPanel(QWidget* parent, const char* objectName, QWidget** panel = nullptr);

// An input of the sign-in screens: filled, rounded, the icon in front and the
// label inside. A password field hides its input behind "•".
QLineEdit* makeAuthField(VectorIcon::Shape icon, const QString& label, bool isPassword, const char* objectName,
                         QWidget* parent);

} // namespace tw
