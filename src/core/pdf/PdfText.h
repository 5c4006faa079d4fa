#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>

#include <optional>
#include <vector>

namespace tw {

// A font of a generated PDF: a TrueType face shipped with the application,
// or one of the PDF standard fonts (built into every reader, no bytes).
struct PdfFont {
    QString name;   // the asset's file name, or the standard font's name
    QString family; // as the face names itself
    bool bold = false;
    bool standard = false;
    QByteArray data; // the TrueType bytes; empty for a standard font

    // Fonts are told apart by their asset.
    bool operator==(const PdfFont& other) const { return name == other.name; }
};

// Style of a piece of PDF text. A font is chosen per slot (regular, bold,
// italic, bold italic); `font` fills a slot left empty.
struct PdfTextStyle {
    std::optional<PdfFont> font;
    std::optional<PdfFont> fontNormal;
    std::optional<PdfFont> fontBold;
    std::optional<PdfFont> fontItalic;
    std::optional<PdfFont> fontBoldItalic;
    bool boldWeight = false;
    bool italic = false;
    double fontSize = 10;
    QColor color = QColor(0x1A, 0x1A, 0x1A);
    std::optional<double> lineSpacing; // extra space between lines, in points
    // Fonts tried, in order, for a character the chosen font lacks; empty:
    // the page theme's fallback list.
    std::vector<PdfFont> fontFallback;

    // The font a text in this style is set in: the slot of its weight and
    // slant, else `font`.
    std::optional<PdfFont> effectiveFont() const;
    // The same style with `f` in all five font slots.
    PdfTextStyle withFont(const PdfFont& f) const;
};

enum class PdfDirection { leftToRight, rightToLeft };
enum class PdfAlign { start, right };

// A styled piece of a rich text. In a right-to-left span the round and
// square brackets are stored mirrored, for a writer that draws characters as
// they are stored.
struct PdfSpan {
    QString text;
    PdfTextStyle style;
    bool rtl = false;
};

// What the PDF writer lays out for one text: a plain text in one style, or a
// rich text of spans. Alignment and direction are unset when the page's own
// apply.
struct PdfTextElement {
    bool rich = false;
    QString text;        // plain text
    PdfTextStyle style;  // plain text
    std::vector<PdfSpan> spans; // rich text
    std::optional<PdfAlign> align;
    std::optional<PdfDirection> direction;

    // The characters as stored, spans joined in order.
    QString plainText() const;
    // The same with the brackets of right-to-left spans mirrored back: what a
    // writer that applies Unicode bidi mirroring itself (Qt's QTextLayout)
    // lays out, so that no bracket is turned twice.
    QString logicalText() const;
};

// Round and square brackets swapped: "(" and ")", "[" and "]".
QString swapBrackets(const QString& text);

// Page theme: the base and bold faces and the fallback list every style
// without a list of its own uses. `lastResort` is tried after the fallback
// list, for texts that reach the page without passing through safeText
// (labels sent by peers), which may hold CJK characters.
struct PdfTheme {
    PdfFont base;
    PdfFont bold;
    std::vector<PdfFont> fallback;
    std::optional<PdfFont> lastResort;
};

} // namespace tw
