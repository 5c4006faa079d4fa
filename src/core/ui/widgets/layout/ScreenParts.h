#pragma once

#include <QFrame>
#include <QString>
#include <QWidget>

class QBoxLayout;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace tw {

// The frame most screens share: the surface colour, an optional bar at the
// top, and one centred column at most `maxWidth` wide that scrolls when the
// window is short. The same frame serves both widths; a screen whose
// desktop version differs builds it with AdaptiveLayout instead.
struct ScreenColumn {
    QVBoxLayout* topBar = nullptr;   // above the scrolling part, empty at first
    QWidget* column = nullptr;
    QVBoxLayout* content = nullptr;  // the screen adds its parts here
};
ScreenColumn makeScreenColumn(QWidget* screen, int maxWidth);

// A word-wrapped, centred label with a style role (see setRole).
QLabel* addText(QBoxLayout* layout, const QString& text, const char* role, const char* objectName);
// A button with a style role ("primary": full width; "text").
QPushButton* makeButton(const QString& text, const char* role, const char* objectName, QWidget* parent);
// The bar's back arrow.
QToolButton* makeBackButton(const QString& toolTip, QWidget* parent);
// A one-pixel line across, in the outline colour.
QFrame* makeDivider(QWidget* parent);
// The short rounded bar at the top of a bottom sheet.
QFrame* makeDragHandle(QWidget* parent);

// An indeterminate circular progress indicator in the accent colour.
class ProgressRing : public QWidget {
    Q_OBJECT
public:
    explicit ProgressRing(int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* timer_;
    int angle_ = 0;
};

// A frame that reports a press held for kLongPressMs without moving away.
class LongPressFrame : public QFrame {
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 500;
    explicit LongPressFrame(QWidget* parent = nullptr);

Q_SIGNALS:
    void longPressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QTimer* timer_;
};

} // namespace tw
