/*
 * Supplies the dashboard's small shared pieces: a painted progress bar, the lookup of its
 * translated texts and a tinted icon badge.
 */
#include "features/admin/screens/AdminWidgets.h"

#include "core/ui/widgets/VectorIcon.h"

#include <QLabel>
#include <QPainter>

#include <algorithm>

namespace tw::admin_ui {

// Fractions outside 0 to 1 are clamped once here, so painting never runs past the track and
// fraction() returns the clamped value.
FillBar::FillBar(double fraction, QColor colour, int height, QWidget* parent)
    : QWidget(parent), fraction_(std::clamp(fraction, 0.0, 1.0)), colour_(std::move(colour)) {
    setFixedHeight(height);
    setMinimumWidth(24);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FillBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double radius = height() / 2.0;
    p.setBrush(QColor::fromRgba(kTrack));
    p.drawRoundedRect(QRectF(rect()), radius, radius);
    const double filled = width() * fraction_;
    if (filled <= 0) return;
    // In a right-to-left layout a bar 200 wide at 0.25 fills 50 pixels starting at x = 150.
    const double left = isRightToLeft() ? width() - filled : 0;
    p.setBrush(colour_);
    p.drawRoundedRect(QRectF(left, 0, filled, height()), radius, radius);
}

QString adminText(const char* key, const TranslationArgs& args) {
    return translate(QStringLiteral("ui.admin_dashboard_screen.") + QLatin1String(key), args);
}

QWidget* makeIconDisc(int shape, const QColor& colour, int size, double tint, QWidget* parent) {
    auto* disc = new QLabel(parent);
    disc->setFixedSize(size, size);
    disc->setAlignment(Qt::AlignCenter);
    QColor background = colour;
    background.setAlphaF(static_cast<float>(tint));
    // HexArgb keeps the tint's alpha, which plain name() would drop. Half the size as radius turns
    // the square label into a circle.
    disc->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                            .arg(background.name(QColor::HexArgb))
                            .arg(size / 2));
    disc->setPixmap(VectorIcon::pixmap(static_cast<VectorIcon::Shape>(shape), size / 2, colour, disc->devicePixelRatioF()));
    return disc;
}

} // namespace tw::admin_ui
