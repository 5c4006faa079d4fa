/*
 * Turns one notarisation record, its metadata and its files into a proof report in PDF form.
 * build() first makes a complete page plan on the calling thread: ProofPdfValues::of checks the
 * inputs and works out the values to print, then ReportLayout stacks blocks section by section,
 * cuts them into pages and adds header, footer and picture pages. Only the rendering of that
 * finished plan runs in the background. Malformed metadata or an unusable date stops the report,
 * while a picture that cannot be used is reported through a callback and left out. The small
 * helpers for cutting and wrapping long strings are shared by the value and layout steps.
 */
#include "features/security/data/pdf/ProofPdfBuilder.h"

#include "core/async/Background.h"
#include "core/crypto/Encoding.h"
#include "core/crypto/hash/Sha256.h"
#include "core/pdf/PdfDocumentLocale.h"
#include "features/security/data/records/TimestampToken.h"
#include "features/security/data/pdf/ProofPdfFormat.h"
#include "features/security/data/pqc/PqcService.h"

#include <QBuffer>
#include <QImageReader>
#include <QPromise>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

namespace colour {
const QColor ink(0x1A, 0x1A, 0x1A);
const QColor dark(0x33, 0x33, 0x33);
const QColor valueGrey(0x55, 0x55, 0x55);
const QColor treeGrey(0x44, 0x44, 0x44);
const QColor muted(0x66, 0x66, 0x66);
const QColor faint(0x88, 0x88, 0x88);
const QColor rule(0xEB, 0xEB, 0xE5);
const QColor gold(0xD4, 0xAF, 0x37);
const QColor accent(0x55, 0x7A, 0x61);
const QColor ok(0x38, 0x57, 0x23);
const QColor alert(0xC6, 0x59, 0x11);
} // namespace colour

// Header, body and footer are laid out from zero and moved by this amount as the last step for
// each report page. Picture pages do not use it and cover the whole sheet.
constexpr double kMargin = 36;
// The common width of header, body and footer. Right-to-left pages are mirrored about this same
// width, so a block laid out wider would leave the margins on both kinds of page.
constexpr double kContentWidth = kA4Width - 2 * kMargin;

QString q(const std::string& s) { return QString::fromStdString(s); }

// A "location" member: absent or null gives nothing, an object itself,
// anything else is an error.
const Json* locationOf(const Json& holder, const char* where) {
    const auto it = holder.find("location");
    if (it == holder.end() || it->is_null()) return nullptr;
    if (!it->is_object()) throw ProofPdfError(std::string(where) + ": \"location\" is not an object");
    // The pointer leads into `holder`, so it is valid only while that JSON value lives unchanged.
    return &*it;
}

// A lookup that does not throw: a null object or an absent name gives a shared JSON null. Callers
// can therefore pass the result of locationOf() straight in and hand whatever comes back to the
// formatters. The reference otherwise leads into `object`.
const Json& member(const Json* object, const char* name) {
    static const Json none;
    if (!object) return none;
    const auto it = object->find(name);
    return it == object->end() ? none : *it;
}

// Only a JSON true counts. A missing location, a missing member, the text "true" or the number 1
// all give false.
bool isMocked(const Json* location) {
    const Json& value = member(location, "isMocked");
    return value.is_boolean() && value.get<bool>();
}

// Entries of a "photos" list, checked: objects whose "fileName" is a text when
// present and whose "location" is an object when present.
void checkPhotos(const Json& photos) {
    if (!photos.is_array()) throw ProofPdfError("metadata \"photos\" is not a list");
    for (const Json& entry : photos) {
        if (!entry.is_object()) throw ProofPdfError("a \"photos\" entry is not an object");
        // annex() reads this member with get<std::string>() outside its try blocks, so a wrong
        // type, null included, has to be caught here before layout starts.
        if (const auto it = entry.find("fileName"); it != entry.end() && !it->is_string()) {
            throw ProofPdfError("a \"photos\" entry's \"fileName\" is not a text");
        }
        // Called for its type check alone. Later calls on the same entries then cannot throw.
        locationOf(entry, "photo");
    }
}

// Goes by the file extension, in any letter case, and not by the content. Bytes that are no
// picture are found out later, when pictureSize() tries to read them.
bool isPicture(const QString& name) {
    const QString lower = name.toLower();
    return lower.endsWith(QLatin1String(".png")) || lower.endsWith(QLatin1String(".jpg")) ||
           lower.endsWith(QLatin1String(".jpeg"));
}

// The picture's size as it will be drawn, read from its header only.
QSize pictureSize(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    if (!reader.canRead()) throw ProofPdfError("not a supported picture");
    QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) throw ProofPdfError("the picture has no size: " + reader.errorString().toStdString());
    // size() gives the stored dimensions, before the orientation is applied. The Rotate90 flag is
    // also set in the 270 degree and the mirrored quarter turns, so one test covers them all: a
    // picture stored as 4000 x 3000 with a quarter turn is laid out as 3000 x 4000. Without the
    // swap the page would reserve a rectangle of the wrong shape.
    if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90)) size.transpose();
    return size;
}

// Gives the largest centred rectangle in `area` with the picture's proportions; small pictures are
// enlarged too. For a 4000 x 3000 picture in a 600 x 800 area the width limits, the result is 600
// x 450, and it starts (800 - 450) / 2 = 175 below the top of the area.
QRectF fitted(QSize picture, const QRectF& area) {
    const QSizeF size = QSizeF(picture).scaled(area.size(), Qt::KeepAspectRatio);
    return QRectF(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
                  size.width(), size.height());
}

// The operation carries the encoded file bytes and not pixels, so planning never has to decode the
// picture. The caller is expected to have computed `rect` with the right proportions, as fitted()
// does.
PdfOp pictureOp(const QByteArray& bytes, const QRectF& rect) {
    PdfOp op;
    op.kind = PdfOp::Kind::image;
    op.rect = rect;
    op.encoded = bytes;
    return op;
}

// Lays out one report. The section methods append to body_ in reading order, and plan() then cuts
// that list into pages. An object serves for a single plan() call, since body_ is not emptied and
// a second call would add the sections again. It keeps references to the inputs, values and
// locale, which must outlive it.
class ReportLayout {
public:
    ReportLayout(const ProofPdfInputs& in, const ProofPdfValues& v, const PdfDocumentLocale& locale)
        : in_(in), v_(v), loc_(locale), c_(locale.theme(), locale.textDirection(), locale.monoFace()),
          rtl_(locale.strings().isRtl()) {}

    PdfDocumentPlan plan();

private:
    QString t(const char* key, const PdfArgs& args = {}) const { return loc_.t(QLatin1String(key), args); }

    static PdfTextStyle style(const PdfFont& font, double size, QColor colour, std::optional<double> h = {}) {
        PdfTextStyle s;
        s.font = font;
        s.fontSize = size;
        s.color = colour;
        // `h` is a line height as a multiple of the font size, while the style wants the extra
        // space alone: 1.3 at size 8 gives 0.3 * 8 = 2.4. Without `h` the style's own default
        // stays.
        if (h) s.lineSpacing = (*h - 1) * size;
        return s;
    }
    PdfTextStyle regular(double size, QColor colour, std::optional<double> h = {}) const {
        return style(loc_.regular(), size, colour, h);
    }
    PdfTextStyle bold(double size, QColor colour) const { return style(loc_.bold(), size, colour); }

    PdfBlock text(const QString& s, const PdfTextStyle& st, double width = kContentWidth) const {
        return c_.text(loc_.text(s, st), width);
    }
    // For text that comes from the record, which goes through safeText() first. Translated strings
    // use text() directly; record text placed inside a translation has to be passed through
    // safeText() by the caller.
    PdfBlock userText(const QString& s, const PdfTextStyle& st, double width) const {
        return text(PdfDocumentLocale::safeText(s), st, width);
    }
    // The width the text asks for. Callers take the smaller of this and the room they have, so a
    // long translation is held within its column.
    double natural(const QString& s, const PdfTextStyle& st) const { return c_.naturalWidth(loc_.text(s, st)); }

    void add(PdfBlock block) {
        // A section title stays on the page of the section's first block.
        if (title_) {
            block = PdfComposer::keptWith(std::move(*title_), block);
            title_.reset();
        }
        body_.push_back(std::move(block));
    }
    // Goes straight into body_ and leaves a waiting title alone. A gap requested between
    // sectionTitle() and the first add() would therefore end up above the title, not below it.
    void gap(double h) { body_.push_back(PdfBlock::gap(h)); }

    // Only stores the title; the next add() puts it out together with its block. Each section must
    // thus add at least one block, or the title is replaced by the next one or never appears.
    void sectionTitle(const QString& title) {
        PdfBlock block = PdfComposer::column(
            {text(title, bold(12, colour::ink)), PdfComposer::rule(kContentWidth, 1.5, colour::rule), PdfBlock::gap(8)},
            kContentWidth);
        // With no break positions left, the title, its line and the gap below it stay in one
        // piece.
        block.breaks.clear();
        title_ = std::move(block);
    }

    // A label above a shaded box with a coloured bar, used for hashes, keys, signatures and
    // tokens. Long values are expected to be cut into lines already by formatLongCryptoString().
    // The value font is a parameter because a missing transaction id is explained with a sentence
    // in the regular font.
    PdfBlock cryptoBlock(const QString& label, const QString& value, const PdfFont& labelFont,
                         const PdfFont& valueFont) const {
        PdfTextElement element;
        element.text = value;
        element.style = style(valueFont, 7.5, colour::dark);
        // Hashes and encoded data read from left to right in every language, so the direction is
        // set here and not taken from the locale.
        element.direction = PdfDirection::leftToRight;
        // The bar sits at the start edge; right-to-left pages are mirrored whole.
        constexpr double bar = 3, pad = 6;
        // The text loses the padding on both sides and the bar: 2 * 6 + 3 = 15 less than the
        // content width.
        const PdfBlock content = c_.text(element, kContentWidth - 2 * pad - bar);
        PdfBlock inner;
        inner.place(content, bar, 0);
        PdfBlock box = PdfComposer::box(inner, pad, pad, QColor(0xF5, 0xF5, 0xF0));
        // The box is built around its content, so a short value would give a narrow one. The first
        // operation is its background, and both that rectangle and the block's own width are
        // stretched to the full content width.
        box.ops.front().rect.setWidth(kContentWidth);
        box.width = kContentWidth;
        // Placed last because the bar needs the finished height of the box.
        box.place(PdfComposer::rule(bar, box.height, colour::accent), 0, 0);
        return PdfComposer::column({text(label, style(labelFont, 8.5, colour::accent)), PdfBlock::gap(2), box},
                                   kContentWidth);
    }

    // One row of a table with a 1 pt border around and between all cells.
    PdfBlock tableRow(const std::vector<PdfBlock>& cells, const std::vector<double>& widths, double padX,
                      double padY, QColor background = Qt::transparent) const {
        double height = 0;
        // Every cell takes the height of the tallest one, so the borders line up. Cells 10 and 22
        // high with a vertical padding of 6 give a row of 22 + 12 = 34.
        for (const PdfBlock& cell : cells) height = std::max(height, cell.height + 2 * padY);
        PdfBlock row;
        double x = 0;
        // `widths` needs an entry for each cell. Cell texts must already be laid out to their
        // column's width less twice `padX`, since nothing is clipped or wrapped again here.
        for (std::size_t i = 0; i < cells.size(); ++i) {
            PdfOp frame;
            frame.kind = PdfOp::Kind::box;
            frame.rect = QRectF(x, 0, widths[i], height);
            frame.fill = background;
            frame.border = colour::rule;
            frame.borderWidth = 1;
            // The frame goes in before the cell's content, otherwise its fill would be painted
            // over the text.
            row.ops.push_back(frame);
            row.place(cells[i], x + padX, padY);
            x += widths[i];
        }
        // Keeps a row whole: without break positions it cannot be cut through the middle of its
        // cells.
        row.breaks.clear();
        row.width = x;
        row.height = height;
        return row;
    }

    // Splits the width 40 to 60. The 12 taken from each text width is twice the padding of 6
    // passed to tableRow(): a row 500 wide has columns of 200 and 300 and texts of 188 and 288.
    PdfBlock labelValueRow(const QString& label, const QString& value, double width) const {
        const std::vector<double> widths{width * 0.4, width * 0.6};
        return tableRow({text(label, bold(8.5, colour::ink), widths[0] - 12),
                         text(value, regular(8.5, colour::valueGrey), widths[1] - 12)},
                        widths, 6, 6);
    }

    // Joins the rows into one block, as needed to set a table beside something else. Where the
    // table stands alone, timestamp() adds its rows to the body one at a time, so that a page can
    // end between them.
    PdfBlock labelValueTable(const std::vector<std::pair<QString, QString>>& rows, double width) const {
        std::vector<PdfBlock> blocks;
        for (const auto& [label, value] : rows) blocks.push_back(labelValueRow(label, value, width));
        return PdfComposer::column(blocks, width);
    }

    // The line is indented by 16 and has 4 of space above it. The text may start with an ASCII
    // connector, which branch() replaces by a bullet on right-to-left pages.
    PdfBlock treeLine(const QString& line, QColor colourOf = colour::treeGrey) const {
        PdfBlock block;
        block.place(PdfBlock::gap(4), 0, 0);
        block.place(text(ProofPdfBuilder::branch(line, rtl_), regular(9, colourOf), kContentWidth - 16), 16, 4);
        block.width = kContentWidth;
        return block;
    }

    void titleAndDescription();
    void assuranceAndCrypto();
    void timestamp();
    void geolocation();
    void treeAndCertification();
    PdfBlock header() const;
    PdfBlock footer(int page, int pages) const;
    void annex(std::vector<std::vector<PdfOp>>& pages);

    const ProofPdfInputs& in_;
    const ProofPdfValues& v_;
    const PdfDocumentLocale& loc_;
    PdfComposer c_;
    // Blocks are positioned as for left-to-right reading whatever the language; this flag makes
    // plan() mirror the finished pages.
    bool rtl_;
    // The report in reading order, not yet divided into pages.
    std::vector<PdfBlock> body_;
    // A title waiting for the first block of its section; empty once add() has used it.
    std::optional<PdfBlock> title_;
};

// The first page's opening: report title and date beside the logo, then two columns with the
// document's texts on the left and its date, status and assurance level on the right.
void ReportLayout::titleAndDescription() {
    const PdfBlock logo = PdfComposer::picture(loc_.logo(), 30);
    // The title wraps before it reaches the logo, with 16 kept free between them.
    const double titleWidth = kContentWidth - 16 - logo.width;
    PdfBlock title;
    title.place(PdfComposer::column({text(t("proof.title"), bold(22, colour::ink), titleWidth), PdfBlock::gap(4),
                                     text(t("proof.generated_at", {{QStringLiteral("date"), v_.generationDate}}),
                                          regular(10, colour::muted), titleWidth)},
                                    titleWidth),
                0, 0);
    title.place(logo, kContentWidth - logo.width, 0);
    add(title);
    gap(24);
    sectionTitle(t("proof.section_description"));

    const double half = (kContentWidth - 24) / 2;
    const NotarisationModel& r = in_.record;
    const PdfBlock left = PdfComposer::column(
        {text(t("proof.document_title"), bold(9, colour::faint), half), userText(q(r.title), regular(11, colour::ink), half),
         PdfBlock::gap(12), text(t("proof.description"), bold(9, colour::faint), half),
         r.description.empty() ? text(t("proof.no_description"), regular(10, colour::ink), half)
                               : userText(q(r.description), regular(10, colour::ink), half)},
        half);

    // An empty transaction id counts as not anchored, just like an absent one. The crypto section
    // uses the same test, so the status and the printed id agree.
    const bool anchored = r.txid && !r.txid->empty();
    const QString chipText = anchored ? t("common.anchored_on_arweave") : t("proof.status_local");
    const PdfTextStyle chipStyle = bold(8, colour::ok);
    // The 16 is the chip's horizontal padding of 8 on both sides. The chip is as wide as its text,
    // up to the width of the column.
    const double chipWidth = std::min(half - 16, natural(chipText, chipStyle));
    const PdfBlock chip = PdfComposer::box(text(chipText, chipStyle, chipWidth), 8, 4, QColor(0xE2, 0xF0, 0xD9),
                                           Qt::transparent, 0, 4);
    PdfBlock chipRow;
    chipRow.place(chip, 0, 0);
    // The wrapper takes the full column width while the chip inside keeps its own.
    chipRow.width = half;
    const QString levelText = v_.assurance.level ? AssuranceDisplay::pdfLevelTitle(*v_.assurance.level, loc_.strings())
                                                 : t("proof.assurance_pending");
    const PdfBlock right = PdfComposer::column(
        {text(loc_.t(v_.anchoringLabelKey), bold(9, colour::faint), half), text(v_.anchoringDate, regular(11, colour::ink), half),
         PdfBlock::gap(12), text(t("proof.proof_status"), bold(9, colour::faint), half), chipRow, PdfBlock::gap(12),
         text(t("proof.assurance_level"), bold(9, colour::faint), half), text(levelText, bold(10, colour::ink), half)},
        half);
    PdfBlock row;
    row.place(left, 0, 0);
    row.place(right, half + 24, 0);
    // The two columns become one block, and only the left column's break positions are carried
    // over. That is the column with the user's description, which can be of any length.
    row.breaks.clear();
    for (double b : left.breaks) row.breaks.push_back(b);
    add(row);
}

void ReportLayout::assuranceAndCrypto() {
    // The box appears only when a level is known; the status column above shows the pending text
    // in the other case.
    if (const auto level = v_.assurance.level) {
        gap(12);
        const double inner = kContentWidth - 20;
        std::vector<PdfBlock> lines{
            text(t("proof.assurance_box_title",
                   {{QStringLiteral("level"), AssuranceDisplay::pdfLevelTitle(*level, loc_.strings())}}),
                 bold(9, QColor(0x6A, 0x50, 0x00)), inner),
            PdfBlock::gap(3), text(AssuranceDisplay::pdfLevelDescription(*level, loc_.strings()), regular(8, colour::dark), inner)};
        // The key's security level is left out for n1 and shown for the other levels.
        if (*level != AssuranceLevel::n1) {
            lines.push_back(PdfBlock::gap(3));
            lines.push_back(text(t("proof.key_security", {{QStringLiteral("security"),
                                                            AssuranceDisplay::pdfSecurityLevel(v_.assurance.security,
                                                                                               loc_.strings())}}),
                                 regular(8, colour::dark), inner));
        }
        // Explains a lower level, and is printed only when the record gives a reason for it.
        if (v_.assurance.degradedReason) {
            lines.push_back(PdfBlock::gap(3));
            lines.push_back(text(t("proof.n1_reason", {{QStringLiteral("reason"),
                                                         AssuranceDisplay::pdfDegradedReason(*v_.assurance.degradedReason,
                                                                                             loc_.strings())}}),
                                 regular(8, QColor(0x8A, 0x5A, 0x00)), inner));
        }
        add(PdfComposer::box(PdfComposer::column(lines, inner), 10, 10, QColor(0xFB, 0xF7, 0xEA), colour::gold, 1, 6));
    }
    gap(24);
    sectionTitle(t("proof.section_crypto"));

    const NotarisationModel& r = in_.record;
    const PdfFont& boldFont = loc_.bold();
    const PdfFont& mono = loc_.mono();
    const PdfArgs algorithm{{QStringLiteral("algorithm"), v_.algorithmName}};
    add(cryptoBlock(t("proof.file_hash"), ProofPdfBuilder::formatLongCryptoString(q(r.fileHash)), boldFont, mono));
    gap(12);
    if (r.txid && !r.txid->empty()) {
        add(cryptoBlock(t("proof.txid"), ProofPdfBuilder::formatLongCryptoString(q(*r.txid)), boldFont, mono));
    } else {
        add(cryptoBlock(t("proof.txid"), t("proof.txid_unavailable"), boldFont, loc_.regular()));
    }
    gap(12);
    // The number of parts comes from the list, because cutParts() can return fewer than it was
    // asked for. With an empty signature the loop adds nothing.
    const auto n = v_.signatureParts.size();
    for (qsizetype k = 0; k < n; ++k) {
        add(cryptoBlock(t("proof.signature_part", {{QStringLiteral("algorithm"), v_.algorithmName},
                                                    {QStringLiteral("part"), static_cast<qlonglong>(k + 1)},
                                                    {QStringLiteral("parts"), static_cast<qlonglong>(n)}}),
                        ProofPdfBuilder::formatLongCryptoString(v_.signatureParts[k]), boldFont, mono));
        // Only between parts: the optional blocks that follow bring their own gap in front, so
        // nothing is doubled when one of them is absent.
        if (k + 1 < n) gap(12);
    }
    if (!r.publicKey.empty()) {
        const QString key = q(r.publicKey);
        gap(12);
        // The fingerprint gives a short value to compare by eye, and the blocks after it carry the
        // key text itself.
        add(cryptoBlock(t("proof.public_key_fingerprint", algorithm), ProofPdfFormat::publicKeyFingerprint(key), boldFont,
                        mono));
        const QStringList halves = ProofPdfFormat::splitParts(key);
        for (qsizetype k = 0; k < halves.size(); ++k) {
            gap(12);
            add(cryptoBlock(t("proof.public_key_part", {{QStringLiteral("algorithm"), v_.algorithmName},
                                                         {QStringLiteral("part"), static_cast<qlonglong>(k + 1)},
                                                         {QStringLiteral("parts"), 2}}),
                            ProofPdfBuilder::formatLongCryptoString(halves[k]), boldFont, mono));
        }
    }
    if (v_.assurance.envelopeSha256) {
        gap(12);
        add(cryptoBlock(t("proof.hardware_seal"), ProofPdfBuilder::formatLongCryptoString(q(*v_.assurance.envelopeSha256)),
                        boldFont, mono));
    }
    gap(24);
}

// The order of the tests matters. Without a token there is a grey note, with a token for another
// hash a warning, and both return early, so the details further down are reached only by a token
// that is not known to contradict the proof.
void ReportLayout::timestamp() {
    sectionTitle(t("proof.section_timestamp"));
    const double inner = kContentWidth - 20;
    if (!v_.token) {
        add(PdfComposer::box(text(t("proof.timestamp_unavailable"), regular(8, colour::faint), inner), 10, 10,
                             QColor(0xF2, 0xF2, 0xF2), colour::rule, 1, 6));
        gap(24);
        return;
    }
    if (v_.tokenMismatch) {
        // A token that stamps another hash says nothing about this proof:
        // no authority, time or qualification is claimed for it.
        add(PdfComposer::box(PdfComposer::column({text(t("proof.timestamp_mismatch"), bold(9, colour::alert), inner),
                                                  PdfBlock::gap(4),
                                                  text(t("proof.timestamp_mismatch_detail"), regular(7.5, colour::muted), inner)},
                                                 inner),
                             10, 10, QColor(0xFC, 0xE4, 0xD6), colour::rule, 1, 6));
        gap(24);
        return;
    }
    // v_.qualified says only that the provider's label is in the list of qualified names. The
    // token must also stamp this very proof before the banner and the regulation row may appear.
    const bool qualified = v_.qualified && v_.tokenStampsProof;
    if (qualified) {
        const double bannerInner = kContentWidth - 24;
        add(PdfComposer::box(PdfComposer::column({text(t("proof.qualified_banner"), bold(9, Qt::white), bannerInner),
                                                  PdfBlock::gap(2),
                                                  text(t("proof.qualified_banner_detail"),
                                                       regular(7.5, QColor(0xCC, 0xDD, 0xFF)), bannerInner)},
                                                 bannerInner),
                             12, 8, QColor(0x00, 0x30, 0x87), Qt::transparent, 0, 6));
        gap(10);
    }
    std::vector<std::pair<QString, QString>> rows{{t("proof.tsa_provider"), v_.providerLabel},
                                                  {t("proof.tsa_date_time"), v_.timestampText},
                                                  {t("common.standard"), t("proof.standard_value")}};
    // Exactly one of the two rows is added, so the table states the qualification either way.
    if (qualified) {
        rows.emplace_back(t("proof.regulation"), t("proof.regulation_value"));
    } else {
        rows.emplace_back(t("common.status"), t("proof.status_not_qualified"));
    }
    // The size is known only when the token's text could be decoded as base64. The same holds for
    // the hash and the parts below, which are then simply absent.
    rows.emplace_back(t("proof.tsr_size"), v_.tokenSize ? t("common.bytes", {{QStringLiteral("count"),
                                                                              static_cast<qlonglong>(*v_.tokenSize)}})
                                                        : t("common.not_available"));
    if (in_.record.timestampAddendumTxid) rows.emplace_back(t("proof.catch_up_addendum"), q(*in_.record.timestampAddendumTxid));
    // Added row by row and not as one table, which lets the flow handle each row separately.
    for (const auto& [label, value] : rows) add(labelValueRow(label, value, kContentWidth));
    gap(10);
    if (v_.tokenHash) {
        add(cryptoBlock(t("proof.tsr_hash"), ProofPdfBuilder::formatLongCryptoString(*v_.tokenHash), loc_.bold(), loc_.mono()));
    }
    gap(10);
    const auto n = v_.tokenParts.size();
    for (qsizetype k = 0; k < n; ++k) {
        add(cryptoBlock(t("proof.tsr_part", {{QStringLiteral("part"), static_cast<qlonglong>(k + 1)},
                                              {QStringLiteral("parts"), static_cast<qlonglong>(n)}}),
                        ProofPdfBuilder::formatLongCryptoString(v_.tokenParts[k]), loc_.bold(), loc_.mono()));
        if (k + 1 < n) gap(12);
    }
    gap(10);
    add(PdfComposer::box(text(t("proof.legal_note"), regular(7.5, colour::valueGrey), inner), 10, 10,
                         QColor(0xF8, 0xF8, 0xF5), QColor(0xDD, 0xDD, 0xD8), 1, 6));
    gap(24);
}

// Has two forms. Without photos it shows the single location beside the spoofing verdict; with
// photos it shows one table row for each photo and a summary box.
void ReportLayout::geolocation() {
    sectionTitle(t("proof.section_geolocation"));
    // An empty list is treated as no list, as in annex() and ProofPdfValues::of.
    const bool perPhoto = v_.photos && !v_.photos->empty();
    if (!perPhoto) {
        const double half = (kContentWidth - 16) / 2;
        const PdfBlock table = labelValueTable({{t("proof.latitude"), v_.latitude},
                                                {t("proof.longitude"), v_.longitude},
                                                {t("proof.altitude"), v_.altitude},
                                                {t("proof.gps_accuracy"), v_.accuracy}},
                                               half);
        QString status = t("proof.no_location"), detail = t("proof.no_location_detail");
        QColor statusColour = colour::muted;
        // Tested before hasLocation: a mocked position also has coordinates, and it must not be
        // presented as authentic.
        if (v_.mocked) {
            status = t("proof.spoofing_detected");
            detail = t("proof.spoofing_detected_detail");
            statusColour = colour::alert;
        } else if (v_.hasLocation) {
            status = t("proof.location_authentic");
            detail = t("proof.location_authentic_detail");
            statusColour = colour::ok;
        }
        const double inner = half - 20;
        const PdfBlock box = PdfComposer::box(
            PdfComposer::column({text(t("proof.anti_spoofing"), bold(8, colour::faint), inner), PdfBlock::gap(6),
                                 text(status, bold(9, statusColour), inner), PdfBlock::gap(4),
                                 text(detail, regular(7.5, colour::muted), inner)},
                                inner),
            10, 10, v_.mocked ? QColor(0xFC, 0xE4, 0xD6) : QColor(0xF2, 0xF2, 0xF2), colour::rule, 1, 6);
        PdfBlock row;
        row.place(table, 0, 0);
        row.place(box, half + 16, 0);
        row.breaks.clear();
        add(row);
    } else {
        const Json& photos = *v_.photos;
        const auto count = static_cast<qlonglong>(photos.size());
        add(text(t("proof.geo_per_photo", {{QStringLiteral("count"), count}}), bold(9, colour::valueGrey)));
        gap(6);
        // Relative column widths, scaled to fill the content width. They add up to 5.3, so the
        // photo number gets 0.7 / 5.3, about 13 %, and each coordinate 1.2 / 5.3, about 23 %.
        const double shares[] = {0.7, 1.2, 1.2, 0.8, 0.8, 0.6};
        double total = 0;
        for (double s : shares) total += s;
        std::vector<double> widths;
        for (double s : shares) widths.push_back(kContentWidth * s / total);
        // Lays out a row's texts to the column widths. The 10 is twice the horizontal padding of 5
        // given to tableRow(), and a row may not have more items than there are widths.
        auto cells = [&](const std::vector<std::pair<QString, PdfTextStyle>>& items) {
            std::vector<PdfBlock> out;
            for (std::size_t i = 0; i < items.size(); ++i) out.push_back(text(items[i].first, items[i].second, widths[i] - 10));
            return out;
        };
        const PdfTextStyle head = bold(7.5, colour::ink);
        // The heading is an ordinary row and appears once, above the first photo.
        add(tableRow(cells({{t("proof.column_photo"), head},
                            {t("proof.latitude"), head},
                            {t("proof.longitude"), head},
                            {t("proof.altitude"), head},
                            {t("proof.accuracy"), head},
                            {t("proof.column_gps_ok"), head}}),
                     widths, 5, 4, QColor(0xF5, 0xF5, 0xF0)));
        int i = 0;
        for (const Json& entry : photos) {
            const Json* location = locationOf(entry, "photo");
            const PdfTextStyle cell = regular(7.5, colour::valueGrey);
            const bool mocked = isMocked(location);
            // Numbers start at 1 and follow the list, which is also how the picture pages count,
            // so a row can be matched with its picture.
            add(tableRow(cells({{QStringLiteral("#%1").arg(i + 1), bold(7.5, colour::valueGrey)},
                                {ProofPdfFormat::coordinate(member(location, "latitude")), cell},
                                {ProofPdfFormat::coordinate(member(location, "longitude")), cell},
                                {ProofPdfFormat::meters(member(location, "altitude")), cell},
                                {ProofPdfFormat::meters(member(location, "accuracy")), cell},
                                {mocked ? t("proof.cell_alert") : t("proof.cell_ok"),
                                 bold(7.5, mocked ? colour::alert : colour::ok)}}),
                         widths, 5, 4, i % 2 == 0 ? QColor(Qt::white) : QColor(0xF9, 0xF9, 0xF7)));
            ++i;
        }
        gap(8);
        const QString summary = v_.mocked ? t("proof.gps_alert_photos")
                                          : t("proof.gps_certified_photos", {{QStringLiteral("count"), count}});
        add(PdfComposer::box(text(summary, bold(8, v_.mocked ? colour::alert : colour::ok), kContentWidth - 16), 8, 8,
                             v_.mocked ? QColor(0xFC, 0xE4, 0xD6) : QColor(0xF2, 0xF2, 0xF2), colour::rule, 1, 6));
    }
    gap(24);
}

// Draws two text trees, the archive's contents and what is stored on the chain, and closes with
// the certification text. The connector \-- marks the last line of each tree.
void ReportLayout::treeAndCertification() {
    const NotarisationModel& r = in_.record;
    sectionTitle(t("proof.section_tree"));
    add(text(t("proof.cloud_vault", {{QStringLiteral("file"), PdfDocumentLocale::safeText(v_.archiveName)}}),
             bold(10, colour::ink)));
    gap(6);
    for (const QString& name : in_.fileNames) {
        // The tag is chosen from the raw name, since its ending decides; only the printed name
        // goes through safeText().
        add(treeLine(QStringLiteral("|-- ") + ProofPdfBuilder::treeTag(name, loc_) + QStringLiteral("  ") +
                     PdfDocumentLocale::safeText(name)));
    }
    add(treeLine(QStringLiteral("\\-- ") + t("proof.archive_end"), colour::faint));
    gap(16);
    add(text(t("proof.blockchain_storage"), bold(10, colour::ink)));
    gap(4);
    add(text(t("common.label", {{QStringLiteral("label"), QStringLiteral("TXID")}}) + QLatin1Char(' ') +
                 (r.txid ? q(*r.txid) : t("common.not_available")),
             regular(7.5, colour::treeGrey)));
    gap(6);
    if (v_.token) {
        const QString size = v_.tokenSize ? t("common.bytes", {{QStringLiteral("count"), static_cast<qlonglong>(*v_.tokenSize)}})
                                          : t("proof.tsr_token");
        add(treeLine(QStringLiteral("|-- [TSR]  horodatage_rfc3161.tsr  (") + size + QLatin1Char(')')));
    }
    for (const QString& entry : ProofPdfFormat::blockchainPqcEntries(r.pqcAlgorithm, q(r.publicKey), q(r.signature),
                                                                     loc_.strings())) {
        add(treeLine(QStringLiteral("|-- ") + entry));
    }
    // Only a full archive puts the archive itself in the chain's tree. For the other anchoring
    // type the last line names the private vault instead, in a fainter colour.
    if (r.anchoringType == AnchoringType::fullArchive) {
        add(treeLine(QStringLiteral("\\-- ") +
                     t("proof.archive_entry", {{QStringLiteral("file"), PdfDocumentLocale::safeText(v_.archiveName)}})));
    } else {
        add(treeLine(QStringLiteral("\\-- ") +
                         t("proof.private_vault_entry", {{QStringLiteral("file"), PdfDocumentLocale::safeText(q(r.fileName))}}),
                     colour::faint));
    }
    gap(30);
    add(text(t("proof.certification_title"), bold(9, colour::gold)));
    gap(4);
    add(text(t("proof.certification_text", {{QStringLiteral("algorithm"), v_.algorithmName}}),
             regular(8, colour::valueGrey, 1.3)));
}

// Built once by plan() and repeated on each report page. The gap of 20 at the end belongs to its
// height, so the body can start directly below the block.
PdfBlock ReportLayout::header() const {
    const PdfBlock logo = PdfComposer::picture(loc_.logo(), 11);
    const PdfTextStyle nameStyle = bold(8, colour::faint);
    const QString name = QStringLiteral("Tarnwick");
    const PdfBlock nameBlock = text(name, nameStyle, natural(name, nameStyle));
    const QString title = t("proof.header");
    const PdfTextStyle titleStyle = bold(8, colour::gold);
    // The right-hand title gets at most what logo and name leave free, less 12, and wraps within
    // that width rather than running into the name.
    const double titleWidth = std::min(kContentWidth - logo.width - 6 - nameBlock.width - 12, natural(title, titleStyle));
    const PdfBlock titleBlock = text(title, titleStyle, titleWidth);
    // The three items have different heights and are centred on the tallest.
    const double rowHeight = std::max({logo.height, nameBlock.height, titleBlock.height});
    PdfBlock row;
    row.place(logo, 0, (rowHeight - logo.height) / 2);
    row.place(nameBlock, logo.width + 6, (rowHeight - nameBlock.height) / 2);
    row.place(titleBlock, kContentWidth - titleWidth, (rowHeight - titleBlock.height) / 2);
    row.height = rowHeight;
    PdfBlock block = PdfComposer::column({row, PdfBlock::gap(8), PdfComposer::rule(kContentWidth, 1.5, colour::rule),
                                          PdfBlock::gap(20)},
                                         kContentWidth);
    block.breaks.clear();
    return block;
}

// The page number takes the width it needs first and the note gets the rest, less 12. The height
// can therefore depend on the numbers, which is why plan() measures with wide ones.
PdfBlock ReportLayout::footer(int page, int pages) const {
    const PdfTextStyle st = regular(7, colour::faint);
    const QString pageText = t("common.page", {{QStringLiteral("page"), page}, {QStringLiteral("pages"), pages}});
    const double pageWidth = natural(pageText, st);
    const QString note = t("proof.footer");
    const double noteWidth = std::min(kContentWidth - pageWidth - 12, natural(note, st));
    const PdfBlock noteBlock = text(note, st, noteWidth);
    const PdfBlock pageBlock = text(pageText, st, pageWidth);
    PdfBlock row;
    row.place(noteBlock, 0, 0);
    row.place(pageBlock, kContentWidth - pageWidth, 0);
    PdfBlock block = PdfComposer::column({PdfBlock::gap(20), PdfComposer::rule(kContentWidth, 1, colour::rule),
                                          PdfBlock::gap(8), row},
                                         kContentWidth);
    block.breaks.clear();
    return block;
}

// Appends one full-sheet page for each usable picture, without header, footer or margin. With a
// photo list every page has a caption; without one only the first picture among the files is
// shown, uncaptioned. A picture that fails is passed to onPhotoWarning and skipped, so it does not
// cost the user the report. Both callbacks may be empty.
void ReportLayout::annex(std::vector<std::vector<PdfOp>>& pages) {
    const QRectF page(0, 0, kA4Width, kA4Height);
    // The first matching name settles the search. If its byte array is null, the result is nothing
    // and later matches are not tried; an array that is empty but not null is returned. The
    // pointer leads into in_.files.
    auto bytesOf = [&](const auto& matches) -> const QByteArray* {
        for (const auto& [name, bytes] : in_.files) {
            if (matches(name)) return bytes.isNull() ? nullptr : &bytes;
        }
        return nullptr;
    };
    if (!v_.photos || v_.photos->empty()) {
        const QByteArray* bytes = bytesOf([](const QString& name) { return isPicture(name); });
        if (!bytes) return;
        if (in_.onPhotoProgress) in_.onPhotoProgress(1, 1);
        try {
            const QByteArray copy = *bytes;
            pages.push_back({pictureOp(copy, fitted(pictureSize(copy), page))});
        } catch (const std::exception& e) {
            // There is no list entry to number here, so the warning carries no index.
            if (in_.onPhotoWarning) in_.onPhotoWarning(std::nullopt, QString::fromUtf8(e.what()));
        }
        return;
    }
    const Json& photos = *v_.photos;
    const int count = static_cast<int>(photos.size());
    int index = 0;
    for (const Json& entry : photos) {
        // Raised before anything can skip the entry, so numbers follow the list and not the pages.
        // If the second of three photos is missing, progress is told as 1 of 3 and 3 of 3, and the
        // captions keep those numbers.
        ++index;
        const QString name = entry.contains("fileName") ? q(entry["fileName"].get<std::string>())
                                                        : QStringLiteral("photo_%1").arg(index);
        // File keys may include folders while the metadata gives a bare name, so only the part
        // after the last slash is compared: "photos/a.jpg" matches "a.jpg". If two folders hold
        // the same name, the first in the list is used.
        const auto matches = [&name](const QString& key) { return key.section(QLatin1Char('/'), -1) == name; };
        const QByteArray* bytes = bytesOf(matches);
        if (!bytes) {
            // A file that is there but could not be read is told; a missing one is not.
            for (const auto& [key, reason] : in_.refusedFiles) {
                if (!matches(key)) continue;
                if (in_.onPhotoWarning) in_.onPhotoWarning(index, reason);
                break;
            }
            continue;
        }
        if (in_.onPhotoProgress) in_.onPhotoProgress(index, count);
        QString caption;
        QByteArray copy;
        try {
            const Json* location = locationOf(entry, "photo");
            std::optional<QString> captured;
            // checkPhotos() does not look at this member, so its type is tested here. Absent and
            // null both mean that no capture time is known.
            if (const auto it = entry.find("capturedAt"); it != entry.end() && !it->is_null()) {
                if (!it->is_string()) throw ProofPdfError("\"capturedAt\" is not a text");
                captured = q(it->get<std::string>());
            }
            caption = t("proof.photo_caption",
                        {{QStringLiteral("index"), index},
                         {QStringLiteral("count"), count},
                         {QStringLiteral("file"), PdfDocumentLocale::safeText(name)},
                         {QStringLiteral("latitude"), ProofPdfFormat::coordinate(member(location, "latitude"))},
                         {QStringLiteral("longitude"), ProofPdfFormat::coordinate(member(location, "longitude"))},
                         {QStringLiteral("altitude"), ProofPdfFormat::meters(member(location, "altitude"))},
                         {QStringLiteral("captured"), ProofPdfFormat::captureTime(captured, loc_.strings())}});
            copy = *bytes;
        } catch (const std::exception& e) {
            if (in_.onPhotoWarning) in_.onPhotoWarning(index, QString::fromUtf8(e.what()));
            continue;
        }
        try {
            const QSize size = pictureSize(copy);
            const PdfTextStyle captionStyle = regular(7.5, colour::gold);
            // Leaves 12 on each side, the padding of the caption box, so the box is never wider
            // than the sheet.
            const double textWidth = std::min(kA4Width - 24, natural(caption, captionStyle));
            PdfBlock box = PdfComposer::box(text(caption, captionStyle, textWidth), 12, 6, colour::ink);
            // Moves the caption to the bottom edge, centred. This has to follow its layout,
            // because the height depends on how the text wraps.
            shiftPdfOps(box.ops, (kA4Width - box.width) / 2, kA4Height - box.height);
            // The picture is fitted into the sheet less the caption's height, so the two do not
            // overlap.
            std::vector<PdfOp> ops{pictureOp(copy, fitted(size, QRectF(0, 0, kA4Width, kA4Height - box.height)))};
            for (PdfOp& op : box.ops) ops.push_back(std::move(op));
            pages.push_back(std::move(ops));
        } catch (const std::exception& e) {
            if (in_.onPhotoWarning) in_.onPhotoWarning(index, QString::fromUtf8(e.what()));
        }
    }
}

// Runs the sections, which fill body_, then measures, cuts and assembles. Body height must be
// fixed before the flow, and the total page count is known only after both the flow and the
// picture pages, so these steps cannot change places.
PdfDocumentPlan ReportLayout::plan() {
    titleAndDescription();
    assuranceAndCrypto();
    timestamp();
    geolocation();
    treeAndCertification();

    const PdfBlock sample = header();
    const double headerHeight = sample.height;
    // The page count is not known yet, so the footer is measured with three-digit numbers standing
    // in for the real ones.
    const double footerHeight = footer(999, 999).height;
    const double bodyHeight = kA4Height - 2 * kMargin - headerHeight - footerHeight;
    PdfFlow flow(kContentWidth, bodyHeight);
    for (const PdfBlock& block : body_) flow.add(block);

    std::vector<std::vector<PdfOp>> annexPages;
    // Done before the total is taken, since picture pages count in the "page of pages" text even
    // though they show no footer themselves.
    annex(annexPages);

    PdfDocumentPlan plan;
    plan.title = t("proof.title") + QStringLiteral(" – ") + PdfDocumentLocale::safeText(q(in_.record.title));
    plan.creator = QStringLiteral("Tarnwick");
    const int total = static_cast<int>(flow.pages().size() + annexPages.size());
    for (std::size_t p = 0; p < flow.pages().size(); ++p) {
        // The header is the same on each page and its operations are copied; the footer is built
        // anew because its page number changes.
        std::vector<PdfOp> ops = sample.ops;
        std::vector<PdfOp> body = flow.pages()[p];
        // The flow positions each page's body from zero, so it is moved down to below the header.
        shiftPdfOps(body, 0, headerHeight);
        ops.insert(ops.end(), body.begin(), body.end());
        PdfBlock foot = footer(static_cast<int>(p) + 1, total);
        // Puts the footer's lower edge on the lower edge of the content area, which is two margins
        // of 36, thus 72, shorter than the sheet.
        shiftPdfOps(foot.ops, 0, kA4Height - 2 * kMargin - foot.height);
        ops.insert(ops.end(), foot.ops.begin(), foot.ops.end());
        // Must come before the margin shift: mirroring works on positions from 0 to kContentWidth,
        // and shifted operations would land off centre. Header, body and footer are already
        // together here, so all three turn over at once.
        if (rtl_) mirrorPdfOps(ops, kContentWidth);
        shiftPdfOps(ops, kMargin, kMargin);
        plan.pages.push_back(std::move(ops));
    }
    for (auto& page : annexPages) plan.pages.push_back(std::move(page));
    return plan;
}

} // namespace

// Derives everything the layout prints that is not copied directly from the record. Throws
// ProofPdfError for a timestamp outside the accepted years, a malformed photo list or a location
// that is not an object, so these surface before any page is laid out.
ProofPdfValues ProofPdfValues::of(const ProofPdfInputs& in, const PdfDocumentLocale& locale) {
    const PdfStrings& strings = locale.strings();
    const NotarisationModel& r = in.record;
    ProofPdfValues v;
    auto t = [&](const char* key) { return strings.t(QLatin1String(key)); };

    const QDateTime created = QDateTime::fromMSecsSinceEpoch(r.timestamp, Qt::LocalTime);
    // Milliseconds in 64 bits reach far beyond four-digit years. A year such as 10000 is refused
    // instead of being printed in an unexpected form.
    if (!created.isValid() || created.date().year() < -9999 || created.date().year() > 9999) {
        throw ProofPdfError("the record's timestamp is outside the representable dates");
    }
    // The authority's time, read from a token that stamps this proof, is
    // when the proof was anchored; without one only the creation time on
    // this device is known, and is called so.
    const TimestampCheck check = checkTimestampToken(r);
    // A matching token without a readable time is not enough, because there would be no date to
    // print. Both the anchoring date and the time-stamp row depend on this one flag.
    const bool stamped = check.matches() && check.genTimeSeconds;
    if (stamped) {
        v.anchoringLabelKey = QStringLiteral("proof.anchoring_date");
        v.anchoringDate = q(utcDateTimeText(*check.genTimeSeconds));
    } else {
        v.anchoringLabelKey = QStringLiteral("proof.creation_date");
        v.anchoringDate = ProofPdfFormat::dateTime(created, strings);
    }
    v.generationDate = ProofPdfFormat::dateTime(in.generatedAt, strings);

    // These texts remain when there is no metadata or no location in it.
    v.latitude = v.longitude = t("proof.not_provided_offline");
    v.altitude = v.accuracy = t("proof.not_provided");
    if (in.metadata) {
        const Json& metadata = *in.metadata;
        if (metadata.is_object()) {
            if (const auto it = metadata.find("photos"); it != metadata.end()) {
                // Checked before the copy, so v.photos holds only well-formed entries and the
                // layout can read them without further type tests.
                checkPhotos(*it);
                v.photos = *it;
            }
        }
        // Fills the four printed values from one location. A member that is missing reaches the
        // formatter as JSON null.
        auto take = [&](const Json& location) {
            v.latitude = ProofPdfFormat::coordinate(member(&location, "latitude"));
            v.longitude = ProofPdfFormat::coordinate(member(&location, "longitude"));
            v.altitude = ProofPdfFormat::meters(member(&location, "altitude"));
            v.accuracy = ProofPdfFormat::meters(member(&location, "accuracy"));
            v.hasLocation = true;
        };
        // A location given for the record as a whole goes before those of the photos. Without it,
        // the first photo's position stands for the record.
        if (metadata.is_object() && metadata.contains("location")) {
            if (const Json* location = locationOf(metadata, "metadata")) {
                take(*location);
                v.mocked = isMocked(location);
            }
        } else if (v.photos && !v.photos->empty()) {
            if (const Json* first = locationOf(v.photos->front(), "photo")) {
                take(*first);
                // The position comes from the first photo, but the spoofing flag looks at all of
                // them: one mocked entry is enough to set it. Entries without a location count as
                // not mocked.
                for (const Json& entry : *v.photos) v.mocked = v.mocked || isMocked(locationOf(entry, "photo"));
            }
        }
    }

    // Parts keep each block in the report to a manageable height; joined in order they give the
    // signature text again.
    v.signatureParts = ProofPdfBuilder::cutParts(q(r.signature), 4);
    if (r.tsSignatureB64) {
        v.token = q(*r.tsSignatureB64);
        if (!v.token->isEmpty()) {
            // If decoding fails, size, hash and parts stay unset and timestamp() leaves out the
            // blocks for them. Size and hash are those of the decoded bytes, whereas the parts are
            // cut from the base64 text, so the parts must be joined and decoded before the hash
            // can be compared.
            if (const auto der = base64Decode(*r.tsSignatureB64)) {
                v.tokenSize = static_cast<qsizetype>(der->size());
                const Sha256Digest digest = sha256(*der);
                v.tokenHash = q(hexEncode(digest.data(), digest.size()));
                v.tokenParts = ProofPdfBuilder::cutParts(*v.token, 4);
            }
        }
        v.tokenStampsProof = check.matches();
        v.tokenMismatch = check.mismatch();
    }
    // The backend's own date is never printed: only the token's.
    v.timestampText = stamped ? q(utcDateTimeText(*check.genTimeSeconds)) : t("common.not_available");
    v.providerLabel = r.tsaProvider ? q(*r.tsaProvider) : t("common.not_available");
    v.assurance = AssuranceDisplay::of(r);
    // Judged by the label alone; timestamp() combines it with tokenStampsProof before claiming
    // anything.
    v.qualified = isQualifiedTsaLabel(v.providerLabel.toStdString(), in.qualifiedTsaNames);
    v.algorithmName = q(PqcService::displayName(r.pqcAlgorithm));
    // The extension is added only when missing: "report" becomes "report.zip" and "report.zip"
    // stays as it is.
    v.archiveName = r.fileName.ends_with(".zip") ? q(r.fileName) : q(r.fileName) + QStringLiteral(".zip");
    return v;
}

// Puts a line break after every 64 characters but not at the end: 130 characters give lines of 64,
// 64 and 2, a SHA-256 in hexadecimal fits on one line, and an empty text stays empty.
QString ProofPdfBuilder::formatLongCryptoString(const QString& value) {
    QString out;
    out.reserve(value.size() + value.size() / 64);
    for (qsizetype i = 0; i < value.size(); i += 64) {
        if (i > 0) out += QLatin1Char('\n');
        out += value.mid(i, 64);
    }
    return out;
}

QStringList ProofPdfBuilder::cutParts(const QString& text, int count) {
    QStringList parts;
    if (text.isEmpty()) return parts;
    // Rounds up so that the parts never number more than `count`, which must be positive. Ten
    // characters in 4 parts give a size of 3 and the parts 3, 3, 3 and 1. Five give a size of 2
    // and only three parts, 2, 2 and 1, so callers must use the list's own length.
    const qsizetype size = (text.size() + count - 1) / count;
    for (qsizetype i = 0; i < text.size(); i += size) parts << text.mid(i, size);
    return parts;
}

// Left-to-right lines pass unchanged. For right-to-left ones the leading |-- or \-- and the spaces
// after it give way to a bullet: "|-- [TSR]" becomes a bullet, two spaces and "[TSR]". A line
// without a connector just gets the bullet.
QString ProofPdfBuilder::branch(const QString& line, bool rtl) {
    if (!rtl) return line;
    static const QRegularExpression prefix(QStringLiteral("^[|\\\\]--\\s*"));
    QString out = line;
    out.remove(prefix);
    return QStringLiteral("\u2022  ") + out;
}

// Media endings are compared in any letter case, while "metadata.json" and ".pqc" must match
// exactly, and the former must be the entire name with no folder before it. Only the fallback tag
// is translated.
QString ProofPdfBuilder::treeTag(const QString& name, const PdfDocumentLocale& locale) {
    const QString lower = name.toLower();
    if (isPicture(name)) return QStringLiteral("[IMAGE]");
    if (lower.endsWith(QLatin1String(".mp4")) || lower.endsWith(QLatin1String(".mov"))) return QStringLiteral("[VIDEO]");
    if (lower.endsWith(QLatin1String(".mp3")) || lower.endsWith(QLatin1String(".m4a")) ||
        lower.endsWith(QLatin1String(".wav"))) {
        return QStringLiteral("[AUDIO]");
    }
    if (name == QLatin1String("metadata.json")) return QStringLiteral("[METADATA]");
    if (name.endsWith(QLatin1String(".pqc"))) return QStringLiteral("[PQ-SIG]");
    return locale.t(QStringLiteral("proof.tag_file"));
}

// The values must outlive the layout, which refers to them, so both are kept here until the plan
// is returned. Picture callbacks run during this call.
PdfDocumentPlan ProofPdfBuilder::plan(const ProofPdfInputs& inputs, const PdfDocumentLocale& locale) {
    const ProofPdfValues values = ProofPdfValues::of(inputs, locale);
    ReportLayout layout(inputs, values, locale);
    return layout.plan();
}

// Planning happens before the function returns, so inputs and locale need not outlive the call and
// the callbacks run on the caller's thread. The background task holds nothing but the finished
// plan.
QFuture<QByteArray> ProofPdfBuilder::build(const ProofPdfInputs& inputs, const PdfDocumentLocale& locale) {
    try {
        // Shared ownership keeps the plan alive until the background task is done with it, without
        // copying the pages into the task.
        auto document = std::make_shared<PdfDocumentPlan>(plan(inputs, locale));
        return runInBackground([document] {
            QByteArray bytes = renderPdf(*document);
            // The renderer signals failure by returning no bytes; turning that into an exception
            // keeps an empty document from being taken for a report.
            if (bytes.isEmpty()) throw ProofPdfError("the PDF writer produced nothing");
            return bytes;
        });
    } catch (...) {
        // Errors from planning are delivered through the future as well, so callers handle failure
        // in one place. The promise has to be started before the exception is set and finished
        // after it, or a waiting caller would not see it completed.
        QPromise<QByteArray> promise;
        promise.start();
        promise.setException(std::current_exception());
        promise.finish();
        return promise.future();
    }
}

} // namespace tw
