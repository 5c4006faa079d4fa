/*
 * Measures, arranges and paints PDF pages. PdfComposer turns texts and pictures into blocks, which
 * are lists of drawing operations with a size and the heights where they may be cut; PdfFlow
 * stacks the blocks on pages and cuts those that are too tall; renderPdf decodes the pictures and
 * replays the operations on A4 pages. Measuring and painting both work at 72 dpi, where one unit
 * is one point, and both lay text out with layoutPdfText, so that the lines measured are the lines
 * drawn.
 */
#include "core/pdf/PdfLayout.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QImageReader>
#include <QMutex>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QtConcurrent>

#include <algorithm>
#include <limits>
#include <map>

namespace tw {
namespace {

// Faces are handed to Qt's font database once per process; it embeds the
// glyphs a document uses as a subset.
QString registerFace(const PdfFont& font) {
    static QMutex mutex;
    static std::map<QString, QString> families;
    QMutexLocker lock(&mutex);
    // Faces are told apart by name alone: a second face under a known name would get the family of
    // the first.
    if (const auto it = families.find(font.name); it != families.end()) return it->second;
    QString family = font.family;
    if (!font.data.isEmpty()) {
        const int id = QFontDatabase::addApplicationFontFromData(font.data);
        // A face that the database refuses keeps its own family name. That outcome is remembered
        // too, so it is not tried again.
        const QStringList names = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (!names.isEmpty()) family = names.first();
    }
    families.emplace(font.name, family);
    return family;
}

// Line feeds of a text become line separators, which QTextLayout breaks at.
QString forLayout(QString text) {
    text.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
    return text;
}

void drawOp(QPainter& painter, const PdfOp& op, const QImage* decoded) {
    // Paired with restore() so that the clip, pen and brush of one operation do not reach the
    // next.
    painter.save();
    if (op.clip) painter.setClipRect(*op.clip);
    switch (op.kind) {
    case PdfOp::Kind::box: {
        painter.setBrush(op.fill.alpha() ? QBrush(op.fill) : Qt::NoBrush);
        if (op.borderWidth > 0 && op.border.alpha()) {
            QPen pen(op.border, op.borderWidth);
            pen.setJoinStyle(Qt::MiterJoin);
            painter.setPen(pen);
        } else {
            painter.setPen(Qt::NoPen);
        }
        // The border is drawn inside the rectangle, as boxes are measured.
        const double inset = painter.pen().style() == Qt::NoPen ? 0 : op.borderWidth / 2;
        // A pen is centred on its path. With a 2 point border on a box from 0 to 100 the path runs
        // from 1 to 99, and the stroke fills 0 to 2 and 98 to 100.
        const QRectF r = op.rect.adjusted(inset, inset, -inset, -inset);
        if (op.radius > 0) {
            painter.drawRoundedRect(r, op.radius, op.radius);
        } else {
            painter.drawRect(r);
        }
        break;
    }
    case PdfOp::Kind::text: {
        // The operation stores the text and its formats but no lines, so these are made again here
        // at the width they were measured with.
        QTextLayout layout(op.text->text, op.text->font, painter.device());
        layoutPdfText(layout, *op.text, op.rect.width());
        if (!op.textLines) {
            layout.draw(&painter, op.rect.topLeft());
            break;
        }
        // Each piece of a text cut over pages carries the whole text, and textLines selects the
        // lines it shows. Judging by the middle of a line, with the upper bound excluded, gives a
        // line to one piece only, even if the cut is slightly off its edge.
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            const double middle = line.y() + line.height() / 2;
            if (middle >= op.textLines->first && middle < op.textLines->second) line.draw(&painter, op.rect.topLeft());
        }
        break;
    }
    case PdfOp::Kind::image: {
        // A picture whose data did not decode is null and leaves its space empty.
        const QImage& image = decoded ? *decoded : op.image;
        if (!image.isNull()) painter.drawImage(op.rect, image);
        break;
    }
    }
    painter.restore();
}

QImage decodePicture(const PdfOp& op, double dpi) {
    QBuffer buffer;
    buffer.setData(op.encoded);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // This is the stored size, before the orientation is applied. A quarter turn swaps the sides
    // and would spoil the comparison with the upright size below, so such pictures are decoded in
    // full.
    const QSize full = reader.size();
    // Points to pixels: a picture of 144 by 72 points at 150 dpi needs 300 by 150 pixels.
    const QSize wanted(qRound(op.rect.width() / 72.0 * dpi), qRound(op.rect.height() / 72.0 * dpi));
    // Decoding at the printed size keeps big photos cheap (JPEG scales while
    // it decodes).
    if (full.isValid() && wanted.width() > 0 && full.width() > wanted.width() && full.height() > wanted.height() &&
        !reader.transformation().testFlag(QImageIOHandler::TransformationRotate90)) {
        // Fits inside the wanted size with the proportions kept: 4000 by 3000 for a wanted 300 by
        // 300 is read as 300 by 225.
        reader.setScaledSize(full.scaled(wanted, Qt::KeepAspectRatio));
    }
    return reader.read();
}

} // namespace

// Has a height but no operations, which is how PdfFlow::add recognises empty space.
PdfBlock PdfBlock::gap(double height) {
    PdfBlock block;
    block.height = height;
    return block;
}

// Copies the child's operations, so the same block can be placed more than once. Breaks move by y
// alone, as cuts are horizontal, and the size grows to hold the child but never shrinks.
void PdfBlock::place(const PdfBlock& child, double x, double y) {
    for (PdfOp op : child.ops) {
        op.rect.translate(x, y);
        if (op.clip) op.clip->translate(x, y);
        ops.push_back(std::move(op));
    }
    for (double b : child.breaks) breaks.push_back(b + y);
    width = std::max(width, x + child.width);
    height = std::max(height, y + child.height);
}

PdfComposer::PdfComposer(const PdfTheme& theme, PdfDirection direction, const PdfFont& monoFace)
    : theme_(theme), rtl_(direction == PdfDirection::rightToLeft), mono_(monoFace), sink_(std::make_unique<QBuffer>()) {
    // The order matters: Qt tries the families in sequence, so the last resort has to come after
    // the theme's fallbacks.
    for (const PdfFont& f : theme_.fallback) fallbackFamilies_ << registerFace(f);
    if (theme_.lastResort) fallbackFamilies_ << registerFace(*theme_.lastResort);
    registerFace(theme_.base);
    registerFace(theme_.bold);
    registerFace(mono_);
    // Serves as the device that text is measured against; its resolution matches the writer in
    // renderPdf, without which measured and painted lines could differ.
    metrics_ = std::make_unique<QPdfWriter>(sink_.get());
    metrics_->setResolution(72);
}

PdfComposer::~PdfComposer() = default;

QString PdfComposer::familyOf(const PdfFont& font) const { return registerFace(font.standard ? mono_ : font); }

QFont PdfComposer::fontFor(const PdfTextStyle& style) const {
    // The style's own font comes first; without one, boldWeight chooses between the two faces of
    // the theme.
    const PdfFont face = style.effectiveFont().value_or(style.boldWeight ? theme_.bold : theme_.base);
    const PdfFont& real = face.standard ? mono_ : face;
    QStringList families{familyOf(real)};
    // A style with its own fallback list replaces the theme's list completely, last resort
    // included.
    if (style.fontFallback.empty()) {
        families << fallbackFamilies_;
    } else {
        for (const PdfFont& f : style.fontFallback) families << registerFace(f);
    }
    QFont font;
    font.setFamilies(families);
    font.setWeight(real.bold ? QFont::Bold : QFont::Normal);
    font.setPointSizeF(style.fontSize);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    // Latin text without ligature glyphs, so that a reader searching or
    // copying the document finds the letters; scripts that need shaping
    // (Arabic) are still shaped.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

PdfTextBox PdfComposer::textBox(const PdfTextElement& element) const {
    PdfTextBox box;
    // A line feed and its separator are both one unit long, so the offsets counted from the spans
    // still fit.
    box.text = forLayout(element.logicalText());
    auto range = [&](int start, int length, const PdfTextStyle& style) {
        QTextLayout::FormatRange r;
        r.start = start;
        r.length = length;
        r.format.setFont(fontFor(style), QTextCharFormat::FontPropertiesAll);
        r.format.setForeground(style.color);
        box.formats.push_back(r);
    };
    PdfTextStyle first;
    if (element.rich) {
        // Offsets count UTF-16 units in box.text, which requires the logical text to be the spans
        // joined in order with nothing between them.
        int at = 0;
        for (const PdfSpan& span : element.spans) {
            range(at, static_cast<int>(span.text.size()), span.style);
            at += static_cast<int>(span.text.size());
        }
        if (!element.spans.empty()) first = element.spans.front().style;
    } else {
        range(0, static_cast<int>(box.text.size()), element.style);
        first = element.style;
    }
    // Base font and line spacing exist once per text, so the first span decides them for all;
    // without spans the default style does.
    box.font = fontFor(first);
    box.lineSpacing = first.lineSpacing.value_or(0);
    const bool rtlText = element.direction ? *element.direction == PdfDirection::rightToLeft : rtl_;
    if (rtlText) {
        // In a right-to-left paragraph Arabic is joined and brackets are
        // mirrored by the shaper: without it Arabic letters stand apart and
        // "(x)" after Arabic text reads ")x(". Plain Latin runs keep no
        // ligatures.
        for (auto& r : box.formats) {
            const QStringView part = QStringView(box.text).mid(r.start, r.length);
            const bool shaped = std::any_of(part.begin(), part.end(), [](QChar c) {
                return c.hasMirrored() || (c.unicode() >= 0x600 && c.unicode() <= 0x8FF) ||
                       (c.unicode() >= 0xFB50 && c.unicode() <= 0xFEFF);
            });
            if (!shaped) continue;
            QFont font = r.format.font();
            font.setStyleStrategy(QFont::PreferDefault);
            r.format.setFont(font, QTextCharFormat::FontPropertiesAll);
        }
    }
    // In a right-to-left document the text goes to the right whatever alignment the element asks
    // for.
    const bool right = (element.align && *element.align == PdfAlign::right) || rtl_;
    box.option.setTextDirection(rtlText ? Qt::RightToLeft : Qt::LeftToRight);
    // AlignAbsolute stops Qt from swapping left and right in right-to-left text.
    box.option.setAlignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute);
    // Prefers breaks between words, but lets a long value without spaces, such as a hash, break
    // inside instead of running past the width.
    box.option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    box.option.setUseDesignMetrics(true);
    return box;
}

// Returns the height of the text. Spacing goes between lines and not after the last: three lines
// of 10 with a spacing of 2 give 34. The caller's layout keeps the lines for reading or drawing.
double layoutPdfText(QTextLayout& layout, const PdfTextBox& box, double width) {
    layout.setTextOption(box.option);
    layout.setFormats(box.formats);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    double y = 0;
    bool firstLine = true;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (!firstLine) y += box.lineSpacing;
        line.setPosition(QPointF(0, y));
        y += line.height();
        firstLine = false;
    }
    layout.endLayout();
    return y;
}

PdfBlock PdfComposer::text(const PdfTextElement& element, double width) const {
    // Shared because operations are copied whenever a block is placed or cut, and the copies can
    // then use one box.
    auto box = std::make_shared<PdfTextBox>(textBox(element));
    QTextLayout layout(box->text, box->font, metrics_.get());
    const double height = layoutPdfText(layout, *box, width);
    PdfBlock block;
    block.width = width;
    block.height = height;
    // Each line but the last offers a cut at its foot; the foot of the last is the end of the
    // block anyway.
    for (int i = 0; i + 1 < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        block.breaks.push_back(line.y() + line.height());
    }
    PdfOp op;
    op.kind = PdfOp::Kind::text;
    op.rect = QRectF(0, 0, width, height);
    op.text = std::move(box);
    block.ops.push_back(std::move(op));
    return block;
}

double PdfComposer::naturalWidth(const PdfTextElement& element) const {
    PdfTextBox box = textBox(element);
    // Without wrapping only the line feeds of the text start new lines, so the widest line is the
    // width the text asks for.
    box.option.setWrapMode(QTextOption::NoWrap);
    QTextLayout layout(box.text, box.font, metrics_.get());
    layoutPdfText(layout, box, 1e6);
    double widest = 0;
    for (int i = 0; i < layout.lineCount(); ++i) widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
    // Rounds up to a hundredth and adds half a point of slack, so that a layout at the returned
    // width does not wrap through rounding: 41.234 becomes 41.74.
    return std::ceil(widest * 100) / 100 + 0.5;
}

PdfBlock PdfComposer::box(const PdfBlock& child, double padX, double padY, QColor fill, QColor border,
                          double borderWidth, double radius) {
    PdfBlock block;
    PdfOp op;
    op.kind = PdfOp::Kind::box;
    op.rect = QRectF(0, 0, child.width + 2 * padX, child.height + 2 * padY);
    op.fill = fill;
    op.border = border;
    op.borderWidth = borderWidth;
    op.radius = radius;
    // Goes in before the child, as operations are painted in order and the fill would otherwise
    // cover the content.
    block.ops.push_back(op);
    block.place(child, padX, padY);
    // place() has counted the padding on the left and top only. A child 100 wide with a padX of 8
    // stands at 108 there, and the rectangle brings it to 116.
    block.width = op.rect.width();
    block.height = op.rect.height();
    return block;
}

PdfBlock PdfComposer::rule(double width, double thickness, QColor colour) {
    PdfBlock block;
    PdfOp op;
    op.kind = PdfOp::Kind::box;
    op.rect = QRectF(0, 0, width, thickness);
    op.fill = colour;
    block.ops.push_back(op);
    block.width = width;
    block.height = thickness;
    return block;
}

PdfBlock PdfComposer::picture(const QImage& image, double height) {
    PdfBlock block;
    PdfOp op;
    op.kind = PdfOp::Kind::image;
    // The width follows the proportions: 400 by 100 pixels at a height of 30 become 120 wide. A
    // null image gets width 0 instead of a division by zero.
    const double width = image.height() > 0 ? height * image.width() / image.height() : 0;
    op.rect = QRectF(0, 0, width, height);
    op.image = image;
    block.ops.push_back(op);
    block.width = width;
    block.height = height;
    return block;
}

PdfBlock PdfComposer::column(const std::vector<PdfBlock>& children, double width) {
    PdfBlock block;
    block.width = width;
    double y = 0;
    for (const PdfBlock& child : children) {
        block.place(child, 0, y);
        y += child.height;
        // The foot of a child is a possible cut, next to the child's own breaks that place()
        // brought along.
        block.breaks.push_back(y);
    }
    block.height = y;
    // The last entry is the foot of the last child, which is the end of the column and no cut.
    if (!block.breaks.empty()) block.breaks.pop_back();
    return block;
}

PdfBlock PdfComposer::keptWith(PdfBlock heading, const PdfBlock& next) {
    const double top = heading.height;
    // Done before `next` is placed, so that its breaks survive, moved down by the heading's
    // height, while none is left inside the heading or right below it.
    heading.breaks.clear();
    heading.place(next, 0, top);
    return heading;
}

PdfFlow::PdfFlow(double width, double height) : width_(width), height_(height) { pages_.emplace_back(); }

void PdfFlow::newPage() {
    pages_.emplace_back();
    y_ = 0;
}

void PdfFlow::add(const PdfBlock& block) {
    if (block.ops.empty()) {
        // Empty space never opens a page nor starts one.
        if (y_ > 0) y_ = std::min(height_, y_ + block.height);
        return;
    }
    // A block that does not fit moves to the next page whole, unless it can
    // be cut and the room left is worth filling.
    const double room = height_ - y_;
    // Cutting in place needs at least 120 of room and a break in the lower 70 percent of it: with
    // 200 left, a break from 60 to 200.
    const bool cutHere = room >= 120 && std::any_of(block.breaks.begin(), block.breaks.end(),
                                                    [room](double b) { return b >= room * 0.3 && b <= room; });
    // The 0.01 absorbs rounding in summed heights, so an exact fit stays on the page. A block
    // taller than a whole page would not fit on a new one either and goes on to be cut.
    if (y_ + block.height > height_ + 0.01 && y_ > 0 && block.height <= height_ && !cutHere) newPage();
    if (y_ + block.height <= height_ + 0.01) {
        for (PdfOp op : block.ops) {
            op.rect.translate(0, y_);
            if (op.clip) op.clip->translate(0, y_);
            pages_.back().push_back(std::move(op));
        }
        y_ += block.height;
        return;
    }
    // Taller than what is left: cut at the lowest break that fits, else at
    // the page's end.
    double from = 0;
    while (from < block.height - 0.01) {
        const double room = height_ - y_;
        double cut = std::min(block.height, from + room);
        if (cut < block.height) {
            double best = -1;
            for (double b : block.breaks) {
                if (b > from + 0.01 && b <= cut + 0.01) best = std::max(best, b);
            }
            // A break in the first 30 percent would leave the page mostly empty, so a fresh page
            // is tried instead. On a page that is already fresh the cut falls at the page's end,
            // which keeps the loop from asking for pages forever.
            if (best > from + room * 0.3) {
                cut = best;
            } else if (y_ > 0) {
                newPage();
                continue;
            }
        }
        const QRectF window(0, from, width_, cut - from);
        for (const PdfOp& source : block.ops) {
            // An empty rectangle intersects nothing, so an operation of zero height is kept by its
            // top left corner instead.
            if (!source.rect.intersects(window) && !(source.rect.height() == 0 && window.contains(source.rect.topLeft()))) {
                continue;
            }
            PdfOp op = source;
            const bool inside = source.rect.top() >= from - 0.01 && source.rect.bottom() <= cut + 0.01;
            if (!inside && op.kind == PdfOp::Kind::text) {
                // The limits are relative to the top of the text: for a text starting at 20 in the
                // block, the piece from 100 to 300 shows the lines between 80 and 280.
                double top = from - source.rect.top(), bottom = cut - source.rect.top();
                // The last piece keeps whatever lies below it.
                if (cut >= block.height - 0.01) bottom = std::numeric_limits<double>::max();
                if (from <= 0.01) top = std::numeric_limits<double>::lowest();
                // A text that already shows only some of its lines keeps that limit as well.
                if (op.textLines) {
                    top = std::max(top, op.textLines->first);
                    bottom = std::min(bottom, op.textLines->second);
                }
                op.textLines = std::make_pair(top, bottom);
            }
            // Only an operation that crosses the edge of the piece is clipped to it; one wholly
            // inside keeps the clip it came with, if any.
            QRectF clip = inside ? QRectF() : window;
            if (op.clip) clip = inside ? *op.clip : clip.intersected(*op.clip);
            // Height `from` of the block lands on y_. What was shown on earlier pages ends up
            // above that point and is hidden by the clip.
            op.rect.translate(0, y_ - from);
            if (!clip.isNull()) op.clip = clip.translated(0, y_ - from);
            pages_.back().push_back(std::move(op));
        }
        y_ += cut - from;
        from = cut;
        // No page is opened after the last piece, so the next block can follow below it.
        if (from < block.height - 0.01) newPage();
    }
}

// Reflects positions and not content: on a width of 100 a rectangle from 10 to 30 moves to 70 to
// 90, with its size and text unchanged.
void mirrorPdfOps(std::vector<PdfOp>& ops, double width) {
    for (PdfOp& op : ops) {
        op.rect.moveLeft(width - op.rect.right());
        if (op.clip) op.clip->moveLeft(width - op.clip->right());
    }
}

void shiftPdfOps(std::vector<PdfOp>& ops, double dx, double dy) {
    for (PdfOp& op : ops) {
        op.rect.translate(dx, dy);
        if (op.clip) op.clip->translate(dx, dy);
    }
}

QByteArray renderPdf(const PdfDocumentPlan& plan, double pictureDpi) {
    // Pictures are decoded side by side first: the slow part of a document
    // with photos.
    std::vector<const PdfOp*> pictures;
    for (const auto& page : plan.pages) {
        for (const PdfOp& op : page) {
            if (op.kind == PdfOp::Kind::image && !op.encoded.isEmpty()) pictures.push_back(&op);
        }
    }
    const QList<QImage> decoded = QtConcurrent::blockingMapped<QList<QImage>>(
        pictures, [pictureDpi](const PdfOp* op) { return decodePicture(*op, pictureDpi); });
    std::map<const PdfOp*, const QImage*> decodedOf;
    // blockingMapped keeps the order of its input, so the index pairs picture and result. The keys
    // are addresses inside the plan, which stays unchanged for the whole call.
    for (std::size_t i = 0; i < pictures.size(); ++i) decodedOf[pictures[i]] = &decoded[static_cast<qsizetype>(i)];

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        // Same unit as the layout, one point; together with the zero margins below, the
        // operations' coordinates count from the corner of the sheet.
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setTitle(plan.title);
        writer.setCreator(plan.creator);
        QPainter painter(&writer);
        painter.setRenderHint(QPainter::Antialiasing);
        for (std::size_t p = 0; p < plan.pages.size(); ++p) {
            // The writer begins with a page of its own, so only the later ones are requested.
            if (p > 0) writer.newPage();
            for (const PdfOp& op : plan.pages[p]) {
                // Only encoded pictures are in the map; for the others drawOp gets null and uses
                // the image held by the operation.
                const auto it = decodedOf.find(&op);
                drawOp(painter, op, it == decodedOf.end() ? nullptr : it->second);
            }
        }
        // Finishes the document while the writer and its buffer still exist; `bytes` is complete
        // only after this.
        painter.end();
    }
    return bytes;
}

} // namespace tw
