#include "core/crypto/bip39/PhraseText.h"

#include "core/crypto/Bytes.h"

#include <QString>

namespace tw::bip39 {

namespace {

// White space of the regular-expression class \s: the Unicode space separators, the
// ASCII controls TAB to CR, the line and paragraph separators and the byte-order mark.
bool isPatternSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// Trimming also drops NEXT LINE (U+0085), which has the Unicode White_Space property
// but is not in \s.
bool isTrimSpace(char16_t c) { return isPatternSpace(c) || c == 0x0085; }

QString trimmedLower(std::string_view phrase) {
    const QString text = QString::fromUtf8(phrase.data(), static_cast<qsizetype>(phrase.size()));
    qsizetype begin = 0, end = text.size();
    while (begin < end && isTrimSpace(text.at(begin).unicode())) {
        ++begin;
    }
    while (end > begin && isTrimSpace(text.at(end - 1).unicode())) {
        --end;
    }
    return text.mid(begin, end - begin).toLower();
}

} // namespace

std::string cleanPhrase(std::string_view phrase) {
    const QString text = trimmedLower(phrase);
    QString out;
    out.reserve(text.size());
    bool inSpace = false;
    for (const QChar ch : text) {
        if (isPatternSpace(ch.unicode())) {
            if (!inSpace) {
                out.append(QLatin1Char(' '));
            }
            inSpace = true;
        } else {
            out.append(ch);
            inSpace = false;
        }
    }
    return out.toStdString();
}

std::string trimLowerPhrase(std::string_view phrase) {
    QString text = trimmedLower(phrase);
    std::string out = text.toStdString();
    secureWipe(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    return out;
}

} // namespace tw::bip39
