/*
 * Lays out a web capture's report as an A4 PDF and takes it to a file the user picks. Planning
 * turns the record into measured blocks, flows them into pages and leaves a numbered mark where
 * each screenshot goes, having read just the picture's header. Rendering swaps the marks for the
 * files' bytes and writes the PDF on a worker. The service's entry points pick the names of
 * qualified time-stamp authorities and chain locale loading, planning, rendering, the save dialog
 * and the write as futures, so a failure at one step reaches the caller through the last.
 */
#include "features/web_constat/data/documents/ConstatPdf.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/config/Environment.h"
#include "core/i18n/Translator.h"
#include "core/notifications/NotificationService.h"
#include "core/pdf/PdfDocumentLocale.h"
#include "core/platform/Facilities.h"
#include "features/security/data/records/NotarisationModel.h"
#include "features/security/data/records/TimestampToken.h"
#include "features/security/data/pqc/PqcService.h"
#include "features/web_constat/data/WebConstatService.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QImageReader>
#include <QPdfWriter>
#include <QPromise>
#include <QSaveFile>
#include <QTextLayout>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

namespace tw {
namespace constat_pdf {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Greys of the report, as the level of all three components.
QColor grey(int level) { return QColor(level, level, level); }
const QColor kInk(0x1A, 0x1A, 0x1A);

constexpr double kMargin = 40;
// The usable width between the margins. Blocks are laid out from 0 to this width; the margins are
// added when the pages are put together.
constexpr double kContentWidth = kA4Width - 2 * kMargin;
constexpr double kLabelColumn = 160;
// Marks an image operation whose bytes are still to be read; the picture's index follows as
// decimal digits. QByteArrayLiteral takes the length from the literal, so the leading zero byte
// counts. Built from a plain char pointer, the tag would end at that byte and be empty, and every
// image would seem to carry it.
const QByteArray kScreenshotTag = QByteArrayLiteral("\0constat-screenshot:");

// The picture's size as drawn, from the file's header only; nothing when
// the file is missing or is no picture Qt reads.
std::optional<QSize> pictureSize(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    if (!reader.canRead()) return std::nullopt;
    QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return std::nullopt;
    // QImageReader::size() gives the stored size, before the orientation is applied. The 90-degree
    // flag is also part of the 270-degree and the mirrored quarter turns, so this one test covers
    // them: a 4000 x 3000 file with such a turn is drawn as 3000 x 4000.
    if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90)) size.transpose();
    return size;
}

// Builds one report. The section methods append to body_ in reading order, and plan() then spreads
// body_ over pages. Record and locale are held by reference and must outlive the object. Use an
// object for a single plan(): the call fills body_ and moves headings and picture paths out.
class ReportLayout {
public:
    ReportLayout(const WebConstatModel& record, const PdfDocumentLocale& locale, std::string_view qualifiedNames)
        : r_(record), loc_(locale), c_(locale.theme(), locale.textDirection(), locale.monoFace()),
          rtl_(locale.textDirection() == PdfDirection::rightToLeft),
          algorithm_(q(PqcService::displayName(record.pqcAlgorithm))),
          stamp_(timestampFacts(record, qualifiedNames)), metrics_(&sink_) {
        // At 72 dots per inch one device unit is one point, so the ascents measured here are in
        // the same unit as the block positions.
        metrics_.setResolution(72);
    }

    Plan plan();

private:
    QString t(const char* key, const PdfArgs& args = {}) const { return loc_.t(QLatin1String(key), args); }
    PdfArgs algorithmArg() const { return {{QStringLiteral("algorithm"), algorithm_}}; }

    static PdfTextStyle style(const PdfFont& font, double size, QColor colour) {
        PdfTextStyle s;
        s.font = font;
        s.fontSize = size;
        s.color = colour;
        return s;
    }
    PdfTextStyle regular(double size, QColor colour = kInk) const { return style(loc_.regular(), size, colour); }
    PdfTextStyle bold(double size, QColor colour = kInk) const { return style(loc_.bold(), size, colour); }
    PdfTextStyle courier(double size, QColor colour = kInk) const { return style(loc_.mono(), size, colour); }

    PdfBlock text(const QString& s, const PdfTextStyle& st, double width = kContentWidth) const {
        return c_.text(loc_.text(s, st), width);
    }
    // Machine values (addresses, offsets, times, ids) keep their face and
    // their left-to-right order on an Arabic page too; one holding Arabic
    // goes through the locale's runs.
    PdfBlock machineText(const QString& s, const PdfTextStyle& st, double width) const {
        const bool arabic = std::any_of(s.begin(), s.end(), [](QChar c) { return PdfDocumentLocale::isArabic(c.unicode()); });
        PdfTextElement element = arabic ? loc_.text(s, st) : PdfTextElement{};
        if (!arabic) {
            element.text = s;
            element.style = st;
            element.direction = PdfDirection::leftToRight;
        }
        return c_.text(element, width);
    }
    // The width the text takes on one line; header and footer use it to give a text no more room
    // than it needs.
    double natural(const QString& s, const PdfTextStyle& st) const { return c_.naturalWidth(loc_.text(s, st)); }
    // The ascent of a text block's first line, as the PDF writer sets it.
    double firstAscent(const PdfBlock& block) const;

    // Chooses more than a face: courier also sends the value through machineText, which fixes its
    // direction, while the other two go through the locale's text runs.
    enum class ValueFont { regular, bold, courier };
    PdfBlock row(const QString& label, const QString& value, ValueFont font, double width = kContentWidth) const;
    PdfBlock codeBlock(const QString& label, const QString& value) const;

    void add(PdfBlock block);
    void gap(double h);
    void flushHeading();
    void heading(const QString& title);

    void titleBox();
    void audit();
    void captures();
    void cryptography();
    void algorithms();
    PdfBlock header() const;
    PdfBlock footer(int page, int pages) const;

    const WebConstatModel& r_;
    const PdfDocumentLocale& loc_;
    PdfComposer c_;
    bool rtl_;
    QString algorithm_;
    TimestampFacts stamp_;
    std::vector<PdfBlock> body_;
    // The heading waiting for its section's first block. It is not yet in body_, so whatever is
    // appended directly must call flushHeading() first or it would land above the heading.
    std::optional<PdfBlock> heading_;
    std::vector<QString> pictureFiles_;
    QBuffer sink_;
    // A PDF writer that is used for measuring: QTextLayout needs a paint device for its font
    // metrics. It is mutable because it wants a non-const device inside const methods, and
    // declared after sink_ so that the buffer it writes to is built before it and destroyed after
    // it.
    mutable QPdfWriter metrics_;
};

double ReportLayout::firstAscent(const PdfBlock& block) const {
    // The first operation that carries text decides; rules and pictures are passed over. A block
    // without text, or text without lines, gives 0.
    for (const PdfOp& op : block.ops) {
        if (op.kind != PdfOp::Kind::text || !op.text) continue;
        QTextLayout layout(op.text->text, op.text->font, &metrics_);
        layoutPdfText(layout, *op.text, op.rect.width());
        return layout.lineCount() > 0 ? layout.lineAt(0).ascent() : 0;
    }
    return 0;
}

PdfBlock ReportLayout::row(const QString& label, const QString& value, ValueFont font, double width) const {
    // The label wraps 8 points before its column ends, which keeps a long label apart from the
    // value.
    const PdfBlock labelBlock =
        text(t("common.label", {{QStringLiteral("label"), label}}), regular(9, grey(117)), kLabelColumn - 8);
    const double valueWidth = width - kLabelColumn;
    PdfBlock valueBlock;
    switch (font) {
    case ValueFont::regular: valueBlock = text(value, regular(9), valueWidth); break;
    case ValueFont::bold: valueBlock = text(value, bold(9), valueWidth); break;
    case ValueFont::courier: valueBlock = machineText(value, courier(9), valueWidth); break;
    }
    // Label and value share their first baseline, whatever their faces.
    const double labelAscent = firstAscent(labelBlock), valueAscent = firstAscent(valueBlock);
    // The part with the smaller ascent is moved down by the difference. With a label ascent of 8
    // and a value ascent of 6, the label starts at 2 and the value at 4, so both baselines lie at
    // 10.
    const double labelTop = 2 + std::max(0.0, valueAscent - labelAscent);
    const double valueTop = 2 + std::max(0.0, labelAscent - valueAscent);
    PdfBlock block;
    block.place(labelBlock, 0, labelTop);
    block.place(valueBlock, kLabelColumn, valueTop);
    block.width = width;
    // The taller of the two columns sets the height, since either may wrap. The 2 points below
    // match the 2 points above.
    block.height = std::max(labelTop + labelBlock.height, valueTop + valueBlock.height) + 2;
    return block;
}

// For long machine values such as hashes, keys and signatures. The value is already split into
// lines by codeValue and is set left to right whatever the page's direction. When it was cut, a
// note below gives its full length.
PdfBlock ReportLayout::codeBlock(const QString& label, const QString& value) const {
    const CodeValue code = codeValue(value);
    PdfTextElement element;
    element.text = code.lines;
    element.style = courier(7, grey(66));
    element.direction = PdfDirection::leftToRight;
    std::vector<PdfBlock> parts{text(t("common.label", {{QStringLiteral("label"), label}}), bold(9, grey(97))),
                                PdfBlock::gap(2), c_.text(element, kContentWidth)};
    if (code.cut) {
        parts.push_back(text(t("constat.truncated", {{QStringLiteral("count"), static_cast<qlonglong>(code.length)}}),
                             bold(7, grey(158))));
    }
    parts.push_back(PdfBlock::gap(4));
    return PdfComposer::column(parts, kContentWidth);
}

// Puts a waiting heading into the body on its own, for the cases where no block follows that it
// could be joined to. Does nothing when none is waiting.
void ReportLayout::flushHeading() {
    if (!heading_) return;
    body_.push_back(std::move(*heading_));
    heading_.reset();
}

void ReportLayout::add(PdfBlock block) {
    // A heading stays on the page of its section's first block.
    if (heading_) {
        // Heading and block become one block here, so the page flow sees them as a single piece
        // and cannot leave the heading alone at the foot of a page.
        block = PdfComposer::keptWith(std::move(*heading_), block);
        heading_.reset();
    }
    body_.push_back(std::move(block));
}

void ReportLayout::gap(double h) {
    // The gap belongs below the heading; without this line a waiting heading would be added later
    // and end up underneath it.
    flushHeading();
    body_.push_back(PdfBlock::gap(h));
}

void ReportLayout::heading(const QString& title) {
    flushHeading();
    PdfBlock block = PdfComposer::column({text(title, bold(14)), PdfBlock::gap(4),
                                          PdfComposer::rule(kContentWidth, 1, grey(189)), PdfBlock::gap(8)},
                                         kContentWidth);
    // With no break points left, the title and the rule under it cannot be parted by a page end.
    block.breaks.clear();
    heading_ = std::move(block);
}

// The grey box at the top. Its rows are laid out at the inner width, the content width less 24
// points on each side, so the value column is narrower here than in the sections below.
void ReportLayout::titleBox() {
    constexpr double pad = 24;
    const double inner = kContentWidth - 2 * pad;
    const bool draft = r_.status == WebConstatStatus::draft;
    std::vector<PdfBlock> lines{
        text(t("constat.title"), bold(22), inner),
        PdfBlock::gap(6),
        text(PdfDocumentLocale::safeText(q(r_.title)), bold(16, grey(66)), inner),
        PdfBlock::gap(12),
        row(t("common.standard"), t("constat.standard_value"), ValueFont::bold, inner),
        row(t("constat.date_time"),
            t("constat.date_time_value",
              {{QStringLiteral("date"), localDateText(r_.timestamp)},
               {QStringLiteral("offset"), offsetText(r_.auditReport.ntpOffsetMs)}}),
            ValueFont::bold, inner),
        row(t("common.status"), draft ? t("constat.status_draft") : t("common.anchored_on_arweave"), ValueFont::bold,
            inner),
    };
    // A draft shows no transaction id even if the record holds one, in line with the status row
    // above. The cryptography section applies the same test.
    if (!draft && r_.txid && !r_.txid->empty()) {
        lines.push_back(row(t("constat.txid"), q(*r_.txid), ValueFont::courier, inner));
    }
    PdfBlock box = PdfComposer::box(PdfComposer::column(lines, inner), pad, pad, grey(245), Qt::transparent, 0, 8);
    add(std::move(box));
    gap(24);
}

void ReportLayout::audit() {
    const ConstatAuditReport& a = r_.auditReport;
    heading(t("constat.section_audit"));
    add(row(t("constat.public_ip"), q(a.ipAddress), ValueFont::courier));
    add(row(t("constat.ntp_sync"), offsetText(a.ntpOffsetMs), ValueFont::courier));
    add(row(t("constat.proxy"), a.proxyDetected ? t("constat.proxy_detected") : t("constat.proxy_none"),
            ValueFont::bold));
    // Text that comes from the captured system or page, unlike the report's own labels, goes
    // through safeText before it is laid out.
    add(row(t("constat.os"), PdfDocumentLocale::safeText(q(a.osInfo)), ValueFont::regular));
    add(row(t("constat.audit_at"), q(a.capturedAt), ValueFont::courier));
    gap(20);
}

// Each capture is one block with its picture, so the two move to the next page together. The
// number shown counts from 1, while the pictures are indexed from 0 and only where one could be
// read.
void ReportLayout::captures() {
    heading(t("constat.section_captures", {{QStringLiteral("count"), static_cast<qlonglong>(r_.captures.size())}}));
    int index = 0;
    for (const CapturedPage& page : r_.captures) {
        ++index;
        std::vector<PdfBlock> parts{
            text(t("constat.capture", {{QStringLiteral("index"), index}}), bold(11, grey(66))),
            PdfBlock::gap(4),
            row(t("constat.url"), PdfDocumentLocale::safeText(q(page.url)), ValueFont::regular),
            row(t("constat.dns"), PdfDocumentLocale::safeText(q(page.dnsResult)), ValueFont::regular),
            row(t("constat.timestamp"), q(page.capturedAt), ValueFont::courier),
        };
        const QString path = QString::fromStdString(page.screenshotPath);
        // A missing or unreadable screenshot leaves out the picture and its gap; the capture's
        // address, DNS and time rows are printed all the same.
        if (const auto size = pictureSize(path)) {
            // Fits the picture into the allowed box without distorting it. scaled() also enlarges,
            // so a small screenshot grows until it meets one side of the box.
            const QSizeF drawn = QSizeF(*size).scaled(QSizeF(kPictureWidth, kPictureHeight), Qt::KeepAspectRatio);
            PdfBlock picture;
            PdfOp op;
            op.kind = PdfOp::Kind::image;
            op.rect = QRectF((kContentWidth - drawn.width()) / 2, 0, drawn.width(), drawn.height());
            // Stands for the file's bytes, read on the worker.
            op.encoded = kScreenshotTag + QByteArray::number(static_cast<qulonglong>(pictureFiles_.size()));
            picture.ops.push_back(op);
            picture.width = kContentWidth;
            picture.height = drawn.height();
            parts.push_back(PdfBlock::gap(6));
            parts.push_back(std::move(picture));
            pictureFiles_.push_back(path);
        }
        PdfBlock block = PdfComposer::column(parts, kContentWidth);
        add(std::move(block));
        gap(16);
    }
    // With no captures the loop adds nothing, and the heading, which then shows a count of 0, is
    // still waiting. It is placed here so that it does not get tied to the next section.
    flushHeading();
}

void ReportLayout::cryptography() {
    heading(t("constat.section_crypto"));
    add(codeBlock(t("constat.file_hash"), q(r_.fileHash)));
    gap(8);
    if (r_.status != WebConstatStatus::draft && r_.txid && !r_.txid->empty()) {
        add(codeBlock(t("constat.txid"), q(*r_.txid)));
        gap(8);
    }
    add(codeBlock(t("constat.signature", algorithmArg()), q(r_.signature)));
    gap(8);
    add(codeBlock(t("constat.public_key", algorithmArg()), q(r_.publicKey)));
    gap(8);
    switch (stamp_.kind) {
    // The three rows are joined into one block so that the time, the authority and the token's
    // standing are not split across pages.
    case TimestampFacts::Kind::stamped: {
        PdfBlock rows = PdfComposer::column(
            {row(stamp_.qualified ? t("constat.eidas_timestamp") : t("constat.rfc3161_timestamp"), stamp_.time,
                 ValueFont::courier),
             row(t("constat.tsa_authority"), stamp_.authority.isEmpty() ? t("common.not_available") : stamp_.authority,
                 ValueFont::regular),
             row(t("constat.token_status"), stamp_.qualified ? t("constat.token_valid") : t("constat.token_not_qualified"),
                 ValueFont::bold)},
            kContentWidth);
        add(std::move(rows));
        break;
    }
    // A token that does not fit this record is reported as such, apart from the case where no
    // usable time-stamp exists.
    case TimestampFacts::Kind::mismatch:
        add(row(t("constat.eidas_timestamp_short"), t("constat.token_mismatch"), ValueFont::regular));
        break;
    case TimestampFacts::Kind::unavailable:
        add(row(t("constat.eidas_timestamp_short"), t("constat.eidas_unavailable"), ValueFont::regular));
        break;
    }
    gap(12);
}

void ReportLayout::algorithms() {
    constexpr double pad = 10;
    const double inner = kContentWidth - 2 * pad;
    PdfBlock box = PdfComposer::box(
        PdfComposer::column({text(t("constat.algorithms_title"), bold(9), inner), PdfBlock::gap(4),
                             text(t("constat.algorithms_text", algorithmArg()), regular(8, grey(97)), inner)},
                            inner),
        pad, pad, Qt::transparent, grey(224), 1, 4);
    add(std::move(box));
}

PdfBlock ReportLayout::header() const {
    const PdfBlock logo = PdfComposer::picture(loc_.logo(), 11);
    const QString name = QStringLiteral("Tarnwick");
    const PdfTextStyle nameStyle = bold(10, grey(97));
    const PdfBlock nameBlock = text(name, nameStyle, natural(name, nameStyle));
    const QString title = t("constat.header");
    const PdfTextStyle titleStyle = bold(8, grey(117));
    // The title gets its natural width or, if that is too much, what is left after the logo, a
    // 6-point gap, the name and a 12-point gap; in the second case it wraps.
    const double titleWidth = std::min(kContentWidth - logo.width - 6 - nameBlock.width - 12, natural(title, titleStyle));
    const PdfBlock titleBlock = text(title, titleStyle, titleWidth);
    const double rowHeight = std::max({logo.height, nameBlock.height, titleBlock.height});
    PdfBlock row;
    // Each part is centred on the tallest one. The title starts at the content width less its own
    // width, which sets it against the far edge.
    row.place(logo, 0, (rowHeight - logo.height) / 2);
    row.place(nameBlock, logo.width + 6, (rowHeight - nameBlock.height) / 2);
    row.place(titleBlock, kContentWidth - titleWidth, (rowHeight - titleBlock.height) / 2);
    row.width = kContentWidth;
    row.height = rowHeight;
    PdfBlock block = PdfComposer::column({row, PdfBlock::gap(8)}, kContentWidth);
    block.breaks.clear();
    return block;
}

PdfBlock ReportLayout::footer(int page, int pages) const {
    const QString pageText = t("common.page", {{QStringLiteral("page"), page}, {QStringLiteral("pages"), pages}});
    const PdfTextStyle pageStyle = regular(8, grey(158));
    const double pageWidth = natural(pageText, pageStyle);
    const QString note = t("constat.footer", algorithmArg());
    const PdfTextStyle noteStyle = regular(7, grey(158));
    // The page number takes its natural width first and the note gets the rest less 12 points, so
    // a long translated note wraps instead of running into the number.
    const double noteWidth = std::min(kContentWidth - pageWidth - 12, natural(note, noteStyle));
    const PdfBlock noteBlock = text(note, noteStyle, noteWidth);
    const PdfBlock pageBlock = text(pageText, pageStyle, pageWidth);
    const double rowHeight = std::max(noteBlock.height, pageBlock.height);
    PdfBlock row;
    row.place(noteBlock, 0, (rowHeight - noteBlock.height) / 2);
    row.place(pageBlock, kContentWidth - pageWidth, (rowHeight - pageBlock.height) / 2);
    row.width = kContentWidth;
    row.height = rowHeight;
    PdfBlock block = PdfComposer::column({PdfBlock::gap(8), row}, kContentWidth);
    block.breaks.clear();
    return block;
}

// Runs in two stages, because the number of pages is known only after the body has flowed: first
// all sections are collected and flowed, then each page is put together with its header and its
// "page of pages" footer.
Plan ReportLayout::plan() {
    titleBox();
    audit();
    captures();
    cryptography();
    algorithms();
    flushHeading();

    const PdfBlock top = header();
    // The total is not known yet, so the footer is measured with three-digit numbers. They leave
    // the note less room than shorter ones do, and the height reserved allows for the wrapping
    // that follows.
    const double footerHeight = footer(999, 999).height;
    const double bodyHeight = kA4Height - 2 * kMargin - top.height - footerHeight;
    PdfFlow flow(kContentWidth, bodyHeight);
    for (PdfBlock& block : body_) {
        // Each block (a row, a code block, a capture with its screenshot, the
        // time-stamp rows) moves to the next page whole; only one taller
        // than a page is cut, between its lines.
        if (block.height <= bodyHeight) block.breaks.clear();
        flow.add(block);
    }

    Plan out;
    out.document.title = t("constat.title") + QStringLiteral(" – ") + PdfDocumentLocale::safeText(q(r_.title));
    out.document.creator = QStringLiteral("Tarnwick");
    const int total = static_cast<int>(flow.pages().size());
    for (int p = 0; p < total; ++p) {
        // Positions are relative to the content area: the header at 0, the body below it. The
        // header is the same on every page, so its operations are copied, while the footer is
        // built anew for each number.
        std::vector<PdfOp> ops = top.ops;
        std::vector<PdfOp> body = flow.pages()[static_cast<std::size_t>(p)];
        shiftPdfOps(body, 0, top.height);
        ops.insert(ops.end(), body.begin(), body.end());
        PdfBlock foot = footer(p + 1, total);
        // Uses this footer's own height, not the reserved one, so that it ends on the bottom
        // margin even when it came out shorter.
        shiftPdfOps(foot.ops, 0, kA4Height - 2 * kMargin - foot.height);
        ops.insert(ops.end(), foot.ops.begin(), foot.ops.end());
        // Mirroring comes before the margins are added, as it turns positions around within the
        // content width. After the shift, the same call would move everything off by the margin.
        if (rtl_) mirrorPdfOps(ops, kContentWidth);
        shiftPdfOps(ops, kMargin, kMargin);
        out.document.pages.push_back(std::move(ops));
    }
    out.pictureFiles = std::move(pictureFiles_);
    return out;
}


} // namespace

// Keeps at most kCodeLimit characters and breaks them into lines of kCodeLineLength. A value of
// exactly the limit is not cut, and length always tells the full size. Newlines go between lines,
// so a value of one and a half lines has one newline and none at the end; an empty value gives
// empty text.
CodeValue codeValue(const QString& value) {
    CodeValue out;
    out.length = value.size();
    out.cut = value.size() > kCodeLimit;
    const QString kept = value.left(kCodeLimit);
    for (qsizetype i = 0; i < kept.size(); i += kCodeLineLength) {
        if (i > 0) out.lines += QLatin1Char('\n');
        out.lines += kept.mid(i, kCodeLineLength);
    }
    return out;
}

// Writes the sign for zero and above, as number() supplies only the minus: 0 gives "+0 ms", 35
// gives "+35 ms" and -12 gives "-12 ms".
QString offsetText(std::int64_t milliseconds) {
    return (milliseconds >= 0 ? QStringLiteral("+") : QString()) + QString::number(milliseconds) + QStringLiteral(" ms");
}

// Shows the time in the zone of the machine that makes the report, as day/month/year and a 24-hour
// clock. Day, month and clock parts are padded to two digits, so 7 becomes 07; the year is left as
// it is.
QString localDateText(ConstatTime time) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    if (!local.isValid()) throw ConstatPdfError("the capture's time is outside the representable dates");
    auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("%1/%2/%3 %4:%5:%6")
        .arg(two(local.date().day()), two(local.date().month()), QString::number(local.date().year()),
             two(local.time().hour()), two(local.time().minute()), two(local.time().second()));
}

QString fileName(const WebConstatModel& record) {
    // An id shorter than 8 characters is used whole, since left() does not go past the end.
    return QStringLiteral("constat_web_") + q(record.id).left(8) + QStringLiteral(".pdf");
}

// Takes the first entry of a comma-separated list that is not blank: " , Alpha, Beta" gives
// "Alpha". A list of blanks gives an empty string, which the report shows as "not available".
QString defaultAuthorityLabel(std::string_view names) {
    const QStringList parts = QString::fromUtf8(names.data(), static_cast<qsizetype>(names.size())).split(QLatin1Char(','));
    for (const QString& part : parts) {
        const QString name = part.trimmed();
        if (!name.isEmpty()) return name;
    }
    return {};
}

// Decides what the report may say about the time-stamp. Each early return leaves the kind as it
// was set when facts was created, or sets mismatch; stamped is reached only when the token itself
// matches and carries a time.
TimestampFacts timestampFacts(const WebConstatModel& record, std::string_view qualifiedNames) {
    TimestampFacts facts;
    facts.authority = record.tsaProvider && !record.tsaProvider->empty() ? q(*record.tsaProvider)
                                                                          : defaultAuthorityLabel(qualifiedNames);
    // An absent status compares unequal to "ok", so it ends here just like any other status.
    if (record.timestampStatus != std::optional<std::string>("ok") || !record.timestampedAt) return facts;
    // The backend's word is not enough: the token itself must stamp this
    // capture's archive (or its signed form).
    NotarisationModel probe;
    probe.fileHash = record.fileHash;
    if (record.pqcAlgorithm) probe.pqcAlgorithm = *record.pqcAlgorithm;
    probe.publicKey = record.publicKey;
    probe.signature = record.signature;
    probe.tsSignatureB64 = record.tsSignatureB64;
    // checkTimestampToken works on a notarisation record, so the probe carries over just the
    // fields set above. The status and time stored in the capture are not among them.
    const TimestampCheck check = checkTimestampToken(probe);
    if (check.mismatch()) {
        facts.kind = TimestampFacts::Kind::mismatch;
        return facts;
    }
    if (!check.matches() || !check.genTimeSeconds) return facts;
    facts.kind = TimestampFacts::Kind::stamped;
    // The time printed is the one inside the token, in UTC, not the record's timestampedAt, which
    // was needed above only to be present.
    facts.time = q(utcDateTimeText(*check.genTimeSeconds));
    // Qualified depends on the authority's label being recognised among the given names. A
    // matching token from another authority is still stamped, and is labelled as a plain RFC 3161
    // time-stamp.
    facts.qualified = !facts.authority.isEmpty() && isQualifiedTsaLabel(facts.authority.toStdString(), qualifiedNames);
    return facts;
}

Plan plan(const WebConstatModel& record, const PdfDocumentLocale& locale, std::string_view qualifiedNames) {
    ReportLayout layout(record, locale, qualifiedNames);
    return layout.plan();
}

// Takes the plan by value because it overwrites the marks in it with picture bytes. Both the file
// reads and the PDF writing happen here, so this is the slow part that build() sends to a worker.
QByteArray render(Plan plan) {
    std::map<std::size_t, QByteArray> files;
    for (auto& page : plan.document.pages) {
        for (PdfOp& op : page) {
            if (op.kind != PdfOp::Kind::image || !op.encoded.startsWith(kScreenshotTag)) continue;
            const std::size_t index = op.encoded.mid(kScreenshotTag.size()).toULongLong();
            auto found = files.find(index);
            // Each index is read from disk once, and a failed read is remembered too, as empty
            // bytes. An index beyond the list also gives empty bytes.
            if (found == files.end()) {
                QByteArray bytes;
                if (index < plan.pictureFiles.size()) {
                    QFile file(plan.pictureFiles[index]);
                    if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
                }
                found = files.emplace(index, std::move(bytes)).first;
            }
            op.encoded = found->second; // empty: the file went away, nothing is drawn
        }
    }
    QByteArray bytes = renderPdf(plan.document);
    if (bytes.isEmpty()) throw ConstatPdfError("the PDF writer produced nothing");
    return bytes;
}

std::string qualifiedNamesSetting() {
    const Environment& env = Environment::instance();
    // Before the environment is loaded there is nothing to ask, so the built-in names are used, as
    // they are when the setting has no value.
    if (!env.isInitialized()) return kDefaultQualifiedTsaNames;
    return env.get("QUALIFIED_TSA_PROVIDER_NAME").value_or(std::string(kDefaultQualifiedTsaNames));
}

} // namespace constat_pdf

namespace constat_pdf {

// The plan is made during the call and the worker holds nothing but the plan, so record, locale
// and names need to live only until build() returns.
QFuture<QByteArray> build(const WebConstatModel& record, const PdfDocumentLocale& locale, std::string_view qualifiedNames) {
    try {
        auto planned = std::make_shared<Plan>(plan(record, locale, qualifiedNames));
        // The lambda is not mutable, so a plan captured by value could not be moved from; through
        // the shared pointer it can. Its contents are gone after the first run.
        return runInBackground([planned] { return render(std::move(*planned)); });
    } catch (...) {
        // An error while planning comes back as a failed future instead of an exception, so
        // callers have one place to look for failures. The promise has to be started before it
        // takes the exception, and finished so that waiters wake up.
        QPromise<QByteArray> promise;
        promise.start();
        promise.setException(std::current_exception());
        promise.finish();
        return promise.future();
    }
}

} // namespace constat_pdf

QFuture<QByteArray> WebConstatService::buildConstatPdf(const WebConstatModel& record, const PdfDocumentLocale& locale) {
    // An option supplied by the service's owner comes before the environment setting. The string
    // lives in this function, and the view passed on is used only during the call to build().
    const std::string names =
        options_.qualifiedTsaNames ? options_.qualifiedTsaNames() : constat_pdf::qualifiedNamesSetting();
    return constat_pdf::build(record, locale, names);
}

QFuture<void> WebConstatService::generateConstatPdf(const WebConstatModel& record, const QString& languageCode) {
    // The steps after the first hold what they need: the chain does not
    // reach back into this service.
    auto* context = new QObject;
    platform::FileSelectorFacility* selector = c_.fileSelector;
    const std::string names =
        options_.qualifiedTsaNames ? options_.qualifiedTsaNames() : constat_pdf::qualifiedNamesSetting();
    const QString fileName = constat_pdf::fileName(record);
    const QString title = QString::fromStdString(record.title);

    QFuture<QByteArray> built =
        tw::then(context, PdfDocumentLocale::loadInBackground(languageCode), [record, names](const PdfDocumentLocale& locale) {
            return constat_pdf::build(record, locale, names);
        });
    QFuture<void> saved = tw::then(context, built, [selector, fileName, title](const QByteArray& pdf) -> QFuture<void> {
        // Tells the user that the document is ready before the dialog opens, so the notice appears
        // even if saving is then declined.
        NotificationService::showDocumentReady(true, title);
        // No share sheet on this platform: the report is saved where the user chooses.
        if (selector == nullptr || !selector->isAvailable()) {
            // Thrown inside a continuation, this turns into a failure of the saved future and
            // reaches the caller through the last step.
            throw WebConstatError::plain(translate(QStringLiteral("proof_open.no_save_dialog")).toStdString());
        }
        const std::optional<QString> path = selector->chooseSaveFile(
            QApplication::activeWindow(), translate(QStringLiteral("ui.constat_pdf.enregistrer_le_rapport_pdf")), fileName,
            {QStringLiteral("PDF (*.pdf)")});
        // Declining is not an error: an empty task gives this branch the same future type as the
        // write, and the chain ends in success.
        if (!path || path->isEmpty()) return runInBackground([] {}); // declined: nothing to write
        return runInBackground([pdf, path = *path] {
            // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed
            // write leaves a file already at that path as it was. The byte count is compared
            // because write() may take less than it was given.
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit()) {
                throw std::runtime_error(QStringLiteral("%1: %2").arg(path, file.errorString()).toStdString());
            }
        });
    });
    // Takes the future rather than a value so that it can deal with a failed one. The context is
    // marked for deletion first, since waitForFinished() throws on a failure and the lines after
    // it would be skipped.
    return tw::then(context, saved, [context](QFuture<void> done) {
        context->deleteLater();
        done.waitForFinished(); // passes a failure on
    });
}

} // namespace tw
