/*
 * Checks the translator itself and the translation files it reads. Translator is one instance for
 * the whole process, so each test that changes its language ends by going back to French; a new
 * test should do the same, or later ones start in the wrong language. The file tests leave that
 * instance alone: they read the JSON files from the source tree, turn them into dotted keys with
 * Translator::flatten and take French as the reference. The last test builds a widget and
 * therefore needs a running QApplication.
 */
#include "core/i18n/Translator.h"

#include "core/platform/Facilities.h"

#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace tw {
namespace {

TEST(TranslatorLanguage, SavedLocaleResolvesToASupportedLanguage) {
    // The tag is trimmed and lower-cased, and what follows "-" or "_" is dropped: " es " gives es,
    // "pt_BR" gives pt, "zh-Hans" gives zh. A language that is not supported, or an empty setting,
    // gives French.
    const std::pair<const char*, const char*> cases[] = {
        {"fr", "fr"}, {"en", "en"},   {"de", "fr"}, {"pt-BR", "pt"}, {"pt_BR", "pt"}, {"EN", "en"},
        {"", "fr"},   {"zh-Hans", "zh"}, {"ur", "ur"}, {"xx-YY", "fr"}, {" es ", "es"},
    };
    for (const auto& [saved, expected] : cases) {
        EXPECT_EQ(Translator::resolveLanguage(QString::fromUtf8(saved)), QString::fromLatin1(expected)) << saved;
    }
}

TEST(TranslatorFlatten, NestedObjectsBecomeDottedKeysAndMalformedFilesFail) {
    // Scalars become text, so the number 3 is stored as "3"; an array has no dotted form and is
    // left out without an error.
    const auto flat = Translator::flatten(R"({"ui": {"login_screen": {"title": "T", "n": 3}}, "top": "x", "list": [1]})");
    EXPECT_EQ(flat.value(QStringLiteral("ui.login_screen.title")), QStringLiteral("T"));
    EXPECT_EQ(flat.value(QStringLiteral("ui.login_screen.n")), QStringLiteral("3"));
    EXPECT_EQ(flat.value(QStringLiteral("top")), QStringLiteral("x"));
    EXPECT_FALSE(flat.contains(QStringLiteral("list")));
    // Valid JSON is not enough: an array or a bare string at the top level fails like broken text,
    // and so does an empty file.
    for (const char* bad : {"{", "[1,2]", "", "\"text\""}) {
        EXPECT_THROW(Translator::flatten(bad), TranslationError) << bad;
    }
}

TEST(TranslatorText, PlaceholdersMissingKeysAndPersistence) {
    platform::InMemoryPreferences prefs;
    // Saved before initialize, which reads the locale from these preferences.
    prefs.setString(QStringLiteral("locale"), QStringLiteral("de-DE"));
    Translator& t = Translator::instance();
    t.initialize(&prefs);
    EXPECT_EQ(t.language(), QStringLiteral("fr")) << "an unsupported saved language gives French";

    // A missing key is shown as the key itself, so a gap is visible on screen and does not leave
    // an empty label.
    EXPECT_EQ(t.text(QStringLiteral("no.such.key")), QStringLiteral("no.such.key"));
    // The value of error contains the name of the other placeholder. Replacing one placeholder
    // after another over the whole text would put S inside the error message as well.
    const QString details = t.text(QStringLiteral("ui.main.details_techniques"),
                                   {{QStringLiteral("error"), QStringLiteral("E {stackTrace}")},
                                    {QStringLiteral("stackTrace"), QStringLiteral("S")}});
    EXPECT_TRUE(details.contains(QStringLiteral("E {stackTrace}"))) << "a value is not substituted again";
    // S still arrives at the text's own {stackTrace}, after a blank line.
    EXPECT_TRUE(details.contains(QStringLiteral("\n\nS")));
    EXPECT_FALSE(details.contains(QStringLiteral("{error}")));

    t.setLanguage(QStringLiteral("en-GB"));
    EXPECT_EQ(t.language(), QStringLiteral("en"));
    // The resolved code is saved, not the "en-GB" that was asked for.
    EXPECT_EQ(prefs.getString(QStringLiteral("locale")), QStringLiteral("en"));
    // The free function translate() answers from the same instance, so it follows the language
    // just set.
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
    // The lambda returns a value, so it cannot use ASSERT, which needs a void function. If the
    // file does not open, flatten gets empty text and throws, which fails the test all the same.
    auto loadFile = [&](const char* code) {
        QFile f(root + QStringLiteral("/assets/translations/%1.json").arg(QLatin1String(code)));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << code;
        return Translator::flatten(f.readAll());
    };
    const auto fr = loadFile("fr");
    const auto en = loadFile("en");

    // These groups are listed by hand so that a key is still recognised when its whole group is
    // missing from the French file. Groups taken from the file alone would let such keys go
    // unnoticed.
    QSet<QString> groups = {QStringLiteral("ui"),          QStringLiteral("auth"),      QStringLiteral("notarisation"),
                            QStringLiteral("web_constat"), QStringLiteral("proof"),     QStringLiteral("sovereignty"),
                            QStringLiteral("referral"),    QStringLiteral("onboarding")};
    for (auto it = fr.begin(); it != fr.end(); ++it) {
        // The group is the part before the first dot: "ui.main.annuler" gives "ui".
        groups.insert(it.key().section(QLatin1Char('.'), 0, 0));
    }
    groups.remove(QStringLiteral("pdf")); // PDF texts are written relative to the "pdf" member
    // The quotes at both ends are part of the pattern, so the literal must be a complete key. A
    // prefix such as "ui.main.", completed at run time, does not match, and keys built that way
    // are not checked here.
    const QRegularExpression literal(QStringLiteral(R"re("((?:%1)\.[a-z0-9_]+(?:\.[a-z0-9_]+)*)")re")
                                         .arg(QStringList(groups.values()).join(QLatin1Char('|'))));
    // A literal like "proof.pdf" has the form of a key in the proof group; its extension marks it
    // as a file name.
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
            // Counts uses, not distinct keys, and only after file names are dropped.
            ++seen;
            for (const auto& [code, texts] : {std::pair{"fr", &fr}, std::pair{"en", &en}}) {
                // Code that writes PDF texts leaves out the leading "pdf.", so a key counts as
                // present under either form.
                if (!texts->contains(key) && !texts->contains(QStringLiteral("pdf.") + key)) {
                    // Cuts the root and its slash from the path, leaving one that is relative to
                    // the source tree.
                    missing << QStringLiteral("%1: %2 (%3)").arg(QLatin1String(code), key, path.mid(root.size() + 1));
                }
            }
        }
    }
    // Without this, a wrong source directory or a pattern that matches nothing would let the test
    // pass with an empty list.
    EXPECT_GT(seen, 0) << "the scan found no key at all";
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char('\n')).toStdString();
}

// Reads a file directly, without changing the current language. A file that does not open fails
// the expectation, and flatten then throws on the empty text.
QHash<QString, QString> loadTranslationFile(const QString& code) {
    QFile f(QStringLiteral(TW_SOURCE_DIR) + QStringLiteral("/assets/translations/%1.json").arg(code));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << code.toStdString();
    return Translator::flatten(f.readAll());
}

// Returns a set, so a translation may reorder or repeat placeholders, as its grammar requires, and
// still count as equal.
QSet<QString> placeholdersOf(const QString& text) {
    static const QRegularExpression placeholder(QStringLiteral(R"(\{([A-Za-z0-9_]+)\})"));
    QSet<QString> names;
    for (auto m = placeholder.globalMatch(text); m.hasNext();) names.insert(m.next().captured(1));
    return names;
}

// A text may equal the French one when nothing in it is a word of either
// language: placeholders, names, codes and units.
bool carriesNoWords(QString text) {
    static const QRegularExpression names(QStringLiteral(
        R"(\{[A-Za-z0-9_]+\}|Tarnwick|TWK|SHA-256|ML-DSA-87|RFC 3161|eIDAS|PDF|ZIP|JSON|Arweave|Secure Enclave|StrongBox|iOS|Android|Time-Stamp Protocol)"));
    // The names contain letters themselves and must go before the letters are looked for. text is
    // a copy, so the caller's string stays whole.
    text.remove(names);
    // isLetter covers every script, so an Arabic or Cyrillic word counts too, while digits,
    // spaces, arrows and punctuation do not.
    return !std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
}

// Words that French shares with another language.
const std::pair<const char*, const char*> kSharedWords[] = {
    {"en", "Photos"},    {"en", "Audio"},         {"en", "Documents"},     {"en", "Cockpit"},   {"en", "Description"},
    {"en", "Date ↑"},    {"en", "Date ↓"},        {"en", "Blockchain"},    {"en", "Latitude"},  {"en", "Longitude"},
    {"en", "Altitude"},  {"en", "Photo"},         {"en", "DESCRIPTION"},   {"en", "CERTIFICATION"},
    {"pt", "Latitude"},  {"pt", "Longitude"},     {"pt", "Altitude"},      {"pt", "CONFORME"},  {"es", "CONFORME"},
    {"pt", "ou"},
    {"en", "Workspaces"},
};

// Texts the billing screen shows exactly as given in every language, outside
// the translation files: prices, the subscription's period and button, the
// included storage, the desktop's full-archive label and "N/A".
const char* const kFixedTexts[] = {"29 €", "49 €", "/ mois", "S'abonner", "5.0 Go", "Preuve & Fichier", "N/A",
                                   // the workspace creation's expiry chips and the desktop hub's badges
                                   "24 heures", "7 jours", "30 jours", " membre(s)", " preuve(s)"};

TEST(TranslationFiles, FixedTextsStayOutsideTheTranslations) {
    const auto reference = loadTranslationFile(QStringLiteral("fr"));
    // Only a text that is equal as a whole counts: a sentence that contains "7 jours" is allowed.
    // Looking at French is enough here, as these texts are French or neutral.
    for (const char* fixed : kFixedTexts) {
        const QString text = QString::fromUtf8(fixed);
        EXPECT_FALSE(std::any_of(reference.begin(), reference.end(), [&](const QString& v) { return v == text; }))
            << fixed << " is a fixed text, not a translation";
    }
}

// The workspace administration page shows these exactly as given in every
// language (allowed French): its expiry chips and the role labels.
const char* const kWorkspaceAdminFixedTexts[] = {"24h", "7j", "30j", "OWNER", "ADMIN", "MEMBER", "VIEWER"};

TEST(TranslationFiles, WorkspaceAdminFixedTextsStayOutsideTheTranslations) {
    // All languages are searched, because a label such as "ADMIN" could have been added to any one
    // of them.
    for (const char* code : Translator::kSupportedLanguages) {
        const auto texts = loadTranslationFile(QString::fromLatin1(code));
        for (const char* fixed : kWorkspaceAdminFixedTexts) {
            const QString text = QString::fromUtf8(fixed);
            EXPECT_FALSE(std::any_of(texts.begin(), texts.end(), [&](const QString& v) { return v == text; }))
                << code << ": " << fixed << " is a fixed text, not a translation";
        }
    }
}

// Every language has a text of its own for every French key, with the same
// placeholders.
TEST(TranslationFiles, EveryLanguageTranslatesEveryFrenchText) {
    const auto reference = loadTranslationFile(QStringLiteral("fr"));
    // With an empty reference the loops below would check nothing and pass.
    ASSERT_FALSE(reference.isEmpty());
    for (const char* code : Translator::kSupportedLanguages) {
        const QString language = QString::fromLatin1(code);
        const auto texts = loadTranslationFile(language);
        QStringList missing, untranslated, placeholders;
        for (auto it = reference.begin(); it != reference.end(); ++it) {
            const auto found = texts.constFind(it.key());
            if (found == texts.constEnd()) {
                missing << it.key();
                // A missing text has nothing to compare, and found must not be dereferenced at the
                // end of the hash.
                continue;
            }
            // The exception holds for one language and one whole text: "Photos" may stay in
            // English, but in Spanish it would still be reported.
            const bool shared = std::any_of(std::begin(kSharedWords), std::end(kSharedWords), [&](const auto& w) {
                return language == QLatin1String(w.first) && *found == QString::fromUtf8(w.second);
            });
            // A text identical to the French one is taken as not translated, unless it is a listed
            // shared word or has no words at all. French itself is exempt, being the reference.
            if (language != QLatin1String("fr") && *found == *it && !shared && !carriesNoWords(*found)) {
                untranslated << QStringLiteral("%1 \"%2\"").arg(it.key(), *found);
            }
            // A renamed placeholder would not be filled in and would reach the user in braces.
            // This check also runs on texts already reported as untranslated.
            if (placeholdersOf(*found) != placeholdersOf(*it)) {
                placeholders << QStringLiteral("%1 \"%2\"").arg(it.key(), *found);
            }
        }
        // QHash has no stable order; sorting makes the messages comparable between runs.
        for (QStringList* list : {&missing, &untranslated, &placeholders}) list->sort();
        const auto describe = [](const QStringList& list) { return list.join(QStringLiteral("\n  ")).toStdString(); };
        // The three lists are gathered first and checked at the end, so one run reports all the
        // gaps of all the languages.
        EXPECT_TRUE(missing.isEmpty()) << code << " lacks:\n  " << describe(missing);
        EXPECT_TRUE(untranslated.isEmpty()) << code << " keeps the French text of:\n  " << describe(untranslated);
        EXPECT_TRUE(placeholders.isEmpty()) << code << " changes the placeholders of:\n  " << describe(placeholders);
    }
}

TEST(TranslationFiles, TheIdentityCheckOfTextsIsNotFooledByNamesOrWords) {
    // Once the names are removed only spaces, a dot, an ellipsis or a dash are left of these
    // three, so they may equal the French text.
    EXPECT_TRUE(carriesNoWords(QStringLiteral("{0} TWK")));
    EXPECT_TRUE(carriesNoWords(QStringLiteral("{date} · {fileHash}…")));
    EXPECT_TRUE(carriesNoWords(QStringLiteral("RFC 3161 – Time-Stamp Protocol")));
    EXPECT_FALSE(carriesNoWords(QStringLiteral("Annuler")));
    EXPECT_FALSE(carriesNoWords(QStringLiteral("Preuve {name} ancrée")));
    // SHA-256 is removed but "Hash" stays, and one word is enough to demand a translation.
    EXPECT_FALSE(carriesNoWords(QStringLiteral("Hash SHA-256")));
    // {a} occurs twice and is counted once.
    EXPECT_EQ(placeholdersOf(QStringLiteral("{a} et {b_2}, {a}")),
              (QSet<QString>{QStringLiteral("a"), QStringLiteral("b_2")}));
}

// In Arabic and Urdu every translated text reads as a right-to-left
// paragraph, even one that opens with a Latin name or a placeholder; texts of
// other languages and missing keys are left as they are.
TEST(TranslatorText, RightToLeftTextsOpenAsRightToLeftParagraphs) {
    Translator& t = Translator::instance();
    // U+200F, the right-to-left mark: invisible, but it counts as a strong right-to-left
    // character, and the first strong character of a paragraph decides its direction.
    const QChar rlm(0x200F);
    t.load(QStringLiteral("ar"));
    const QString opensLatin = translate(QStringLiteral("maintenance.message"));
    EXPECT_TRUE(opensLatin.startsWith(rlm + QStringLiteral("Tarnwick"))) << opensLatin.toStdString();
    const QString opensArabic = translate(QStringLiteral("ui.main.annuler"));
    // A text that opens with an Arabic letter already reads from right to left, so no mark is
    // added.
    EXPECT_FALSE(opensArabic.startsWith(rlm));
    EXPECT_EQ(opensArabic.front().direction(), QChar::DirAL);
    const QString titled = translate(QStringLiteral("ui.notification_service.document_pret_corps"),
                                     {{QStringLiteral("title"), QStringLiteral("Constat")}});
    // Exactly one mark even with a Latin value filled in: the text and its value must not each
    // bring their own.
    EXPECT_EQ(titled.count(rlm), 1) << titled.toStdString();
    // The key comes back without a mark, so it can still be compared with the key that was asked
    // for.
    EXPECT_EQ(translate(QStringLiteral("ui.no_such_key")), QStringLiteral("ui.no_such_key"));
    t.load(QStringLiteral("fr"));
    // The same key in a left-to-right language opens directly with its first letter.
    EXPECT_EQ(translate(QStringLiteral("maintenance.message")).front(), QLatin1Char('T'));
}

// Qt's own texts (standard buttons, file dialogs) follow the language, and so
// does the layout direction; a language without Qt texts falls back to
// English ones, never to those of the previous language.
TEST(TranslatorQt, StandardTextsAndLayoutDirectionFollowTheLanguage) {
    Translator& t = Translator::instance();
    // A new box for each call, since the button takes its text from Qt's translations when it is
    // created. The ampersand only marks the keyboard shortcut and is removed before comparing.
    const auto cancel = [] {
        QDialogButtonBox box(QDialogButtonBox::Cancel);
        return box.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&'));
    };
    // The order of the rows is part of the test. Urdu comes right after French, so texts left over
    // from the previous language would show "Annuler" instead of "Cancel"; Portuguese follows
    // Arabic and Bengali follows Urdu, so a direction that is not set back to left-to-right is
    // caught.
    const std::tuple<const char*, const char*, Qt::LayoutDirection> cases[] = {
        {"fr", "Annuler", Qt::LeftToRight}, {"es", "Cancelar", Qt::LeftToRight}, {"ru", "Отмена", Qt::LeftToRight},
        {"ar", "ألغِ", Qt::RightToLeft}, {"pt", "Cancelar", Qt::LeftToRight}, {"en", "Cancel", Qt::LeftToRight},
        {"fr", "Annuler", Qt::LeftToRight}, {"ur", "Cancel", Qt::RightToLeft},   {"bn", "Cancel", Qt::LeftToRight},
    };
    for (const auto& [code, text, direction] : cases) {
        SCOPED_TRACE(code);
        // ASSERT, because after a failed load the checks below would describe some other language.
        ASSERT_NO_THROW(t.load(QString::fromLatin1(code)));
        EXPECT_EQ(cancel(), QString::fromUtf8(text));
        EXPECT_EQ(QGuiApplication::layoutDirection(), direction);
        EXPECT_EQ(Translator::isRightToLeft(QString::fromLatin1(code)), direction == Qt::RightToLeft);
    }
    // Refers to the last row of the table, so Bengali has to stay last.
    EXPECT_FALSE(t.hasQtTranslations()) << "no Qt texts exist for Bengali";
    t.load(QStringLiteral("fr"));
    // The flag must come back with French; it describes the language now loaded, not a past
    // failure.
    EXPECT_TRUE(t.hasQtTranslations());
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
}

} // namespace
} // namespace tw
