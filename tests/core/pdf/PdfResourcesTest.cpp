/*
 * Checks that the resources bundled for the PDF are complete and fit together in each document
 * language: texts, faces, logo and theme. Most tests share one loaded PdfDocumentLocale per
 * language through locale(), while those about loading itself call load directly. Texts are
 * compared across languages, then ar.text and fr.text are followed as they split a string into
 * spans and pick a face for each script. The last test swaps single assets through a custom reader
 * to see how a load fails.
 */
#include "core/pdf/PdfDocumentLocale.h"

#include <QFile>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <iostream>

namespace tw {
namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

// Loads a language on first use and keeps it for the rest of the run. The returned reference stays
// valid when further languages are added, because a std::map does not move its elements. The key
// is a std::string, so equal codes match by content and not by pointer.
const PdfDocumentLocale& locale(const char* code) {
    static std::map<std::string, PdfDocumentLocale> loaded;
    auto it = loaded.find(code);
    if (it == loaded.end()) it = loaded.emplace(code, PdfDocumentLocale::load(QString::fromLatin1(code))).first;
    return it->second;
}

// Every key the proof PDF, its formatting helpers and the assurance texts
// look up below "pdf".
const char* const kPdfKeys[] = {
    "common.date_time", "common.device_local_time", "common.bytes", "common.not_available", "common.page",
    "common.label", "common.standard", "common.status", "common.anchored_on_arweave", "format.pqc_signature_entry",
    "format.pqc_key_entry", "assurance.level_n1", "assurance.level_n2", "assurance.level_n3", "assurance.desc_n1",
    "assurance.desc_n2", "assurance.desc_n3", "assurance.security_secure_enclave", "assurance.security_strongbox",
    "assurance.security_tee", "assurance.security_none", "assurance.degraded_hardware_attestation_unsupported",
    "assurance.degraded_no_capture", "assurance.degraded_location_mocked", "assurance.degraded_nonce_unavailable",
    "assurance.degraded_hardware_attestation_failed", "assurance.degraded_server_rejected",
    "assurance.degraded_unknown", "proof.header", "proof.footer", "proof.photo_caption",
    "proof.not_provided_offline", "proof.not_provided", "proof.title", "proof.generated_at",
    "proof.section_description", "proof.document_title", "proof.description", "proof.no_description",
    "proof.anchoring_date", "proof.creation_date", "proof.proof_status", "proof.status_local", "proof.assurance_level",
    "proof.assurance_pending", "proof.assurance_box_title", "proof.key_security", "proof.n1_reason",
    "proof.section_crypto", "proof.file_hash", "proof.txid", "proof.txid_unavailable", "proof.signature_part",
    "proof.public_key_fingerprint", "proof.public_key_part", "proof.hardware_seal", "proof.section_timestamp",
    "proof.qualified_banner", "proof.qualified_banner_detail", "proof.timestamp_unavailable", "proof.timestamp_mismatch",
    "proof.timestamp_mismatch_detail", "proof.tsa_provider",
    "proof.tsa_date_time", "proof.standard_value", "proof.regulation", "proof.regulation_value",
    "proof.status_not_qualified", "proof.tsr_size", "proof.catch_up_addendum", "proof.tsr_hash", "proof.tsr_part",
    "proof.legal_note", "proof.section_geolocation", "proof.latitude", "proof.longitude", "proof.altitude",
    "proof.gps_accuracy", "proof.accuracy", "proof.anti_spoofing", "proof.spoofing_detected",
    "proof.spoofing_detected_detail", "proof.location_authentic", "proof.location_authentic_detail",
    "proof.no_location", "proof.no_location_detail", "proof.geo_per_photo", "proof.column_photo",
    "proof.column_gps_ok", "proof.cell_ok", "proof.cell_alert", "proof.gps_alert_photos",
    "proof.gps_certified_photos", "proof.section_tree", "proof.cloud_vault", "proof.tag_file", "proof.archive_end",
    "proof.blockchain_storage", "proof.tsr_token", "proof.archive_entry", "proof.private_vault_entry",
    "proof.certification_title", "proof.certification_text",
};

TEST(PdfResources, EveryDocumentLanguageHasEveryPdfKey) {
    // Gaps are gathered over all languages, so one run lists every missing key with its language
    // and does not stop at the first.
    QStringList missing;
    for (const char* code : PdfStrings::kLanguages) {
        const PdfStrings& strings = locale(code).strings();
        // An unknown code loads as English, so without this check a language could pass on the
        // English texts.
        ASSERT_EQ(strings.language(), QString::fromLatin1(code));
        for (const char* key : kPdfKeys) {
            if (!strings.contains(QString::fromLatin1(key))) missing << QStringLiteral("%1: %2").arg(code, key);
        }
    }
    std::cout << missing.size() << " PDF keys missing\n";
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char('\n')).toStdString();
}

// The texts reach the page without safeText: each must already be made of
// characters the faces render, and carry the placeholders of the French text.
TEST(PdfResources, EveryPdfTextRendersAndKeepsTheFrenchPlaceholders) {
    // Matches names of letters and underscores in braces, such as {page}. A placeholder with a
    // digit would not be seen here.
    const QRegularExpression placeholder(QStringLiteral(R"(\{[a-zA-Z_]+\})"));
    // Returns a set, so a translation may reorder or repeat placeholders but may not drop, add or
    // rename one.
    auto placeholders = [&](const QString& text) {
        QSet<QString> names;
        for (auto m = placeholder.globalMatch(text); m.hasNext();) names.insert(m.next().captured());
        return names;
    };
    const PdfStrings& french = locale("fr").strings();
    QStringList problems;
    for (const char* code : PdfStrings::kLanguages) {
        for (const auto& [key, text] : locale(code).strings().entries()) {
            // safeText returns its input unchanged when there is nothing to replace, so a
            // difference means that the text holds a character the faces do not render.
            if (PdfDocumentLocale::safeText(text) != text) problems << QStringLiteral("%1 %2: unrenderable").arg(code, key);
            if (text.trimmed().isEmpty()) problems << QStringLiteral("%1 %2: empty").arg(code, key);
            // Called without arguments, t() leaves the placeholders in place. A key that French
            // lacks comes back as the key itself, which has no placeholders, so a translation that
            // uses one is reported too.
            if (placeholders(text) != placeholders(french.t(key))) {
                problems << QStringLiteral("%1 %2: placeholders differ from French").arg(code, key);
            }
        }
    }
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
}

TEST(PdfResources, LoadsFacesLogoThemeAndDirectionPerLanguage) {
    // Codes are matched exactly and in lower case: "AR" is not Arabic here and falls back to
    // English like "de".
    EXPECT_EQ(PdfDocumentLocale::load(QStringLiteral("de")).language(), QStringLiteral("en"));
    EXPECT_EQ(PdfDocumentLocale::load(QStringLiteral("AR")).language(), QStringLiteral("en"));

    const PdfDocumentLocale& fr = locale("fr");
    EXPECT_EQ(fr.latinRegular().family, QStringLiteral("Noto Sans"));
    EXPECT_EQ(fr.latinBold().family, QStringLiteral("Noto Sans"));
    EXPECT_TRUE(fr.latinBold().bold);
    EXPECT_EQ(fr.arabicRegular().family, QStringLiteral("Noto Sans Arabic"));
    EXPECT_TRUE(fr.mono().standard);
    EXPECT_EQ(fr.mono().name, QStringLiteral("Courier"));
    // Courier is a marker: its texts are set in an embedded monospaced face.
    EXPECT_EQ(fr.monoFace().family, QStringLiteral("DejaVu Sans Mono"));
    EXPECT_FALSE(fr.monoFace().standard);
    // Opening the licence from the resource path proves that it is built into the program, and the
    // text searched for proves that it is the one for this face.
    QFile monoLicence(QStringLiteral(":/assets/fonts/pdf/LICENSE-fonts-dejavu-core.txt"));
    ASSERT_TRUE(monoLicence.open(QIODevice::ReadOnly));
    EXPECT_TRUE(monoLicence.readAll().contains("Bitstream Vera"));
    EXPECT_FALSE(fr.logo().isNull());
    // The faces travel with their licences.
    for (const char* licence : {":/assets/fonts/pdf/LICENSE-fonts-noto-core.txt",
                                ":/assets/fonts/pdf/LICENSE-fonts-noto-cjk.txt"}) {
        QFile file(QString::fromLatin1(licence));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << licence;
        EXPECT_TRUE(file.readAll().contains("OFL")) << licence;
    }
    // The hex escape ends before the P, which is not a hex digit, so this compares the first four
    // bytes of the PNG signature.
    EXPECT_TRUE(fr.logoPng().startsWith("\x89PNG"));

    // The faces cover their scripts; the last resort covers CJK.
    const QRawFont arabic(fr.arabicRegular().data, 12);
    EXPECT_TRUE(arabic.supportsCharacter(QChar(0x0628)));
    const QRawFont latin(fr.latinRegular().data, 12);
    for (char16_t c : {u'é', u'€', u'Ж', u'Ω', u'–'}) EXPECT_TRUE(latin.supportsCharacter(QChar(c))) << int(c);
    const QRawFont cjk(fr.cjk().data, 12);
    EXPECT_TRUE(cjk.supportsCharacter(QChar(0x6587)));

    EXPECT_EQ(fr.regular(), fr.latinRegular());
    EXPECT_EQ(fr.bold(), fr.latinBold());
    // The fallback holds the other script's regular face. In Arabic the roles are swapped, as the
    // checks on ar below show.
    EXPECT_EQ(fr.fallback(), std::vector<PdfFont>{fr.arabicRegular()});
    EXPECT_EQ(fr.textDirection(), PdfDirection::leftToRight);
    const PdfTheme theme = fr.theme();
    EXPECT_EQ(theme.base, fr.latinRegular());
    // The CJK face is kept apart from the fallback list and is reached through the theme.
    EXPECT_EQ(theme.lastResort, fr.cjk());

    const PdfDocumentLocale& ar = locale("ar");
    EXPECT_EQ(ar.regular(), ar.arabicRegular());
    EXPECT_EQ(ar.bold(), ar.arabicBold());
    EXPECT_EQ(ar.fallback(), std::vector<PdfFont>{ar.latinRegular()});
    EXPECT_EQ(ar.textDirection(), PdfDirection::rightToLeft);
    EXPECT_EQ(ar.theme().bold, ar.arabicBold());
    // Integers are accepted as values and written with the same digits 1 and 3 inside the Arabic
    // sentence.
    EXPECT_EQ(ar.t(QStringLiteral("common.page"), {{QStringLiteral("page"), 1}, {QStringLiteral("pages"), 3}}),
              u("الصفحة 1 من 3"));
}

TEST(PdfResources, LoadingInTheBackgroundGivesTheSameResources) {
    auto future = PdfDocumentLocale::loadInBackground(QStringLiteral("ru"));
    // result() is read once the background load has finished. A text that matches the cached
    // locale shows that both ways of loading agree.
    future.waitForFinished();
    EXPECT_EQ(future.result().t(QStringLiteral("proof.title")), locale("ru").t(QStringLiteral("proof.title")));
}

// Sets only font and leaves fontNormal, fontBold, fontItalic and fontBoldItalic untouched. Values
// found in those four afterwards were therefore put there by text().
PdfTextStyle styleIn(const PdfFont& font) {
    PdfTextStyle style;
    style.font = font;
    style.fontSize = 9;
    return style;
}

TEST(PdfTextElement, LatinTextInALeftToRightDocumentIsUnchanged) {
    const PdfDocumentLocale& fr = locale("fr");
    PdfTextStyle style = styleIn(fr.latinBold());
    style.color = QColor(0x55, 0x55, 0x55);
    const PdfTextElement element = fr.text(u("Empreinte SHA-256"), style);
    EXPECT_FALSE(element.rich);
    EXPECT_EQ(element.text, u("Empreinte SHA-256"));
    EXPECT_EQ(element.style.font, fr.latinBold());
    EXPECT_EQ(element.style.color, style.color);
    // No alignment or direction of its own means that the element follows the document around it.
    EXPECT_FALSE(element.align.has_value());
    EXPECT_FALSE(element.direction.has_value());
}

TEST(PdfTextElement, LatinTextInTheArabicDocumentIsSetRightAlignedInTheLatinFace) {
    const PdfDocumentLocale& ar = locale("ar");
    // The face asked for decides the weight of the replacement: Arabic regular gives Latin regular
    // and Arabic bold gives Latin bold. The mono marker is replaced as well and becomes Latin
    // regular.
    for (const auto& [font, expected] : {std::pair{ar.arabicRegular(), ar.latinRegular()},
                                         std::pair{ar.arabicBold(), ar.latinBold()},
                                         std::pair{ar.mono(), ar.latinRegular()}}) {
        const PdfTextElement element = ar.text(u("TXID 12"), styleIn(font));
        EXPECT_FALSE(element.rich);
        EXPECT_EQ(element.style.font, expected) << font.name.toStdString();
        // All four variants name the same face, so a later choice of bold or italic cannot bring
        // back a face without the Latin letters.
        EXPECT_EQ(element.style.fontNormal, expected);
        EXPECT_EQ(element.style.fontBold, expected);
        EXPECT_EQ(element.style.fontItalic, expected);
        EXPECT_EQ(element.style.fontBoldItalic, expected);
        // The text sits at the right like its Arabic surroundings but still reads from left to
        // right. Both have to be set here because the document's own direction is the opposite
        // one.
        EXPECT_EQ(element.align, PdfAlign::right);
        EXPECT_EQ(element.direction, PdfDirection::leftToRight);
    }
}

TEST(PdfTextElement, MixedTextGivesSpansWithAFacePerScriptAndMirroredBrackets) {
    for (const char* code : {"ar", "fr"}) {
        const PdfDocumentLocale& loc = locale(code);
        for (bool bold : {false, true}) {
            // The requested face is Latin in both documents, so the Arabic spans show that the
            // script chooses the face while the style supplies the weight.
            const PdfTextElement element =
                loc.text(u("الخوارزمية (ML-DSA-87) والمفتاح (العام)"), styleIn(bold ? loc.latinBold() : loc.latinRegular()));
            ASSERT_TRUE(element.rich) << code;
            // Holds for the French document too, so the direction follows the text and not the
            // language of the document.
            EXPECT_EQ(element.direction, PdfDirection::rightToLeft);
            ASSERT_EQ(element.spans.size(), 3U);
            EXPECT_EQ(element.spans[0].text, u("الخوارزمية "));
            EXPECT_EQ(element.spans[0].style.font, bold ? loc.arabicBold() : loc.arabicRegular());
            // Brackets that enclose only Latin text join the Latin span and keep their shape.
            // Those around the Arabic word stay in the right-to-left span, where they are stored
            // swapped, so "(العام)" becomes ")العام(" in the third span.
            EXPECT_EQ(element.spans[1].text, u("(ML-DSA-87)"));
            EXPECT_EQ(element.spans[1].style.font, bold ? loc.latinBold() : loc.latinRegular());
            EXPECT_EQ(element.spans[1].style.fontBoldItalic, element.spans[1].style.font);
            EXPECT_EQ(element.spans[2].text, u(" والمفتاح )العام("));
            EXPECT_EQ(element.spans[2].style.fontSize, 9);
            // The flag marks the spans in which brackets were swapped, the first and third here. A
            // writer needs it to tell them from the Latin span between them.
            EXPECT_TRUE(element.spans[0].rtl && !element.spans[1].rtl && element.spans[2].rtl);
            // A writer that mirrors by itself gets the brackets as typed.
            EXPECT_EQ(element.logicalText(), u("الخوارزمية (ML-DSA-87) والمفتاح (العام)"));
        }
    }
    // An unmatched "(" before a Latin word belongs to the Arabic and shows as ")".
    const PdfTextElement element = locale("ar").text(u("النص (ABC فقط"), styleIn(locale("ar").arabicRegular()));
    // The three spans are the Arabic start with its bracket, the Latin word, and the Arabic rest.
    // With no closing partner the bracket cannot join ABC.
    ASSERT_EQ(element.spans.size(), 3U);
    EXPECT_EQ(element.spans[0].text, u("النص )"));
    EXPECT_EQ(element.spans[1].text, u("ABC"));
}

TEST(PdfTextElement, BoldIsTheEffectiveFontOfTheStyle) {
    const PdfDocumentLocale& ar = locale("ar");
    PdfTextStyle style;
    style.fontNormal = ar.latinRegular();
    style.fontBold = ar.arabicBold();
    // font itself stays unset, so the face comes from the variant that boldWeight selects. It is
    // an Arabic bold face, and its weight carries over to the Latin word, which gets latinBold
    // although fontNormal is latinRegular.
    style.boldWeight = true; // effective font: arabicBold
    const PdfTextElement element = ar.text(u("نص Text"), style);
    ASSERT_EQ(element.spans.size(), 2U);
    EXPECT_EQ(element.spans[0].style.font, ar.arabicBold());
    EXPECT_EQ(element.spans[1].style.font, ar.latinBold());
    style.boldWeight = false; // effective font: latinRegular
    EXPECT_EQ(ar.text(u("نص Text"), style).spans[1].style.font, ar.latinRegular());
}

} // namespace
} // namespace tw

namespace tw {
namespace {

// A bundle of assets made of the real ones, with one of them replaced.
PdfDocumentLocale::AssetReader bundleWith(const QString& replaced, std::optional<QByteArray> bytes) {
    // Both values are captured by copy, so the reader stays usable after the arguments of
    // bundleWith are gone.
    return [replaced, bytes](const QString& asset) -> QByteArray {
        if (asset == replaced) {
            // An empty optional plays a missing asset. It throws the same type as the real lookup
            // below, so the loader cannot tell the two apart.
            if (!bytes) throw PdfResourceError("missing: " + asset.toStdString());
            return *bytes;
        }
        // Translations sit under a resource prefix of their own, so only the file name is kept:
        // assets/translations/en.json becomes :/translations/en.json. Other assets keep their
        // whole path behind ":/".
        const QString path = asset.startsWith(QStringLiteral("assets/translations/"))
                                 ? QStringLiteral(":/translations/") + asset.section(QLatin1Char('/'), -1)
                                 : QStringLiteral(":/") + asset;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) throw PdfResourceError("missing: " + asset.toStdString());
        return file.readAll();
    };
}

TEST(PdfResources, AnUnusableAssetFailsTheLoadWithoutPartialResources) {
    locale("fr"); // the bundled resources are registered
    const QString translations = QStringLiteral("assets/translations/en.json");
    const QString font = QStringLiteral("assets/fonts/pdf/NotoSansArabic-Bold.ttf");
    const QString logo = QStringLiteral("assets/images/tarnwick_logo_pdf.png");
    // Each asset is tried both as missing and as unusable. The translations have two unusable
    // forms, valid JSON that is not an object and JSON that breaks off. The logo's bytes start
    // like another image format.
    const std::pair<QString, std::optional<QByteArray>> failures[] = {
        {translations, std::nullopt}, {translations, QByteArray("[1, 2]")}, {translations, QByteArray("{")},
        {font, std::nullopt},         {font, QByteArray("not a font")},     {logo, std::nullopt},
        {logo, QByteArray("GIF89a")},
    };
    for (const auto& [asset, bytes] : failures) {
        // Every failure has to arrive as PdfResourceError, including those from parsing JSON or
        // reading a font, so a caller needs one handler. The reader is passed in, so the shared
        // locales are not affected.
        EXPECT_THROW(PdfDocumentLocale::load(QStringLiteral("en"), bundleWith(asset, bytes)), PdfResourceError)
            << asset.toStdString() << " " << bytes.value_or("<missing>").toStdString();
    }
    // A translation file without PDF texts still loads: every text shows its key.
    const PdfDocumentLocale bare =
        PdfDocumentLocale::load(QStringLiteral("en"), bundleWith(translations, QByteArray(R"({"ui": {}})")));
    // Missing texts are thus milder than a broken file: the load succeeds, and t() answers with
    // the key it was asked for.
    EXPECT_TRUE(bare.strings().entries().empty());
    EXPECT_EQ(bare.t(QStringLiteral("proof.title")), QStringLiteral("proof.title"));
    EXPECT_EQ(bare.latinRegular().family, QStringLiteral("Noto Sans"));
}

} // namespace
} // namespace tw
