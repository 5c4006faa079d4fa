/*
 * Builds the styled labels, panels and buttons that billing screens are put together from, and
 * paints two small widgets of its own. Each factory function returns a new widget owned by the
 * given parent, with its look held in a style sheet. The clamped text breaks its string into lines
 * in one helper that both the height calculation and the painting call, so the two agree for the
 * same width and font. The bar paints its track first and the filled part over it, from a fraction
 * fixed at construction.
 */
#include "features/billing/screens/BillingParts.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextLayout>

namespace tw::billing_ui {

QLabel* text(const QString& value, int px, QRgb colour, bool bold, const char* objectName, QWidget* parent, bool wrap) {
    auto* label = new QLabel(value, parent);
    label->setObjectName(QString::fromLatin1(objectName));
    // Without this Qt guesses the format, and a value that looks like markup would be rendered as
    // rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    // HexArgb keeps the alpha byte: kDimWhite (0xB3FFFFFF) becomes #b3ffffff, where the default
    // name() would give an opaque #ffffff.
    label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: %3; background: transparent;")
                             .arg(QColor::fromRgba(colour).name(QColor::HexArgb))
                             .arg(px)
                             .arg(bold ? 700 : 400));
    return label;
}

QFrame* panel(QRgb background, QRgb border, int borderWidth, int radius, const char* objectName, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(objectName));
    frame->setAttribute(Qt::WA_StyledBackground);
    // The rule selects by object name because QLabel is a QFrame too: a bare QFrame rule would
    // draw the border around labels inside the panel. The name must therefore be usable as a style
    // sheet identifier.
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: %3px solid %4; border-radius: %5px; }")
                             .arg(QString::fromLatin1(objectName), QColor::fromRgba(background).name(QColor::HexArgb))
                             .arg(borderWidth)
                             .arg(QColor::fromRgba(border).name(QColor::HexArgb))
                             .arg(radius));
    return frame;
}

QPushButton* filledButton(const QString& label, QRgb fill, int height, const char* objectName, QWidget* parent) {
    auto* button = new QPushButton(label, parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(height);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const QColor colour = QColor::fromRgba(fill);
    // name() without a format drops the alpha byte, so the fill is opaque whatever `fill` carries.
    // lighter(115) gives the hover colour, 15 % brighter.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px;"
                                         " font-size: 14px; font-weight: 700; padding: 0 10px; }"
                                         "QPushButton:hover { background: %2; }"
                                         "QPushButton:disabled { background: #BDBDBD; color: #F5F5F5; }")
                              .arg(colour.name(), colour.lighter(115).name()));
    return button;
}

QPushButton* textButton(const QString& label, QRgb colour, const char* objectName, QWidget* parent) {
    auto* button = new QPushButton(label, parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none;"
                                         " font-size: 14px; font-weight: 700; padding: 6px 8px; }"
                                         "QPushButton:disabled { color: #9E9E9E; }")
                              .arg(QColor::fromRgba(colour).name()));
    return button;
}

ClampedText::ClampedText(const QString& text, int px, QColor colour, bool bold, int maxLines, QWidget* parent)
    : QWidget(parent), text_(text), colour_(std::move(colour)), maxLines_(maxLines) {
    QFont f = font();
    f.setPixelSize(px);
    f.setBold(bold);
    setFont(f);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setToolTip(text);
}

// Lays the text out at `width` and returns the lines as they are to be drawn. A width of zero or
// less gives no lines.
QStringList ClampedText::lines(int width) const {
    QStringList out;
    if (width <= 0) return out;
    QTextLayout layout(text_, font());
    QTextOption option;
    // Breaks between words where it can, and inside a word that is wider than the line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    int start = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // On the last allowed line all the remaining text is elided, not just this line's share.
        // With maxLines_ 2, the first pass stores a line (0 + 1 is not 2), and the second takes
        // everything from its start and cuts it to `width`; a remainder that fits comes back
        // unchanged.
        if (out.size() + 1 == maxLines_) {
            out << fontMetrics().elidedText(text_.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        out << text_.mid(line.textStart(), line.textLength()).trimmed();
        start = line.textStart() + line.textLength();
    }
    layout.endLayout();
    Q_UNUSED(start);
    return out;
}

int ClampedText::heightForWidth(int width) const {
    // No lines still counts as one, so the widget keeps a height for a width of zero.
    return std::max<int>(1, static_cast<int>(lines(width).size())) * fontMetrics().lineSpacing();
}

QSize ClampedText::sizeHint() const {
    // The width is capped at 240 pixels so that a long text wraps; the height is for the current
    // width, taken as at least 120.
    return {std::min(fontMetrics().horizontalAdvance(text_), 240), heightForWidth(std::max(width(), 120))};
}

QSize ClampedText::minimumSizeHint() const { return {40, fontMetrics().lineSpacing()}; }

void ClampedText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(colour_);
    p.setFont(font());
    int y = 0;
    const Qt::Alignment align = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    for (const QString& line : lines(width())) {
        p.drawText(QRect(0, y, width(), fontMetrics().lineSpacing()), int(align | Qt::AlignVCenter), line);
        y += fontMetrics().lineSpacing();
    }
}

StorageBar::StorageBar(double fraction, int height, QWidget* parent) : QWidget(parent), fraction_(fraction) {
    setObjectName(QStringLiteral("storageBar"));
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StorageBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal r = height() / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(kTrack));
    p.drawRoundedRect(rect(), r, r);
    // Rounded down: a width of 200 and a fraction of 0.456 fill 91 pixels. A result of zero or
    // less paints the track alone.
    const int filled = static_cast<int>(width() * fraction_);
    if (filled > 0) {
        QRect bar(0, 0, filled, height());
        // QRect's right edge is inclusive, hence the - 1: 50 filled pixels of 200 then cover 150
        // to 199.
        if (layoutDirection() == Qt::RightToLeft) bar.moveRight(width() - 1);
        p.setBrush(QColor::fromRgba(kGold));
        p.drawRoundedRect(bar, r, r);
    }
}

} // namespace tw::billing_ui
