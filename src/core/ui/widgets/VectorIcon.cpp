/*
 * Draws a fixed set of line icons with QPainter, as a widget, a pixmap or a QIcon. All three
 * routes end in the static paint(), which mirrors directional shapes for right-to-left layouts and
 * hands over to paintShape(). That function fits a square into the given box, sets up the default
 * pen and an empty brush, and draws the chosen shape in fractions of the square's side. Six shapes
 * go on to paintGridShape(), which uses a 24-unit grid and its own pen. Painter changes made
 * inside a shape are undone by the save and restore in paint().
 */
#include "core/ui/widgets/VectorIcon.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tw {

VectorIcon::VectorIcon(Shape shape, int size, QColor colour, QWidget* parent)
    : QWidget(parent), shape_(shape), colour_(std::move(colour)) {
    setFixedSize(size, size);
    // Clicks pass through to the widget beneath, so an icon placed on a button or row does not
    // swallow them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void VectorIcon::setShape(Shape shape, const QColor& colour) {
    shape_ = shape;
    colour_ = colour;
    update();
}

void VectorIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, shape_, QRectF(rect()), colour_);
}

QPixmap VectorIcon::pixmap(Shape shape, int size, const QColor& colour, qreal devicePixelRatio) {
    // The pixmap is allocated in device pixels but painted in logical ones: size 24 at ratio 2
    // gives 48 x 48 pixels, while the painter still sees a 24 x 24 area. The ratio must therefore
    // be set before the painter is opened.
    QPixmap pm(QSize(size, size) * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    // A new QPixmap has undefined contents, and the shapes leave most of the square untouched.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(p, shape, QRectF(0, 0, size, size), colour);
    return pm;
}

// The same pixmap is registered for every mode, because Qt would otherwise derive a greyed version
// for disabled widgets; a caller who wants a different look there must make another icon. It is
// rendered at twice the logical size whatever the screen's ratio.
QIcon VectorIcon::icon(Shape shape, int size, const QColor& colour) {
    const QPixmap pm = pixmap(shape, size, colour, 2.0);
    QIcon icon;
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
        icon.addPixmap(pm, mode);
    }
    return icon;
}

namespace {
// Declared ahead because paint() calls it before its definition; both unnamed namespaces in this
// source are the same one.
void paintShape(QPainter& p, VectorIcon::Shape shape, const QRectF& box, const QColor& colour);
} // namespace

// The shapes that flip in right-to-left layouts. ChevronRight is not among them, so it keeps
// pointing right, unlike ChevronForward. A new shape that points along the reading direction has
// to be added here.
bool VectorIcon::isDirectional(Shape shape) {
    return shape == Shape::ArrowBack || shape == Shape::ArrowForward || shape == Shape::Exit ||
           shape == Shape::ChevronForward || shape == Shape::Send;
}

void VectorIcon::paint(QPainter& p, Shape shape, const QRectF& box, const QColor& colour) {
    // Arrows point the way of reading: mirrored for right-to-left languages.
    const bool mirrored = isDirectional(shape) && QGuiApplication::layoutDirection() == Qt::RightToLeft;
    p.save();
    if (mirrored) {
        // Together the two steps map x to 2 * centre - x, a flip about the box's vertical axis. In
        // a box from 0 to 24 the centre is 12, so x = 4 lands on 20 and the icon stays in its box.
        // The translation has to come first, since the scale applies to what follows it.
        p.translate(2 * box.center().x(), 0);
        p.scale(-1, 1);
    }
    paintShape(p, shape, box, colour);
    p.restore();
}

namespace {
// The web capture screens' set: drawn on a 24-unit grid with a stroke of a
// twelfth of the size, a little bolder than the rest.
void paintGridShape(QPainter& p, VectorIcon::Shape shape, double s, QPointF o, const QColor& colour) {
    using Shape = VectorIcon::Shape;
    // Grid units to painter coordinates: with s = 48, at(12, 4) is 24 right of and 8 below the
    // origin o.
    auto at = [&](double x, double y) { return o + QPointF(x * s / 24, y * s / 24); };
    // Takes a corner and a size, unlike the rectangles in paintShape(), which are built from two
    // opposite corners.
    auto r = [&](double x, double y, double w, double h) { return QRectF(at(x, y), QSizeF(w * s / 24, h * s / 24)); };
    // Replaces the pen set by paintShape(): at size 24 it is 2 wide instead of 1.92. Below 14.4
    // the floor of 1.2 takes over. The empty brush and antialiasing are still those of
    // paintShape().
    p.setPen(QPen(colour, std::max<double>(1.2, s / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    switch (shape) {
    case Shape::Camera:
        p.drawRoundedRect(r(2, 7, 20, 13), s / 12, s / 12);
        p.drawLine(at(8, 7), at(9.5, 4));
        p.drawLine(at(9.5, 4), at(14.5, 4));
        p.drawLine(at(14.5, 4), at(16, 7));
        p.drawEllipse(r(8, 9.5, 8, 8));
        break;
    case Shape::Desktop:
        p.drawRoundedRect(r(2, 3, 20, 13), s / 16, s / 16);
        p.drawLine(at(12, 16), at(12, 20));
        p.drawLine(at(7, 21), at(17, 21));
        break;
    case Shape::Plus:
        p.drawLine(at(12, 4), at(12, 20));
        p.drawLine(at(4, 12), at(20, 12));
        break;
    case Shape::Calendar:
        p.drawRoundedRect(r(3, 5, 18, 16), s / 16, s / 16);
        p.drawLine(at(3, 10), at(21, 10));
        p.drawLine(at(8, 3), at(8, 7));
        p.drawLine(at(16, 3), at(16, 7));
        break;
    case Shape::EyeOff: {
        QPainterPath eye;
        eye.moveTo(at(2, 12));
        // A quadratic curve only goes halfway to its control point, so the lids peak at y = 7 and
        // y = 17, not 2 and 22. The pupil, from 9 to 15, fits between them.
        eye.quadTo(at(12, 2), at(22, 12));
        eye.quadTo(at(12, 22), at(2, 12));
        p.drawPath(eye);
        p.drawEllipse(r(9, 9, 6, 6));
        p.drawLine(at(4, 4), at(20, 20));
        break;
    }
    case Shape::Document:
        // One stroke draws both outline and fold: it runs round the page back to (14, 2), then
        // down to (14, 7) and across to (19, 7). The slanted edge from (19, 7) to (14, 2) is the
        // cut corner.
        p.drawPolyline(QPolygonF({at(14, 2), at(5, 2), at(5, 22), at(19, 22), at(19, 7), at(14, 2), at(14, 7), at(19, 7)}));
        p.drawLine(at(8, 13), at(16, 13));
        p.drawLine(at(8, 17), at(16, 17));
        break;
    // Reached only if paintShape() forwards a shape that has no case here; nothing is drawn then.
    default:
        break;
    }
}

void paintShape(QPainter& p, VectorIcon::Shape shape, const QRectF& box, const QColor& colour) {
    using Shape = VectorIcon::Shape;
    p.setRenderHint(QPainter::Antialiasing);
    // The largest centred square: a 40 x 24 box gives s = 24 and an origin 8 in from the left.
    // Shapes are thus never stretched by an oblong box.
    const double s = std::min(box.width(), box.height());
    const QPointF o = box.center() - QPointF(s / 2, s / 2);
    auto at = [&](double x, double y) { return o + QPointF(x * s, y * s); };
    // The stroke grows with the icon, 1.92 at size 24, but stays at 1.5 below size 18.75 so that
    // small icons do not fade.
    QPen pen(colour, std::max(1.5, s * 0.08), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    // drawPath, drawEllipse, drawRect and drawPolygon fill with the current brush, so outlines
    // depend on it being empty. Shapes with solid parts set the brush only after their outlines
    // are drawn.
    p.setBrush(Qt::NoBrush);
    // Ten corners, 36 degrees apart, alternate between an outer and an inner radius and start
    // straight up, since y grows downwards. The centre sits at 0.53 because the lower tips reach
    // less far than the top one: the star spans about 0.09 to 0.89 in height.
    auto star = [&] {
        QPainterPath path;
        for (int i = 0; i < 10; ++i) {
            const double r = (i % 2 == 0 ? 0.44 : 0.19) * s;
            const double a = -M_PI / 2 + i * M_PI / 5;
            const QPointF pt = at(0.5, 0.53) + QPointF(r * std::cos(a), r * std::sin(a));
            if (i == 0) path.moveTo(pt);
            else path.lineTo(pt);
        }
        path.closeSubpath();
        return path;
    };
    switch (shape) {
    case Shape::Faq: {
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
        p.setBrush(colour);
        // The pen strokes round the dot as well, so at sizes where the stroke is 0.08 its visible
        // radius is 0.02 + 0.04 = 0.06.
        p.drawEllipse(at(0.5, 0.6), s * 0.02, s * 0.02);
        break;
    }
    case Shape::Bug: {
        p.drawEllipse(QRectF(at(0.3, 0.3), at(0.7, 0.88)));
        // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock, so 0 to 180
        // * 16 is the upper half. It ends at y = 0.28, just above the body.
        p.drawArc(QRectF(at(0.36, 0.14), at(0.64, 0.42)), 0, 180 * 16);
        p.drawLine(at(0.5, 0.42), at(0.5, 0.86));
        // Each pass draws one leg on either side, with the outer end raised by 0.06.
        for (const double y : {0.45, 0.6, 0.75}) {
            p.drawLine(at(0.3, y), at(0.12, y - 0.06));
            p.drawLine(at(0.7, y), at(0.88, y - 0.06));
        }
        break;
    }
    case Shape::Feedback: {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(at(0.1, 0.12), at(0.9, 0.72)), s * 0.12, s * 0.12);
        p.drawPath(bubble);
        p.drawLine(at(0.3, 0.72), at(0.22, 0.9));
        p.drawLine(at(0.22, 0.9), at(0.45, 0.72));
        p.drawLine(at(0.28, 0.34), at(0.72, 0.34));
        p.drawLine(at(0.28, 0.5), at(0.6, 0.5));
        break;
    }
    case Shape::StarOutline:
        p.drawPath(star());
        break;
    case Shape::StarFilled:
        p.setBrush(colour);
        p.drawPath(star());
        break;
    case Shape::Send: {
        QPainterPath plane;
        plane.moveTo(at(0.1, 0.15));
        plane.lineTo(at(0.9, 0.5));
        plane.lineTo(at(0.1, 0.85));
        // This inner corner notches the tail of the plane; without it the path would be a plain
        // triangle.
        plane.lineTo(at(0.22, 0.5));
        plane.closeSubpath();
        p.setBrush(colour);
        p.drawPath(plane);
        break;
    }
    case Shape::ChevronForward:
        p.drawLine(at(0.38, 0.22), at(0.66, 0.5));
        p.drawLine(at(0.66, 0.5), at(0.38, 0.78));
        break;
    case Shape::ExpandMore:
        p.drawLine(at(0.22, 0.38), at(0.5, 0.66));
        p.drawLine(at(0.5, 0.66), at(0.78, 0.38));
        break;
    case Shape::ExpandLess:
        p.drawLine(at(0.22, 0.62), at(0.5, 0.34));
        p.drawLine(at(0.5, 0.34), at(0.78, 0.62));
        break;
    case Shape::Refresh: {
        // Runs anticlockwise from 60 to 350 degrees, which leaves a 70 degree gap at the right.
        // The arc starts near (0.66, 0.22), inside the arrow head drawn next, so moving either one
        // means moving both.
        p.drawArc(QRectF(at(0.18, 0.18), at(0.82, 0.82)), 60 * 16, 290 * 16);
        QPainterPath head;
        head.moveTo(at(0.6, 0.08));
        head.lineTo(at(0.8, 0.22));
        head.lineTo(at(0.58, 0.34));
        p.drawPath(head);
        break;
    }
    case Shape::Link:
        // Both links are the same pill, shifted 0.17 either way along an axis tilted by 45
        // degrees. Each is 0.4 long, so along that axis they cover -0.37 to 0.03 and -0.03 to 0.37
        // and overlap by 0.06. The save and restore in each pass keep the transforms from adding
        // up.
        for (const double d : {0.0, 1.0}) {
            p.save();
            p.translate(at(0.5, 0.5));
            p.rotate(-45);
            p.translate((d == 0 ? -1 : 1) * s * 0.17, 0);
            p.drawRoundedRect(QRectF(-s * 0.2, -s * 0.12, s * 0.4, s * 0.24), s * 0.12, s * 0.12);
            p.restore();
        }
        break;
    case Shape::Pdf: {
        QPainterPath page;
        page.moveTo(at(0.22, 0.08));
        page.lineTo(at(0.6, 0.08));
        page.lineTo(at(0.8, 0.28));
        page.lineTo(at(0.8, 0.92));
        page.lineTo(at(0.22, 0.92));
        page.closeSubpath();
        p.drawPath(page);
        p.drawPolyline(QPolygonF({at(0.6, 0.08), at(0.6, 0.28), at(0.8, 0.28)}));
        for (const double y : {0.48, 0.62, 0.76}) p.drawLine(at(0.34, y), at(0.68, y));
        break;
    }
    case Shape::Eye: {
        QPainterPath eye;
        eye.moveTo(at(0.06, 0.5));
        // The curve reaches only halfway to its control points, so the eye spans 0.28 to 0.72 in
        // height.
        eye.quadTo(at(0.5, 0.06), at(0.94, 0.5));
        eye.quadTo(at(0.5, 0.94), at(0.06, 0.5));
        p.drawPath(eye);
        p.drawEllipse(at(0.5, 0.5), s * 0.12, s * 0.12);
        break;
    }
    case Shape::CloudUpload: {
        QPainterPath cloud;
        cloud.moveTo(at(0.28, 0.74));
        // QPainterPath::arcTo takes whole degrees, not the sixteenths of drawArc, and a negative
        // sweep runs clockwise. It also joins the current point to the arc's start with a line.
        // The three bumps therefore chain from left to right, and closing the path draws the flat
        // base at y = 0.74.
        cloud.arcTo(QRectF(at(0.06, 0.42), at(0.38, 0.74)), 270, -180);
        cloud.arcTo(QRectF(at(0.22, 0.18), at(0.66, 0.62)), 160, -150);
        cloud.arcTo(QRectF(at(0.58, 0.38), at(0.94, 0.74)), 90, -180);
        cloud.closeSubpath();
        p.drawPath(cloud);
        p.drawLine(at(0.5, 0.66), at(0.5, 0.44));
        p.drawPolyline(QPolygonF({at(0.4, 0.52), at(0.5, 0.42), at(0.6, 0.52)}));
        break;
    }
    case Shape::Hourglass:
        p.drawLine(at(0.24, 0.1), at(0.76, 0.1));
        p.drawLine(at(0.24, 0.9), at(0.76, 0.9));
        // This line and its mirror image below cross at the centre and form the neck of the glass.
        p.drawPolyline(QPolygonF({at(0.3, 0.1), at(0.3, 0.26), at(0.7, 0.74), at(0.7, 0.9)}));
        p.drawPolyline(QPolygonF({at(0.7, 0.1), at(0.7, 0.26), at(0.3, 0.74), at(0.3, 0.9)}));
        break;
    case Shape::Folder:
    case Shape::FolderOpen: {
        QPainterPath back;
        back.moveTo(at(0.08, 0.82));
        back.lineTo(at(0.08, 0.2));
        back.lineTo(at(0.38, 0.2));
        back.lineTo(at(0.46, 0.3));
        back.lineTo(at(0.92, 0.3));
        back.lineTo(at(0.92, 0.82));
        back.closeSubpath();
        // The closed folder is told apart by its solid fill; the open one stays hollow and gets a
        // slanted front flap.
        if (shape == Shape::Folder) {
            p.setBrush(colour);
            p.drawPath(back);
        } else {
            p.drawPath(back);
            p.drawPolyline(QPolygonF({at(0.08, 0.82), at(0.22, 0.46), at(0.98, 0.46), at(0.92, 0.82)}));
        }
        break;
    }
    case Shape::ChevronRight:
        p.drawPolyline(QPolygonF({at(0.38, 0.2), at(0.66, 0.5), at(0.38, 0.8)}));
        break;
    case Shape::Search:
        p.drawEllipse(at(0.42, 0.42), s * 0.26, s * 0.26);
        p.drawLine(at(0.62, 0.62), at(0.88, 0.88));
        break;
    case Shape::Close:
        p.drawLine(at(0.22, 0.22), at(0.78, 0.78));
        p.drawLine(at(0.78, 0.22), at(0.22, 0.78));
        break;
    case Shape::Save:
        p.drawRoundedRect(QRectF(at(0.12, 0.12), at(0.88, 0.88)), s * 0.06, s * 0.06);
        p.drawRect(QRectF(at(0.3, 0.12), at(0.7, 0.36)));
        p.drawRect(QRectF(at(0.26, 0.56), at(0.74, 0.88)));
        break;
    case Shape::Delete:
        p.drawLine(at(0.14, 0.24), at(0.86, 0.24));
        p.drawPolyline(QPolygonF({at(0.38, 0.24), at(0.4, 0.12), at(0.6, 0.12), at(0.62, 0.24)}));
        p.drawPolyline(QPolygonF({at(0.22, 0.24), at(0.28, 0.9), at(0.72, 0.9), at(0.78, 0.24)}));
        p.drawLine(at(0.42, 0.4), at(0.42, 0.76));
        p.drawLine(at(0.58, 0.4), at(0.58, 0.76));
        break;
    case Shape::Mail: {
        p.drawRoundedRect(QRectF(at(0.1, 0.22), at(0.9, 0.78)), s * 0.06, s * 0.06);
        QPainterPath flap;
        flap.moveTo(at(0.12, 0.26));
        flap.lineTo(at(0.5, 0.55));
        flap.lineTo(at(0.88, 0.26));
        p.drawPath(flap);
        break;
    }
    case Shape::Sms: {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(at(0.1, 0.14), at(0.9, 0.7)), s * 0.1, s * 0.1);
        p.drawPath(bubble);
        QPainterPath tail;
        tail.moveTo(at(0.3, 0.7));
        tail.lineTo(at(0.24, 0.88));
        tail.lineTo(at(0.46, 0.7));
        p.drawPath(tail);
        // Set only now, so that the bubble above stays hollow. Without a pen the three dots keep
        // their exact radius of 0.05.
        p.setBrush(colour);
        p.setPen(Qt::NoPen);
        for (const double x : {0.32, 0.5, 0.68}) p.drawEllipse(at(x, 0.42), s * 0.05, s * 0.05);
        break;
    }
    case Shape::CheckCircle: {
        p.setBrush(colour);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(at(0.06, 0.06), at(0.94, 0.94)));
        // The tick has a fixed dark colour, since one in the icon's own colour would vanish on the
        // disc. It does not follow the colour argument, so a dark icon colour leaves little
        // contrast.
        QPen tick(QColor(0x1A, 0x1A, 0x2E), std::max(1.5, s * 0.1), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(tick);
        p.setBrush(Qt::NoBrush);
        QPainterPath path;
        path.moveTo(at(0.3, 0.52));
        path.lineTo(at(0.44, 0.66));
        path.lineTo(at(0.72, 0.36));
        p.drawPath(path);
        break;
    }
    case Shape::Copy:
        p.drawRoundedRect(QRectF(at(0.32, 0.3), at(0.86, 0.88)), s * 0.06, s * 0.06);
        // Only the visible part of the rear sheet is drawn. Both ends stop short of the front
        // sheet, as an empty brush could not hide lines running behind it.
        p.drawPolyline(QPolygonF({at(0.68, 0.18), at(0.68, 0.12), at(0.14, 0.12), at(0.14, 0.7), at(0.22, 0.7)}));
        break;
    case Shape::ArrowBack: {
        // Exact mirror image of ArrowForward (x becomes 1 - x), so the pair should be changed
        // together.
        p.drawLine(at(0.2, 0.5), at(0.82, 0.5));
        QPainterPath head;
        head.moveTo(at(0.46, 0.22));
        head.lineTo(at(0.18, 0.5));
        head.lineTo(at(0.46, 0.78));
        p.drawPath(head);
        break;
    }
    case Shape::Shield:
    case Shape::ShieldCheck: {
        QPainterPath shield;
        shield.moveTo(at(0.5, 0.08));
        shield.lineTo(at(0.84, 0.2));
        // The two curves meet at the tip (0.5, 0.92), and closing the path adds the left shoulder
        // back up to the top.
        shield.cubicTo(at(0.84, 0.56), at(0.7, 0.78), at(0.5, 0.92));
        shield.cubicTo(at(0.3, 0.78), at(0.16, 0.56), at(0.16, 0.2));
        shield.closeSubpath();
        p.drawPath(shield);
        if (shape == Shape::ShieldCheck) {
            p.drawPolyline(QPolygonF({at(0.34, 0.48), at(0.46, 0.6), at(0.66, 0.38)}));
        }
        break;
    }
    case Shape::Grid:
        // Tiles of 0.32 at 0.12 and 0.56 end at 0.44 and 0.88, which leaves 0.12 between them and
        // at each outer edge.
        for (const double x : {0.12, 0.56}) {
            for (const double y : {0.12, 0.56}) p.drawRoundedRect(QRectF(at(x, y), at(x + 0.32, y + 0.32)), s * 0.05, s * 0.05);
        }
        break;
    case Shape::Gavel: {
        // Only the head is tilted; the restore brings back upright coordinates for the handle and
        // the base line.
        p.save();
        p.translate(at(0.44, 0.38));
        p.rotate(-45);
        p.drawRoundedRect(QRectF(-s * 0.26, -s * 0.1, s * 0.52, s * 0.2), s * 0.04, s * 0.04);
        p.restore();
        p.drawLine(at(0.5, 0.44), at(0.84, 0.78));
        p.drawLine(at(0.12, 0.9), at(0.52, 0.9));
        break;
    }
    case Shape::People:
        p.drawEllipse(at(0.38, 0.32), s * 0.13, s * 0.13);
        // The rectangle reaches below the box, to 1.06, but only its upper half is drawn, which
        // ends at y = 0.8.
        p.drawArc(QRectF(at(0.12, 0.54), at(0.64, 1.06)), 0, 180 * 16);
        p.drawEllipse(at(0.7, 0.36), s * 0.1, s * 0.1);
        // Sweeps 150 degrees instead of 180, so the rear figure's shoulder stops about where it
        // meets the front figure's.
        p.drawArc(QRectF(at(0.56, 0.58), at(0.94, 0.98)), 0, 150 * 16);
        break;
    case Shape::Verified: {
        QPolygonF star;
        // Sixteen corners, 22.5 degrees apart, alternate between two close radii and give a badge
        // with eight blunt points. Here the radii are fractions passed through at(), whereas the
        // star helper above scales them by s itself.
        for (int i = 0; i < 16; ++i) {
            const double r = (i % 2 == 0) ? 0.42 : 0.34;
            const double a = i * M_PI / 8;
            star << at(0.5 + r * std::cos(a), 0.5 + r * std::sin(a));
        }
        p.drawPolygon(star);
        p.drawPolyline(QPolygonF({at(0.34, 0.5), at(0.45, 0.61), at(0.66, 0.4)}));
        break;
    }
    case Shape::CreditCard:
        p.drawRoundedRect(QRectF(at(0.08, 0.2), at(0.92, 0.8)), s * 0.07, s * 0.07);
        p.drawLine(at(0.08, 0.38), at(0.92, 0.38));
        p.drawLine(at(0.2, 0.64), at(0.42, 0.64));
        break;
    case Shape::Padlock:
        p.drawRoundedRect(QRectF(at(0.18, 0.44), at(0.82, 0.9)), s * 0.07, s * 0.07);
        // The half ellipse ends at y = 0.37, the middle of its rectangle; the two short lines
        // carry it down to the body at 0.44.
        p.drawArc(QRectF(at(0.3, 0.12), at(0.7, 0.62)), 0, 180 * 16);
        p.drawLine(at(0.3, 0.37), at(0.3, 0.44));
        p.drawLine(at(0.7, 0.37), at(0.7, 0.44));
        break;
    case Shape::Gift:
        p.drawRect(QRectF(at(0.14, 0.4), at(0.86, 0.88)));
        p.drawLine(at(0.1, 0.4), at(0.9, 0.4));
        p.drawLine(at(0.5, 0.4), at(0.5, 0.88));
        p.drawEllipse(QRectF(at(0.3, 0.18), at(0.5, 0.4)));
        p.drawEllipse(QRectF(at(0.5, 0.18), at(0.7, 0.4)));
        break;
    case Shape::Help: {
        p.drawEllipse(QRectF(at(0.08, 0.08), at(0.92, 0.92)));
        QPainterPath hook;
        hook.moveTo(at(0.36, 0.38));
        hook.cubicTo(at(0.36, 0.2), at(0.66, 0.2), at(0.64, 0.38));
        hook.cubicTo(at(0.62, 0.5), at(0.5, 0.5), at(0.5, 0.6));
        p.drawPath(hook);
        p.setBrush(colour);
        // Without a pen the dot keeps its radius of 0.05.
        p.setPen(Qt::NoPen);
        p.drawEllipse(at(0.5, 0.74), s * 0.05, s * 0.05);
        break;
    }
    case Shape::AdminPanel:
        p.drawRoundedRect(QRectF(at(0.08, 0.14), at(0.92, 0.74)), s * 0.06, s * 0.06);
        p.drawLine(at(0.36, 0.88), at(0.64, 0.88));
        p.drawLine(at(0.5, 0.74), at(0.5, 0.88));
        // Four bars of a chart on a common base line at y = 0.56; only their tops differ.
        p.drawLine(at(0.24, 0.56), at(0.24, 0.44));
        p.drawLine(at(0.42, 0.56), at(0.42, 0.32));
        p.drawLine(at(0.6, 0.56), at(0.6, 0.4));
        p.drawLine(at(0.76, 0.56), at(0.76, 0.28));
        break;
    case Shape::Subscriptions:
        p.drawRoundedRect(QRectF(at(0.1, 0.36), at(0.9, 0.9)), s * 0.06, s * 0.06);
        p.drawLine(at(0.18, 0.24), at(0.82, 0.24));
        p.drawLine(at(0.28, 0.12), at(0.72, 0.12));
        p.drawPolygon(QPolygonF({at(0.42, 0.5), at(0.64, 0.63), at(0.42, 0.76)}));
        break;
    case Shape::Payments:
        p.drawRoundedRect(QRectF(at(0.16, 0.2), at(0.94, 0.7)), s * 0.05, s * 0.05);
        p.drawEllipse(at(0.55, 0.45), s * 0.1, s * 0.1);
        p.drawPolyline(QPolygonF({at(0.06, 0.34), at(0.06, 0.82), at(0.82, 0.82)}));
        break;
    case Shape::CloudDone: {
        QPainterPath cloud;
        cloud.moveTo(at(0.26, 0.8));
        cloud.cubicTo(at(0.02, 0.8), at(0.04, 0.46), at(0.28, 0.48));
        cloud.cubicTo(at(0.32, 0.18), at(0.7, 0.16), at(0.74, 0.44));
        cloud.cubicTo(at(0.98, 0.44), at(0.98, 0.8), at(0.76, 0.8));
        cloud.closeSubpath();
        p.drawPath(cloud);
        p.drawPolyline(QPolygonF({at(0.38, 0.6), at(0.47, 0.69), at(0.64, 0.52)}));
        break;
    }
    case Shape::Architecture:
        p.drawPolyline(QPolygonF({at(0.22, 0.9), at(0.5, 0.16), at(0.78, 0.9)}));
        p.drawEllipse(at(0.5, 0.16), s * 0.06, s * 0.06);
        // From 200 to 340 degrees, the lower part of the ellipse, even on both sides of its lowest
        // point at y = 0.82.
        p.drawArc(QRectF(at(0.2, 0.34), at(0.8, 0.82)), 200 * 16, 140 * 16);
        break;
    case Shape::Photo:
        p.drawRoundedRect(QRectF(at(0.1, 0.14), at(0.9, 0.86)), s * 0.06, s * 0.06);
        p.drawPolyline(QPolygonF({at(0.16, 0.74), at(0.38, 0.48), at(0.54, 0.64), at(0.66, 0.52), at(0.84, 0.74)}));
        p.drawEllipse(at(0.68, 0.32), s * 0.06, s * 0.06);
        break;
    case Shape::Videocam:
        p.drawRoundedRect(QRectF(at(0.08, 0.26), at(0.66, 0.74)), s * 0.06, s * 0.06);
        p.drawPolygon(QPolygonF({at(0.66, 0.44), at(0.92, 0.28), at(0.92, 0.72), at(0.66, 0.56)}));
        break;
    case Shape::Mic:
        // The corner radius is half the width of 0.24, which turns the rectangle into a capsule.
        p.drawRoundedRect(QRectF(at(0.38, 0.08), at(0.62, 0.58)), s * 0.12, s * 0.12);
        // Starting at 180 degrees gives the lower half, whose lowest point at y = 0.72 is where
        // the stem begins.
        p.drawArc(QRectF(at(0.24, 0.3), at(0.76, 0.72)), 180 * 16, 180 * 16);
        p.drawLine(at(0.5, 0.72), at(0.5, 0.9));
        p.drawLine(at(0.36, 0.9), at(0.64, 0.9));
        break;
    case Shape::Person:
        p.drawEllipse(at(0.5, 0.32), s * 0.17, s * 0.17);
        // The rectangle runs to 1.2, outside the box, but the upper half that is drawn ends at y =
        // 0.9.
        p.drawArc(QRectF(at(0.16, 0.6), at(0.84, 1.2)), 0, 180 * 16);
        break;
    case Shape::Tune:
        for (const double y : {0.24, 0.5, 0.76}) p.drawLine(at(0.12, y), at(0.88, y));
        // Filled knobs are drawn after the tracks and cover them.
        p.setBrush(colour);
        p.drawEllipse(at(0.66, 0.24), s * 0.07, s * 0.07);
        p.drawEllipse(at(0.34, 0.5), s * 0.07, s * 0.07);
        p.drawEllipse(at(0.58, 0.76), s * 0.07, s * 0.07);
        break;
    case Shape::SearchOff:
        // Lens and handle repeat the numbers of Search, so a change to one belongs in both.
        p.drawEllipse(at(0.42, 0.42), s * 0.26, s * 0.26);
        p.drawLine(at(0.62, 0.62), at(0.88, 0.88));
        p.drawLine(at(0.1, 0.1), at(0.9, 0.9));
        break;
    case Shape::Warning: {
        QPainterPath triangle;
        triangle.moveTo(at(0.5, 0.1));
        triangle.lineTo(at(0.92, 0.86));
        triangle.lineTo(at(0.08, 0.86));
        triangle.closeSubpath();
        p.drawPath(triangle);
        p.drawLine(at(0.5, 0.38), at(0.5, 0.6));
        // With a round cap, a point comes out as a dot as wide as the pen.
        p.drawPoint(at(0.5, 0.74));
        break;
    }
    case Shape::Download:
        p.drawLine(at(0.5, 0.12), at(0.5, 0.64));
        p.drawPolyline(QPolygonF({at(0.28, 0.44), at(0.5, 0.66), at(0.72, 0.44)}));
        p.drawPolyline(QPolygonF({at(0.14, 0.7), at(0.14, 0.86), at(0.86, 0.86), at(0.86, 0.7)}));
        break;
    case Shape::ArrowForward:
        p.drawLine(at(0.18, 0.5), at(0.8, 0.5));
        p.drawPolyline(QPolygonF({at(0.54, 0.22), at(0.82, 0.5), at(0.54, 0.78)}));
        break;
    case Shape::Check:
        p.drawPolyline(QPolygonF({at(0.16, 0.52), at(0.4, 0.76), at(0.86, 0.28)}));
        break;
    case Shape::ErrorCircle:
    case Shape::Info: {
        const bool error = shape == Shape::ErrorCircle;
        p.drawEllipse(QRectF(at(0.1, 0.1), at(0.9, 0.9)));
        // One layout serves both signs: the error mark has its stroke from 0.28 to 0.56 above a
        // dot at 0.7, the info mark a dot at 0.32 above a stroke from 0.46 to 0.72.
        p.drawLine(at(0.5, error ? 0.28 : 0.46), at(0.5, error ? 0.56 : 0.72));
        p.drawPoint(at(0.5, error ? 0.7 : 0.32));
        break;
    }
    case Shape::KeyOff:
        p.drawEllipse(QRectF(at(0.1, 0.34), at(0.42, 0.66)));
        p.drawPolyline(QPolygonF({at(0.42, 0.5), at(0.88, 0.5), at(0.88, 0.64)}));
        p.drawLine(at(0.72, 0.5), at(0.72, 0.62));
        p.drawLine(at(0.12, 0.12), at(0.88, 0.88));
        break;
    case Shape::Restore: {
        // The negative sweep runs clockwise from 200 degrees over the top to the bottom. Its
        // start, near (0.16, 0.62), is the tip of the arrow head below, so the arrow points
        // backwards in time.
        p.drawArc(QRectF(at(0.14, 0.14), at(0.86, 0.86)), 200 * 16, -290 * 16);
        p.drawPolyline(QPolygonF({at(0.06, 0.46), at(0.16, 0.62), at(0.3, 0.5)}));
        p.drawPolyline(QPolygonF({at(0.5, 0.32), at(0.5, 0.52), at(0.64, 0.6)}));
        break;
    }
    case Shape::Fingerprint:
        // Three ridges open at the bottom around a short core line.
        p.setPen(QPen(colour, std::max(1.2, s * 0.06), Qt::SolidLine, Qt::RoundCap));
        // Neighbouring ridges are 0.13 apart, so with a stroke of 0.06 a gap of 0.07 stays open;
        // at size 24 that is about 1.7. Each sweeps from -20 to 200 degrees.
        for (const double r : {0.14, 0.27, 0.4}) {
            p.drawArc(QRectF(at(0.5 - r, 0.55 - r), at(0.5 + r, 0.55 + r)), -20 * 16, 220 * 16);
        }
        p.drawLine(at(0.5, 0.5), at(0.5, 0.72));
        break;
    case Shape::Lock:
    case Shape::LockOpen:
    case Shape::LockReset: {
        p.drawRoundedRect(QRectF(at(0.22, 0.45), at(0.78, 0.88)), s * 0.06, s * 0.06);
        QPainterPath shackle;
        shackle.moveTo(at(0.34, 0.45));
        shackle.lineTo(at(0.34, 0.3));
        shackle.arcTo(QRectF(at(0.34, 0.12), at(0.66, 0.44)), 180, -180);
        // Without this leg the shackle ends in the air at y = 0.28, well above the body at 0.45,
        // and the lock looks open.
        if (shape != Shape::LockOpen) shackle.lineTo(at(0.66, 0.45));
        p.drawPath(shackle);
        if (shape == Shape::LockReset) {
            // Three quarters of a circle, open at the upper right, take the place of the keyhole
            // line.
            p.drawArc(QRectF(at(0.4, 0.56), at(0.6, 0.76)), 90 * 16, 270 * 16);
        } else {
            p.drawLine(at(0.5, 0.6), at(0.5, 0.72));
        }
        break;
    }
    case Shape::Globe:
        p.drawEllipse(QRectF(at(0.1, 0.1), at(0.9, 0.9)));
        p.drawEllipse(QRectF(at(0.32, 0.1), at(0.68, 0.9)));
        p.drawLine(at(0.1, 0.5), at(0.9, 0.5));
        break;
    case Shape::Exit:
        p.drawPolyline(QPolygonF({at(0.45, 0.15), at(0.15, 0.15), at(0.15, 0.85), at(0.45, 0.85)}));
        p.drawLine(at(0.38, 0.5), at(0.88, 0.5));
        p.drawPolyline(QPolygonF({at(0.7, 0.32), at(0.88, 0.5), at(0.7, 0.68)}));
        break;
    case Shape::File:
        p.drawPolygon(QPolygonF({at(0.22, 0.1), at(0.58, 0.1), at(0.8, 0.32), at(0.8, 0.9), at(0.22, 0.9)}));
        p.drawPolyline(QPolygonF({at(0.58, 0.1), at(0.58, 0.32), at(0.8, 0.32)}));
        break;
    // Listed one by one rather than under a default; a shape with no case in this switch draws
    // nothing. The square already worked out is passed on, so both sets line up in the same box.
    case Shape::Camera:
    case Shape::Desktop:
    case Shape::Plus:
    case Shape::Calendar:
    case Shape::EyeOff:
    case Shape::Document:
        paintGridShape(p, shape, s, o, colour);
        break;
    }
}
} // namespace

} // namespace tw
