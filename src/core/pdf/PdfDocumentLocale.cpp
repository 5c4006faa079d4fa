/*
 * Loads what a PDF needs in one language and decides how each text is shared between Latin and
 * Arabic faces. Both load functions go through build, which throws rather than return a partial
 * object; one reads the bundled resources with a process-wide font cache, the other uses the
 * caller's reader and parses the faces again. At layout time text() makes a single-face element of
 * a text without Arabic, and sends any other through splitRuns, which finds the left-to-right
 * stretches and cuts them at unpaired brackets.
 */
#include "core/pdf/PdfDocumentLocale.h"

#include "core/async/Background.h"
#include "core/i18n/Translator.h"

#include <QFile>
#include <QRawFont>
#include <QResource>

#include <functional>
#include <map>
#include <mutex>

// Resources of a static library are registered explicitly, once.
static void registerPdfAssets() {
    // Q_INIT_RESOURCE declares a function where it is used and does not work inside a namespace,
    // which is why this function stands outside tw.
    Q_INIT_RESOURCE(pdf_assets);
    Q_INIT_RESOURCE(pdf_fonts);
}

namespace tw {
namespace {

// May be called from several workers at once: call_once makes the others wait until the
// registration is complete.
void initPdfResources() {
    static std::once_flag once;
    std::call_once(once, [] {
        initTranslationResources();
        registerPdfAssets();
    });
}

// Bundled assets are addressed by their path in the source tree; the
// translation files are the user interface's own resources.
QString resourcePath(const QString& asset) {
    static const QString translations = QStringLiteral("assets/translations/");
    // "assets/translations/fr.json" becomes ":/translations/fr.json", whereas a font path only
    // gains the ":/" prefix.
    if (asset.startsWith(translations)) return QStringLiteral(":/translations/") + asset.mid(translations.size());
    return QStringLiteral(":/") + asset;
}

QByteArray readAsset(const QString& asset) {
    QResource resource(resourcePath(asset));
    // An empty asset counts as missing, so the parsers never receive zero bytes from the bundle.
    if (!resource.isValid() || resource.size() == 0) {
        throw PdfResourceError("PDF asset missing: " + asset.toStdString());
    }
    // Uncompressed resources come back without a copy.
    return resource.uncompressedData();
}

PdfFont parseFont(const QString& fileName, bool bold, const QByteArray& data) {
    PdfFont font;
    font.name = fileName;
    font.bold = bold;
    font.data = data;
    // The raw font is built only to prove that the bytes parse and to read the family name; 12 is
    // the pixel size its constructor asks for.
    const QRawFont raw(font.data, 12);
    if (!raw.isValid() || raw.familyName().isEmpty()) {
        throw PdfResourceError("PDF font does not parse: " + fileName.toStdString());
    }
    font.family = raw.familyName();
    return font;
}

QString fontAsset(const QString& fileName) {
    return QStringLiteral("%1/%2").arg(QLatin1String(PdfDocumentLocale::kFontFolder), fileName);
}

// Parsed bundled faces are kept for the life of the process: every document
// of a session uses the same few files.
PdfFont bundledFont(const QString& fileName, bool bold) {
    static std::mutex mutex;
    static std::map<QString, PdfFont> cache;
    // Held while reading and parsing too, so that two workers asking for the same face parse it
    // once. A face that throws is not cached and is tried again at the next request.
    std::lock_guard lock(mutex);
    // The key is the file name alone, so a file must be requested with the same `bold` each time,
    // as build does.
    if (const auto it = cache.find(fileName); it != cache.end()) return it->second;
    PdfFont font = parseFont(fileName, bold, readAsset(fontAsset(fileName)));
    cache.emplace(fileName, font);
    return font;
}

constexpr bool inRange(char32_t c, char32_t low, char32_t high) { return c >= low && c <= high; }

// The code points safeText may keep. Below 0x20 only tab and line feed pass, so a carriage return
// is dropped; 0x7F to 0x9F and 0x530 to 0x5FF fall in gaps between the ranges and are dropped as
// well.
bool supported(char32_t c) {
    return c == 0x09 || c == 0x0A || inRange(c, 0x20, 0x7E) || inRange(c, 0xA0, 0x36F) || inRange(c, 0x370, 0x52F) ||
           inRange(c, 0x600, 0x6FF) || inRange(c, 0x750, 0x77F) || inRange(c, 0x8A0, 0x8FF) ||
           inRange(c, 0x1E00, 0x1EFF) || inRange(c, 0x2000, 0x206F) || inRange(c, 0x20A0, 0x20CF) ||
           inRange(c, 0xFB50, 0xFDFF) || inRange(c, 0xFE70, 0xFEFF);
}

// These marks lie inside the Arabic range that supported() accepts, hence the separate test.
bool arabicVowelMark(char32_t c) { return inRange(c, 0x64B, 0x65F) || c == 0x670; }

// Latin letters and digits, Latin-1 and Latin Extended letters, Greek and
// Cyrillic: what makes a stretch of text read left to right.
bool isLatin(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') ||
           (u >= 0xC0 && u <= 0x24F) || (u >= 0x370 && u <= 0x52F);
}

// Arabic as the left-to-right run pattern sees it, per UTF-16 unit.
bool isArabicUnit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x600 && u <= 0x8FF) || (u >= 0xFB50 && u <= 0xFEFF);
}

bool endsLtrRun(QChar c) { return isLatin(c) || c == u')' || c == u']' || c == u'%'; }

bool hasLatin(const QString& text) {
    for (QChar c : text) {
        if (isLatin(c)) return true;
    }
    return false;
}

// The next left-to-right stretch at or after `from`: an optional opening
// bracket, a Latin letter or digit, then, optionally, any stretch without
// Arabic that ends in a Latin letter or digit, a closing bracket or "%".
// Gives [start, end), or start = -1 when there is none.
std::pair<qsizetype, qsizetype> nextLtrRun(const QString& text, qsizetype from) {
    const qsizetype n = text.size();
    for (qsizetype i = from; i < n; ++i) {
        qsizetype first = -1;
        if ((text[i] == u'(' || text[i] == u'[') && i + 1 < n && isLatin(text[i + 1])) {
            first = i + 1;
        } else if (isLatin(text[i])) {
            first = i;
        }
        if (first < 0) continue;
        // Goes forward to the first Arabic unit, then back to the last character that may end a
        // run. For "v2 (a), " followed by Arabic the run is "v2 (a)"; the comma and the space are
        // left to the Arabic side.
        qsizetype stop = first + 1;
        while (stop < n && !isArabicUnit(text[stop])) ++stop;
        // A single letter is already a run: this end stands when nothing after it qualifies.
        qsizetype end = first + 1;
        for (qsizetype k = stop - 1; k > first; --k) {
            if (endsLtrRun(text[k])) {
                end = k + 1;
                break;
            }
        }
        // Starts at i, not at first, so that an opening bracket just before the letter belongs to
        // the run.
        return {i, end};
    }
    return {-1, -1};
}

// Collects pieces in text order so that two neighbouring runs never have the same direction: a
// piece with the direction of the last run is appended to it.
class RunList {
public:
    void add(const QString& piece, bool ltr) {
        if (piece.isEmpty()) return;
        // A piece without a Latin letter or digit, such as a lone "%", gets no run of its own
        // direction and joins the right-to-left side.
        if (ltr && !hasLatin(piece)) ltr = false;
        if (!runs_.empty() && runs_.back().ltr == ltr) {
            runs_.back().text += piece;
        } else {
            runs_.push_back({ltr, piece});
        }
    }
    std::vector<PdfDocumentLocale::Run> take() { return std::move(runs_); }

private:
    std::vector<PdfDocumentLocale::Run> runs_;
};

} // namespace

PdfDocumentLocale PdfDocumentLocale::load(const QString& code) {
    initPdfResources();
    return build(code, readAsset, bundledFont);
}

PdfDocumentLocale PdfDocumentLocale::load(const QString& code, const AssetReader& read) {
    // The lambda holds `read` by reference; build calls it only before returning, while the
    // caller's reader still exists.
    return build(code, read, [&read](const QString& fileName, bool bold) {
        return parseFont(fileName, bold, read(fontAsset(fileName)));
    });
}

PdfDocumentLocale PdfDocumentLocale::build(const QString& code, const AssetReader& read,
                                           const std::function<PdfFont(const QString&, bool)>& font) {
    const QString language = PdfStrings::languageFor(code);

    const QByteArray translationBytes = read(QStringLiteral("assets/translations/%1.json").arg(language));
    // With exceptions off, malformed JSON yields a discarded value, which is not an object either,
    // so bad syntax and a wrong top-level type end in the same PdfResourceError.
    const auto translations = nlohmann::ordered_json::parse(translationBytes.begin(), translationBytes.end(), nullptr,
                                                            /*allow_exceptions=*/false);
    if (!translations.is_object()) {
        throw PdfResourceError("translation file for '" + language.toStdString() + "' is not a JSON object");
    }

    PdfDocumentLocale locale;
    locale.latinRegular_ = font(QLatin1String(kLatinRegular), false);
    locale.latinBold_ = font(QLatin1String(kLatinBold), true);
    locale.arabicRegular_ = font(QLatin1String(kArabicRegular), false);
    locale.arabicBold_ = font(QLatin1String(kArabicBold), true);
    locale.cjk_ = font(QLatin1String(kCjkRegular), false);
    locale.monoFace_ = font(QLatin1String(kMonoFace), false);
    locale.strings_ = PdfStrings::fromTranslations(language, translations);

    locale.logoPng_ = read(QLatin1String(kLogoAsset));
    locale.logo_ = QImage::fromData(locale.logoPng_, "PNG");
    if (locale.logo_.isNull()) throw PdfResourceError("PDF logo is not a PNG picture");

    // Courier is known by name only and carries no bytes. PdfComposer replaces a face marked
    // `standard` with the monospaced face it was given.
    locale.mono_.name = QStringLiteral("Courier");
    locale.mono_.family = QStringLiteral("Courier");
    locale.mono_.standard = true;
    return locale;
}

QFuture<PdfDocumentLocale> PdfDocumentLocale::loadInBackground(const QString& code) {
    // The code is captured by value, as the caller's string may be gone when the worker runs.
    return runInBackground([code] { return load(code); });
}

// Drops characters and never substitutes any, so the result is at most as long as the input. An
// emoji between "a" and "b" vanishes with both its units and leaves "ab".
QString PdfDocumentLocale::safeText(const QString& text) {
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        char32_t code = c.unicode();
        qsizetype width = 1;
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, text[i + 1]);
            width = 2;
        }
        // Supplementary code points and lone surrogates fail the range test.
        if (supported(code) && !arabicVowelMark(code)) out += c;
        // Steps over the low half of a pair, which was judged together with the high one.
        i += width - 1;
    }
    return out;
}

bool PdfDocumentLocale::isArabic(char32_t c) { return inRange(c, 0x600, 0x8FF) || inRange(c, 0xFB50, 0xFEFF); }

// Cuts a stretch at the brackets that have no partner and returns each of them as a piece of its
// own with ltr false. "a) b (c)" gives "a", ")" and " b (c)"; a balanced text comes back as one
// piece.
std::vector<PdfDocumentLocale::Run> PdfDocumentLocale::balancedPieces(const QString& text) {
    std::vector<qsizetype> stack;
    qsizetype unbalanced = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'(' || c == u'[') {
            stack.push_back(i);
        } else if (c == u')' || c == u']') {
            const QChar opener = c == u')' ? QChar(u'(') : QChar(u'[');
            // A closing bracket must match the innermost open one. In "([)" the ")" is therefore
            // cut off first, and the recursion on "([" then cuts the other two.
            if (!stack.empty() && text[stack.back()] == opener) {
                stack.pop_back();
            } else {
                unbalanced = i;
                break;
            }
        }
    }
    // All closing brackets found a partner but some opening ones did not: the earliest of these is
    // the cut.
    if (unbalanced < 0 && !stack.empty()) unbalanced = stack.front();
    if (unbalanced < 0) return {{true, text}};

    std::vector<Run> pieces;
    // The left part can still hold open brackets when a closing one stopped the scan, so it is
    // split again. Each call gets a shorter text, without the cut bracket, so the recursion ends.
    if (unbalanced > 0) pieces = balancedPieces(text.left(unbalanced));
    pieces.push_back({false, text.mid(unbalanced, 1)});
    if (unbalanced < text.size() - 1) {
        for (Run& piece : balancedPieces(text.mid(unbalanced + 1))) pieces.push_back(std::move(piece));
    }
    return pieces;
}

// Joined in order, the runs give back the input unchanged: text between the stretches, cut
// brackets and outer spaces are all added as right-to-left pieces.
std::vector<PdfDocumentLocale::Run> PdfDocumentLocale::splitRuns(const QString& text) {
    RunList runs;
    qsizetype position = 0;
    for (auto [start, end] = nextLtrRun(text, 0); start >= 0; std::tie(start, end) = nextLtrRun(text, position)) {
        runs.add(text.mid(position, start - position), false);
        for (const Run& piece : balancedPieces(text.mid(start, end - start))) {
            if (!piece.ltr) {
                runs.add(piece.text, false);
                continue;
            }
            // Spaces at the edges of a piece go to the right-to-left side. For " b (c)" the lead
            // is 1 and the core "b (c)"; a blank piece has an empty core, found at 0, and goes
            // over whole.
            const QString core = piece.text.trimmed();
            const qsizetype leadLength = piece.text.indexOf(core);
            runs.add(piece.text.left(leadLength), false);
            runs.add(core, true);
            runs.add(piece.text.mid(leadLength + core.size()), false);
        }
        // The end lies at least one unit after the start, so every round moves forward.
        position = end;
    }
    runs.add(text.mid(position), false);
    return runs.take();
}

QString PdfDocumentLocale::mirrorBrackets(const QString& text) { return swapBrackets(text); }

// A style whose effective font is neither of the two bundled bold faces counts as regular, and so
// does one without an effective font.
bool PdfDocumentLocale::isBold(const PdfTextStyle& style) const {
    const auto font = style.effectiveFont();
    return font && (*font == latinBold_ || *font == arabicBold_);
}

PdfTextElement PdfDocumentLocale::text(const QString& text, const PdfTextStyle& style) const {
    bool hasArabic = false;
    for (qsizetype i = 0; i < text.size() && !hasArabic; ++i) {
        char32_t code = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        hasArabic = isArabic(code);
    }
    const bool bold = isBold(style);

    PdfTextElement element;
    if (!hasArabic) {
        element.text = text;
        // A left-to-right document keeps the style untouched. In a right-to-left one the base face
        // is Arabic, so the Latin face is set explicitly and the text reads left to right from a
        // right-aligned position.
        if (!strings_.isRtl()) {
            element.style = style;
            return element;
        }
        element.style = style.withFont(bold ? latinBold_ : latinRegular_);
        element.align = PdfAlign::right;
        element.direction = PdfDirection::leftToRight;
        return element;
    }

    element.rich = true;
    element.direction = PdfDirection::rightToLeft;
    for (const Run& run : splitRuns(text)) {
        if (run.ltr) {
            element.spans.push_back({run.text, style.withFont(bold ? latinBold_ : latinRegular_), false});
        } else {
            element.spans.push_back({mirrorBrackets(run.text), style.withFont(bold ? arabicBold_ : arabicRegular_), true});
        }
    }
    return element;
}

const PdfFont& PdfDocumentLocale::regular() const { return strings_.isRtl() ? arabicRegular_ : latinRegular_; }
const PdfFont& PdfDocumentLocale::bold() const { return strings_.isRtl() ? arabicBold_ : latinBold_; }

// Offers the script the base face is not made for: Latin behind Arabic, and Arabic behind Latin.
// The CJK face is handed to the theme separately.
std::vector<PdfFont> PdfDocumentLocale::fallback() const {
    return {strings_.isRtl() ? latinRegular_ : arabicRegular_};
}

PdfTheme PdfDocumentLocale::theme() const { return PdfTheme{regular(), bold(), fallback(), cjk_}; }

PdfDirection PdfDocumentLocale::textDirection() const {
    return strings_.isRtl() ? PdfDirection::rightToLeft : PdfDirection::leftToRight;
}

} // namespace tw
