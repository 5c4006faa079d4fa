// The certificate as a reader sees it: poppler's pdftotext, pdfinfo and
// pdffonts over whole documents in every language.
//
// Right-to-left check, done by eye once (keep doing it after layout
// changes): set TW_PDF_DUMP_DIR, run this test, then
//   pdftoppm -r 60 -png -f 1 -l 1 $TW_PDF_DUMP_DIR/anchored_ar.pdf page
// and look at page-1.png: headings, labels and the description start at the
// right edge, the logo of the title sits on the left, the green bars of the
// hashes are on the right, hashes read left to right, and the Latin term
// "(lot 7)" inside Arabic keeps its brackets the right way round.
#include "ProofPdfSupport.h"

#include "core/pdf/PdfDocumentLocale.h"
#include "features/security/data/pdf/ProofPdfBuilder.h"
#include "features/security/data/pdf/ProofPdfFormat.h"
#include "features/security/data/pqc/PqcService.h"
#include "core/crypto/Encoding.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>

#include <map>

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

const PdfDocumentLocale& locale(const QString& code) {
    static std::map<QString, PdfDocumentLocale> loaded;
    auto it = loaded.find(code);
    if (it == loaded.end()) it = loaded.emplace(code, PdfDocumentLocale::load(code)).first;
    return it->second;
}

QByteArray png(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

enum class Kind { anchored, draft, withLocation, withoutLocation, tree200 };

struct Case {
    const char* name;
    Kind kind;
};

const Case kCases[] = {{"anchored", Kind::anchored},
                       {"draft", Kind::draft},
                       {"location", Kind::withLocation},
                       {"no_location", Kind::withoutLocation},
                       {"tree200", Kind::tree200}};

struct Document {
    ProofPdfInputs inputs;
    QStringList expected; // texts of every section, in reading order
    // Texts of the description's second column: a reader takes columns in
    // its own order, so they are only looked for.
    QStringList present;
};

Document documentFor(Kind kind, const PdfDocumentLocale& loc) {
    auto t = [&](const char* key, const PdfArgs& args = {}) { return loc.t(QLatin1String(key), args); };
    Document d;
    ProofPdfInputs& in = d.inputs;
    in.record = test::anchoredRecord(std::string("doc") + std::to_string(static_cast<int>(kind)));
    in.generatedAt = QDateTime(QDate(2025, 3, 5), QTime(9, 4, 7), Qt::UTC);
    in.fileNames = {QStringLiteral("contract.pdf"), QStringLiteral("metadata.json")};
    NotarisationModel& r = in.record;
    if (kind == Kind::anchored) {
        const auto token = test::realToken(r.fileHash);
        r.tsSignatureB64 = token.tokenB64;
        r.timestampedAt = token.timestampedAt;
        r.tsaProvider = "Lleida stand-in qualified TSA";
    }
    if (kind == Kind::draft) {
        r.txid.reset();
        r.status = NotarisationStatus::pending;
        r.anchoringType = AnchoringType::proofOnly;
    }
    if (kind == Kind::withLocation) {
        in.metadata = Json{{"location", {{"latitude", 48.8566}, {"longitude", "2.35"}, {"altitude", 35}, {"accuracy", 4.5},
                                         {"isMocked", false}}}};
    }
    if (kind == Kind::withoutLocation) in.metadata = Json{{"note", "offline"}};
    if (kind == Kind::tree200) {
        in.fileNames.clear();
        for (int i = 1; i <= 200; ++i) in.fileNames.push_back(QStringLiteral("dossier/piece_%1.txt").arg(i, 3, 10, QChar(u'0')));
        in.files.emplace_back(QStringLiteral("scan.PNG"), png(300, 200, Qt::darkCyan));
    }

    d.present << t("proof.header");
    d.expected << t("proof.title") << t("proof.section_description")
               << PdfDocumentLocale::safeText(QString::fromStdString(r.title));
    d.present << t(kind == Kind::anchored ? "proof.anchoring_date" : "proof.creation_date");
    d.present << t(r.txid ? "common.anchored_on_arweave" : "proof.status_local");
    if (r.txid) d.expected << t("proof.assurance_box_title", {{QStringLiteral("level"), t("assurance.level_n1")}});
    d.expected << t("proof.section_crypto") << QString::fromStdString(r.fileHash);
    d.expected << (r.txid ? QString::fromStdString(*r.txid) : t("proof.txid_unavailable"));
    d.expected << ProofPdfFormat::publicKeyFingerprint(QString::fromStdString(r.publicKey));
    d.expected << t("proof.section_timestamp");
    if (kind == Kind::anchored) {
        d.expected << t("proof.qualified_banner") << t("proof.tsa_provider") << t("proof.regulation_value")
                   << t("proof.tsr_hash") << t("proof.legal_note");
    } else {
        d.expected << t("proof.timestamp_unavailable");
    }
    d.expected << t("proof.section_geolocation");
    if (kind == Kind::withLocation) {
        d.expected << QStringLiteral("48.856600°") << QStringLiteral("2.350000°") << t("proof.location_authentic");
    } else {
        d.expected << t("proof.no_location");
    }
    d.expected << t("proof.section_tree") << t("proof.cloud_vault", {{QStringLiteral("file"), QString::fromStdString(r.fileName)}});
    d.expected << in.fileNames.front() << in.fileNames.back() << t("proof.archive_end") << t("proof.blockchain_storage");
    d.expected << t(r.anchoringType == AnchoringType::fullArchive ? "proof.archive_entry" : "proof.private_vault_entry",
                    {{QStringLiteral("file"), QString::fromStdString(r.fileName)}});
    d.expected << t("proof.certification_title");
    return d;
}

class ProofPdfDocument : public ::testing::TestWithParam<const char*> {};

TEST_P(ProofPdfDocument, EverySectionInOrderWithItsPageCountAndEmbeddedFonts) {
    const PdfDocumentLocale& loc = locale(QString::fromLatin1(GetParam()));
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + " " + GetParam());
        Document d = documentFor(c.kind, loc);
        const QByteArray pdf = test::await(ProofPdfBuilder::build(d.inputs, loc));
        if (const QByteArray dir = qgetenv("TW_PDF_DUMP_DIR"); !dir.isEmpty()) {
            QFile out(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("%1_%2.pdf").arg(QLatin1String(c.name), loc.language())));
            if (out.open(QIODevice::WriteOnly)) out.write(pdf);
        }
        const bool rtl = loc.strings().isRtl();
        const test::PdfReading reading = test::readPdf(pdf, rtl);
        ASSERT_TRUE(reading.error.isEmpty()) << reading.error.toStdString();

        EXPECT_EQ(test::missingInOrder(reading.text, d.expected, rtl).toStdString(), "") << reading.text.left(4000).toStdString();
        for (const QString& text : d.present) EXPECT_EQ(test::missingInOrder(reading.text, {text}, rtl).toStdString(), "");
        // Every page's footer states the document's page count.
        ASSERT_GT(reading.pages, 0);
        for (int page = 1; page <= reading.pages; ++page) {
            const QString footer = loc.t(QStringLiteral("common.page"), {{QStringLiteral("page"), page},
                                                                          {QStringLiteral("pages"), reading.pages}});
            const bool annexPage = c.kind == Kind::tree200 && page == reading.pages;
            EXPECT_EQ(test::containsLine(reading.text, footer, rtl), !annexPage) << footer.toStdString();
        }
        EXPECT_FALSE(test::containsLine(reading.text,
                                        loc.t(QStringLiteral("common.page"), {{QStringLiteral("page"), reading.pages + 1},
                                                                              {QStringLiteral("pages"), reading.pages}}),
                                        rtl));
        if (c.kind == Kind::tree200) {
            EXPECT_GE(reading.pages, 5);
        }

        ASSERT_FALSE(reading.fonts.isEmpty());
        for (const QString& font : reading.fonts) {
            // name type encoding emb sub uni object id
            const QStringList columns = font.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            ASSERT_GE(columns.size(), 7) << font.toStdString();
            EXPECT_EQ(columns[columns.size() - 5], QStringLiteral("yes")) << "not embedded: " << font.toStdString();
        }
        // Only the glyphs used travel: far less than one whole face.
        EXPECT_LT(pdf.size(), loc.latinRegular().data.size()) << "faces are not subset";
        if (c.kind == Kind::draft) {
            // Text starts at the right edge of an Arabic page, at the left of the others.
            const double centre = test::inkCentre(pdf, 1);
            ASSERT_GE(centre, 0);
            if (rtl) {
                EXPECT_GT(centre, 0.55);
            } else {
                EXPECT_LT(centre, 0.45);
            }
        }
        EXPECT_TRUE(reading.title.contains(loc.t(QStringLiteral("proof.title")))) << reading.title.toStdString();
        EXPECT_EQ(reading.creator, QStringLiteral("Tarnwick"));
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, ProofPdfDocument, ::testing::Values("fr", "en", "es", "pt", "ru", "ar"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
} // namespace tw

namespace tw {
namespace {

constexpr const char* kTestPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// Whether the plan cuts a text holding `needle` across two pages.
bool cutsTextHolding(const PdfDocumentPlan& plan, const QString& needle) {
    for (const auto& page : plan.pages) {
        for (const PdfOp& op : page) {
            if (op.kind == PdfOp::Kind::text && op.textLines &&
                QString(op.text->text).replace(QChar(QChar::LineSeparator), QString()).contains(needle)) {
                return true;
            }
        }
    }
    return false;
}

// A reader who copies the values from the certificate gets exactly them,
// also where a page break cuts a block, and finds its words.
TEST(ProofPdfDocumentText, ASignatureCutByAPageBreakReadsBackWholeAndVerifies) {
    const PqcService pqc;
    const PqcSigningKey key = pqc.deriveSigningKey(kTestPhrase);
    ProofPdfInputs in;
    in.record = test::anchoredRecord("cut");
    in.record.publicKey = key.publicKey();
    const Bytes message = *hexDecode(in.record.fileHash);
    in.record.signature = key.sign(message);
    in.generatedAt = QDateTime(QDate(2025, 3, 5), QTime(9, 4, 7), Qt::UTC);
    in.fileNames = {QStringLiteral("a.txt")};
    const PdfDocumentLocale& fr = locale(QStringLiteral("fr"));

    // Longer descriptions push the signature down until a break cuts one of its parts.
    const QStringList parts = ProofPdfBuilder::cutParts(QString::fromStdString(in.record.signature), 4);
    bool cut = false;
    for (int lines = 0; lines < 120 && !cut; ++lines) {
        in.record.description = std::string("Constat.") + std::string(static_cast<std::size_t>(lines), '\n');
        const PdfDocumentPlan plan = ProofPdfBuilder::plan(in, fr);
        for (const QString& part : parts) cut = cut || cutsTextHolding(plan, part.left(64));
    }
    ASSERT_TRUE(cut) << "no description length put a page break inside the signature";

    const QByteArray pdf = test::await(ProofPdfBuilder::build(in, fr));
    const test::PdfReading reading = test::readPdf(pdf);
    ASSERT_TRUE(reading.error.isEmpty()) << reading.error.toStdString();
    // The hexadecimal lines in reading order: fileHash, signature,
    // fingerprint, public key; labels, headers and footers fall between.
    static const QRegularExpression hexLine(QStringLiteral("^[0-9a-f]+$"));
    QString joined;
    for (const QString& line : reading.text.split(QLatin1Char('\n'))) {
        if (hexLine.match(line.trimmed()).hasMatch()) joined += line.trimmed();
    }
    const qsizetype signatureAt = joined.indexOf(QString::fromStdString(in.record.fileHash)) + 64;
    const QString signature = joined.mid(signatureAt, static_cast<qsizetype>(in.record.signature.size()));
    const qsizetype keyAt = joined.indexOf(QString::fromStdString(key.publicKey()).left(64));
    ASSERT_GE(keyAt, 0) << joined.left(200).toStdString();
    const QString publicKey = joined.mid(keyAt, static_cast<qsizetype>(key.publicKey().size()));
    EXPECT_EQ(hexDecode(signature.toStdString()).value_or(Bytes()).size(), 4627u);
    EXPECT_EQ(hexDecode(publicKey.toStdString()).value_or(Bytes()).size(), 2592u);
    // Nothing repeated: the next hex after the signature is the fingerprint's.
    EXPECT_EQ(joined.mid(signatureAt + signature.size(), 64).toStdString(),
              ProofPdfFormat::publicKeyFingerprint(QString::fromStdString(key.publicKey()))
                  .remove(QLatin1Char('\n'))
                  .left(64)
                  .toStdString());
    EXPECT_TRUE(pqc.verify(PqcService::kMlDsa87, message, publicKey.toStdString(), signature.toStdString()));

    // Searchable Latin text: no ligature glyphs in the way.
    EXPECT_TRUE(reading.text.contains(QStringLiteral("Certificat")));
    EXPECT_TRUE(reading.text.contains(fr.t(QStringLiteral("proof.section_crypto"))));
}

} // namespace
} // namespace tw
