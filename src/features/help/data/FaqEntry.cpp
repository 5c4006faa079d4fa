/*
 * Turns a Firestore document into an FAQ entry with texts per language, and chooses which text to
 * show. fromMap reads the position first, then gathers the prefixed fields into one map for
 * questions and one for answers. Lookups go through pick, so they share one fallback order.
 */
#include "features/help/data/FaqEntry.h"

#include <QString>

#include <cmath>
#include <limits>

namespace tw {
namespace {

std::string pick(const std::map<std::string, std::string>& texts, const std::string& language) {
    // With only a French text stored, asking for "de" tries de, en, then fr and returns the French
    // one.
    for (const std::string& code : {language, std::string("en"), std::string("fr")}) {
        const auto it = texts.find(code);
        if (it != texts.end() && !it->second.empty()) return it->second;
    }
    return {};
}

int positionOf(const FirestoreFields& data) {
    const auto it = data.find("ordre");
    // A missing field gives 0, but one of a non-numeric type throws.
    if (it == data.end()) return 0;
    const FirestoreValue& value = it->second;
    if (value.type() == FirestoreValue::Type::Integer) {
        const std::int64_t n = value.asInteger();
        // Clamped, not wrapped: 3000000000 becomes 2147483647.
        if (n > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
        if (n < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
        return static_cast<int>(n);
    }
    if (value.type() == FirestoreValue::Type::Double) {
        const double d = value.asDouble();
        // NaN would pass both range tests below and reach the cast, which is undefined for it.
        if (!std::isfinite(d)) throw FaqFormatError("ordre is not a finite number");
        // Drops the fraction towards zero: 2.9 gives 2, -2.9 gives -2.
        const double t = std::trunc(d);
        if (t >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
        if (t <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
        return static_cast<int>(t);
    }
    throw FaqFormatError(std::string("ordre is a ") + firestoreTypeName(value.type()) + ", not a number");
}

void collect(const FirestoreFields& data, const std::string& prefix, std::map<std::string, std::string>& out) {
    for (const auto& [name, value] : data) {
        if (name.size() < prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        if (value.type() != FirestoreValue::Type::String) continue;
        const QString text = QString::fromStdString(value.asString()).trimmed();
        // Blank texts are left out, so pick moves on to the next language.
        if (text.isEmpty()) continue;
        // "question_fr" is stored under "fr".
        out[name.substr(prefix.size())] = text.toStdString();
    }
}

} // namespace

std::string FaqEntry::question(const std::string& language) const { return pick(questions, language); }

std::string FaqEntry::answer(const std::string& language) const { return pick(answers, language); }

// The fallback applies here too: an entry with only English texts counts as complete.
bool FaqEntry::isComplete() const { return !question("fr").empty() && !answer("fr").empty(); }

FaqEntry FaqEntry::fromMap(const FirestoreFields& data) {
    FaqEntry entry;
    entry.position = positionOf(data);
    collect(data, "question_", entry.questions);
    collect(data, "answer_", entry.answers);
    return entry;
}

} // namespace tw
