/*
 * Paints one line of text and cuts it to the current width at each paint. The full text stays
 * stored, so a widened label shows more of it without a new setText.
 */
#include "core/ui/widgets/ElidedLabel.h"

#include "core/ui/AppTheme.h"

#include <QPainter>

namespace tw {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent)
    : QWidget(parent), text_(text), colour_(currentTheme().onSurface) {
    // With the width ignored, a long text never forces its parent wider; the layout gives it what
    // is left.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ElidedLabel::setText(const QString& text) {
    text_ = text;
    updateGeometry();
    update();
}

void ElidedLabel::setColour(const QColor& colour) {
    colour_ = colour;
    update();
}

QSize ElidedLabel::sizeHint() const { return {fontMetrics().horizontalAdvance(text_), fontMetrics().height() + 2}; }

QSize ElidedLabel::minimumSizeHint() const { return {0, fontMetrics().height() + 2}; }

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A painter redirected by render() starts with the application's direction.
    p.setLayoutDirection(layoutDirection());
    p.setPen(colour_);
    p.setFont(font());
    // AlignLeft follows the painter's direction, so right-to-left layouts put the text on the
    // right.
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text_, Qt::ElideRight, width()));
}

} // namespace tw
