#pragma once

#include "core/ui/widgets/layout/ScreenParts.h"

#include <QFrame>
#include <QString>

class QHBoxLayout;
class QLabel;

namespace tw {

// The screen column of the help screens, placed at the top rather than
// centred (lists and forms grow downwards); `centre` centres it again (the
// FAQ's messages).
ScreenColumn makeHelpColumn(QWidget* screen, int maxWidth);
void centreHelpColumn(const ScreenColumn& column, bool centre);

// The help screens' bar: the back arrow (closing `screen`'s route) and the
// title; `trailing` may take actions at the far end.
struct HelpTitleBar {
    QLabel* title = nullptr;
    QHBoxLayout* trailing = nullptr;
};
HelpTitleBar addHelpTitleBar(const ScreenColumn& column, QWidget* screen, const QString& title);

// A frame that acts on a click, or on Enter or Space while focused.
class HelpClickable : public QFrame {
    Q_OBJECT
public:
    explicit HelpClickable(QWidget* parent = nullptr);

Q_SIGNALS:
    void activated();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool pressed_ = false;
};

inline constexpr QRgb kHelpGold = 0xFFD4AF37;
inline constexpr QRgb kHelpCardBackground = 0xFFFFFFFF;

} // namespace tw
