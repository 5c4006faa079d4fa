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
    // Opens over the window of `context`; the caller fills layout(). The card
    // goes at once when `context` is destroyed (a dialog never outlives the
    // screen it acts on).
    static ModalCard* open(QWidget* context, bool dismissible, const char* objectName);
    // A bottom sheet instead: the full width of the window up to
    // `maxWidth`, `heightFraction` of its height, rounded at the top only;
    // dismissible by a click above it or Escape.
    static ModalCard* openSheet(QWidget* context, double heightFraction, int maxWidth, const char* objectName);

    QVBoxLayout* cardLayout() const { return cardLayout_; }
    // Shows the card as a sheet against the window's bottom edge, only its
    // top corners rounded, as wide as the window up to kSheetMaxWidth.
    static constexpr int kSheetMaxWidth = 640;
    void placeAsBottomSheet();
    QFrame* card() const { return card_; }
    // A centred card wider than the theme's content width (0: that width).
    void setMaxCardWidth(int width);
    // A sheet of openSheet at another share of the window's height (dragged).
    void setSheetFraction(double heightFraction);
    double sheetFraction() const { return sheetFraction_; }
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
    void goesWith(QWidget* context);
    void place();
    void roundTopCornersOnly();

    bool dismissible_;
    bool bottomSheet_ = false; // against the bottom edge, as high as its content
    bool closing_ = false;
    bool placePending_ = false;
    double sheetFraction_ = 0; // a sheet of this share of the window's height
    int sheetMaxWidth_ = 0;
    int maxCardWidth_ = 0;
    QFrame* card_ = nullptr;
    QVBoxLayout* cardLayout_ = nullptr;
};

} // namespace tw
