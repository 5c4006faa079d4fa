/*
 * Serves the application's texts from a flat table of dotted keys, filled by load from one
 * language's JSON resource. A change of language goes through load, which resolves the code,
 * replaces the table, switches Qt's own texts and direction, then emits languageChanged.
 * setLanguage also saves the choice, but not until initialize has supplied the preferences. text
 * looks up a key and passes its pattern to fillPlaceholders.
 */
#include "core/i18n/Translator.h"

#include "core/platform/Facilities.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <algorithm>

// Resources of a static library are registered explicitly, once.
static void registerTranslationResources() { Q_INIT_RESOURCE(translations); }

namespace tw {
namespace {

// Recurses with the path so far as prefix: {"a":{"b":"x"}} stores "x" under "a.b". If two paths
// give the same key, the one visited later replaces the other.
void flattenInto(const QJsonObject& object, const QString& prefix, QHash<QString, QString>& out) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = prefix.isEmpty() ? it.key() : prefix + QLatin1Char('.') + it.key();
        if (it->isObject()) {
            flattenInto(it->toObject(), key, out);
        } else if (it->isString()) {
            out.insert(key, it->toString());
        } else if (it->isDouble() || it->isBool()) {
            out.insert(key, it->toVariant().toString());
        }
        // Arrays and nulls carry no text of their own.
    }
}

} // namespace

Translator::Translator() = default;
Translator::~Translator() = default;

Translator& Translator::instance() {
    // Built on first use and not deleted, so its destructor does not run at exit, when the
    // application object may be gone. The resources are registered before a load can look for
    // them.
    static Translator* translator = [] {
        initTranslationResources();
        return new Translator();
    }();
    return *translator;
}

QString Translator::resolveLanguage(const QString& saved) {
    // Cuts at the first hyphen, then at the first underscore: " PT_br " becomes "pt". An empty
    // text matches no code and ends at the fallback.
    const QString language = saved.trimmed().section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
    for (const char* code : kSupportedLanguages) {
        if (language == QLatin1String(code)) {
            return language;
        }
    }
    return QString::fromLatin1(kFallbackLanguage);
}

bool Translator::isRightToLeft(const QString& code) {
    const QString language = resolveLanguage(code);
    return language == QLatin1String("ar") || language == QLatin1String("ur");
}

QHash<QString, QString> Translator::flatten(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        throw TranslationError("translation file is not valid JSON: " + error.errorString().toStdString());
    }
    if (!doc.isObject()) {
        throw TranslationError("translation file is not a JSON object");
    }
    QHash<QString, QString> out;
    flattenInto(doc.object(), QString(), out);
    return out;
}

void Translator::load(const QString& code) {
    const QString language = resolveLanguage(code);
    QFile file(QStringLiteral(":/translations/%1.json").arg(language));
    if (!file.open(QIODevice::ReadOnly)) {
        throw TranslationError("translation file for '" + language.toStdString() + "' cannot be read");
    }
    // flatten throws before the assignment, so a malformed file leaves the previous texts and
    // language in place. The fields are set ahead of the signal so that a directly connected slot
    // already reads the new language.
    texts_ = flatten(file.readAll());
    language_ = language;
    rightToLeft_ = isRightToLeft(language_);
    switchQtTexts();
    Q_EMIT languageChanged(language_);
}

void Translator::switchQtTexts() {
    if (QCoreApplication::instance() == nullptr) {
        return;
    }
    // Removed before the new file is looked for: if none is found, Qt's texts fall back to English
    // instead of staying in the previous language.
    if (qtTranslator_) {
        QCoreApplication::removeTranslator(qtTranslator_.get());
        qtTranslator_.reset();
    }
    // Debian ships qtbase_<lang>.qm for most of our languages; QLocale finds
    // the regional file ("pt" → pt_BR, "zh" → zh_CN). A missing file leaves
    // Qt's texts in English.
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(QLocale(language_), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Qt does not take ownership of an installed translator, so qtTranslator_ must keep it
        // alive; moving the unique_ptr leaves the installed address valid.
        QCoreApplication::installTranslator(translator.get());
        qtTranslator_ = std::move(translator);
    }
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        QGuiApplication::setLayoutDirection(isRightToLeft(language_) ? Qt::RightToLeft : Qt::LeftToRight);
    }
}

void Translator::initialize(platform::PreferencesFacility* preferences) {
    preferences_ = preferences;
    std::optional<QString> saved;
    if (preferences_ != nullptr) {
        saved = preferences_->getString(QString::fromLatin1(kPreferenceKey));
    }
    // Loading writes nothing back: a saved "de" shows French but stays stored as "de" until
    // setLanguage replaces it.
    load(saved.value_or(QString::fromLatin1(kFallbackLanguage)));
}

void Translator::setLanguage(const QString& code) {
    // Loads first, so a failure throws before the stored choice is touched. What is saved is the
    // resolved code: "pt-BR" is stored as "pt".
    load(code);
    if (preferences_ != nullptr) {
        preferences_->setString(QString::fromLatin1(kPreferenceKey), language_);
    }
}

namespace {
// The paragraph direction of a text follows its first letter: an Arabic
// sentence opening with "Tarnwick" or a title would be laid out left to
// right, its words in the wrong order once wrapped.
bool opensRightToLeft(const QString& text) {
    // Digits, spaces and punctuation have no strong direction and are skipped, so "12 Tarnwick" is
    // decided by its T. A text without letters or marks returns false.
    for (const QChar c : text) {
        if (c == QChar(0x200F) || c == QChar(0x061C)) return true; // right-to-left or Arabic letter mark
        switch (c.direction()) {
        case QChar::DirR:
        case QChar::DirAL:
            return true;
        case QChar::DirL:
            return false;
        default:
            break;
        }
    }
    return false;
}
} // namespace

QString Translator::text(const QString& key, const TranslationArgs& args) const {
    auto it = texts_.constFind(key);
    if (it == texts_.constEnd()) return fillPlaceholders(key, args); // a missing key shows as itself
    QString filled = fillPlaceholders(*it, args);
    // Tested after filling, because an argument may supply the first letter. The invisible
    // right-to-left mark then sets the paragraph's direction. In Arabic or Urdu even an empty
    // translation comes back as this one character.
    if (rightToLeft_ && !opensRightToLeft(filled)) filled.prepend(QChar(0x200F));
    return filled;
}

QString fillPlaceholders(const QString& pattern, const TranslationArgs& args) {
    if (args.empty()) {
        return pattern;
    }
    QString out;
    out.reserve(pattern.size());
    qsizetype i = 0;
    while (i < pattern.size()) {
        const qsizetype open = pattern.indexOf(QLatin1Char('{'), i);
        const qsizetype close = open < 0 ? -1 : pattern.indexOf(QLatin1Char('}'), open + 1);
        // Without a complete pair of braces ahead, the rest is copied as it stands.
        if (open < 0 || close < 0) {
            out += pattern.mid(i);
            break;
        }
        out += pattern.mid(i, open - i);
        const QString name = pattern.mid(open + 1, close - open - 1);
        const auto arg = std::find_if(args.begin(), args.end(), [&](const auto& a) { return a.first == name; });
        if (arg != args.end()) {
            out += arg->second;
            i = close + 1;
        } else {
            // Copies the brace alone and resumes just after it, so a placeholder further in is
            // still found. With n = 5, "{x {n}" first yields the unknown name "x {n", then resumes
            // at "x " and ends as "{x 5".
            out += QLatin1Char('{');
            i = open + 1;
        }
    }
    return out;
}

void initTranslationResources() {
    static const bool once = [] {
        registerTranslationResources();
        return true;
    }();
    (void)once;
}

QString translate(const QString& key, const TranslationArgs& args) { return Translator::instance().text(key, args); }

} // namespace tw
