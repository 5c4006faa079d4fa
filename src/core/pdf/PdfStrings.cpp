/*
 * Flattens the nested "pdf" object of a translation file into a list of dotted keys and texts,
 * with a hash from each key to its position in the list. Both are written only through put, which
 * keeps them in step. Lookups in t go through the hash, then hand the text to fillPlaceholders.
 */
#include "core/pdf/PdfStrings.h"

#include "core/i18n/Translator.h"


namespace tw {
namespace {

QString argumentText(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return QStringLiteral("null");
    return value.toString();
}

} // namespace

QString PdfStrings::languageFor(const QString& code) {
    for (const char* language : kLanguages) {
        if (code == QLatin1String(language)) return code;
    }
    return QStringLiteral("en");
}

void PdfStrings::put(const QString& key, const QString& text) {
    const auto it = index_.constFind(key);
    // A key met again, as when a member "a.b" stands beside a "b" inside "a", has its text
    // replaced in place, so positions held in index_ stay valid.
    if (it != index_.constEnd()) {
        entries_[static_cast<std::size_t>(*it)].second = text;
        return;
    }
    // The size is the new entry's position only while the append has not yet run.
    index_.insert(key, static_cast<qsizetype>(entries_.size()));
    entries_.emplace_back(key, text);
}

PdfStrings PdfStrings::fromTranslations(const QString& language, const nlohmann::ordered_json& translations) {
    PdfStrings strings;
    strings.language_ = language;
    if (!translations.is_object()) return strings;
    const auto pdf = translations.find("pdf");
    if (pdf == translations.end()) return strings;
    if (pdf->is_string()) {
        strings.put(QString(), QString::fromStdString(pdf->get<std::string>()));
        return strings;
    }
    if (!pdf->is_object()) return strings;

    // The lambda receives itself as `self` in order to recurse: {"proof": {"title": "X"}} descends
    // with prefix "proof" and stores "X" under "proof.title".
    auto flatten = [&strings](auto& self, const nlohmann::ordered_json& object, const QString& prefix) -> void {
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QString name = QString::fromStdString(it.key());
            const QString path = prefix.isEmpty() ? name : prefix + QLatin1Char('.') + name;
            if (it->is_object()) {
                self(self, *it, path);
            } else if (it->is_string()) {
                strings.put(path, QString::fromStdString(it->get<std::string>()));
            }
        }
    };
    flatten(flatten, *pdf, QString());
    return strings;
}

QString PdfStrings::t(const QString& key, const PdfArgs& args) const {
    const auto it = index_.constFind(key);
    // A missing key serves as the pattern, so placeholders in it are filled too.
    const QString pattern = it == index_.constEnd() ? key : entries_[static_cast<std::size_t>(*it)].second;
    TranslationArgs texts;
    texts.reserve(args.size());
    for (const auto& [name, value] : args) texts.emplace_back(name, argumentText(value));
    return fillPlaceholders(pattern, texts);
}

} // namespace tw
