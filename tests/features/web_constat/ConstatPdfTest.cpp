// The capture's PDF report: what the document says (read back with
// poppler's tools), its time-stamp rows, and the hand-over to the user.
#include "core/crypto/Encoding.h"
#include "core/crypto/hash/Sha256.h"
#include "core/i18n/Translator.h"
#include "core/notifications/LocalNotificationsFacility.h"
#include "core/notifications/NotificationService.h"
#include "core/pdf/PdfDocumentLocale.h"
#include "core/platform/Facilities.h"
#include "features/security/data/records/NotarisationModel.h"
#include "features/security/data/records/TimestampToken.h"
#include "features/security/data/pdf/ProofPdfSupport.h"
#include "features/web_constat/data/documents/ConstatPdf.h"
#include "features/web_constat/data/WebConstatService.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>

namespace tw {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Loads a language on the first request for it and keeps it for the rest of the process. The map
// owns the objects through pointers, so a returned reference stays valid when later languages are
// added.
const PdfDocumentLocale& locale(const QString& code) {
    static std::map<QString, std::unique_ptr<PdfDocumentLocale>> cache;
    auto& slot = cache[code];
    if (!slot) slot = std::make_unique<PdfDocumentLocale>(PdfDocumentLocale::load(code));
    return *slot;
}

// The helper returns void because ASSERT_TRUE needs it. A failed save ends this function alone,
// and the caller carries on with the failure recorded.
void writePng(const std::filesystem::path& path, int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
}

// Picture sizes embedded in a PDF, as pdfimages lists them.
std::vector<QSize> imagesOf(const QByteArray& pdf) {
    test::TempDir dir;
    const QString file = QString::fromStdString((dir / "d.pdf").string());
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(pdf);
    // Closing flushes the buffered bytes to disk before a separate process opens the file.
    out.close();
    QProcess process;
    process.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), file});
    process.waitForFinished(60000);
    std::vector<QSize> sizes;
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    // The first two lines are the column names and the dashed rule, so reading starts at the
    // third. The empty piece after the last newline splits into no columns and is dropped by the
    // size check.
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QStringList columns = lines[i].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // The columns run page, num, type, width, height, so indexes 3 and 4 hold the size in
        // pixels.
        if (columns.size() > 4) sizes.emplace_back(columns[3].toInt(), columns[4].toInt());
    }
    return sizes;
}

// Compares width and height exactly, which works because a screenshot is embedded at its own pixel
// size and not resampled to the page.
bool hasImage(const std::vector<QSize>& sizes, QSize wanted) {
    return std::find(sizes.begin(), sizes.end(), wanted) != sizes.end();
}

// A sealed capture of two pages; its screenshots in `dir`.
WebConstatModel anchoredCapture(const std::filesystem::path& dir) {
    // Lends its hash, transaction, signature and key, so the capture carries values that belong
    // together without sealing anything itself.
    const NotarisationModel base = test::anchoredRecord("capture-report");
    WebConstatModel r;
    r.id = "3f2a9c1e-7b4d-4e8a-9f00-1234567890ab";
    r.title = "Annonce litigieuse (marketplace)";
    r.timestamp = parseConstatTime("2025-03-07T14:05:09.123Z");
    r.status = WebConstatStatus::anchored;
    // The tests rely on two of these values: 12 is printed as "+12 ms" in the title box, and false
    // selects the text for no proxy.
    r.auditReport = {"203.0.113.7", 12, false, "linux Debian GNU/Linux 12 6.1.0-18-amd64", "2025-03-07T14:04:58.001Z"};
    const auto first = dir / "web_constat_screenshot_a.png";
    const auto second = dir / "web_constat_screenshot_b.png";
    // The two sizes differ so that each screenshot can be told apart in the pdfimages listing.
    // Tests look for 300 by 600 and 500 by 250, so a change here has to be made there too.
    writePng(first, 300, 600, Qt::darkCyan);
    writePng(second, 500, 250, Qt::darkMagenta);
    r.captures = {{"https://shop.example/annonce/42?ref=mail", first.string(), "<html></html>", "93.184.216.34",
                   "2025-03-07T14:05:01.500Z"},
                  {"https://shop.example/vendeur/7", second.string(), "<html></html>", "93.184.216.35",
                   "2025-03-07T14:05:06.250Z"}};
    r.fileHash = base.fileHash;
    r.txid = base.txid;
    r.signature = base.signature;
    r.publicKey = base.publicKey;
    r.pqcAlgorithm = "ML-DSA-87";
    return r;
}

// Works on a copy and leaves the caller's record as it was. The token is made over the record's
// file hash, so the hash must be set before this call; changing it afterwards turns the time-stamp
// into a mismatch. Token, time and the status "ok" are all needed for the report to claim a stamp.
WebConstatModel stamped(WebConstatModel r, const std::string& provider = "Tarnwick stand-in test TSA") {
    const test::RealToken token = test::realToken(r.fileHash);
    r.tsSignatureB64 = token.tokenB64;
    r.timestampedAt = token.timestampedAt;
    r.tsaProvider = provider;
    r.timestampStatus = "ok";
    return r;
}

// A capture with no pages, no transaction and no time-stamp, but with hash, signature and key, so
// the cryptographic section still has values to print while the rest falls back to its draft
// texts.
WebConstatModel draftCapture() {
    const NotarisationModel base = test::anchoredRecord("capture-draft");
    WebConstatModel r;
    r.id = "d0d0cafe-0000-4000-8000-000000000001";
    r.title = "Brouillon sans page";
    r.timestamp = parseConstatTime("2025-06-01T08:00:00Z");
    r.status = WebConstatStatus::draft;
    // The opposite of the sealed capture: an offset of 0, printed as "+0 ms", and a detected
    // proxy.
    r.auditReport = {"198.51.100.4", 0, true, "linux Test 1.0", "2025-06-01T07:59:50.000Z"};
    r.fileHash = base.fileHash;
    r.signature = base.signature;
    r.publicKey = base.publicKey;
    r.pqcAlgorithm = "ML-DSA-87";
    r.anchorError = "backend down";
    return r;
}

// Goes through the service as the application would and waits for the finished bytes. The names
// decide which providers the document calls qualified.
QByteArray build(const WebConstatModel& record, const PdfDocumentLocale& loc, std::string names = kDefaultQualifiedTsaNames) {
    WebConstatService::Options options;
    // The callback holds its own copy of the names, so it doesn't depend on the parameter's
    // lifetime.
    options.qualifiedTsaNames = [names] { return names; };
    WebConstatService service({}, options);
    return test::await(service.buildConstatPdf(record, loc));
}

// Checks what holds for any report whatever its content. The assertions return from this helper
// alone, so the calling test continues after a failure here.
void expectEmbeddedFontsAndPageCount(const test::PdfReading& reading, const PdfDocumentLocale& loc, bool rtl) {
    ASSERT_GT(reading.pages, 0);
    // With three pages this looks for the texts of page 1, 2 and 3 of 3, which proves that the
    // total printed on the pages equals the real page count.
    for (int page = 1; page <= reading.pages; ++page) {
        const QString footer =
            loc.t(QStringLiteral("common.page"), {{QStringLiteral("page"), page}, {QStringLiteral("pages"), reading.pages}});
        EXPECT_TRUE(test::containsLine(reading.text, footer, rtl)) << footer.toStdString();
    }
    // Page 4 of 3 must not appear, so the numbering can't run past the total.
    EXPECT_FALSE(test::containsLine(
        reading.text,
        loc.t(QStringLiteral("common.page"), {{QStringLiteral("page"), reading.pages + 1}, {QStringLiteral("pages"), reading.pages}}),
        rtl));
    ASSERT_FALSE(reading.fonts.isEmpty());
    for (const QString& font : reading.fonts) {
        // name type encoding emb sub uni object id
        const QStringList columns = font.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Keeps the index computed below from going negative on a line of another shape.
        ASSERT_GE(columns.size(), 7) << font.toStdString();
        // Counted from the end because a type such as "CID TrueType" contains a space and shifts
        // the columns from the left. From the right come id, object, uni, sub and emb, so emb is
        // fifth from last: in a line of 9 columns that is index 4.
        EXPECT_EQ(columns[columns.size() - 5], QStringLiteral("yes")) << "not embedded: " << font.toStdString();
    }
}

// Writes the PDF to a directory for viewing by eye when the variable names one, and otherwise does
// nothing. A file that can't be opened is skipped without failing the test.
void dump(const QByteArray& pdf, const QString& name) {
    if (const QByteArray dir = qgetenv("TW_PDF_DUMP_DIR"); !dir.isEmpty()) {
        QFile out(QDir(QString::fromLocal8Bit(dir)).filePath(name + QStringLiteral(".pdf")));
        if (out.open(QIODevice::WriteOnly)) out.write(pdf);
    }
}

// The parameter is a language code, so the same expectations run against each document language.
class ConstatPdfDocument : public ::testing::TestWithParam<const char*> {};

TEST_P(ConstatPdfDocument, AnAnchoredCaptureShowsEverySectionInOrder) {
    const PdfDocumentLocale& loc = locale(QString::fromLatin1(GetParam()));
    const bool rtl = loc.strings().isRtl();
    const auto t = [&](const char* key, const PdfArgs& args = {}) { return loc.t(QLatin1String(key), args); };
    test::TempDir dir;
    WebConstatModel r = stamped(anchoredCapture(dir.path()));
    // Mixes Arabic with a Latin word, so the title line runs in both directions. Changing the
    // title after stamping is harmless, since the token covers the file hash alone.
    if (rtl) r.title = "إعلان مثير للجدل (marketplace)";
    const QByteArray pdf = build(r, loc);
    dump(pdf, QStringLiteral("anchored_") + loc.language());
    const test::PdfReading reading = test::readPdf(pdf, rtl);
    ASSERT_TRUE(reading.error.isEmpty()) << reading.error.toStdString();

    const QString signature = q(r.signature), key = q(r.publicKey);
    // Reads the token back with the application's own check. The expected time below therefore
    // comes from inside the token and not from the record's separate time field.
    const TimestampCheck check = [&] {
        NotarisationModel probe;
        probe.fileHash = r.fileHash;
        probe.tsSignatureB64 = r.tsSignatureB64;
        return checkTimestampToken(probe);
    }();
    // Also guards the dereference of genTimeSeconds in the list below.
    ASSERT_TRUE(check.matches() && check.genTimeSeconds);
    // The order of this list is part of the test: a text is looked for after the one before it.
    // The transaction therefore stands twice, once for the title box and once for the
    // cryptographic section. 9254 and 5184 are the full lengths of the signature and the key in
    // characters, printed after their first 256.
    const QStringList expected{
        t("constat.title"),
        PdfDocumentLocale::safeText(q(r.title)),
        t("constat.standard_value"),
        // poppler reads an Arabic line's date and time in visual order.
        rtl ? t("constat.date_time")
            : t("constat.date_time_value", {{QStringLiteral("date"), constat_pdf::localDateText(r.timestamp)},
                                            {QStringLiteral("offset"), QStringLiteral("+12 ms")}}),
        t("common.anchored_on_arweave"),
        q(*r.txid),
        t("constat.section_audit"),
        QStringLiteral("203.0.113.7"),
        t("constat.proxy_none"),
        QStringLiteral("2025-03-07T14:04:58.001Z"),
        t("constat.section_captures", {{QStringLiteral("count"), 2}}),
        t("constat.capture", {{QStringLiteral("index"), 1}}),
        QStringLiteral("https://shop.example/annonce/42?ref=mail"),
        QStringLiteral("93.184.216.34"),
        t("constat.capture", {{QStringLiteral("index"), 2}}),
        QStringLiteral("https://shop.example/vendeur/7"),
        t("constat.section_crypto"),
        q(r.fileHash),
        q(*r.txid),
        signature.left(256),
        t("constat.truncated", {{QStringLiteral("count"), 9254}}),
        key.left(256),
        t("constat.truncated", {{QStringLiteral("count"), 5184}}),
        t("constat.rfc3161_timestamp"),
        q(utcDateTimeText(*check.genTimeSeconds)),
        QStringLiteral("Tarnwick stand-in test TSA"),
        t("constat.token_not_qualified"),
        t("constat.algorithms_title"),
    };
    // missingInOrder gives back the text it could not find, so an empty result means that the
    // whole list was found in order. The start of the reading is printed on failure to show where
    // the order broke.
    EXPECT_EQ(test::missingInOrder(reading.text, expected, rtl).toStdString(), "") << reading.text.left(6000).toStdString();
    // Header and footer run on the pages outside the order of the sections, so they are searched
    // one at a time and not as part of the list.
    for (const QString& present : {t("constat.header"), t("constat.footer", {{QStringLiteral("algorithm"), QStringLiteral("ML-DSA-87 (FIPS 204)")}})}) {
        EXPECT_EQ(test::missingInOrder(reading.text, {present}, rtl).toStdString(), "");
    }
    // Code values stay whole and left to right, cut after 256 characters.
    EXPECT_EQ(test::missingInOrder(reading.text, {signature.left(257)}, false), signature.left(257));
    // Searched as left-to-right text even in the Arabic report, because a hash with its characters
    // reordered could not be compared or copied.
    EXPECT_EQ(test::missingInOrder(reading.text, {q(r.fileHash)}, false).toStdString(), "");
    if (!rtl) {
        // An exact count, so a third copy of the identifier fails as well as a missing one.
        EXPECT_EQ(reading.text.count(q(*r.txid)), 2) << "the title box and the code block";
        EXPECT_FALSE(reading.text.contains(t("constat.eidas_timestamp")));
        // The hash has 64 characters, below the cut at 256, so no note about a shortened value may
        // follow it.
        EXPECT_FALSE(reading.text.contains(t("constat.truncated", {{QStringLiteral("count"), 64}})));
    }
    expectEmbeddedFontsAndPageCount(reading, loc, rtl);
    EXPECT_GE(reading.pages, 2);
    // Title and creator are read from the document's properties, not from its pages.
    EXPECT_TRUE(reading.title.contains(t("constat.title"))) << reading.title.toStdString();
    EXPECT_EQ(reading.creator, QStringLiteral("Tarnwick"));

    if (rtl) {
        // Joined Arabic letters are drawn as their contextual forms, which
        // poppler reads back as presentation forms; unshaped ones would read
        // as bare letters.
        const QString text = reading.text;
        // The range is the Unicode block Arabic Presentation Forms-B. The letter beh, for example,
        // is U+0628 on its own but U+FE91 when it starts a joined group.
        EXPECT_TRUE(std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0xFE70 && c.unicode() <= 0xFEFF; }))
            << "Arabic letters are not joined";
    }
    const std::vector<QSize> images = imagesOf(pdf);
    EXPECT_TRUE(hasImage(images, QSize(300, 600)));
    EXPECT_TRUE(hasImage(images, QSize(500, 250)));

    // Tells on which side of the first page the ink lies, with 0.5 as the middle; a negative value
    // means that no measure was possible. Text can be read back correctly from a page laid out on
    // the wrong side, so the reading alone would not show it.
    const double centre = test::inkCentre(pdf, 1);
    ASSERT_GE(centre, 0);
    if (rtl) {
        EXPECT_GT(centre, 0.5);
    } else {
        EXPECT_LT(centre, 0.5);
    }
}

TEST_P(ConstatPdfDocument, ADraftHasNoTransactionAndNoTimeStamp) {
    const PdfDocumentLocale& loc = locale(QString::fromLatin1(GetParam()));
    const bool rtl = loc.strings().isRtl();
    const auto t = [&](const char* key, const PdfArgs& args = {}) { return loc.t(QLatin1String(key), args); };
    const WebConstatModel r = draftCapture();
    const QByteArray pdf = build(r, loc);
    dump(pdf, QStringLiteral("draft_") + loc.language());
    const test::PdfReading reading = test::readPdf(pdf, rtl);
    ASSERT_TRUE(reading.error.isEmpty()) << reading.error.toStdString();
    // Signature and key headings are expected although nothing is anchored, since a draft is
    // already signed. The section of pages stays too, with a count of 0, and the time-stamp
    // heading is followed by the text for an unavailable stamp.
    const QStringList expected{
        t("constat.title"),
        rtl ? t("constat.date_time")
            : t("constat.date_time_value", {{QStringLiteral("date"), constat_pdf::localDateText(r.timestamp)},
                                            {QStringLiteral("offset"), QStringLiteral("+0 ms")}}),
        t("constat.status_draft"),
        t("constat.section_audit"),
        t("constat.proxy_detected"),
        t("constat.section_captures", {{QStringLiteral("count"), 0}}),
        t("constat.section_crypto"),
        q(r.fileHash),
        t("constat.signature", {{QStringLiteral("algorithm"), QStringLiteral("ML-DSA-87 (FIPS 204)")}}),
        t("constat.public_key", {{QStringLiteral("algorithm"), QStringLiteral("ML-DSA-87 (FIPS 204)")}}),
        t("constat.eidas_timestamp_short"),
        t("constat.eidas_unavailable"),
        t("constat.algorithms_title"),
    };
    EXPECT_EQ(test::missingInOrder(reading.text, expected, rtl).toStdString(), "") << reading.text.left(6000).toStdString();
    if (!rtl) { // an Arabic reading is searched by runs, too loosely to tell absence
        EXPECT_FALSE(reading.text.contains(t("constat.txid"))) << "a draft names no transaction";
        // With a count of 0 there must be no heading for a first page either.
        EXPECT_FALSE(reading.text.contains(t("constat.capture", {{QStringLiteral("index"), 1}})));
        EXPECT_FALSE(reading.text.contains(t("common.anchored_on_arweave")));
    }
    expectEmbeddedFontsAndPageCount(reading, loc, rtl);
}

// The last argument names each instance by its language code, so a failure reads as "fr" or "ar"
// and not as an index.
INSTANTIATE_TEST_SUITE_P(Languages, ConstatPdfDocument, ::testing::Values("fr", "en", "es", "pt", "ru", "ar"),
                         [](const auto& info) { return std::string(info.param); });

TEST(ConstatPdfPictures, UnreadableScreenshotsAreLeftOutAndTheReportIsStillMade) {
    const PdfDocumentLocale& loc = locale(QStringLiteral("fr"));
    test::TempDir dir;
    WebConstatModel r = anchoredCapture(dir.path());
    // The first file is gone, the second is no picture at all; a third page
    // names no file.
    std::filesystem::remove(r.captures[0].screenshotPath);
    // Truncation matters: without it the new text would overwrite just the start of the PNG and
    // leave the rest of its bytes behind.
    QFile junk(q(r.captures[1].screenshotPath));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
    junk.write("not a picture");
    junk.close();
    // Raises the expected count to 3, which shows that pages are counted whether or not they have
    // a picture.
    r.captures.push_back({"https://shop.example/3", "", "", "93.184.216.36", "2025-03-07T14:05:07.000Z"});
    const QByteArray pdf = build(r, loc);
    const test::PdfReading reading = test::readPdf(pdf);
    ASSERT_TRUE(reading.error.isEmpty()) << reading.error.toStdString();
    // Losing a picture must not take the page's address with it, nor change the order of the
    // pages.
    EXPECT_EQ(test::missingInOrder(reading.text, {loc.t(QStringLiteral("constat.section_captures"), {{QStringLiteral("count"), 3}}),
                                                  QStringLiteral("https://shop.example/annonce/42?ref=mail"),
                                                  QStringLiteral("https://shop.example/vendeur/7"),
                                                  QStringLiteral("https://shop.example/3")})
                  .toStdString(),
              "");
    // Both screenshots were spoiled, so neither size may turn up in the listing.
    const std::vector<QSize> images = imagesOf(pdf);
    EXPECT_FALSE(hasImage(images, QSize(300, 600)));
    EXPECT_FALSE(hasImage(images, QSize(500, 250)));
}

// The calling thread only measures the screenshots: the plan holds no
// pixels, and the worker reads the files. One gone by then leaves its place
// empty.
TEST(ConstatPdfPictures, ThePlanHoldsNoPixelsAndTheWorkerReadsTheFiles) {
    const PdfDocumentLocale& loc = locale(QStringLiteral("fr"));
    test::TempDir dir;
    const WebConstatModel r = anchoredCapture(dir.path());
    // Planning and rendering are called separately here, unlike in build, so that the test can
    // look at the plan and change the files in between.
    constat_pdf::Plan plan = constat_pdf::plan(r, loc, kDefaultQualifiedTsaNames);
    ASSERT_EQ(plan.pictureFiles.size(), 2u);
    int pictures = 0;
    for (const auto& page : plan.document.pages) {
        for (const PdfOp& op : page) {
            // The logo carries a decoded image already. A screenshot's drawing step has a null
            // image at this point, and that tells the two apart.
            if (op.kind != PdfOp::Kind::image || !op.image.isNull()) continue; // the logo
            ++pictures;
            // A PNG can't fit in 64 bytes here: its signature, header and end chunk take 8 + 25 +
            // 12 = 45, the frame of a data chunk 12 more, and the compressed pixels come on top. A
            // smaller value therefore proves that the file's content isn't in the plan.
            EXPECT_LT(op.encoded.size(), 64) << "screenshot bytes read on the calling thread";
        }
    }
    EXPECT_EQ(pictures, 2);
    // Deleted after its size was measured and before the worker opens it, the one moment at which
    // a planned place has no file.
    std::filesystem::remove(r.captures[1].screenshotPath);
    // The plan is moved into the renderer and must not be used afterwards.
    const QByteArray pdf = constat_pdf::render(std::move(plan));
    const std::vector<QSize> images = imagesOf(pdf);
    EXPECT_TRUE(hasImage(images, QSize(300, 600)));
    EXPECT_FALSE(hasImage(images, QSize(500, 250)));
    EXPECT_GE(test::readPdf(pdf).pages, 2);
}

// A capture taller than a page (an address of thousands of characters) is
// cut between its lines: nothing is lost and its screenshot is drawn once.
TEST(ConstatPdfPictures, ACaptureTallerThanAPageIsCutBetweenItsLines) {
    const PdfDocumentLocale& loc = locale(QStringLiteral("fr"));
    test::TempDir dir;
    WebConstatModel r = anchoredCapture(dir.path());
    QString url = QStringLiteral("https://shop.example/track?");
    // Both markers take the same number, so the steps add "p0=v0&", "p1=v1&" and so on until 9000
    // characters are reached. The rising numbers make the pieces differ, so a lost or repeated
    // line can't pass for its neighbour.
    for (int i = 0; url.size() < 9000; ++i) url += QStringLiteral("p%1=v%1&").arg(i);
    // A distinct tail, so that an address cut short at its very end is noticed.
    url += QStringLiteral("end=1");
    r.captures[0].url = url.toStdString();
    const QByteArray pdf = build(r, loc);
    dump(pdf, QStringLiteral("long_url"));
    const test::PdfReading reading = test::readPdf(pdf);
    ASSERT_TRUE(reading.error.isEmpty()) << reading.error.toStdString();
    // Without the running header and footer, the pages read as one text.
    QStringList body;
    const QString header = loc.t(QStringLiteral("constat.header"));
    const QString footer = loc.t(QStringLiteral("constat.footer"), {{QStringLiteral("algorithm"), QStringLiteral("ML-DSA-87 (FIPS 204)")}});
    // A header or footer printed at a page break would fall in the middle of the address and keep
    // it from being found as one piece.
    for (const QString& line : reading.text.split(QLatin1Char('\n'))) {
        if (!line.contains(header) && !line.contains(footer)) body << line;
    }
    // The result is the missing text itself, possibly the whole address, so it is shortened to 80
    // characters to keep a failure message readable. An empty result stays empty, so the check is
    // not weakened.
    EXPECT_EQ(test::missingInOrder(body.join(QLatin1Char('\n')), {url, QStringLiteral("93.184.216.34"),
                                                  QStringLiteral("https://shop.example/vendeur/7")})
                  .left(80)
                  .toStdString(),
              "");
    EXPECT_GE(reading.pages, 3);
    const std::vector<QSize> images = imagesOf(pdf);
    // Exactly one: a capture continued on the next page must not draw its picture again there.
    EXPECT_EQ(std::count(images.begin(), images.end(), QSize(300, 600)), 1);
    EXPECT_EQ(std::count(images.begin(), images.end(), QSize(500, 250)), 1);
}

// A time-stamp is claimed only from a token whose own imprint is this
// capture, and called qualified only by the configured provider names.
TEST(ConstatPdfTimestamp, RowsFollowTheTokenAndTheQualifiedNames) {
    test::TempDir dir;
    const WebConstatModel base = anchoredCapture(dir.path());
    const test::RealToken own = test::realToken(base.fileHash);
    // A well-formed hash of 64 hex digits that isn't the capture's, giving a genuine token about
    // something else.
    const test::RealToken other = test::realToken(std::string(64, 'a'));
    NotarisationModel probe;
    probe.fileHash = base.fileHash;
    probe.pqcAlgorithm = *base.pqcAlgorithm;
    probe.publicKey = base.publicKey;
    probe.signature = base.signature;
    // A token may also cover the SHA-256 of the signed form, built from hash, algorithm, key and
    // signature, and not just the file hash. The probe repeats the record's values so that both
    // sides arrive at the same digest.
    const Sha256Digest formDigest = sha256(proofSignedForm(probe));
    const test::RealToken signedForm = test::realToken(hexEncode(formDigest.data(), formDigest.size()));

    using Kind = constat_pdf::TimestampFacts::Kind;
    // The fields up to names are the input, and the last three are the expected facts. Optional
    // values keep a field that is absent apart from one that is present but empty.
    struct Row {
        const char* what;
        std::optional<std::string> token;
        std::optional<std::string> status;
        // Whether the record has a stamp time at all; the time itself is the same for the rows
        // that have one.
        bool at;
        std::optional<std::string> provider;
        std::string names;
        Kind kind;
        const char* authority;
        bool qualified;
    };
    const std::string lleida = "Lleida.net qualified TSA";
    // A value that decodes but is no token counts as a mismatch, while one that can't be decoded
    // counts as unavailable, as does a missing status or time. Without a provider the first
    // configured name that isn't blank is used, with its spaces trimmed. The provider is still
    // reported when the token is refused, but qualified is true for stamped rows alone.
    const Row rows[] = {
        {"unqualified provider", own.tokenB64, "ok", true, own.provider, kDefaultQualifiedTsaNames, Kind::stamped,
         "Tarnwick stand-in test TSA", false},
        {"qualified provider", own.tokenB64, "ok", true, lleida, kDefaultQualifiedTsaNames, Kind::stamped,
         "Lleida.net qualified TSA", true},
        {"no provider: the first configured name", own.tokenB64, "ok", true, std::nullopt, " , eSign,Lleida",
         Kind::stamped, "eSign", true},
        {"no provider and no names", own.tokenB64, "ok", true, std::nullopt, "", Kind::stamped, "", false},
        {"names set empty", own.tokenB64, "ok", true, lleida, "", Kind::stamped, "Lleida.net qualified TSA", false},
        {"token over the signed form", signedForm.tokenB64, "ok", true, lleida, kDefaultQualifiedTsaNames,
         Kind::stamped, "Lleida.net qualified TSA", true},
        {"token of another archive", other.tokenB64, "ok", true, lleida, kDefaultQualifiedTsaNames, Kind::mismatch,
         "Lleida.net qualified TSA", false},
        {"base64 that is no token", "AAAA", "ok", true, lleida, kDefaultQualifiedTsaNames, Kind::mismatch,
         "Lleida.net qualified TSA", false},
        {"empty token", "", "ok", true, lleida, kDefaultQualifiedTsaNames, Kind::unavailable, "Lleida.net qualified TSA",
         false},
        {"no base64", "@@@", "ok", true, lleida, kDefaultQualifiedTsaNames, Kind::unavailable, "Lleida.net qualified TSA",
         false},
        {"no token", std::nullopt, "ok", true, lleida, kDefaultQualifiedTsaNames, Kind::unavailable,
         "Lleida.net qualified TSA", false},
        {"pending", own.tokenB64, "pending", true, lleida, kDefaultQualifiedTsaNames, Kind::unavailable,
         "Lleida.net qualified TSA", false},
        {"ok without a time", own.tokenB64, "ok", false, lleida, kDefaultQualifiedTsaNames, Kind::unavailable,
         "Lleida.net qualified TSA", false},
        {"no status", own.tokenB64, std::nullopt, true, lleida, kDefaultQualifiedTsaNames, Kind::unavailable,
         "Lleida.net qualified TSA", false},
    };
    static const QRegularExpression utc(QStringLiteral(R"(^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d UTC$)"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh copy for each row, so a field that a row leaves unset can't keep the value of
        // the row before.
        WebConstatModel r = base;
        r.tsSignatureB64 = row.token;
        r.timestampStatus = row.status;
        if (row.at) r.timestampedAt = "2025-03-07T14:05:12Z";
        r.tsaProvider = row.provider;
        const constat_pdf::TimestampFacts facts = constat_pdf::timestampFacts(r, row.names);
        EXPECT_EQ(facts.kind, row.kind);
        EXPECT_EQ(facts.authority, QString::fromUtf8(row.authority));
        EXPECT_EQ(facts.qualified, row.qualified);
        // Checks both directions: a stamped row must give a full UTC time, and the other kinds
        // must not give anything of that form.
        EXPECT_EQ(utc.match(facts.time).hasMatch(), row.kind == Kind::stamped) << facts.time.toStdString();
    }

    // The document says what the facts say.
    const PdfDocumentLocale& loc = locale(QStringLiteral("fr"));
    // Uses EXPECT_TRUE because a fatal assertion returns without a value, which a function
    // returning text doesn't allow.
    const auto text = [&](const WebConstatModel& r, const std::string& names) {
        const test::PdfReading reading = test::readPdf(build(r, loc, names));
        EXPECT_TRUE(reading.error.isEmpty()) << reading.error.toStdString();
        return reading.text;
    };
    const auto t = [&](const char* key) { return loc.t(QLatin1String(key)); };
    WebConstatModel qualified = stamped(base, lleida);
    EXPECT_EQ(test::missingInOrder(text(qualified, kDefaultQualifiedTsaNames),
                                   {t("constat.eidas_timestamp"), q(lleida), t("constat.token_valid")})
                  .toStdString(),
              "");
    // The same record with other names. The heading and the status text change while the provider
    // stays, so the wording depends on the configuration and not on what the record says about
    // itself.
    const QString unqualified = text(qualified, "");
    EXPECT_EQ(test::missingInOrder(unqualified, {t("constat.rfc3161_timestamp"), q(lleida), t("constat.token_not_qualified")})
                  .toStdString(),
              "");
    EXPECT_FALSE(unqualified.contains(t("constat.eidas_timestamp")));
    // Differs from the qualified record in its token alone, so the change of text below can't come
    // from the provider, status or time.
    WebConstatModel mismatched = qualified;
    mismatched.tsSignatureB64 = other.tokenB64;
    const QString mismatch = text(mismatched, kDefaultQualifiedTsaNames);
    EXPECT_EQ(test::missingInOrder(mismatch, {t("constat.eidas_timestamp_short"), t("constat.token_mismatch")}).toStdString(), "");
    EXPECT_FALSE(mismatch.contains(q(lleida))) << "no authority is named for a token of something else";
}

// A missing text would show its key: every text the report uses exists in
// the six document languages.
TEST(ConstatPdfValues, EveryTextOfTheReportExistsInEveryDocumentLanguage) {
    // The list is kept by hand: a key that the report starts to use has to be added here to be
    // covered.
    const char* const keys[] = {
        "constat.algorithms_text", "constat.algorithms_title", "constat.audit_at", "constat.capture",
        "constat.date_time", "constat.date_time_value", "constat.dns", "constat.eidas_timestamp",
        "constat.eidas_timestamp_short", "constat.eidas_unavailable", "constat.file_hash", "constat.footer",
        "constat.header", "constat.ntp_sync", "constat.os", "constat.proxy", "constat.proxy_detected",
        "constat.proxy_none", "constat.public_ip", "constat.public_key", "constat.rfc3161_timestamp",
        "constat.section_audit", "constat.section_captures", "constat.section_crypto", "constat.signature",
        "constat.standard_value", "constat.status_draft", "constat.timestamp", "constat.title",
        "constat.token_mismatch", "constat.token_not_qualified", "constat.token_status", "constat.token_valid",
        "constat.truncated", "constat.tsa_authority", "constat.txid", "constat.url", "common.label", "common.page",
        "common.standard", "common.status", "common.anchored_on_arweave", "common.not_available"};
    // Goes through the class's own list of languages, so one added there is checked here without a
    // change.
    for (const char* code : PdfStrings::kLanguages) {
        const PdfStrings& strings = locale(QString::fromLatin1(code)).strings();
        for (const char* key : keys) EXPECT_TRUE(strings.contains(QString::fromLatin1(key))) << code << " " << key;
    }
}

TEST(ConstatPdfValues, CodeBlocksOffsetsDatesAndNames) {
    const QString signature(9254, QLatin1Char('a'));
    // The first 256 characters are laid out as 4 lines of 64, while length keeps the full 9254 for
    // the note about the cut.
    const constat_pdf::CodeValue cut = constat_pdf::codeValue(signature);
    EXPECT_TRUE(cut.cut);
    EXPECT_EQ(cut.length, 9254);
    const QStringList lines = cut.lines.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4);
    for (const QString& line : lines) EXPECT_EQ(line.size(), 64);
    const constat_pdf::CodeValue hash = constat_pdf::codeValue(QString(64, QLatin1Char('f')));
    EXPECT_FALSE(hash.cut);
    EXPECT_EQ(hash.lines, QString(64, QLatin1Char('f')));
    // 70 characters give a line of 64 and one of 6: the last line is left short, with no padding
    // and no newline after it.
    const constat_pdf::CodeValue odd = constat_pdf::codeValue(QString(70, QLatin1Char('b')));
    EXPECT_EQ(odd.lines, QString(64, QLatin1Char('b')) + QLatin1Char('\n') + QString(6, QLatin1Char('b')));
    // The limit is inclusive: 256 characters are shown whole, and 257 is the first length that
    // gets cut.
    EXPECT_FALSE(constat_pdf::codeValue(QString(256, QLatin1Char('c'))).cut);
    EXPECT_TRUE(constat_pdf::codeValue(QString(257, QLatin1Char('c'))).cut);

    // Zero takes a plus sign, so an offset is printed with a sign in all three cases.
    EXPECT_EQ(constat_pdf::offsetText(0), QStringLiteral("+0 ms"));
    EXPECT_EQ(constat_pdf::offsetText(12), QStringLiteral("+12 ms"));
    EXPECT_EQ(constat_pdf::offsetText(-340), QStringLiteral("-340 ms"));

    WebConstatModel r;
    // The name takes the first 8 characters of the identifier, and a shorter identifier such as
    // "abc" is used whole.
    r.id = "3f2a9c1e-7b4d";
    EXPECT_EQ(constat_pdf::fileName(r), QStringLiteral("constat_web_3f2a9c1e.pdf"));
    r.id = "abc";
    EXPECT_EQ(constat_pdf::fileName(r), QStringLiteral("constat_web_abc.pdf"));

    // Null when the variable isn't set, which the restoring line tells apart from a variable set
    // to an empty value.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "UTC0");
    ::tzset();
    // The fraction is dropped and not rounded: 09.999 seconds are shown as 09. The day comes
    // before the month.
    EXPECT_EQ(constat_pdf::localDateText(parseConstatTime("2025-03-07T04:05:09.999Z")), QStringLiteral("07/03/2025 04:05:09"));
    qputenv("TZ", "XXX-2");
    ::tzset();
    // In the POSIX form the sign is reversed, so "XXX-2" lies two hours east of UTC. 23:00 on 31
    // December becomes 01:00 on 1 January, which moves day, month and year at once.
    EXPECT_EQ(constat_pdf::localDateText(parseConstatTime("2025-12-31T23:00:00Z")), QStringLiteral("01/01/2026 01:00:00"));
    // The time zone belongs to the whole process, so it is put back for the tests that run
    // afterwards.
    if (zone.isNull()) qunsetenv("TZ"); else qputenv("TZ", zone);
    ::tzset();
}

// The save dialog stands in for the share sheet.
class RecordingSelector final : public platform::FileSelectorFacility {
public:
    bool available = true;
    // The path that the user is taken to have chosen; no value stands for a dialog that was
    // declined.
    std::optional<QString> answer;
    QString title, suggested;
    QStringList filters;
    int calls = 0;

    bool isAvailable() const override { return available; }
    std::optional<QString> chooseDirectory(QWidget*, const QString&) override { return std::nullopt; }
    // Keeps the arguments of the latest call and counts the calls, so a test can tell a dialog
    // that was declined from one that was not opened.
    std::optional<QString> chooseSaveFile(QWidget*, const QString& t, const QString& name, const QStringList& f) override {
        ++calls;
        title = t;
        suggested = name;
        filters = f;
        return answer;
    }
};

class RecordingNotifications final : public platform::LocalNotificationsFacility {
public:
    // Pairs of identifier and body text, in the order shown; the heading is not kept.
    std::vector<std::pair<int, QString>> shown;
    bool isAvailable() const override { return true; }
    void initialize() override {}
    void show(int id, const QString&, const QString& body) override { shown.emplace_back(id, body); }
};

class ConstatPdfHandOver : public ::testing::Test {
protected:
    // The notification service is shared by the process, so it is reset before use and then
    // pointed at this fixture's recorder. The state source gives a definite "not active", under
    // which the announcement is expected to be shown.
    void SetUp() override {
        NotificationService::resetForTesting();
        NotificationService::init(&notifications);
        NotificationService::setActiveStateSource([] { return std::optional<bool>(false); });
    }
    // Background work is drained first because it may still reach the recorder. The reset then
    // drops the service's pointer to it before the fixture's members are destroyed.
    void TearDown() override {
        test::drainBackgroundWork();
        NotificationService::resetForTesting();
    }
    // The selector is passed as a plain pointer and stays owned by the fixture, which outlives the
    // services created in the tests. A null pointer stands for a platform without a save dialog.
    std::unique_ptr<WebConstatService> service(platform::FileSelectorFacility* selector) {
        WebConstatService::Collaborators c;
        c.fileSelector = selector;
        return std::make_unique<WebConstatService>(std::move(c), WebConstatService::Options{});
    }
    RecordingNotifications notifications;
    RecordingSelector selector;
    test::TempDir dir;
};

TEST_F(ConstatPdfHandOver, TheReportIsAnnouncedAndSavedWhereTheUserChooses) {
    const WebConstatModel r = draftCapture();
    const auto target = dir / "chosen.pdf";
    selector.answer = q(target.string());
    auto svc = service(&selector);
    // A language without a PDF of its own gives the English report.
    test::await(svc->generateConstatPdf(r, QStringLiteral("de")));
    EXPECT_EQ(selector.calls, 1);
    // The suggestion is built from the start of the draft's identifier, "d0d0cafe", and not from
    // its title.
    EXPECT_EQ(selector.suggested, QStringLiteral("constat_web_d0d0cafe.pdf"));
    EXPECT_EQ(selector.filters, QStringList{QStringLiteral("PDF (*.pdf)")});
    EXPECT_FALSE(selector.title.isEmpty());
    ASSERT_EQ(notifications.shown.size(), 1u);
    EXPECT_EQ(notifications.shown[0].first, NotificationService::kDocumentId);

    QFile saved(q(target.string()));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray pdf = saved.readAll();
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    const test::PdfReading reading = test::readPdf(pdf);
    // Confirms the fallback in the document itself: the request was for "de" and the title found
    // is the English one.
    EXPECT_TRUE(reading.text.contains(locale(QStringLiteral("en")).t(QStringLiteral("constat.title"))));
}

TEST_F(ConstatPdfHandOver, DecliningTheDialogWritesNothingAndIsNoFailure) {
    selector.answer = std::nullopt;
    auto svc = service(&selector);
    // Waiting on the result would rethrow an error from the work, so this shows that a declined
    // dialog ends as a normal completion.
    EXPECT_NO_THROW(test::await(svc->generateConstatPdf(draftCapture(), QStringLiteral("fr"))));
    EXPECT_EQ(selector.calls, 1);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(ConstatPdfHandOver, NoDialogOrAPathThatCannotBeWrittenFails) {
    auto none = service(nullptr);
    try {
        test::await(none->generateConstatPdf(draftCapture(), QStringLiteral("fr")));
        // Reached when nothing was thrown. It records the failure without throwing, so it doesn't
        // land in the handler below.
        ADD_FAILURE() << "no save dialog must fail";
    } catch (const std::exception& e) {
        EXPECT_EQ(q(e.what()), translate(QStringLiteral("proof_open.no_save_dialog")));
    }
    // A selector that exists but reports itself unavailable must be refused before its dialog is
    // opened, which the call count of 0 confirms.
    selector.available = false;
    auto unavailable = service(&selector);
    EXPECT_THROW(test::await(unavailable->generateConstatPdf(draftCapture(), QStringLiteral("fr"))), std::exception);
    EXPECT_EQ(selector.calls, 0);

    selector.available = true;
    // The folder is not created, so the file can't be opened for writing even though the dialog
    // returned a path.
    const auto target = dir / "missing-folder" / "report.pdf";
    selector.answer = q(target.string());
    auto svc = service(&selector);
    try {
        test::await(svc->generateConstatPdf(draftCapture(), QStringLiteral("fr")));
        ADD_FAILURE() << "an unwritable path must fail";
    } catch (const std::exception& e) {
        // The message must name the chosen path, so the user can see which place could not be
        // written.
        EXPECT_TRUE(q(e.what()).contains(q(target.string()))) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(target));
}

} // namespace
} // namespace tw
