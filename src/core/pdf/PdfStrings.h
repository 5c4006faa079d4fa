#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <array>
#include <utility>
#include <vector>

namespace tw {

// Named arguments of a PDF text: a number shows in decimal, a null value as
// "null".
using PdfArgs = std::vector<std::pair<QString, QVariant>>;

// The "pdf" texts of one translation file, flattened to dotted keys
// ("proof.title"). Immutable once built.
class PdfStrings {
public:
    static constexpr std::array<const char*, 6> kLanguages = {"fr", "en", "es", "pt", "ru", "ar"};

    // The code itself when it is one of kLanguages (exact, case-sensitive), else "en".
    static QString languageFor(const QString& code);

    // Texts below the "pdf" member of a decoded translation file, in document
    // order. A "pdf"
    // text is kept under the empty key; numbers, booleans, lists and nulls
    // are skipped; a path met twice keeps the later text.
    static PdfStrings fromTranslations(const QString& language, const nlohmann::ordered_json& translations);

    const QString& language() const { return language_; }
    // The entries in the order their keys were first met.
    const std::vector<std::pair<QString, QString>>& entries() const { return entries_; }
    bool contains(const QString& key) const { return index_.contains(key); }

    // The text of `key` (the key itself when missing) with its placeholders filled.
    QString t(const QString& key, const PdfArgs& args = {}) const;

    bool isRtl() const { return language_ == QLatin1String("ar"); }

private:
    void put(const QString& key, const QString& text);

    QString language_;
    std::vector<std::pair<QString, QString>> entries_;
    QHash<QString, qsizetype> index_;
};

} // namespace tw
