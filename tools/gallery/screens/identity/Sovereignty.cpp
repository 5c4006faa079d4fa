// Screens of src/features/sovereignty: the identity set-up, the phrase
// generation, the quiz, the import and the mismatch banner. Every phrase
// shown here is a public test phrase, never a generated one.
#include "framework/Fakes.h"
#include "framework/Gallery.h"

#include "core/crypto/SecureRandom.h"
#include "core/firebase/firestore/FirestoreClient.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/storage/StorageProviders.h"
#include "core/store/EncryptedBox.h"
#include "core/ui/AppTheme.h"
#include "features/sovereignty/SovereigntyProviders.h"
#include "features/sovereignty/binding/IdentityRecord.h"
#include "features/sovereignty/identity/IdentityProviders.h"
#include "features/sovereignty/screens/IdentityMismatchBanner.h"
#include "features/sovereignty/screens/IdentityWidgets.h"
#include "features/sovereignty/screens/SeedGenerationScreen.h"
#include "features/sovereignty/screens/SeedImportScreen.h"
#include "features/sovereignty/screens/SeedVerificationScreen.h"
#include "features/sovereignty/screens/SovereignSetupScreen.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace tw::gallery {
namespace {

// A BIP-39 test vector: valid, public, and nobody's phrase.
constexpr const char* kFakePhrase = "legal winner thank year wave sausage worth useful legal winner thank yellow";
// The same words with a wrong checksum.
constexpr const char* kFakeBadPhrase = "legal winner thank year wave sausage worth useful legal winner thank thank";

// The account's identity document as the fake database answers it.
class FakeFirestore final : public FirestoreClient {
public:
    // Empty answers that the document does not exist, Owned returns one, Fails throws and Hold
    // blocks until released. A released Hold then answers like Empty, since only Owned makes the
    // document exist.
    enum class Account { Empty, Owned, Fails, Hold };
    Account account = Account::Empty;
    std::shared_ptr<Hold> hold = std::make_shared<Hold>();

    // Runs answer first, so a held or failing account never gets as far as building a document.
    // The path asked for is echoed back whatever it is.
    FirestoreDocument get(const std::string& path) override {
        answer();
        FirestoreDocument doc{path, account == Account::Owned, {}, {}, {}};
        // The record holds a fixed string of 44 letters A, not a value derived from kFakePhrase.
        // The mismatch row of the import screen sets the two against each other.
        if (doc.exists) doc.fields = IdentityRecord{IdentityRecord::kVersion, std::string(44, 'A')}.toMap();
        return doc;
    }
    std::vector<FirestoreDocument> list(const std::string&) override {
        answer();
        return {};
    }
    std::vector<FirestoreDocument> query(const FirestoreQuery&) override {
        answer();
        return {};
    }
    std::int64_t count(const FirestoreQuery&) override {
        answer();
        return 0;
    }
    // The batch is dropped, so a later get still answers by account alone. Holding and failing
    // apply to writes too, which is how the quiz is caught while saving.
    void commit(const FirestoreBatch&) override { answer(); }

private:
    void answer() {
        if (account == Account::Hold) hold->wait();
        if (account == Account::Fails) throw FirestoreError(503, "UNAVAILABLE", "gallery: no network");
    }
};

// A signed-in user, a fresh store and the fake database.
void identityFakes(Scene& scene, FakeFirestore::Account account) {
    // Call before creating the screen. Each call makes its own database, store and directory, so
    // nothing saved in one scene shows up in another.
    auto firestore = std::make_shared<FakeFirestore>();
    firestore->account = account;
    // QTemporaryDir deletes its directory when destroyed; the atEnd function captures it so that
    // the box keeps its files until then.
    auto dir = std::make_shared<QTemporaryDir>();
    auto box = EncryptedBox::open(dir->path().toStdString(), "gallery", secureRandomBytes(32));
    scene.override(overrideWithValue(firestoreClientProvider, std::shared_ptr<FirestoreClient>(firestore)));
    scene.override(overrideWithValue(secureBoxProvider, box));
    scene.override(overrideWithValue(currentUidSourceProvider, CurrentUidSource([] { return std::optional<std::string>("gallery-user"); })));
    scene.override(overrideWithValue(phraseGeneratorProvider, std::function<std::string()>([] { return std::string(kFakePhrase); })));
    scene.override(overrideWithValue(quizRandomProvider, std::function<QuizRandom()>([] {
        // Each QuizRandom starts again from 7, so the quiz draws the same numbers on every run and
        // the pictures stay comparable. The state is shared so that copies of the function
        // continue one sequence.
        auto state = std::make_shared<unsigned>(7);
        return QuizRandom([state](int bound) {
            *state = *state * 1103515245u + 12345u;
            // Uses the upper bits, as the low bits of such a generator repeat quickly. From 7 the
            // state becomes 3429651764, whose upper half is 52332, so a bound of 12 gives 0. The
            // result lies between 0 and bound - 1, and bound must be positive.
            return static_cast<int>((*state >> 16) % static_cast<unsigned>(bound));
        });
    })));
    scene.atEnd([firestore, dir, box] {
        // Held calls are let go before the wait, so that work depending on them can finish. The
        // box is then drained while its directory still exists.
        firestore->hold->release();
        box->waitForIdle();
    });
}

// A missing button is passed over silently, so a renamed button leaves the picture in the previous
// state instead of stopping the run.
void click(QWidget* screen, const QString& name) {
    if (auto* button = screen->findChild<QPushButton*>(name)) QTest::mouseClick(button, Qt::LeftButton);
}

Builder setup(FakeFirestore::Account account, bool pressContinue, const QString& thenClick = {}) {
    return [=](Scene& scene) -> QWidget* {
        identityFakes(scene, account);
        if (pressContinue) {
            scene.afterShown([thenClick](QWidget* screen) {
                click(screen, QStringLiteral("continueButton"));
                // Runs the event loop for a moment so that the account check can answer and the
                // screen can react. With Hold it is still checking when the wait ends.
                QTest::qWait(150);
                // Searches from the window, which also reaches buttons placed outside the screen's
                // own widget tree.
                if (!thenClick.isEmpty()) click(screen->window(), thenClick);
            });
        }
        return new SovereignSetupScreen(scene.container());
    };
}

Builder generation() {
    return [](Scene& scene) -> QWidget* {
        identityFakes(scene, FakeFirestore::Account::Empty);
        return new SeedGenerationScreen(scene.container());
    };
}

// The quiz with `picks` answers chosen (right ones, or a wrong one first), then submitted when asked.
Builder verification(int picks, bool wrong, bool submit, FakeFirestore::Account account = FakeFirestore::Account::Empty) {
    return [=](Scene& scene) -> QWidget* {
        identityFakes(scene, account);
        scene.afterShown([=](QWidget* shown) {
            // The cast holds because this builder returns a SeedVerificationScreen below; its
            // controller and chips are needed to find the right answers.
            auto* screen = static_cast<SeedVerificationScreen*>(shown);
            const QStringList words = QString::fromLatin1(kFakePhrase).split(QLatin1Char(' '));
            const auto& quiz = screen->controller().quiz();
            for (int i = 0; i < picks; ++i) {
                // Positions count from 0 into the phrase, so 3 is "year". picks must not exceed
                // the number of questions.
                const int p = quiz.positions[static_cast<std::size_t>(i)];
                std::string word = words[p].toStdString();
                if (wrong && i == 0) {
                    for (const auto& other : quiz.choices.at(p)) {
                        // Takes the first choice whose text differs from the right word. Comparing
                        // text matters because the phrase repeats "legal", "winner" and "thank".
                        // Only the first question is spoiled; the others are answered correctly.
                        if (other != word) {
                            word = other;
                            break;
                        }
                    }
                }
                QTest::mouseClick(screen->chip(p, word), Qt::LeftButton);
            }
            if (submit) click(screen, QStringLiteral("finishButton"));
        });
        return new SeedVerificationScreen(scene.container(), kFakePhrase);
    };
}

Builder import(const QString& typed, bool restore, FakeFirestore::Account account = FakeFirestore::Account::Empty) {
    return [=](Scene& scene) -> QWidget* {
        identityFakes(scene, account);
        scene.afterShown([=](QWidget* screen) {
            auto* input = screen->findChild<QWidget*>(QStringLiteral("phraseInput"));
            if (!input) return;
            input->setFocus();
            // Line breaks are keys of their own.
            const QStringList lines = typed.split(QLatin1Char('\n'));
            for (int i = 0; i < lines.size(); ++i) {
                // Return goes between lines, not before the first. Empty text splits into one
                // empty line, so the input gets focus and no keys.
                if (i > 0) QTest::keyClick(input, Qt::Key_Return);
                QTest::keyClicks(input, lines[i]);
            }
            if (restore) {
                click(screen, QStringLiteral("restoreButton"));
                // Leaves time for the restore to reach its outcome before the picture; a held
                // account is still being checked after it.
                QTest::qWait(400);
            }
        });
        return new SeedImportScreen(scene.container());
    };
}

// The banner as a home layout holds it: at the top of the content.
Builder banner(std::optional<IdentityBindingStatus> status) {
    return [=](Scene& scene) -> QWidget* {
        scene.override(overrideWithValue(identityBindingStatusProvider, QtFuture::makeReadyFuture(status)));
        auto* host = new QWidget;
        host->setObjectName(QStringLiteral("homeStandIn"));
        // Makes the host paint its palette's Window colour, set below to the theme's surface; a
        // child widget would otherwise leave its background unpainted.
        host->setAutoFillBackground(true);
        QPalette pal = host->palette();
        pal.setColor(QPalette::Window, currentTheme().surface);
        host->setPalette(pal);
        auto* layout = new QVBoxLayout(host);
        const int pad = currentTheme().metrics.pagePadding;
        layout->setContentsMargins(pad, pad, pad, pad);
        layout->addWidget(new IdentityMismatchBanner(scene.container(), host));
        // Takes up the spare height, so the banner keeps to the top instead of being stretched or
        // centred.
        layout->addStretch(1);
        return host;
    };
}

void install(Gallery& g) {
    using A = FakeFirestore::Account;
    // Upper case and a line break test that the input accepts both: "YEAR WAVE", Return,
    // "SAUSAGE". The upper-casing has to come first, since the replacement looks for "WAVE " in
    // capitals.
    const QString twelve = QString::fromLatin1(kFakePhrase).toUpper().replace(QStringLiteral("WAVE "), QStringLiteral("WAVE\n"));
    g.add("sovereign_setup_screen", "default", setup(A::Empty, false));
    g.add("sovereign_setup_screen", "checking", setup(A::Hold, true));
    g.add("sovereign_setup_screen", "unverified", setup(A::Fails, true));
    g.add("sovereign_setup_screen", "existing_identity", setup(A::Owned, true));
    g.add("sovereign_setup_screen", "lost_confirm", setup(A::Owned, true, QStringLiteral("lostPhraseButton")));
    g.add("seed_generation_screen", "default", generation());
    g.add("seed_verification_screen", "questions", verification(0, false, false));
    g.add("seed_verification_screen", "answered", verification(3, false, false));
    g.add("seed_verification_screen", "wrong_answer", verification(3, true, true));
    g.add("seed_verification_screen", "saving", verification(3, false, true, A::Hold));
    g.add("seed_import_screen", "empty", import({}, false));
    g.add("seed_import_screen", "typing", import(QStringLiteral("legal winner thank year wave"), false));
    g.add("seed_import_screen", "complete", import(twelve, false));
    // One word more than the twelve of the test phrase.
    g.add("seed_import_screen", "too_many_words", import(QString::fromLatin1(kFakePhrase) + QStringLiteral(" wave"), false));
    g.add("seed_import_screen", "invalid", import(QString::fromLatin1(kFakeBadPhrase), true));
    g.add("seed_import_screen", "checking", import(QString::fromLatin1(kFakePhrase), true, A::Hold));
    // This row and the two below type and submit the same phrase; only the account's answer
    // decides which outcome is shown.
    g.add("seed_import_screen", "mismatch", import(QString::fromLatin1(kFakePhrase), true, A::Owned));
    g.add("seed_import_screen", "unverified", import(QString::fromLatin1(kFakePhrase), true, A::Fails));
    g.add("seed_import_screen", "restored", import(QString::fromLatin1(kFakePhrase), true, A::Empty));
    g.add("identity_mismatch_banner", "mismatch", banner(IdentityBindingStatus::mismatch));
}

} // namespace
TW_GALLERY_SCREENS(sovereignty, install);
} // namespace tw::gallery
