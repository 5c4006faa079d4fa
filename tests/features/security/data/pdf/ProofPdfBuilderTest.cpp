/*
 * Checks the proof PDF on its way from record to document: the values derived from a record, the
 * reading and matching of time-stamp tokens, the planned pages and the finished file. Most tests
 * start from inputs(), change a few fields, let ProofPdfBuilder::plan lay out the pages and search
 * the drawn text or count the pictures, without rendering a PDF. Expected wording comes from t(),
 * which reads the same English locale that is given to the builder. Photo callbacks are logged in
 * a Calls object, which has to outlive the inputs that refer to it.
 */
#include "ProofPdfSupport.h"

#include "core/crypto/Encoding.h"
#include "core/crypto/hash/Sha256.h"
#include "features/pcap/PcapContainer.h"
#include "core/pdf/PdfDocumentLocale.h"
#include "features/security/data/records/TimestampToken.h"
#include "features/security/data/pdf/ProofPdfBuilder.h"
#include "features/security/data/pdf/ProofPdfFormat.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>

namespace tw {
namespace {

using Json = nlohmann::ordered_json;

// Loads the locale at the first call and keeps it for the whole run, so the reference stays valid
// in all tests.
const PdfDocumentLocale& en() {
    static const PdfDocumentLocale locale = PdfDocumentLocale::load(QStringLiteral("en"));
    return locale;
}
QString t(const char* key, const PdfArgs& args = {}) { return en().t(QLatin1String(key), args); }

// Encodes through a buffer that writes straight into the returned array. The image is filled first
// because a new QImage has undefined pixels; the tests need only a picture that decodes.
QByteArray jpeg(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// The texts each page of a plan draws, in drawing order.
QStringList pageTexts(const PdfDocumentPlan& plan) {
    QStringList pages;
    for (const auto& page : plan.pages) {
        QString text;
        for (const PdfOp& op : page) {
            // Each drawn text ends with a newline, so neighbouring table cells read as label,
            // newline, value. The tests below search for such pairs.
            if (op.kind == PdfOp::Kind::text) text += op.text->text + QLatin1Char('\n');
        }
        // Qt marks a line break inside one laid-out text with LineSeparator. It is turned into a
        // newline so that expected strings can be written with a plain one.
        pages << text.replace(QChar(QChar::LineSeparator), QLatin1Char('\n'));
    }
    return pages;
}
QString allText(const PdfDocumentPlan& plan) { return pageTexts(plan).join(QLatin1Char('\n')); }
// Counts only image operations that carry encoded data; an image operation with empty data is not
// a picture here.
int pictures(const std::vector<PdfOp>& page) {
    return static_cast<int>(std::count_if(page.begin(), page.end(), [](const PdfOp& op) {
        return op.kind == PdfOp::Kind::image && !op.encoded.isEmpty();
    }));
}

// Log of the two photo callbacks. Progress holds photo number and total; a warning holds the photo
// number, counted from 1, or no number when the picture does not come from the photo list.
struct Calls {
    std::vector<std::pair<int, int>> progress;
    std::vector<std::pair<std::optional<int>, QString>> warnings;
};

// Builds inputs for an anchored record with a fixed generation time. The seed selects the record,
// so another seed gives another file hash. Both callbacks capture calls by reference, so it must
// live as long as the inputs are used.
ProofPdfInputs inputs(Calls& calls, const std::string& seed = "builder") {
    ProofPdfInputs in;
    in.record = test::anchoredRecord(seed);
    in.generatedAt = QDateTime(QDate(2025, 3, 5), QTime(9, 4, 7), Qt::UTC);
    in.fileNames = {QStringLiteral("a.txt")};
    in.onPhotoProgress = [&calls](int i, int n) { calls.progress.emplace_back(i, n); };
    in.onPhotoWarning = [&calls](std::optional<int> i, const QString& e) { calls.warnings.emplace_back(i, e); };
    return in;
}

TEST(ProofPdfValues, PartsNamesQualificationAndDates) {
    Calls calls;
    ProofPdfInputs in = inputs(calls);
    ProofPdfValues v = ProofPdfValues::of(in, en());
    // The signature has 9254 hex characters and is cut into four parts of the rounded-up quarter:
    // 9254 / 4 = 2313.5 gives 2314, and after three of those (6942) the last part has 2312.
    // Joined, the parts must give the signature back unchanged.
    ASSERT_EQ(v.signatureParts.size(), 4);
    EXPECT_EQ(v.signatureParts[0].size(), 2314);
    EXPECT_EQ(v.signatureParts[3].size(), 2312);
    EXPECT_EQ(v.signatureParts.join(QString()), QString::fromStdString(in.record.signature));
    EXPECT_EQ(v.archiveName, "archive_1750000000123.zip");
    EXPECT_EQ(v.algorithmName, "ML-DSA-87 (FIPS 204)");
    EXPECT_FALSE(v.qualified);
    EXPECT_EQ(v.providerLabel, t("common.not_available"));
    EXPECT_EQ(v.timestampText, t("common.not_available"));
    // Without the authority's time the only date known is the creation on
    // this device, and it is called so.
    EXPECT_EQ(v.anchoringLabelKey, "proof.creation_date");
    EXPECT_EQ(v.anchoringDate, ProofPdfFormat::dateTime(QDateTime::fromMSecsSinceEpoch(in.record.timestamp), en().strings()));

    in.record.fileName = "evidence.ZIP";
    in.record.tsaProvider = "eSign TSA";
    in.record.timestampedAt = "2025-03-05T10:04:07+01:00";
    v = ProofPdfValues::of(in, en());
    // An upper-case .ZIP does not spare the name its .zip ending.
    EXPECT_EQ(v.archiveName, "evidence.ZIP.zip");
    EXPECT_TRUE(v.qualified); // even without a token; the banner needs a matching one
    // The backend's date is vouched for by nothing without a token.
    EXPECT_EQ(v.timestampText, t("common.not_available"));
    EXPECT_EQ(v.anchoringLabelKey, "proof.creation_date");
    // The inputs start with a list of names that qualifies the provider set above; once it is
    // emptied, the same provider no longer counts.
    in.qualifiedTsaNames.clear();
    EXPECT_FALSE(ProofPdfValues::of(in, en()).qualified) << "an empty setting qualifies nothing";

    in.record.signature.clear();
    // No signature and a time at the limit of the type: the call has to throw ProofPdfError
    // instead of returning values to print.
    in.record.timestamp = std::numeric_limits<std::int64_t>::max();
    EXPECT_THROW(ProofPdfValues::of(in, en()), ProofPdfError);
}

TEST(ProofPdfValues, LocationComesFromTheMetadataElseTheFirstPhoto) {
    Calls calls;
    ProofPdfInputs in = inputs(calls);
    // Only the first photo has a full position and only the second is marked as mocked. The test
    // thus shows that the coordinates come from the first photo, while the mocked mark of a later
    // one still counts.
    const Json mockedSecond = Json::array({Json{{"location", {{"latitude", 1}, {"longitude", 2}}}},
                                           Json{{"location", {{"latitude", 3}, {"isMocked", true}}}}});
    in.metadata = Json{{"photos", mockedSecond}};
    ProofPdfValues v = ProofPdfValues::of(in, en());
    EXPECT_TRUE(v.hasLocation);
    EXPECT_TRUE(v.mocked);
    EXPECT_EQ(v.latitude, "1.000000°");
    // The photo gives no altitude, which shows as a dash; the latitude 1 is printed with six
    // decimals.
    EXPECT_EQ(v.altitude, "-");

    // A null metadata location keeps the defaults; the photos are not consulted.
    in.metadata = Json{{"location", nullptr}, {"photos", mockedSecond}};
    v = ProofPdfValues::of(in, en());
    EXPECT_FALSE(v.hasLocation);
    EXPECT_FALSE(v.mocked);
    EXPECT_EQ(v.latitude, t("proof.not_provided_offline"));
    EXPECT_EQ(v.accuracy, t("proof.not_provided"));
}

// Reads the expected date from the token itself, independently of ProofPdfValues. A token that
// cannot be read or has no time gives an empty string, so callers must check the result before
// searching for it.
QString tokenDate(const std::string& tokenB64) {
    const auto token = TimestampToken::readBase64(tokenB64);
    return token && token->genTimeSeconds ? QString::fromStdString(utcDateTimeText(*token->genTimeSeconds)) : QString();
}

// Hex SHA-256 of the signed form, the second subject a token may stamp besides the file hash.
std::string signedFormHash(const NotarisationModel& record) {
    const Sha256Digest digest = sha256(proofSignedForm(record));
    return hexEncode(digest.data(), digest.size());
}

TEST(ProofPdfBuilder, ATokenOverTheFileOrTheSignedFormGivesItsOwnDate) {
    Calls calls;
    ProofPdfInputs in = inputs(calls, "stamp");
    in.record.tsaProvider = "Lleida qualified TSA";
    // A date the backend claims, which no token vouches for: printed nowhere.
    in.record.timestampedAt = "2031-01-02T03:04:05Z";
    // Both hashes are taken before the loop stores a token in the record. The signed form must not
    // depend on that field, or the second token would no longer match the record that carries it.
    for (const std::string& stamped : {in.record.fileHash, signedFormHash(in.record)}) {
        const test::RealToken token = test::realToken(stamped);
        in.record.tsSignatureB64 = token.tokenB64;
        const QString date = tokenDate(token.tokenB64);
        // Has to come first and stop the test: a search for an empty date succeeds in any text, so
        // the checks below would prove nothing.
        ASSERT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d UTC$")).match(date).hasMatch())
            << date.toStdString();
        const ProofPdfValues v = ProofPdfValues::of(in, en());
        EXPECT_TRUE(v.tokenStampsProof);
        EXPECT_EQ(v.timestampText, date);
        EXPECT_EQ(v.anchoringLabelKey, "proof.anchoring_date");
        EXPECT_EQ(v.anchoringDate, date);
        const QString text = allText(ProofPdfBuilder::plan(in, en()));
        EXPECT_TRUE(text.contains(t("proof.qualified_banner")));
        EXPECT_TRUE(text.contains(t("proof.regulation_value")));
        EXPECT_TRUE(text.contains(t("proof.tsa_date_time")));
        EXPECT_TRUE(text.contains(date));
        EXPECT_FALSE(text.contains(t("proof.timestamp_mismatch")));
        EXPECT_FALSE(text.contains(QStringLiteral("2031")));
    }
}

TEST(ProofPdfBuilder, TheTimeStampIsClaimedOnlyForATokenThatStampsThisProof) {
    Calls calls;
    ProofPdfInputs in = inputs(calls, "stamp");
    in.record.tsaProvider = "Lleida qualified TSA";
    in.record.timestampedAt = "2031-01-02T03:04:05Z";

    // A genuine token of another proof, and base64 that is no token: the
    // mismatch box, no authority, time or qualification.
    const test::RealToken other = test::realToken(test::anchoredRecord("other").fileHash);
    for (const std::string& wrong : {other.tokenB64, std::string("bm90IGEgdG9rZW4=")}) {
        in.record.tsSignatureB64 = wrong;
        const QString text = allText(ProofPdfBuilder::plan(in, en()));
        EXPECT_TRUE(text.contains(t("proof.timestamp_mismatch"))) << wrong;
        EXPECT_FALSE(text.contains(t("proof.qualified_banner"))) << wrong;
        EXPECT_FALSE(text.contains(t("proof.tsa_date_time"))) << wrong;
        EXPECT_FALSE(text.contains(t("proof.regulation_value"))) << wrong;
        EXPECT_FALSE(text.contains(QStringLiteral("2031"))) << wrong;
        EXPECT_EQ(ProofPdfValues::of(in, en()).anchoringLabelKey, "proof.creation_date");
    }
    // An empty or non-base64 token: the table without size, no banner.
    for (const std::string& unreadable : {std::string("%%%"), std::string()}) {
        in.record.tsSignatureB64 = unreadable;
        const QString text = allText(ProofPdfBuilder::plan(in, en()));
        EXPECT_FALSE(text.contains(t("proof.timestamp_mismatch"))) << unreadable;
        EXPECT_FALSE(text.contains(t("proof.qualified_banner"))) << unreadable;
        EXPECT_FALSE(text.contains(t("proof.regulation_value"))) << unreadable;
        EXPECT_TRUE(text.contains(t("proof.status_not_qualified"))) << unreadable;
        EXPECT_TRUE(text.contains(t("proof.tsr_size") + "\n" + t("common.not_available"))) << unreadable;
        EXPECT_TRUE(text.contains(t("proof.tsa_date_time") + "\n" + t("common.not_available"))) << unreadable;
        EXPECT_FALSE(text.contains(t("proof.tsr_hash"))) << unreadable;
        EXPECT_FALSE(text.contains(QStringLiteral("2031"))) << unreadable;
    }
    // The tree still lists the stored token.
    EXPECT_TRUE(allText(ProofPdfBuilder::plan(in, en())).contains("[TSR]  horodatage_rfc3161.tsr  (" + t("proof.tsr_token") + ")"));

    // Absent is a third state, apart from empty and wrong: the text says that there is no time
    // stamp, and both the table and the tree line go away.
    in.record.tsSignatureB64.reset();
    const QString text = allText(ProofPdfBuilder::plan(in, en()));
    EXPECT_TRUE(text.contains(t("proof.timestamp_unavailable")));
    EXPECT_FALSE(text.contains(t("proof.tsa_date_time")));
    EXPECT_FALSE(text.contains("[TSR]"));
    EXPECT_FALSE(text.contains(QStringLiteral("2031")));
}

// Runs two readers on the same tokens: checkTimestampToken for the state and pcapImprintVersion
// for the version of the stamped subject. They have to agree, or the report and the container
// would judge one token differently.
TEST(TimestampToken, TheImprintReaderAgreesWithTheContainersByteSearch) {
    NotarisationModel record = test::anchoredRecord("agree");
    struct Case {
        std::string stamped;
        TimestampTokenState state;
    };
    const Case cases[] = {{record.fileHash, TimestampTokenState::stampsFile},
                          {signedFormHash(record), TimestampTokenState::stampsSignedForm},
                          {test::anchoredRecord("else").fileHash, TimestampTokenState::otherSubject}};
    for (const Case& c : cases) {
        const test::RealToken token = test::realToken(c.stamped);
        record.tsSignatureB64 = token.tokenB64;
        const TimestampCheck check = checkTimestampToken(record);
        EXPECT_EQ(check.state, c.state);
        // The version is 1 only for the signed form. A result of 0 covers the file hash and a
        // foreign subject alike, so 0 alone does not prove a match.
        EXPECT_EQ(pcapImprintVersion(record, *base64Decode(token.tokenB64)),
                  c.state == TimestampTokenState::stampsSignedForm ? 1 : 0);
        // The time is handed out only with a match, so a foreign token cannot lend its date to
        // this record.
        EXPECT_EQ(check.genTimeSeconds.has_value(), check.matches());
    }
    // Walks through the three states without a usable token: no field, an empty field, and base64
    // that decodes to something else.
    record.tsSignatureB64.reset();
    EXPECT_EQ(checkTimestampToken(record).state, TimestampTokenState::absent);
    record.tsSignatureB64 = "";
    EXPECT_EQ(checkTimestampToken(record).state, TimestampTokenState::unreadable);
    record.tsSignatureB64 = "bm90IGEgdG9rZW4=";
    EXPECT_EQ(checkTimestampToken(record).state, TimestampTokenState::notAToken);
    // 1741165447 seconds are 20152 days and 32647 seconds, that is 9 h 4 min 7 s on 5 March 2025.
    // The day is printed before the month.
    EXPECT_EQ(utcDateTimeText(1741165447), "05/03/2025 09:04:07 UTC");
}

TEST(TimestampToken, ReadsTheImprintOfARealToken) {
    const NotarisationModel record = test::anchoredRecord("imprint");
    const test::RealToken token = test::realToken(record.fileHash);
    const auto read = TimestampToken::readBase64(token.tokenB64);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->digestAlgorithm, "SHA256");
    EXPECT_EQ(hexEncode(read->imprint), record.fileHash);
    EXPECT_FALSE(read->genTime.empty());
    EXPECT_TRUE(read->stamps(record.fileHash));
    // A hash of the right length but with another value must not match.
    EXPECT_FALSE(read->stamps(std::string(64, '0')));
    EXPECT_TRUE(timestampTokenStamps(token.tokenB64, record.fileHash));

    auto der = *base64Decode(token.tokenB64);
    der.push_back(0);
    EXPECT_FALSE(TimestampToken::read(der)); // trailing bytes
    // Halving also drops the byte added above, so this is a genuine token cut off in the middle.
    der.resize(der.size() / 2);
    EXPECT_FALSE(TimestampToken::read(der));
    EXPECT_FALSE(TimestampToken::read({}));
    EXPECT_FALSE(timestampTokenStamps("not base64!", record.fileHash));
}

TEST(ProofPdfBuilder, ReportSectionsOfADraftAndOfAnAnchoredLevelTwoProof) {
    Calls calls;
    ProofPdfInputs in = inputs(calls);
    // Without a transaction id the record counts as a local draft, which brings in the pending and
    // unavailable texts checked below.
    in.record.txid.reset();
    in.record.description.clear();
    // The carriage return has to go and the line feed to stay. The emoji is removed, but the space
    // before it remains.
    in.record.title = "Bail\r\n signé 🏠";
    in.record.anchoringType = AnchoringType::proofOnly;
    QString text = allText(ProofPdfBuilder::plan(in, en()));
    for (const char* key : {"proof.status_local", "proof.assurance_pending", "proof.txid_unavailable", "proof.no_description",
                            "proof.creation_date"}) {
        EXPECT_TRUE(text.contains(t(key))) << key;
    }
    EXPECT_FALSE(text.contains(t("proof.assurance_box_title", {{QStringLiteral("level"), t("assurance.level_n1")}})));
    EXPECT_TRUE(text.contains(QStringLiteral("Bail\n signé ")));
    EXPECT_FALSE(text.contains(QStringLiteral("🏠")));
    EXPECT_TRUE(text.contains(t("common.label", {{QStringLiteral("label"), QStringLiteral("TXID")}}) + " " +
                              t("common.not_available")));
    // The backslash is escaped in the source; the report shows a single one, the sign for the last
    // branch of the tree.
    EXPECT_TRUE(text.contains("\\-- " + t("proof.private_vault_entry",
                                          {{QStringLiteral("file"), QString::fromStdString(in.record.fileName)}})));

    in = inputs(calls);
    in.record.assuranceLevel = "N2";
    in.record.hardwareSecurityLevel = "tee";
    text = allText(ProofPdfBuilder::plan(in, en()));
    EXPECT_TRUE(text.contains(t("common.anchored_on_arweave")));
    EXPECT_TRUE(text.contains(t("proof.key_security", {{QStringLiteral("security"), t("assurance.security_tee")}})));
    // Parts are numbered from 1 and their headings name the total: four for the signature, two for
    // the public key.
    for (int part = 1; part <= 4; ++part) {
        EXPECT_TRUE(text.contains(t("proof.signature_part", {{QStringLiteral("algorithm"), QStringLiteral("ML-DSA-87 (FIPS 204)")},
                                                             {QStringLiteral("part"), part},
                                                             {QStringLiteral("parts"), 4}})));
    }
    EXPECT_TRUE(text.contains(t("proof.public_key_part", {{QStringLiteral("algorithm"), QStringLiteral("ML-DSA-87 (FIPS 204)")},
                                                          {QStringLiteral("part"), 2},
                                                          {QStringLiteral("parts"), 2}})));
    // Hash-like values are broken into lines of 64 characters.
    EXPECT_TRUE(text.contains(QString::fromStdString(in.record.signature.substr(0, 64)) + "\n" +
                              QString::fromStdString(in.record.signature.substr(64, 64))));
}

TEST(ProofPdfBuilder, TreeTagsAndArabicBranches) {
    // Media endings match in any case, whereas .pqc must be lower case and metadata.json must be
    // the whole path, not a file in a folder. A .tsr ending gets no tag of its own here.
    const std::pair<const char*, const char*> tags[] = {
        {"photo.PNG", "[IMAGE]"}, {"clip.mov", "[VIDEO]"}, {"memo.M4A", "[AUDIO]"},      {"metadata.json", "[METADATA]"},
        {"sig.pqc", "[PQ-SIG]"},  {"SIG.PQC", "[FILE]"},   {"jeton.tsr", "[FILE]"},      {"dir/metadata.json", "[FILE]"}};
    for (const auto& [name, tag] : tags) EXPECT_EQ(ProofPdfBuilder::treeTag(QString::fromUtf8(name), en()), tag) << name;
    // With true, the branch sign and the spaces after it become a bullet and exactly two spaces,
    // whether one space followed or three. The spacing further inside the line is kept, and with
    // false the line is returned as it is.
    EXPECT_EQ(ProofPdfBuilder::branch(QStringLiteral("|-- [FILE]  a"), true), QStringLiteral("\u2022  [FILE]  a"));
    EXPECT_EQ(ProofPdfBuilder::branch(QStringLiteral("\\--   end"), true), QStringLiteral("\u2022  end"));
    EXPECT_EQ(ProofPdfBuilder::branch(QStringLiteral("|-- a"), false), QStringLiteral("|-- a"));
    // 130 characters make lines of 64, 64 and 2, with two breaks. 128 make two full lines with one
    // break, so no newline trails after a full last line. An empty value stays empty.
    EXPECT_EQ(ProofPdfBuilder::formatLongCryptoString(QString(130, QLatin1Char('x'))).count(QLatin1Char('\n')), 2);
    EXPECT_EQ(ProofPdfBuilder::formatLongCryptoString(QString(128, QLatin1Char('x'))).count(QLatin1Char('\n')), 1);
    EXPECT_EQ(ProofPdfBuilder::formatLongCryptoString(QString()), QString());
}

TEST(ProofPdfBuilder, OneAnnexPagePerFoundPhotoAndThePageCountCoversThem) {
    Calls calls;
    ProofPdfInputs in = inputs(calls);
    // The first photo names a file that exists, the second names one that does not, and the third
    // has no name at all.
    in.metadata = Json{{"photos", Json::array({Json{{"fileName", "one.jpg"}, {"capturedAt", "2025-03-05T09:04:07Z"}},
                                               Json{{"fileName", "missing.jpg"}},
                                               Json{{"location", {{"latitude", 5}, {"isMocked", true}}}}})}};
    // The first file is found although it lies in a folder. The nameless third photo is found as
    // photo_3, from its position counted from 1.
    in.files = {{QStringLiteral("dcim/one.jpg"), jpeg(40, 30)}, {QStringLiteral("x/photo_3"), jpeg(30, 40)}};
    const PdfDocumentPlan plan = ProofPdfBuilder::plan(in, en());
    // The photo without a file is passed over silently: it gets no progress call and no warning,
    // yet it keeps its number, so the next call is 3 of 3.
    EXPECT_EQ(calls.progress, (std::vector<std::pair<int, int>>{{1, 3}, {3, 3}}));
    EXPECT_TRUE(calls.warnings.empty());
    const QStringList pages = pageTexts(plan);
    const int total = static_cast<int>(plan.pages.size());
    // Stops here if there are fewer pages, since the lines below index back to the third from the
    // end.
    ASSERT_GE(total, 3);
    EXPECT_EQ(pictures(plan.pages[total - 1]), 1);
    EXPECT_EQ(pictures(plan.pages[total - 2]), 1);
    EXPECT_EQ(pictures(plan.pages[total - 3]), 0);
    // The first page already prints the final total, so the annex pages must be counted before its
    // footer or header text is settled.
    EXPECT_TRUE(pages[0].contains(t("common.page", {{QStringLiteral("page"), 1}, {QStringLiteral("pages"), total}})));
    EXPECT_TRUE(pages[total - 2].startsWith(QStringLiteral("Photograph 1/3 · one.jpg"))) << pages[total - 2].toStdString();
    EXPECT_TRUE(pages[total - 1].contains(QStringLiteral("5.000000°")));
    // The per-photo table follows each row; the summary the whole document.
    const QString text = allText(plan);
    EXPECT_TRUE(text.contains(t("proof.geo_per_photo", {{QStringLiteral("count"), 3}})));
    // Judged row by row: only the third photo is marked as mocked, so the other two are fine, even
    // without a position.
    EXPECT_EQ(text.count(t("proof.cell_ok")), 2);
    EXPECT_EQ(text.count(t("proof.cell_alert")), 1);
    EXPECT_FALSE(text.contains(t("proof.gps_alert_photos"))); // the first photo has no location
}

TEST(ProofPdfBuilder, PictureProblemsAreWarningsAndTheDocumentStillBuilds) {
    Calls calls;
    ProofPdfInputs in = inputs(calls);
    // The first photo has a file that is not a picture, the second a good picture but a number as
    // its capture time, and the third is in order. The first two must each give one warning and
    // must not stop the build.
    in.metadata = Json{{"photos", Json::array({Json{{"fileName", "bad.jpg"}}, Json{{"fileName", "late.jpg"}, {"capturedAt", 7}},
                                               Json{{"fileName", "good.jpg"}}})}};
    in.files = {{QStringLiteral("bad.jpg"), QByteArray("not a picture")},
                {QStringLiteral("late.jpg"), jpeg(10, 10)},
                {QStringLiteral("good.jpg"), jpeg(10, 10)}};
    const QByteArray pdf = test::await(ProofPdfBuilder::build(in, en()));
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    ASSERT_EQ(calls.warnings.size(), 2u);
    EXPECT_EQ(calls.warnings[0].first, 1);
    EXPECT_EQ(calls.warnings[1].first, 2);
    // Planning again calls the same callbacks, so this stands after the checks of the warning log.
    EXPECT_EQ(test::readPdf(pdf).pages, static_cast<int>(ProofPdfBuilder::plan(in, en()).pages.size()));

    // Without photos: the first picture of the files, in any case, on a page of its own.
    Calls first;
    ProofPdfInputs single = inputs(first);
    // The text file is skipped and the upper-case JPEG ending accepted. The search stops there, so
    // later.png is not drawn and the progress is 1 of 1.
    single.files = {{QStringLiteral("notes.txt"), QByteArray("x")},
                    {QStringLiteral("scan.JPEG"), jpeg(20, 20)},
                    {QStringLiteral("later.png"), jpeg(20, 20)}};
    PdfDocumentPlan plan = ProofPdfBuilder::plan(single, en());
    EXPECT_EQ(first.progress, (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_EQ(pictures(plan.pages.back()), 1);
    EXPECT_EQ(plan.pages.back().size(), 1u); // no header, footer or caption

    single.files = {{QStringLiteral("scan.jpg"), QByteArray("garbage")}};
    plan = ProofPdfBuilder::plan(single, en());
    // One warning in all also shows that the good picture above caused none, as both plans share
    // this log.
    ASSERT_EQ(first.warnings.size(), 1u);
    // There is no photo list, so the warning carries no photo number.
    EXPECT_FALSE(first.warnings[0].first);
    EXPECT_EQ(pictures(plan.pages.back()), 0);

    // Files without a picture add no page: the count has to equal that of a report without any
    // files.
    single.files = {{QStringLiteral("notes.txt"), QByteArray("x")}};
    const std::size_t reportOnly = ProofPdfBuilder::plan(single, en()).pages.size();
    single.files.clear();
    EXPECT_EQ(ProofPdfBuilder::plan(single, en()).pages.size(), reportOnly);
}

TEST(ProofPdfBuilder, MetadataOfTheWrongShapeFailsTheFutureBeforeAnyCallback) {
    // Wrong types at several depths: the list itself, an item, a file name, a photo's location and
    // the location of the metadata. They are errors, unlike a null location or a capture time of
    // the wrong type, which the builder accepts.
    const Json bad[] = {
        Json{{"photos", "one.jpg"}},
        Json{{"photos", Json::array({1})}},
        Json{{"photos", Json::array({Json{{"fileName", 3}}})}},
        Json{{"photos", Json::array({Json{{"fileName", "a.jpg"}, {"location", "paris"}}})}},
        Json{{"location", 12}},
    };
    for (const Json& metadata : bad) {
        Calls calls;
        ProofPdfInputs in = inputs(calls);
        in.metadata = metadata;
        // A good picture under the name used in the fourth case. If drawing began before the whole
        // metadata was checked, the progress log would not be empty.
        in.files = {{QStringLiteral("a.jpg"), jpeg(10, 10)}};
        EXPECT_THROW(test::await(ProofPdfBuilder::build(in, en())), ProofPdfError) << metadata;
        EXPECT_TRUE(calls.progress.empty()) << metadata;
        EXPECT_TRUE(calls.warnings.empty()) << metadata;
    }
}

} // namespace
} // namespace tw
