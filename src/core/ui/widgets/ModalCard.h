#pragma once

#include <QPointer>
#include <QWidget>

class QFrame;
class QVBoxLayout;

namespace tw {

// A dialog drawn inside the window: a dimmed scrim over everything and one
// card in its centre, at most the theme's content width. A dismissible card
// closes on a click outside it; every card closes on close(). The card is
// deleted once closed.
class ModalCard : public QWidget {
    Q_OBJECT
public:
    // Opens over the window of `context`; the caller fills layout().
    static ModalCard* open(QWidget* context, bool dismissible, const char* objectName);
    // A bottom sheet instead: the full width of the window up to
    // `maxWidth`, `heightFraction` of its height, rounded at the top only;
    // dismissible by a click above it or Escape.
    static ModalCard* openSheet(QWidget* context, double heightFraction, int maxWidth, const char* objectName);

    QVBoxLayout* cardLayout() const { return cardLayout_; }
    QFrame* card() const { return card_; }
    void close();

    // The modal card on screen in `window`, or none (tests).
    static ModalCard* current(QWidget* window, const char* objectName);

Q_SIGNALS:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ModalCard(QWidget* window, bool dismissible);
    void place();

    bool dismissible_;
    bool closing_ = false;
    bool placePending_ = false;
    double sheetFraction_ = 0; // 0: a centred card
    int sheetMaxWidth_ = 0;
    QFrame* card_ = nullptr;
    QVBoxLayout* cardLayout_ = nullptr;
};

} // namespace tw
