/*
 * Builds the common pieces of a screen, from its scrolling column and labels to its buttons and
 * lines, and two small widgets driven by timers. The free functions read the current theme at the
 * moment of the call and fix colours and sizes into what they return. The progress ring turns
 * while it is shown, and the long-press frame runs a one-shot timer that a release or a move
 * outside cancels.
 */
#include "core/ui/widgets/layout/ScreenParts.h"

#include "core/ui/AppTheme.h"
#include "core/ui/CentredColumn.h"

#include <QScrollArea>
#include "core/ui/widgets/VectorIcon.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tw {

ScreenColumn makeScreenColumn(QWidget* screen, int maxWidth) {
    const AppTheme& theme = currentTheme();
    fillBackground(screen, theme.surface);

    auto* outer = new QVBoxLayout(screen);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    ScreenColumn parts;
    parts.topBar = new QVBoxLayout;
    parts.topBar->setContentsMargins(theme.metrics.gapSmall, theme.metrics.gapSmall, theme.metrics.gapSmall, 0);
    // The bar stays outside the scroll page, which alone takes the stretch, so the bar holds its
    // place while the content scrolls beneath it.
    outer->addLayout(parts.topBar);

    parts.column = new QWidget;
    parts.content = new QVBoxLayout(parts.column);
    parts.content->setContentsMargins(0, 0, 0, 0);
    parts.content->setSpacing(theme.metrics.gap);
    const int pad = theme.metrics.pagePadding;
    outer->addWidget(makeCentredScrollPage(parts.column, maxWidth, QMargins(pad, pad, pad, pad)), 1);
    return parts;
}

QLabel* addText(QBoxLayout* layout, const QString& text, const char* role, const char* objectName) {
    auto* label = new QLabel(text);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    // Plain text shows markup characters in a message as they are instead of interpreting them.
    label->setTextFormat(Qt::PlainText);
    setRole(label, role);
    layout->addWidget(label);
    return label;
}

QPushButton* makeButton(const QString& text, const char* role, const char* objectName, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setCursor(Qt::PointingHandCursor);
    if (qstrcmp(role, "primary") == 0) button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setRole(button, role);
    return button;
}

QToolButton* makeBackButton(const QString& toolTip, QWidget* parent) {
    const AppTheme& theme = currentTheme();
    auto* back = new QToolButton(parent);
    back->setObjectName(QStringLiteral("backButton"));
    back->setToolTip(toolTip);
    // The button shows an icon without text, so the tooltip doubles as the name a screen reader
    // speaks.
    back->setAccessibleName(toolTip);
    back->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::ArrowBack, 24, theme.onSurface, 2.0)));
    back->setIconSize(QSize(24, 24));
    back->setFixedSize(40, 40);
    back->setCursor(Qt::PointingHandCursor);
    setRole(back, "icon");
    return back;
}

QFrame* makeDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(currentTheme().outline.name()));
    return line;
}

QFrame* makeDragHandle(QWidget* parent) {
    auto* handle = new QFrame(parent);
    handle->setObjectName(QStringLiteral("dragHandle"));
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(currentTheme().outline.name()));
    return handle;
}

// Six degrees every 16 ms make a full turn in 60 ticks, just under a second. The timer starts in
// showEvent, not here, so a hidden ring costs no repaints.
ProgressRing::ProgressRing(int size, QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    setFixedSize(size, size);
    setObjectName(QStringLiteral("progress"));
    timer_->setInterval(16);
    connect(timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 6) % 360;
        update();
    });
}

void ProgressRing::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_->start();
}

void ProgressRing::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_->stop();
}

void ProgressRing::paintEvent(QPaintEvent*) {
    const AppTheme& theme = currentTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double stroke = std::max(3.0, width() * 0.1);
    // A pen is centred on its path, so the ring is inset by half the stroke to keep the line
    // inside the widget.
    const QRectF ring = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    p.setPen(QPen(theme.surfaceContainer, stroke));
    p.drawEllipse(ring);
    p.setPen(QPen(theme.primary, stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise; the minus sign makes the
    // 100-degree arc turn clockwise as angle_ grows.
    p.drawArc(ring, -angle_ * 16, 100 * 16);
}

LongPressFrame::LongPressFrame(QWidget* parent) : QFrame(parent), timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setInterval(kLongPressMs);
    connect(timer_, &QTimer::timeout, this, &LongPressFrame::longPressed);
    setCursor(Qt::PointingHandCursor);
}

void LongPressFrame::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) timer_->start();
    QFrame::mousePressEvent(event);
}

void LongPressFrame::mouseReleaseEvent(QMouseEvent* event) {
    // Stopping before the 500 ms are over means longPressed is not emitted; after that the timer
    // has already fired and this changes nothing.
    timer_->stop();
    QFrame::mouseReleaseEvent(event);
}

void LongPressFrame::mouseMoveEvent(QMouseEvent* event) {
    // Leaving the frame cancels the press for good: coming back with the button still down does
    // not restart the timer.
    if (!rect().contains(event->position().toPoint())) timer_->stop();
    QFrame::mouseMoveEvent(event);
}

} // namespace tw
