#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <array>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

class QTranslator;

namespace tw {

namespace platform {
class PreferencesFacility;
}

// A translation file could not be read or is not a JSON object.
class TranslationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using TranslationArgs = std::vector<std::pair<QString, QString>>;

// The application's texts in one language at a time, from the JSON files
// bundled as resources (:/translations/<code>.json). Nested objects become
// dotted keys; a key missing from the current language is shown as the key.
// The chosen language is kept in the preferences under `locale`.
// Loading a language also switches Qt's own texts (standard buttons, file
// dialogs, context menus) and the application's layout direction.
// Used on the UI thread.
class Translator : public QObject {
    Q_OBJECT
public:
    static constexpr std::array<const char*, 10> kSupportedLanguages = {"fr", "en", "zh", "hi", "es",
                                                                        "ar", "bn", "ru", "pt", "ur"};
    static constexpr const char* kFallbackLanguage = "fr";
    static constexpr const char* kPreferenceKey = "locale";

    static Translator& instance();

    // A supported language code for a saved locale text ("pt-BR" → "pt",
    // "de" → "fr"); the system language is never consulted.
    static QString resolveLanguage(const QString& saved);

    // Arabic and Urdu read right to left.
    static bool isRightToLeft(const QString& code);

    // Flattens one translation file; throws TranslationError on a malformed file.
    static QHash<QString, QString> flatten(const QByteArray& json);

    // Loads the saved language (else French). Throws TranslationError when
    // the language's file cannot be loaded.
    void initialize(platform::PreferencesFacility* preferences);

    // Switches to `code` (resolved as above), loads its file and saves the choice.
    void setLanguage(const QString& code);

    QString language() const { return language_; }
    bool isLoaded() const { return !language_.isEmpty(); }

    // The text of `key` with every "{name}" replaced by its value.
    QString text(const QString& key, const TranslationArgs& args = {}) const;

    // Loads a language from the bundled files without touching preferences.
    void load(const QString& code);

    // Whether Qt's own translations were found for the current language
    // (none exist for some languages; their standard texts stay English).
    bool hasQtTranslations() const { return qtTranslator_ != nullptr; }

Q_SIGNALS:
    void languageChanged(const QString& code);

private:
    Translator();
    ~Translator() override;
    void switchQtTexts();

    platform::PreferencesFacility* preferences_ = nullptr;
    std::unique_ptr<QTranslator> qtTranslator_;
    QString language_;
    bool rightToLeft_ = false;
    QHash<QString, QString> texts_;
};

// Shorthand used by the screens.
QString translate(const QString& key, const TranslationArgs& args = {});
inline QString translate(const char* key, const TranslationArgs& args = {}) {
    return translate(QString::fromLatin1(key), args);
}

// `pattern` with every "{name}" of an argument replaced by its value, in one
// pass: a value that itself contains "{other}" is left as it is, and a
// placeholder without an argument stays in braces.
QString fillPlaceholders(const QString& pattern, const TranslationArgs& args);

// Registers the bundled translation files (:/translations/<code>.json);
// idempotent. Modules that read the files directly call it first.
void initTranslationResources();

} // namespace tw
