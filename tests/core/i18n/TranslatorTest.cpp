#include "core/i18n/Translator.h"

#include "core/platform/Facilities.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <iostream>

namespace tw {
namespace {

TEST(TranslatorLanguage, SavedLocaleResolvesToASupportedLanguage) {
    const std::pair<const char*, const char*> cases[] = {
        {"fr", "fr"}, {"en", "en"},   {"de", "fr"}, {"pt-BR", "pt"}, {"pt_BR", "pt"}, {"EN", "en"},
        {"", "fr"},   {"zh-Hans", "zh"}, {"ur", "ur"}, {"xx-YY", "fr"}, {" es ", "es"},
    };
    for (const auto& [saved, expected] : cases) {
        EXPECT_EQ(Translator::resolveLanguage(QString::fromUtf8(saved)), QString::fromLatin1(expected)) << saved;
    }
}

TEST(TranslatorFlatten, NestedObjectsBecomeDottedKeysAndMalformedFilesFail) {
    const auto flat = Translator::flatten(R"({"ui": {"login_screen": {"title": "T", "n": 3}}, "top": "x", "list": [1]})");
    EXPECT_EQ(flat.value(QStringLiteral("ui.login_screen.title")), QStringLiteral("T"));
    EXPECT_EQ(flat.value(QStringLiteral("ui.login_screen.n")), QStringLiteral("3"));
    EXPECT_EQ(flat.value(QStringLiteral("top")), QStringLiteral("x"));
    EXPECT_FALSE(flat.contains(QStringLiteral("list")));
    for (const char* bad : {"{", "[1,2]", "", "\"text\""}) {
        EXPECT_THROW(Translator::flatten(bad), TranslationError) << bad;
    }
}

TEST(TranslatorText, PlaceholdersMissingKeysAndPersistence) {
    platform::InMemoryPreferences prefs;
    prefs.setString(QStringLiteral("locale"), QStringLiteral("de-DE"));
    Translator& t = Translator::instance();
    t.initialize(&prefs);
    EXPECT_EQ(t.language(), QStringLiteral("fr")) << "an unsupported saved language gives French";

    EXPECT_EQ(t.text(QStringLiteral("no.such.key")), QStringLiteral("no.such.key"));
    const QString details = t.text(QStringLiteral("ui.main.details_techniques"),
                                   {{QStringLiteral("error"), QStringLiteral("E {stackTrace}")},
                                    {QStringLiteral("stackTrace"), QStringLiteral("S")}});
    EXPECT_TRUE(details.contains(QStringLiteral("E {stackTrace}"))) << "a value is not substituted again";
    EXPECT_TRUE(details.contains(QStringLiteral("\n\nS")));
    EXPECT_FALSE(details.contains(QStringLiteral("{error}")));

    t.setLanguage(QStringLiteral("en-GB"));
    EXPECT_EQ(t.language(), QStringLiteral("en"));
    EXPECT_EQ(prefs.getString(QStringLiteral("locale")), QStringLiteral("en"));
    EXPECT_EQ(translate(QStringLiteral("ui.main.annuler")), QStringLiteral("Cancel"));

    // Only the current language is loaded: a key missing in it is shown as the key.
    for (const char* code : Translator::kSupportedLanguages) {
        SCOPED_TRACE(code);
        EXPECT_NO_THROW(t.load(QString::fromLatin1(code)));
        EXPECT_EQ(t.language(), QString::fromLatin1(code));
    }
    t.setLanguage(QStringLiteral("fr"));
}

// Every translation key written as a string literal in the sources must have
// a French and an English text.
TEST(TranslationFiles, EveryKeyUsedInTheCodeHasFrenchAndEnglishTexts) {
    const QString root = QStringLiteral(TW_SOURCE_DIR);
    ASSERT_FALSE(root.isEmpty());
    auto loadFile = [&](const char* code) {
        QFile f(root + QStringLiteral("/assets/translations/%1.json").arg(QLatin1String(code)));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << code;
        return Translator::flatten(f.readAll());
    };
    const auto fr = loadFile("fr");
    const auto en = loadFile("en");

    QSet<QString> groups = {QStringLiteral("ui"),          QStringLiteral("auth"),      QStringLiteral("notarisation"),
                            QStringLiteral("web_constat"), QStringLiteral("proof"),     QStringLiteral("sovereignty"),
                            QStringLiteral("referral"),    QStringLiteral("onboarding")};
    for (auto it = fr.begin(); it != fr.end(); ++it) {
        groups.insert(it.key().section(QLatin1Char('.'), 0, 0));
    }
    groups.remove(QStringLiteral("pdf")); // PDF texts are written relative to the "pdf" member
    const QRegularExpression literal(QStringLiteral(R"re("((?:%1)\.[a-z0-9_]+(?:\.[a-z0-9_]+)*)")re")
                                         .arg(QStringList(groups.values()).join(QLatin1Char('|'))));
    const QRegularExpression fileName(QStringLiteral(R"(\.(json|cpp|h|log|pdf|bin|png|txt|qrc)$)"));

    QStringList missing;
    int seen = 0;
    QDirIterator files(root + QStringLiteral("/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = literal.globalMatch(text); m.hasNext();) {
            const QString key = m.next().captured(1);
            if (fileName.match(key).hasMatch()) {
                continue;
            }
            ++seen;
            for (const auto& [code, texts] : {std::pair{"fr", &fr}, std::pair{"en", &en}}) {
                if (!texts->contains(key) && !texts->contains(QStringLiteral("pdf.") + key)) {
                    missing << QStringLiteral("%1: %2 (%3)").arg(QLatin1String(code), key, path.mid(root.size() + 1));
                }
            }
        }
    }
    EXPECT_GT(seen, 0) << "the scan found no key at all";
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char('\n')).toStdString();
}

// Lists, per language, the keys of the French file that it lacks. French and
// English must be complete; the other languages are completed with their
// screens, so for them the list is printed and does not fail the test.
TEST(TranslationFiles, KeysMissingPerLanguage) {
    const QString root = QStringLiteral(TW_SOURCE_DIR);
    auto loadFile = [&](const QString& code) {
        QFile f(root + QStringLiteral("/assets/translations/%1.json").arg(code));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << code.toStdString();
        return Translator::flatten(f.readAll());
    };
    const auto reference = loadFile(QStringLiteral("fr"));
    const QStringList complete = {QStringLiteral("fr"), QStringLiteral("en")};
    for (const char* code : {"fr", "en", "zh", "hi", "es", "ar", "bn", "ru", "pt", "ur"}) {
        const QString language = QString::fromLatin1(code);
        const auto texts = loadFile(language);
        QStringList missing;
        for (auto it = reference.begin(); it != reference.end(); ++it) {
            if (!texts.contains(it.key())) missing << it.key();
        }
        missing.sort();
        std::cout << code << ": " << missing.size() << " of " << reference.size() << " keys missing";
        if (!missing.isEmpty()) std::cout << " (first: " << missing.first().toStdString() << ")";
        std::cout << '\n';
        if (complete.contains(language)) {
            EXPECT_TRUE(missing.isEmpty()) << code << " lacks: " << missing.join(QStringLiteral(", ")).toStdString();
        }
    }
}

} // namespace
} // namespace tw
