/*
 * Shows a card over a scrim that covers the whole window: centred, as a bottom sheet with a share
 * of the window's height, or as a bottom sheet as high as its content. open and openSheet create
 * it, tie it to a context widget and show it; the caller fills the card afterwards. All geometry
 * comes from place(), which the event filter runs again when the window is resized or the content
 * changes. Once closing_ is set, close does nothing more and current passes the card over.
 */
#include "core/ui/widgets/ModalCard.h"

#include "core/ui/AppTheme.h"

#include <algorithm>

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace tw {
namespace {
// Black at 0x8A = 138 of 255, about 54 % opaque; used when the look gives no scrim.
constexpr QRgb kScrim = 0x8A000000;
}

ModalCard::ModalCard(QWidget* window, bool dismissible, const Look& look)
    : QWidget(window), dismissible_(dismissible), look_(look) {
    const AppTheme& theme = currentTheme();
    card_ = new QFrame(this);
    card_->setObjectName(QStringLiteral("modalCard"));
    card_->setAttribute(Qt::WA_StyledBackground);
    paintCard(false);
    cardLayout_ = new QVBoxLayout(card_);
    cardLayout_->setContentsMargins(look.padding.value_or(
        QMargins(theme.metrics.gapLarge, theme.metrics.gapLarge, theme.metrics.gapLarge, theme.metrics.gap)));
    cardLayout_->setSpacing(theme.metrics.gap);
    // The window is watched for resizes, the card for changes of its content; eventFilter tells
    // them apart by the watched object.
    window->installEventFilter(this);
    card_->installEventFilter(this);
}

void ModalCard::goesWith(QWidget* context) {
    // Drawn over the window but acting on `context`: it never outlives it. The
    // context is half destroyed by then, so nothing is told (no `closed`).
    connect(context, &QObject::destroyed, this, [this] {
        closing_ = true;
        hide();
        deleteLater();
    });
}

ModalCard* ModalCard::open(QWidget* context, bool dismissible, const char* objectName, const Look& look) {
    auto* modal = new ModalCard(context->window(), dismissible, look);
    modal->goesWith(context);
    modal->setObjectName(QString::fromLatin1(objectName));
    // Placed before it is shown, so it never appears with a default geometry.
    modal->place();
    modal->show();
    modal->raise();
    if (look.takeFocus) {
        modal->setFocusPolicy(Qt::StrongFocus);
        modal->setFocus();
    }
    return modal;
}

ModalCard* ModalCard::openSheet(QWidget* context, double heightFraction, int maxWidth, const char* objectName,
                                const Look& look) {
    auto* modal = new ModalCard(context->window(), true, look);
    modal->goesWith(context);
    modal->setObjectName(QString::fromLatin1(objectName));
    // A fraction above 0 is what makes place() and the drag code treat the card as a sheet, so it
    // has to be set before place().
    modal->sheetFraction_ = heightFraction;
    modal->sheetMaxWidth_ = maxWidth;
    modal->paintCard(true);
    // Unlike a centred card, a sheet has no padding by default and its content reaches the edges.
    modal->cardLayout_->setContentsMargins(look.padding.value_or(QMargins()));
    modal->cardLayout_->setSpacing(0);
    modal->setFocusPolicy(Qt::StrongFocus);
    modal->place();
    modal->show();
    modal->raise();
    modal->setFocus();
    return modal;
}

ModalCard* ModalCard::current(QWidget* window, const char* objectName) {
    for (auto* modal : window->window()->findChildren<ModalCard*>(QString::fromLatin1(objectName), Qt::FindDirectChildrenOnly)) {
        // A closed card stays a child of the window until the event loop deletes it, so it must be
        // skipped here.
        if (!modal->closing_) return modal;
    }
    return nullptr;
}

void ModalCard::close(int result) {
    if (closing_) return;
    // Set before the signal, so a handler of `closed` that calls close again returns at once and
    // the signal is sent only once.
    closing_ = true;
    hide();
    Q_EMIT closed(result);
    deleteLater();
}

void ModalCard::setSheetFraction(double heightFraction) {
    // A card without a fraction, such as one from open, is left as it is.
    if (sheetFraction_ <= 0) return;
    sheetFraction_ = heightFraction;
    place();
}

void ModalCard::placeAsBottomSheet() {
    bottomSheet_ = true;
    paintCard(true);
    place();
}

void ModalCard::paintCard(bool topCornersOnly) {
    const AppTheme& theme = currentTheme();
    const QString corners = topCornersOnly
                                ? QStringLiteral("border-top-left-radius: %1px; border-top-right-radius: %1px;")
                                : QStringLiteral("border-radius: %1px;");
    // The inner arg fills the radius into `corners` first, then both texts go into the rule. With
    // a theme radius of 8 the default corner is 16px.
    card_->setStyleSheet(QStringLiteral("#modalCard { background: %1; %2 }")
                             .arg(look_.background.value_or(theme.surface).name(),
                                  corners.arg(look_.radius.value_or(theme.metrics.radius * 2))));
}

void ModalCard::place() {
    const QWidget* window = parentWidget();
    setGeometry(window->rect());
    if (sheetFraction_ > 0 || bottomSheet_) {
        const int width = std::min(sheetFraction_ > 0 ? sheetMaxWidth_ : kSheetMaxWidth, window->width());
        // The height for this width takes wrapped text into account; when the layout gives no
        // positive value, the card's size hint stands in.
        const int wanted = cardLayout_->totalHeightForWidth(width) > 0 ? cardLayout_->totalHeightForWidth(width)
                                                                       : card_->sizeHint().height();
        const int height = sheetFraction_ > 0 ? static_cast<int>(window->height() * sheetFraction_)
                                              : std::min(wanted, window->height() - currentTheme().metrics.gapLarge);
        // In a 1000 × 800 window, a fraction of 0.75 and a maximum width of 680 give a 680 × 600
        // card at x = 160, y = 200.
        card_->setGeometry((window->width() - width) / 2, window->height() - height, width, height);
        return;
    }
    const int margin = look_.edgeMargin.value_or(currentTheme().metrics.gapLarge);
    // The margin is kept on both sides, and the outer max stops the width from going negative in a
    // very narrow window.
    int width = std::max(0, std::min(look_.maxWidth.value_or(currentTheme().metrics.contentMaxWidth),
                                     window->width() - 2 * margin));
    if (look_.widthFromContent) width = std::min(width, card_->sizeHint().width());
    const int wanted = cardLayout_->totalHeightForWidth(width) > 0 ? cardLayout_->totalHeightForWidth(width)
                                                                   : card_->sizeHint().height();
    // The card gets at least its minimum height, but the window has the last word: taller content
    // is held to the window less both margins.
    const int height =
        std::min(std::max({wanted, card_->minimumHeight(), card_->minimumSizeHint().height()}), window->height() - 2 * margin);
    card_->setGeometry((window->width() - width) / 2, (window->height() - height) / 2, width, height);
}

// Replaces the earlier grip, if there is one; a null grip ends dragging. minFraction must not
// exceed maxFraction, as std::clamp requires.
void ModalCard::setDragGrip(QWidget* grip, double minFraction, double maxFraction) {
    if (dragGrip_) dragGrip_->removeEventFilter(this);
    dragGrip_ = grip;
    dragMin_ = minFraction;
    dragMax_ = maxFraction;
    dragOffset_.reset();
    if (!grip) return;
    grip->setCursor(Qt::SizeVerCursor);
    grip->installEventFilter(this);
}

bool ModalCard::eventFilter(QObject* watched, QEvent* event) {
    if (dragGrip_ && watched == dragGrip_.data() && sheetFraction_ > 0 && !closing_) {
        const auto type = event->type();
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QWidget* window = parentWidget();
            // Measured in window coordinates, because the grip moves with the card and its own
            // coordinates would shift during the drag.
            const double y = window->mapFromGlobal(mouse->globalPosition()).y();
            if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
                // Held where it was taken, so the sheet does not jump to the pointer.
                dragOffset_ = y - card_->y();
            } else if (dragOffset_ && window->height() > 0) {
                // In a window 800 high with the card's top at 400, a press at 410 stores an offset
                // of 10; moving to 210 gives top 200 and a fraction of 1 - 200 / 800 = 0.75.
                const double top = y - *dragOffset_;
                setSheetFraction(std::clamp(1.0 - top / window->height(), dragMin_, dragMax_));
                // A move without the left button also ends the drag, in case the release never
                // arrived here.
                if (type == QEvent::MouseButtonRelease || !(mouse->buttons() & Qt::LeftButton)) dragOffset_.reset();
            }
            return true;
        }
    }
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    // The caller fills the card after opening it, and new children are shown
    // one pass later: size it again each time its layout asks. Posted rather
    // than a zero timer, so one pass of the event loop is enough.
    const bool contentChanged = event->type() == QEvent::LayoutRequest || event->type() == QEvent::ChildAdded;
    if (watched == card_ && contentChanged && !closing_) {
        QMetaObject::invokeMethod(this, [this] { place(); }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

// A press on the scrim closes a dismissible card. Other presses are accepted, so they do not pass
// on to the window below.
void ModalCard::mousePressEvent(QMouseEvent* event) {
    if (dismissible_ && !card_->geometry().contains(event->position().toPoint())) {
        close();
        return;
    }
    event->accept();
}

void ModalCard::keyPressEvent(QKeyEvent* event) {
    // When the card is not dismissible, Escape takes the same way as other keys and goes to the
    // base class.
    if (dismissible_ && event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ModalCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), look_.scrim.value_or(QColor::fromRgba(kScrim)));
}

} // namespace tw
