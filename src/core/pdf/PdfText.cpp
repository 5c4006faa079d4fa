/*
 * Resolves the font of a style and joins the spans of a rich text, either as stored or with
 * right-to-left brackets turned back.
 */
#include "core/pdf/PdfText.h"

namespace tw {

std::optional<PdfFont> PdfTextStyle::effectiveFont() const {
    // No neighbouring slot is tried: bold italic with only fontBold set gives `font`, and nothing
    // when that is empty too.
    const std::optional<PdfFont>& slot =
        boldWeight ? (italic ? fontBoldItalic : fontBold) : (italic ? fontItalic : fontNormal);
    return slot ? slot : font;
}

PdfTextStyle PdfTextStyle::withFont(const PdfFont& f) const {
    PdfTextStyle out = *this;
    out.font = f;
    out.fontNormal = f;
    out.fontBold = f;
    out.fontItalic = f;
    out.fontBoldItalic = f;
    return out;
}

QString PdfTextElement::plainText() const {
    if (!rich) return text;
    QString out;
    for (const PdfSpan& span : spans) out += span.text;
    return out;
}

QString PdfTextElement::logicalText() const {
    if (!rich) return text;
    QString out;
    for (const PdfSpan& span : spans) out += span.rtl ? swapBrackets(span.text) : span.text;
    return out;
}

// Applying it twice restores the text, which lets logicalText undo the stored mirroring: ")a("
// becomes "(a)".
QString swapBrackets(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        switch (c.unicode()) {
        case u'(': c = u')'; break;
        case u')': c = u'('; break;
        case u'[': c = u']'; break;
        case u']': c = u'['; break;
        default: break;
        }
    }
    return out;
}

} // namespace tw
