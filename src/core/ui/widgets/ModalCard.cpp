#include "core/ui/widgets/ModalCard.h"

#include "core/ui/AppTheme.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace tw {
namespace {
constexpr QRgb kScrim = 0x8A000000;
}

ModalCard::ModalCard(QWidget* window, bool dismissible) : QWidget(window), dismissible_(dismissible) {
    const AppTheme& theme = currentTheme();
    card_ = new QFrame(this);
    card_->setObjectName(QStringLiteral("modalCard"));
    card_->setAttribute(Qt::WA_StyledBackground);
    card_->setStyleSheet(QStringLiteral("#modalCard { background: %1; border-radius: %2px; }")
                             .arg(theme.surface.name())
                             .arg(theme.metrics.radius * 2));
    cardLayout_ = new QVBoxLayout(card_);
    cardLayout_->setContentsMargins(theme.metrics.gapLarge, theme.metrics.gapLarge, theme.metrics.gapLarge,
                                    theme.metrics.gap);
    cardLayout_->setSpacing(theme.metrics.gap);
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

ModalCard* ModalCard::open(QWidget* context, bool dismissible, const char* objectName) {
    auto* modal = new ModalCard(context->window(), dismissible);
    modal->goesWith(context);
    modal->setObjectName(QString::fromLatin1(objectName));
    modal->place();
    modal->show();
    modal->raise();
    return modal;
}

ModalCard* ModalCard::openSheet(QWidget* context, double heightFraction, int maxWidth, const char* objectName) {
    auto* modal = new ModalCard(context->window(), true);
    modal->goesWith(context);
    modal->setObjectName(QString::fromLatin1(objectName));
    modal->sheetFraction_ = heightFraction;
    modal->sheetMaxWidth_ = maxWidth;
    modal->roundTopCornersOnly();
    modal->cardLayout_->setContentsMargins(0, 0, 0, 0);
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
        if (!modal->closing_) return modal;
    }
    return nullptr;
}

void ModalCard::close() {
    if (closing_) return;
    closing_ = true;
    hide();
    Q_EMIT closed();
    deleteLater();
}

void ModalCard::setMaxCardWidth(int width) {
    maxCardWidth_ = width;
    place();
}

void ModalCard::setSheetFraction(double heightFraction) {
    if (sheetFraction_ <= 0) return;
    sheetFraction_ = heightFraction;
    place();
}

void ModalCard::placeAsBottomSheet() {
    bottomSheet_ = true;
    roundTopCornersOnly();
    place();
}

void ModalCard::roundTopCornersOnly() {
    const AppTheme& theme = currentTheme();
    card_->setStyleSheet(QStringLiteral("#modalCard { background: %1; border-top-left-radius: %2px;"
                                        " border-top-right-radius: %2px; }")
                             .arg(theme.surface.name())
                             .arg(theme.metrics.radius * 2));
}

void ModalCard::place() {
    const QWidget* window = parentWidget();
    setGeometry(window->rect());
    if (sheetFraction_ > 0 || bottomSheet_) {
        const int width = std::min(sheetFraction_ > 0 ? sheetMaxWidth_ : kSheetMaxWidth, window->width());
        const int wanted = cardLayout_->totalHeightForWidth(width) > 0 ? cardLayout_->totalHeightForWidth(width)
                                                                       : card_->sizeHint().height();
        const int height = sheetFraction_ > 0 ? static_cast<int>(window->height() * sheetFraction_)
                                              : std::min(wanted, window->height() - currentTheme().metrics.gapLarge);
        card_->setGeometry((window->width() - width) / 2, window->height() - height, width, height);
        return;
    }
    const int margin = currentTheme().metrics.gapLarge;
    const int limit = maxCardWidth_ > 0 ? maxCardWidth_ : currentTheme().metrics.contentMaxWidth;
    const int width = std::min(limit, window->width() - 2 * margin);
    const int height = std::min(cardLayout_->totalHeightForWidth(width) > 0 ? cardLayout_->totalHeightForWidth(width)
                                                                             : card_->sizeHint().height(),
                                window->height() - 2 * margin);
    card_->setGeometry((window->width() - width) / 2, (window->height() - height) / 2, width, height);
}

bool ModalCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    // The caller fills the card after opening it: size it once the new
    // content is in its layout.
    const bool contentChanged = event->type() == QEvent::LayoutRequest || event->type() == QEvent::ChildAdded;
    if (watched == card_ && contentChanged && !placePending_) {
        placePending_ = true;
        QTimer::singleShot(0, this, [this] {
            placePending_ = false;
            place();
        });
    }
    return QWidget::eventFilter(watched, event);
}

void ModalCard::mousePressEvent(QMouseEvent* event) {
    if (dismissible_ && !card_->geometry().contains(event->position().toPoint())) {
        close();
        return;
    }
    event->accept();
}

void ModalCard::keyPressEvent(QKeyEvent* event) {
    if (dismissible_ && event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ModalCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(kScrim));
}

} // namespace tw
