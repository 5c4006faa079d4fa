/*
 * Supplies the small widgets home pages are built from: styled labels, tappable cards, gauges, a
 * loading bar, a pulsing dot and icon badges. Colours come in as QRgb values with alpha and end in
 * a style sheet or a painter. The moving parts only change a number and call update(), and
 * paintEvent() draws from that number.
 */
#include "features/home/screens/HomeParts.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVariantAnimation>

namespace tw::home {

// Plain text format keeps markup characters in the text from being interpreted. The colour is
// written as #AARRGGBB, so its alpha survives.
QLabel* label(const QString& text, int size, QRgb colour, bool bold, const char* objectName, QWidget* parent,
              bool wrap) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(objectName));
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(wrap);
    l->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: %2px; font-weight: %3; background: transparent; border: none; }")
                         .arg(QColor::fromRgba(colour).name(QColor::HexArgb))
                         .arg(size)
                         .arg(bold ? 700 : 400));
    return l;
}

TapCard::TapCard(QRgb background, QRgb border, std::function<void()> onTap, const char* objectName, QWidget* parent)
    : QFrame(parent), onTap_(std::move(onTap)) {
    setObjectName(QString::fromLatin1(objectName));
    // The selector names this object, so child frames do not inherit the border and background.
    // The style is lost if the object name is changed later.
    setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 14px; }")
                      .arg(objectName)
                      .arg(QColor::fromRgba(background).name(QColor::HexArgb), QColor::fromRgba(border).name(QColor::HexArgb)));
    if (onTap_) setCursor(Qt::PointingHandCursor);
}

void TapCard::setOnTap(std::function<void()> onTap) {
    onTap_ = std::move(onTap);
    setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TapCard::mouseReleaseEvent(QMouseEvent* event) {
    QFrame::mouseReleaseEvent(event);
    // The release must happen inside the card, so dragging off it before letting go cancels the
    // tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) {
        // The action may delete this card (a language change rebuilds the page).
        auto tap = onTap_;
        // No member may be used after this call, because the card may be gone.
        tap();
    }
}

// Values outside 0 to 1 are clamped, so usage above its limit draws a full bar.
Gauge::Gauge(double fraction, int height, QRgb track, QWidget* parent)
    : QWidget(parent), fraction_(std::clamp(fraction, 0.0, 1.0)), track_(track) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Gauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal r = height() / 2.0;
    p.setBrush(QColor::fromRgba(track_));
    p.drawRoundedRect(rect(), r, r);
    if (fraction_ <= 0) return;
    // The fill is never narrower than the bar is high, which keeps its ends round. At 200 by 8
    // pixels, a fraction of 0.01 would be 2 pixels wide and is drawn as 8.
    QRectF fill(0, 0, std::max<qreal>(height(), width() * fraction_), height());
    // Mirrors the fill in right-to-left layouts: in a width of 200, a 50-pixel fill starts at x =
    // 150.
    fill = QStyle::visualRect(layoutDirection(), rect(), fill.toRect());
    p.setBrush(QColor::fromRgba(kGold));
    p.drawRoundedRect(fill, r, r);
}

LoadingBar::LoadingBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("loadingBar"));
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // At 30 ms a step, the 100 phases make one sweep about three seconds long.
    startTimer(30);
}

void LoadingBar::timerEvent(QTimerEvent*) {
    phase_ = (phase_ + 1) % 100;
    update();
}

void LoadingBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0xE8, 0xE2, 0xC8));
    const int w = width() / 3;
    // The block starts just outside the left edge and leaves at the right. With a width of 300, w
    // is 100 and x runs from -100 at phase 0 through 100 at phase 50 to 296 at phase 99, so the
    // wrap to 0 shows no jump.
    const int x = (width() + w) * phase_ / 100 - w;
    p.fillRect(QRect(x, 0, w, height()), QColor::fromRgba(kGold));
}

PulsingDot::PulsingDot(QRgb colour, bool pulsing, QWidget* parent)
    : QWidget(parent), animation_(new QVariantAnimation(this)), colour_(colour) {
    setObjectName(QStringLiteral("pulsingDot"));
    setFixedSize(16, 16);
    animation_->setDuration(1800);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // Maps the eased progress to an opacity between 0.2 and 1.0, so the dot never vanishes.
        // Halfway gives 0.6.
        opacity_ = 0.2 + 0.8 * QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(v.toDouble());
        update();
    });
    // Forth and back without end.
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        // A backward run starts from the end value, so the opacity continues without a jump. Each
        // direction takes 1.8 seconds.
        animation_->setDirection(animation_->direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                        : QAbstractAnimation::Forward);
        animation_->start();
    });
    setColour(colour, pulsing);
}

// A new colour during a pulse leaves the running animation alone, so the rhythm is not broken.
// Without pulsing, the dot stays at full opacity.
void PulsingDot::setColour(QRgb colour, bool pulsing) {
    colour_ = colour;
    if (pulsing) {
        if (animation_->state() != QAbstractAnimation::Running) animation_->start();
    } else {
        // Stopping part-way does not raise finished, so the handler that reverses the animation
        // does not start it again.
        animation_->stop();
        opacity_ = 1.0;
    }
    update();
}

void PulsingDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor glow = QColor::fromRgba(colour_);
    // The glow has a quarter of the dot's opacity, 0.25 at full strength and 0.05 at the weakest.
    // setAlphaF() replaces any alpha the colour came with.
    glow.setAlphaF(opacity_ * 0.5 * 0.5);
    p.setBrush(glow);
    p.drawEllipse(QRectF(1, 1, 14, 14));
    QColor dot = QColor::fromRgba(colour_);
    dot.setAlphaF(opacity_);
    p.setBrush(dot);
    p.drawEllipse(QRectF(4, 4, 8, 8));
}

QWidget* iconBadge(VectorIcon::Shape shape, QRgb colour, QRgb background, int size, bool round, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("iconBadge"));
    frame->setFixedSize(size, size);
    // Half the size as radius gives a circle, otherwise the corners are fixed at 10 pixels.
    frame->setStyleSheet(QStringLiteral("QFrame#iconBadge { background: %1; border: none; border-radius: %2px; }")
                             .arg(QColor::fromRgba(background).name(QColor::HexArgb))
                             .arg(round ? size / 2 : 10));
    auto* l = new QHBoxLayout(frame);
    l->setContentsMargins(0, 0, 0, 0);
    // The icon takes 11/20 of the badge in whole pixels, so a badge of 40 holds an icon of 22.
    l->addWidget(new VectorIcon(shape, size * 11 / 20, QColor::fromRgba(colour), frame), 0, Qt::AlignCenter);
    return frame;
}

} // namespace tw::home
