#pragma once

#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <optional>

class QFrame;
class QVBoxLayout;

namespace tw {

// How one family of screens draws its dialogs; unset fields take the theme's.
struct ModalCardLook {
    std::optional<int> radius;       // corner radius of the card
    std::optional<QMargins> padding; // inside the card
    std::optional<int> edgeMargin;   // kept free around a centred card
    std::optional<int> maxWidth;     // of a centred card
    std::optional<QColor> scrim;
    std::optional<QColor> background;
    bool takeFocus = false;       // so that Escape reaches a dismissible card at once
    bool widthFromContent = false; // as wide as its content asks, up to maxWidth
};

// The one dialog drawn inside the window: a dimmed scrim over everything and
// one card in its centre, at most the theme's content width. A dismissible
// card closes on a click outside it or Escape, with result 0; every card
// closes on close(result). The card is deleted once closed.
class ModalCard : public QWidget {
    Q_OBJECT
public:
    using Look = ModalCardLook;

    // Opens over the window of `context`; the caller fills cardLayout(). The
    // card goes at once when `context` is destroyed (a dialog never outlives
    // the screen it acts on).
    static ModalCard* open(QWidget* context, bool dismissible, const char* objectName, const Look& look = {});
    // A bottom sheet instead: the full width of the window up to
    // `maxWidth`, `heightFraction` of its height, rounded at the top only;
    // dismissible by a click above it or Escape. Without padding in `look`
    // its content runs to the edges.
    static ModalCard* openSheet(QWidget* context, double heightFraction, int maxWidth, const char* objectName,
                                const Look& look = {});

    QVBoxLayout* cardLayout() const { return cardLayout_; }
    // Shows the card as a sheet against the window's bottom edge, only its
    // top corners rounded, as wide as the window up to kSheetMaxWidth.
    static constexpr int kSheetMaxWidth = 640;
    void placeAsBottomSheet();
    QFrame* card() const { return card_; }
    void close(int result = 0);
    bool isClosing() const { return closing_; }
    // A sheet of openSheet at another share of the window's height (dragged).
    void setSheetFraction(double heightFraction);
    double sheetFraction() const { return sheetFraction_; }
    // Lets the user drag a sheet of openSheet by `grip` (a child of the card,
    // usually the strip around its handle): while the left button is held the
    // sheet's top edge follows the pointer, its share of the window's height
    // kept within [minFraction, maxFraction].
    void setDragGrip(QWidget* grip, double minFraction, double maxFraction);

    // The modal card on screen in `window`, or none (tests).
    static ModalCard* current(QWidget* window, const char* objectName);

Q_SIGNALS:
    // Once, when the card closes: the result given to close(), 0 when dismissed.
    void closed(int result);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ModalCard(QWidget* window, bool dismissible, const Look& look);
    void goesWith(QWidget* context);
    void place();
    void paintCard(bool topCornersOnly);

    bool dismissible_;
    Look look_;
    bool bottomSheet_ = false; // against the bottom edge, as high as its content
    bool closing_ = false;
    double sheetFraction_ = 0; // a sheet of this share of the window's height
    int sheetMaxWidth_ = 0;
    QPointer<QWidget> dragGrip_;
    double dragMin_ = 0;
    double dragMax_ = 1;
    std::optional<double> dragOffset_; // pointer below the card's top while dragged
    QFrame* card_ = nullptr;
    QVBoxLayout* cardLayout_ = nullptr;
};

} // namespace tw
