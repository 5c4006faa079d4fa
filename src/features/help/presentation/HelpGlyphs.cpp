/*
 * Draws the help icons as vector shapes, either into a widget or into a pixmap for a QIcon.
 * paintHelpGlyph does the drawing for both: it fits a square into the given box and places each
 * point by fractions of that square, so a glyph scales to any size. HelpGlyphWidget repaints from
 * its stored glyph and colour, while helpGlyphIcon renders once.
 */
#include "features/help/presentation/HelpGlyphs.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tw {

void paintHelpGlyph(QPainter& p, HelpGlyph glyph, const QRectF& box, const QColor& colour) {
    // Paired with restore at the end, so the caller's pen, brush and transform come back
    // unchanged.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The largest square centred in the box: a 40 by 20 box at the origin gives s = 20 and o =
    // (10, 0).
    const double s = std::min(box.width(), box.height());
    const QPointF o = box.center() - QPointF(s / 2, s / 2);
    // Pointing the way of reading: mirrored right to left.
    const bool mirrored = (glyph == HelpGlyph::Chevron || glyph == HelpGlyph::Send) &&
                          QGuiApplication::layoutDirection() == Qt::RightToLeft;
    if (mirrored) {
        // Together these map x to 2 * centre - x, a flip about the box's own middle: with the
        // centre at 10, x = 4 lands on 16.
        p.translate(2 * box.center().x(), 0);
        p.scale(-1, 1);
    }
    // Maps fractions of the square to painter coordinates, y growing downwards; with s = 20 and o
    // = (10, 0), (0.5, 0.5) becomes (20, 10).
    auto at = [&](double x, double y) { return o + QPointF(x * s, y * s); };
    // The line is 8% of the size but at least 1.5: size 22 gives 1.76, size 16 would give 1.28 and
    // gets 1.5.
    QPen pen(colour, std::max(1.5, s * 0.08), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    auto star = [&] {
        QPainterPath path;
        for (int i = 0; i < 10; ++i) {
            // Ten points, 36 degrees apart, alternate between outer and inner radius, starting
            // straight up. The centre is at 0.53 because a five-pointed star reaches less far down
            // than up: it spans about 0.09 to 0.89.
            const double r = (i % 2 == 0 ? 0.44 : 0.19) * s;
            const double a = -M_PI / 2 + i * M_PI / 5;
            const QPointF pt = at(0.5, 0.53) + QPointF(r * std::cos(a), r * std::sin(a));
            if (i == 0) path.moveTo(pt);
            else path.lineTo(pt);
        }
        path.closeSubpath();
        return path;
    };
    switch (glyph) {
    case HelpGlyph::Faq: {
        // A speech bubble with a question mark.
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(at(0.1, 0.12), at(0.9, 0.72)), s * 0.12, s * 0.12);
        p.drawPath(bubble);
        p.drawLine(at(0.3, 0.72), at(0.22, 0.9));
        p.drawLine(at(0.22, 0.9), at(0.45, 0.72));
        QPainterPath q;
        q.moveTo(at(0.4, 0.33));
        q.cubicTo(at(0.4, 0.2), at(0.6, 0.2), at(0.6, 0.33));
        q.cubicTo(at(0.6, 0.42), at(0.5, 0.42), at(0.5, 0.5));
        p.drawPath(q);
        // Filled for the dot of the question mark; the pen's width adds to its tiny radius.
        p.setBrush(colour);
        p.drawEllipse(at(0.5, 0.6), s * 0.02, s * 0.02);
        break;
    }
    case HelpGlyph::Bug: {
        p.drawEllipse(QRectF(at(0.3, 0.3), at(0.7, 0.88)));
        // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock, so this is
        // the upper half: the head above the body.
        p.drawArc(QRectF(at(0.36, 0.14), at(0.64, 0.42)), 0, 180 * 16);
        p.drawLine(at(0.5, 0.42), at(0.5, 0.86));
        for (const double y : {0.45, 0.6, 0.75}) {
            p.drawLine(at(0.3, y), at(0.12, y - 0.06));
            p.drawLine(at(0.7, y), at(0.88, y - 0.06));
        }
        break;
    }
    case HelpGlyph::Feedback: {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(at(0.1, 0.12), at(0.9, 0.72)), s * 0.12, s * 0.12);
        p.drawPath(bubble);
        p.drawLine(at(0.3, 0.72), at(0.22, 0.9));
        p.drawLine(at(0.22, 0.9), at(0.45, 0.72));
        p.drawLine(at(0.28, 0.34), at(0.72, 0.34));
        p.drawLine(at(0.28, 0.5), at(0.6, 0.5));
        break;
    }
    case HelpGlyph::Store:
    // Both use the empty brush set above, so the star is an outline.
    case HelpGlyph::StarOutline:
        p.drawPath(star());
        break;
    case HelpGlyph::StarFilled:
        p.setBrush(colour);
        p.drawPath(star());
        break;
    case HelpGlyph::Send: {
        QPainterPath plane;
        plane.moveTo(at(0.1, 0.15));
        plane.lineTo(at(0.9, 0.5));
        plane.lineTo(at(0.1, 0.85));
        // This point lies inside the left edge and cuts the notch in the tail.
        plane.lineTo(at(0.22, 0.5));
        plane.closeSubpath();
        p.setBrush(colour);
        p.drawPath(plane);
        break;
    }
    case HelpGlyph::Chevron:
        p.drawLine(at(0.38, 0.22), at(0.66, 0.5));
        p.drawLine(at(0.66, 0.5), at(0.38, 0.78));
        break;
    case HelpGlyph::ExpandMore:
        p.drawLine(at(0.22, 0.38), at(0.5, 0.66));
        p.drawLine(at(0.5, 0.66), at(0.78, 0.38));
        break;
    case HelpGlyph::ExpandLess:
        // ExpandMore flipped about 0.5: 0.38 becomes 0.62 and 0.66 becomes 0.34.
        p.drawLine(at(0.22, 0.62), at(0.5, 0.34));
        p.drawLine(at(0.5, 0.34), at(0.78, 0.62));
        break;
    case HelpGlyph::Refresh: {
        // From 60 degrees through 290, ending at 350: the 70 degree gap is on the right, and the
        // arrow head sits by its upper end.
        p.drawArc(QRectF(at(0.18, 0.18), at(0.82, 0.82)), 60 * 16, 290 * 16);
        QPainterPath head;
        head.moveTo(at(0.6, 0.08));
        head.lineTo(at(0.8, 0.22));
        head.lineTo(at(0.58, 0.34));
        p.drawPath(head);
        break;
    }
    }
    p.restore();
}

QIcon helpGlyphIcon(HelpGlyph glyph, int size, const QColor& colour) {
    // Twice the pixels with a ratio of 2 keeps the icon sharp on dense screens: size 22 has 44 by
    // 44 pixels, yet is still painted in coordinates 0 to 22.
    QPixmap pm(QSize(size, size) * 2);
    pm.setDevicePixelRatio(2.0);
    // A new pixmap's content is undefined until filled.
    pm.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is copied into the icon.
        QPainter p(&pm);
        paintHelpGlyph(p, glyph, QRectF(0, 0, size, size), colour);
    }
    QIcon icon;
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
        icon.addPixmap(pm, mode);
    }
    return icon;
}

HelpGlyphWidget::HelpGlyphWidget(HelpGlyph glyph, int size, QColor colour, QWidget* parent)
    : QWidget(parent), glyph_(glyph), colour_(std::move(colour)) {
    setFixedSize(size, size);
    // Clicks pass through to the widget underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HelpGlyphWidget::setGlyph(HelpGlyph glyph, const QColor& colour) {
    glyph_ = glyph;
    colour_ = colour;
    update();
}

void HelpGlyphWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintHelpGlyph(p, glyph_, QRectF(rect()), colour_);
}

} // namespace tw
