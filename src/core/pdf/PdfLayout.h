#pragma once

#include "core/pdf/PdfText.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

#include <memory>
#include <optional>
#include <vector>

class QBuffer;
class QPaintDevice;
class QPdfWriter;

namespace tw {

// A text ready for QTextLayout: the logical characters, a face and colour
// per range, the paragraph's direction and alignment.
struct PdfTextBox {
    QString text;
    QFont font;
    QList<QTextLayout::FormatRange> formats;
    QTextOption option;
    double lineSpacing = 0; // extra space between lines, in points
};

// Something drawn on a page. Rectangles are in points; inside a block they
// are relative to its top-left corner, on a page to the page's.
struct PdfOp {
    enum class Kind { text, box, image };
    Kind kind = Kind::box;
    QRectF rect;
    std::optional<QRectF> clip;
    // text
    std::shared_ptr<const PdfTextBox> text;
    // Of a text cut by a page break: the band of the text (from its top) whose
    // lines this op draws, each line on the page that holds its middle, so
    // that a reader extracting the text gets every line once.
    std::optional<std::pair<double, double>> textLines;
    // box: a filled and/or stroked rectangle with rounded corners
    QColor fill = Qt::transparent;
    QColor border = Qt::transparent;
    double borderWidth = 0;
    double radius = 0;
    // image: decoded already (the logo) or encoded bytes decoded when drawn
    QImage image;
    QByteArray encoded;
};

// A laid-out piece of the flow: its size and what it draws.
struct PdfBlock {
    double width = 0;
    double height = 0;
    std::vector<PdfOp> ops;
    // Heights at which the block may be cut between two pages (line bottoms).
    std::vector<double> breaks;

    static PdfBlock gap(double height);
    void place(const PdfBlock& child, double x, double y);
};

// Lays out the texts and boxes of a document in one language and direction.
// Texts are measured as the PDF writer will set them (72 units per inch,
// design metrics). Lives on one thread.
class PdfComposer {
public:
    PdfComposer(const PdfTheme& theme, PdfDirection direction, const PdfFont& monoFace);
    ~PdfComposer();
    PdfComposer(const PdfComposer&) = delete;
    PdfComposer& operator=(const PdfComposer&) = delete;

    bool rtl() const { return rtl_; }

    PdfTextBox textBox(const PdfTextElement& element) const;
    // A text wrapped to `width`, breakable between its lines.
    PdfBlock text(const PdfTextElement& element, double width) const;
    // The width of the text's longest line, unwrapped.
    double naturalWidth(const PdfTextElement& element) const;

    // `child` inside padding, on a background, with a border and corners.
    static PdfBlock box(const PdfBlock& child, double padX, double padY, QColor fill, QColor border = Qt::transparent,
                        double borderWidth = 0, double radius = 0);
    static PdfBlock rule(double width, double thickness, QColor colour);
    static PdfBlock picture(const QImage& image, double height);
    // Children one under the other.
    static PdfBlock column(const std::vector<PdfBlock>& children, double width);
    // `heading` over `next`, cut only where `next` may be: a title stays on
    // the page of its section's first block.
    static PdfBlock keptWith(PdfBlock heading, const PdfBlock& next);

    QFont fontFor(const PdfTextStyle& style) const;

private:
    QString familyOf(const PdfFont& font) const;

    PdfTheme theme_;
    bool rtl_;
    PdfFont mono_;
    QStringList fallbackFamilies_;
    std::unique_ptr<QBuffer> sink_;
    std::unique_ptr<QPdfWriter> metrics_;
};

// Lays out a text box's lines at `width`; gives the layout's height.
double layoutPdfText(QTextLayout& layout, const PdfTextBox& box, double width);

// Blocks poured into pages of a fixed body size; a block that does not fit
// goes to the next page, one taller than a page is cut at its breaks.
class PdfFlow {
public:
    PdfFlow(double width, double height);
    void add(const PdfBlock& block);
    // The ops of each page, relative to the body's top-left corner.
    const std::vector<std::vector<PdfOp>>& pages() const { return pages_; }

private:
    void newPage();

    double width_;
    double height_;
    double y_ = 0;
    std::vector<std::vector<PdfOp>> pages_;
};

// Mirrors ops left to right inside a box of `width` (right-to-left pages).
void mirrorPdfOps(std::vector<PdfOp>& ops, double width);
void shiftPdfOps(std::vector<PdfOp>& ops, double dx, double dy);

// A whole document: A4 pages of ops in page coordinates, and its metadata.
struct PdfDocumentPlan {
    QString title;
    QString creator;
    std::vector<std::vector<PdfOp>> pages;
};

// Paints and serialises a plan. Thread-safe: run it on a worker. Encoded
// pictures are decoded at the size they are drawn (at most `pictureDpi`).
QByteArray renderPdf(const PdfDocumentPlan& plan, double pictureDpi = 200);

// The A4 page in points.
inline constexpr double kA4Width = 595.28;
inline constexpr double kA4Height = 841.89;

} // namespace tw
