#pragma once

#include "core/pdf/PdfStrings.h"
#include "core/pdf/PdfText.h"

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QString>

#include <functional>
#include <stdexcept>
#include <vector>

namespace tw {

// An asset of the PDF resources is missing or unusable (translation file,
// font, logo).
class PdfResourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Everything a generated PDF needs to show text in one document language:
// the "pdf" texts, the Latin and Arabic faces, Courier for hash-like values,
// the logo, the page theme and direction, and the text services every PDF
// layout goes through. Immutable; built only by load().
class PdfDocumentLocale {
public:
    // One split of a mixed Arabic and Latin text.
    struct Run {
        bool ltr = false;
        QString text;
        bool operator==(const Run&) const = default;
    };

    static constexpr const char* kFontFolder = "assets/fonts/pdf";
    static constexpr const char* kLogoAsset = "assets/images/tarnwick_logo_pdf.png";
    static constexpr const char* kLatinRegular = "NotoSans-Regular.ttf";
    static constexpr const char* kLatinBold = "NotoSans-Bold.ttf";
    static constexpr const char* kArabicRegular = "NotoSansArabic-Regular.ttf";
    static constexpr const char* kArabicBold = "NotoSansArabic-Bold.ttf";
    static constexpr const char* kCjkRegular = "NotoSansCJK-Regular.ttc";
    static constexpr const char* kMonoFace = "DejaVuSansMono.ttf";

    // The resources of PdfStrings::languageFor(code). Blocking (reads and
    // parses the assets): call it from a worker, or use loadInBackground.
    // Throws PdfResourceError; never returns partial resources.
    static PdfDocumentLocale load(const QString& code);
    static QFuture<PdfDocumentLocale> loadInBackground(const QString& code);

    // The bytes of an asset by its path ("assets/fonts/pdf/NotoSans-Regular.ttf");
    // throws PdfResourceError when it is missing.
    using AssetReader = std::function<QByteArray(const QString& asset)>;
    // The same from another bundle of assets (tests); faces are parsed anew.
    static PdfDocumentLocale load(const QString& code, const AssetReader& read);

    const PdfStrings& strings() const { return strings_; }
    const QString& language() const { return strings_.language(); }
    QString t(const QString& key, const PdfArgs& args = {}) const { return strings_.t(key, args); }

    // The text without the code points the PDF fonts cannot render, and
    // without Arabic vowel marks.
    static QString safeText(const QString& text);

    // The element the PDF writer lays out for `text`: plain when it needs a
    // single face, else a right-to-left rich text with a face per run.
    PdfTextElement text(const QString& text, const PdfTextStyle& style) const;

    const PdfFont& latinRegular() const { return latinRegular_; }
    const PdfFont& latinBold() const { return latinBold_; }
    const PdfFont& arabicRegular() const { return arabicRegular_; }
    const PdfFont& arabicBold() const { return arabicBold_; }
    const PdfFont& mono() const { return mono_; }
    // Last resort of the theme for CJK characters in texts from peers.
    const PdfFont& cjk() const { return cjk_; }
    // The embedded monospaced face a writer that embeds only TrueType faces
    // sets `mono` texts in.
    const PdfFont& monoFace() const { return monoFace_; }
    const QImage& logo() const { return logo_; }
    const QByteArray& logoPng() const { return logoPng_; }

    const PdfFont& regular() const;
    const PdfFont& bold() const;
    std::vector<PdfFont> fallback() const;
    PdfTheme theme() const;
    PdfDirection textDirection() const;

    // Exposed for the tests of the layout rules.
    static bool isArabic(char32_t codePoint);
    static std::vector<Run> splitRuns(const QString& text);
    static std::vector<Run> balancedPieces(const QString& text);
    static QString mirrorBrackets(const QString& text);

private:
    PdfDocumentLocale() = default;
    static PdfDocumentLocale build(const QString& code, const AssetReader& read,
                                   const std::function<PdfFont(const QString&, bool)>& font);

    bool isBold(const PdfTextStyle& style) const;

    PdfStrings strings_;
    PdfFont latinRegular_;
    PdfFont latinBold_;
    PdfFont arabicRegular_;
    PdfFont arabicBold_;
    PdfFont mono_;
    PdfFont cjk_;
    PdfFont monoFace_;
    QByteArray logoPng_;
    QImage logo_;
};

} // namespace tw
