#include "ProofPdfSupport.h"

#include "core/crypto/Encoding.h"
#include "core/crypto/hash/Sha256.h"
#include "support/StandinProcess.h"
#include "support/TestSupport.h"

#include <httplib.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace tw::test {
namespace {

// Returns the tool's standard output, or empty text on failure. Failures are appended to `error`,
// which must not be null, so several tools can share one error text and an earlier message is
// kept.
QString run(const QString& program, const QStringList& args, QString* error) {
    QProcess process;
    process.start(program, args);
    // A program that cannot be started also ends up here, since waitForFinished then returns
    // false, as it does after 60 seconds without an end.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error += program + QStringLiteral(": ") + QString::fromUtf8(process.readAllStandardError());
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Arabic presentation forms lie outside this range, so text has to go through squeeze first, which
// maps them back to the base letters.
bool isArabic(QChar c) { return (c.unicode() >= 0x600 && c.unicode() <= 0x8FF); }

// Without white space, bidi embedding marks and compatibility forms.
QString squeeze(const QString& text) {
    QString out;
    // Form KC replaces compatibility characters with their plain ones, for example the single "fi"
    // ligature with the two letters f and i.
    for (QChar c : text.normalized(QString::NormalizationForm_KC)) {
        if (!c.isSpace() && !(c.unicode() >= 0x202A && c.unicode() <= 0x202E)) out += c;
    }
    return out;
}

// Cuts the text wherever Arabic and non-Arabic characters meet; joining the runs gives the input
// again. Two Latin letters, three Arabic ones and "12" make three runs, ASCII digits counting as
// non-Arabic.
QStringList scriptRuns(const QString& squeezed) {
    QStringList runs;
    for (qsizetype i = 0; i < squeezed.size(); ++i) {
        // The test for i == 0 comes first: it opens the first run and keeps squeezed[i - 1] from
        // being read before the start.
        if (i == 0 || isArabic(squeezed[i]) != isArabic(squeezed[i - 1])) runs << QString();
        runs.back() += squeezed[i];
    }
    return runs;
}

// The longest stretch of letters and digits of one script: punctuation
// between runs lands on either side of them in a visual reading.
QString longestRun(const QString& squeezed) {
    QString best, current;
    // The loop goes one step past the end so that a run reaching the last character is also
    // compared. There `letter` is false, and the condition below stops before reading squeezed[i].
    for (qsizetype i = 0; i <= squeezed.size(); ++i) {
        const bool letter = i < squeezed.size() && squeezed[i].isLetterOrNumber();
        if (!letter || (!current.isEmpty() && isArabic(squeezed[i]) != isArabic(current.back()))) {
            // The strict comparison keeps the earliest of several runs of equal length.
            if (current.size() > best.size()) best = current;
            current.clear();
        }
        if (letter) current += squeezed[i];
    }
    return best;
}

// Hashes the seed with a running counter and joins the digests, 64 digits each, then cuts to
// length. 9254 digits take 145 rounds, which give 9280. The same seed gives the same text in every
// run.
std::string repeatHex(const std::string& seed, std::size_t length) {
    std::string out;
    int counter = 0;
    while (out.size() < length) {
        const Sha256Digest d = sha256(seed + std::to_string(counter++));
        out += hexEncode(d.data(), d.size());
    }
    out.resize(length);
    return out;
}

} // namespace

PdfReading readPdf(const QByteArray& pdf, bool rtl) {
    PdfReading reading;
    TempDir dir;
    const QString file = QString::fromStdString((dir / "document.pdf").string());
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(pdf) != pdf.size()) {
        reading.error = QStringLiteral("cannot write the PDF");
        return reading;
    }
    // Closing flushes the bytes to disk before the tools open the file by name.
    out.close();
    QStringList args{QStringLiteral("-enc"), QStringLiteral("UTF-8"), file, QStringLiteral("-")};
    if (!rtl) args.prepend(QStringLiteral("-raw"));
    reading.text = run(QStringLiteral("pdftotext"), args, &reading.error);
    const QString info = run(QStringLiteral("pdfinfo"), {file}, &reading.error);
    for (const QString& line : info.split(QLatin1Char('\n'))) {
        // Takes everything after the first colon, so a title that contains colons itself stays
        // whole.
        const QString value = line.section(QLatin1Char(':'), 1).trimmed();
        if (line.startsWith(QLatin1String("Pages:"))) reading.pages = value.toInt();
        if (line.startsWith(QLatin1String("Title:"))) reading.title = value;
        if (line.startsWith(QLatin1String("Creator:"))) reading.creator = value;
    }
    const QStringList fonts = run(QStringLiteral("pdffonts"), {file}, &reading.error).split(QLatin1Char('\n'));
    // The first two lines of pdffonts are the column heads and the rule below them.
    for (qsizetype i = 2; i < fonts.size(); ++i) {
        if (!fonts[i].trimmed().isEmpty()) reading.fonts << fonts[i];
    }
    return reading;
}

double inkCentre(const QByteArray& pdf, int page) {
    TempDir dir;
    const QString file = QString::fromStdString((dir / "document.pdf").string());
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(pdf) != pdf.size()) return -1;
    out.close();
    const QString prefix = QString::fromStdString((dir / "page").string());
    QString error;
    // With -singlefile the image is named exactly prefix plus ".pgm", without a page number, which
    // is the name loaded below.
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-gray"), QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-f"),
                                     QString::number(page), QStringLiteral("-l"), QString::number(page),
                                     QStringLiteral("-singlefile"), file, prefix},
        &error);
    const QImage image(prefix + QStringLiteral(".pgm"));
    if (!error.isEmpty() || image.isNull()) return -1;
    double weighted = 0, total = 0;
    // For an image 400 pixels high this covers rows 40 to 359.
    for (int y = image.height() / 10; y < image.height() * 9 / 10; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // White paper weighs 0 and black 255, so the result is the mean column weighted by
            // darkness. Equal ink at columns 100 and 300 of a 400-pixel width gives 200 / 400 =
            // 0.5.
            const double ink = 255 - qGray(image.pixel(x, y));
            weighted += ink * x;
            total += ink;
        }
    }
    return total > 0 ? weighted / total / image.width() : -1;
}

QString missingInOrder(const QString& haystack, const QStringList& needles, bool rtl) {
    const QString hay = squeeze(haystack);
    qsizetype at = 0;
    for (const QString& needle : needles) {
        // A right-to-left needle without letters or digits shrinks to empty text, which is found
        // at once and moves nothing forward.
        const QString wanted = rtl ? longestRun(squeeze(needle)) : squeeze(needle);
        const qsizetype found = hay.indexOf(wanted, at);
        if (found < 0) return needle;
        // The search goes on behind the match, so a needle listed twice must occur twice.
        at = found + wanted.size();
    }
    return {};
}

bool containsLine(const QString& haystack, const QString& line, bool rtl) {
    const QString hay = squeeze(haystack);
    const QString wanted = squeeze(line);
    if (hay.contains(wanted)) return true;
    if (!rtl) return false;
    // poppler gives some right-to-left lines in logical order, others in
    // visual order.
    QStringList runs = scriptRuns(wanted);
    // Reverses the order of the runs but not the characters inside them: Latin, Arabic, digits
    // becomes digits, Arabic, Latin.
    std::reverse(runs.begin(), runs.end());
    return hay.contains(runs.join(QString()));
}

NotarisationModel anchoredRecord(const std::string& seed) {
    NotarisationModel r;
    // Each value adds its own suffix to the seed, so hash, key and signature differ from one
    // another. Key and signature have the right lengths, 2592 and 4627 bytes in hex, but are
    // digest text and not the result of signing.
    r.fileHash = repeatHex(seed + "file", 64);
    r.id = r.fileHash;
    r.title = "Constat d'huissier (lot 7)";
    r.description = "Photos of the flat taken before the move-out inspection.";
    r.fileName = "archive_1750000000123.zip";
    r.fileSize = 123456;
    // 40 + 3 gives 43 characters, with an underscore among them.
    r.txid = std::string(40, 'T') + "x_9";
    r.status = NotarisationStatus::anchored;
    r.timestamp = 1750000000123;
    r.pqcAlgorithm = "ML-DSA-87";
    r.publicKey = repeatHex(seed + "key", 5184);
    r.signature = repeatHex(seed + "sig", 9254);
    r.anchoringType = AnchoringType::fullArchive;
    r.assuranceLevel = "N1";
    r.hardwareSecurityLevel = "none";
    return r;
}

RealToken realToken(const std::string& fileHash) {
    // The server starts with the first call and is shared by later ones until the test program
    // ends.
    static std::unique_ptr<StandinProcess> standin;
    if (!standin) standin = std::make_unique<StandinProcess>();
    // The token is fetched with a single request below, so the server is told beforehand to hold
    // nothing pending.
    standin->control("PUT", "/__standin/timestamps", {{"pendingPolls", 0}});
    // The anchor is registered for the same uid that the identity token is issued to.
    standin->control("POST", "/__standin/anchors", {{"fileHash", fileHash}, {"uid", "alice"}});
    const std::string idToken = standin->issueIdToken("alice");
    httplib::Client client("127.0.0.1", standin->port());
    const auto reply = client.Get(("/timestamp-status/" + fileHash).c_str(),
                                  httplib::Headers{{"Authorization", "Bearer " + idToken}});
    // A failed connection leaves `reply` empty, so that is tested before the status is read.
    if (!reply || reply->status != 200) throw std::runtime_error("the stand-in gave no time-stamp");
    const auto body = nlohmann::json::parse(reply->body);
    return {body.at("tsSignatureB64").get<std::string>(), body.at("timestampedAt").get<std::string>(),
            body.at("tsaProvider").get<std::string>()};
}

} // namespace tw::test
