#include "core/crypto/SecureRandom.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/storage/SecureStorageService.h"
#include "core/storage/StorageProviders.h"
#include "core/store/EncryptedBox.h"
#include "features/auth/session/AuthController.h"
#include "features/auth/AuthProviders.h"
#include "features/file_management/presentation/FileManagementProviders.h"
#include "features/sovereignty/SovereigntyProviders.h"
#include "features/sovereignty/binding/FirestoreIdentityBindingStore.h"
#include "features/sovereignty/binding/IdentityBindingService.h"
#include "features/sovereignty/identity/IdentityProviders.h"
#include "features/sovereignty/identity/IdentitySetupController.h"
#include "features/sovereignty/binding/IdentityTestSupport.h"
#include "features/sovereignty/identity/SeedImportController.h"
#include "features/sovereignty/identity/SeedVerificationController.h"
#include "features/workspace/state/WorkspaceProviders.h"

#include <QtConcurrent>

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace tw {
namespace {

using Status = IdentityBindingStatus;
using test::keyA;
using test::keyB;
using test::kPhraseA;
using test::kPhraseB;
using test::sessionStandin;

// The engine sits behind a shared pointer so that copies of the returned function continue one
// sequence instead of each starting it again. A bound of 4 yields 0 to 3; the bound must be at
// least 1, as the distribution needs a range that is not empty.
QuizRandom seeded(std::uint32_t seed) {
    auto engine = std::make_shared<std::mt19937>(seed);
    return [engine](int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(*engine); };
}

std::vector<std::string> wordsOf(const std::string& phrase) {
    std::vector<std::string> words;
    std::istringstream in(phrase);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// What the status provider's future holds, once it is finished.
std::optional<Status> settled(QFuture<std::optional<Status>> future) { return test::await(std::move(future)); }

TEST(SeedQuizDraw, PositionsAndCandidatesAreDistinctAndTheRightWordMoves) {
    // This phrase repeats letter, advice and cage, so its twelve words are only nine different
    // ones. Four candidates taken by position could therefore contain the same word twice.
    const auto words = wordsOf(kPhraseB);
    std::set<std::size_t> rightWordSlots;
    // 300 seeds with three positions each give 900 placements of the right word, plenty to see it
    // in each of the four slots.
    for (std::uint32_t seed = 0; seed < 300; ++seed) {
        SCOPED_TRACE(seed);
        const auto quiz = SeedQuiz::generate(words, seeded(seed));
        ASSERT_EQ(quiz.positions.size(), 3u);
        EXPECT_TRUE(std::is_sorted(quiz.positions.begin(), quiz.positions.end()));
        EXPECT_EQ(std::set<int>(quiz.positions.begin(), quiz.positions.end()).size(), 3u);
        for (const int p : quiz.positions) {
            ASSERT_GE(p, 0);
            ASSERT_LT(p, 12);
            const auto& choices = quiz.choices.at(p);
            ASSERT_EQ(choices.size(), 4u);
            EXPECT_EQ(std::set<std::string>(choices.begin(), choices.end()).size(), 4u);
            const auto right = std::find(choices.begin(), choices.end(), words[static_cast<std::size_t>(p)]);
            ASSERT_NE(right, choices.end());
            rightWordSlots.insert(static_cast<std::size_t>(right - choices.begin()));
            // The wrong candidates are words of the same phrase too, so a word that looks foreign
            // cannot give the answer away.
            for (const auto& c : choices) EXPECT_NE(std::find(words.begin(), words.end(), c), words.end());
        }
    }
    EXPECT_EQ(rightWordSlots.size(), 4u) << "the right word appears in every slot across draws";

    const auto again = SeedQuiz::generate(words, seeded(7));
    EXPECT_EQ(again.positions, SeedQuiz::generate(words, seeded(7)).positions) << "the generator decides everything";
    EXPECT_EQ(again.choices, SeedQuiz::generate(words, seeded(7)).choices);

    // eleven times the same word: never offered twice, so fewer candidates
    const auto repeated = wordsOf("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                                  "abandon about");
    // There are only two different words here, so whichever position is asked, the right word has
    // one possible rival and two candidates remain instead of four.
    for (std::uint32_t seed = 0; seed < 50; ++seed) {
        for (const auto& [p, choices] : SeedQuiz::generate(repeated, seeded(seed)).choices) {
            EXPECT_EQ(std::set<std::string>(choices.begin(), choices.end()).size(), choices.size());
            EXPECT_EQ(choices.size(), 2u);
        }
    }
    // A quiz asks for three different positions, which two words cannot supply, so the input is
    // rejected with an exception.
    EXPECT_THROW(SeedQuiz::generate(wordsOf("abandon about"), seeded(1)), std::invalid_argument);
}

TEST(IdentityMismatchBanner, ShownOnlyForAFinishedMismatch) {
    using Future = QFuture<std::optional<Status>>;
    // The promise stays started but unfinished until all checks are done. The banner has to answer
    // without waiting: if it blocked on this future, the test would hang, since finish comes only
    // at the end.
    QPromise<std::optional<Status>> running;
    running.start();
    // The failed future holds an exception, which the banner must not let out while it inspects
    // the result. Unknown counts as no mismatch, so an unanswered question does not alarm the
    // user.
    const std::pair<const char*, Future> cases[] = {
        {"computing", running.future()},
        {"failed", QtFuture::makeExceptionalFuture<std::optional<Status>>(std::make_exception_ptr(std::runtime_error("x")))},
        {"nothing", QtFuture::makeReadyFuture(std::optional<Status>())},
        {"matches", QtFuture::makeReadyFuture(std::optional<Status>(Status::matches))},
        {"unbound", QtFuture::makeReadyFuture(std::optional<Status>(Status::unbound))},
        {"unknown", QtFuture::makeReadyFuture(std::optional<Status>(Status::unknown))},
    };
    for (const auto& [name, future] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(identityMismatchBannerVisible(future));
    }
    EXPECT_TRUE(identityMismatchBannerVisible(QtFuture::makeReadyFuture(std::optional<Status>(Status::mismatch))));
    running.finish();
}

// A signed-in session over the stand-in, with the identity layer installed as the entry point does.
class IdentityFlowsTest : public ::testing::Test {
public:
    void SetUp() override {
        auth_ = std::make_shared<firebase::RestFirebaseAuth>(test::standinAuthConfig(), keys_,
                                                             std::make_shared<net::CurlHttpClient>());
        // The key is drawn afresh for each test, and the directory belongs to the test object, so
        // no stored phrase carries over.
        box_ = EncryptedBox::open(dir_.path(), "identity", secureRandomBytes(32));
        container_ = std::make_unique<ProviderContainer>(overrides(true));
    }
    // The order matters. The container goes first because its providers use the box and can have
    // work on the thread pool; that work is waited for next, then the box's own pending work, and
    // only then is the box released.
    void TearDown() override {
        sessionStandin().clearScripts();
        container_.reset();
        QThreadPool::globalInstance()->waitForDone();
        box_->waitForIdle();
        box_.reset();
    }

    std::vector<ProviderOverride> overrides(bool withIdentityLayer) {
        auto all = sessionProviderOverrides(auth_, credentials_, nullptr);
        all.push_back(overrideWithValue(secureBoxProvider, box_));
        // The auth session itself serves as the Firestore user, so requests made through the
        // container are sent as whoever is signed in at that moment.
        all.push_back(overrideWithValue(firestoreUserProvider, std::shared_ptr<CurrentUser>(auth_)));
        all.push_back(overrideWithValue(firestoreEndpointProvider,
                                        std::make_shared<FirestoreEndpoint>(test::standinFirestoreEndpoint())));
        // Leaving the layer out shows how the rest of the session behaves when no one has
        // installed the identity providers; the test of the device-wide phrase relies on this.
        if (withIdentityLayer) {
            for (auto& o : identityProviderOverrides()) all.push_back(std::move(o));
        }
        return all;
    }

    // Signs up a new account; the session now belongs to it.
    std::string signUp() {
        // The sign-up call returns its user directly and so blocks for the whole request, which is
        // why it runs on a pool thread and is awaited here.
        const auto user = test::await(QtConcurrent::run([auth = auth_] {
            return auth->createUserWithEmailAndPassword(test::uniqueEmail("identity"), "pw123456");
        }));
        // Only a controller that already exists has to be told about the new user. Asking isBuilt
        // first keeps the sign-up from building one as a side effect.
        if (container_->isBuilt(authControllerProvider)) {
            container_->read(authControllerProvider)->updateUser(UserModel{user.uid});
        }
        return user.uid;
    }

    std::shared_ptr<SecureStorageService> storage() { return container_->read(secureStorageServiceProvider); }
    // Writes under the key of this uid directly in the storage service. No provider is invalidated
    // by it, so results computed earlier stay until the test invalidates them.
    void storePhrase(const std::string& uid, const std::string& phrase) {
        test::await(storage()->saveSecureData(SovereignIdentityService::storageKeyFor(uid), phrase));
    }
    std::optional<std::string> storedPhrase(const std::string& uid) {
        return storage()->readSecureData(SovereignIdentityService::storageKeyFor(uid));
    }
    std::shared_ptr<IdentityBindingService> service() { return container_->read(identityBindingServiceProvider); }
    std::shared_ptr<RestFirestoreClient> cloud(const std::string& uid) { return test::firestoreFor(uid); }
    // Reads with a client signed in as the account itself, independent of the session in the
    // container. An empty result means there is no record at all, which differs from a record with
    // an unexpected check.
    std::optional<std::string> storedCheck(const std::string& uid) {
        const auto doc = cloud(uid)->get(FirestoreIdentityBindingStore::documentPath(uid));
        if (!doc.exists) return std::nullopt;
        return doc.fields.at("check").asString();
    }
    // The first call computes the status, which can itself write a binding; later calls return the
    // kept result until the provider is invalidated.
    std::optional<Status> status() { return settled(container_->read(identityBindingStatusProvider)); }
    std::string checkOf(const SecretBytes& key, const std::string& uid) {
        return IdentityBindingService::computeCheck(key, uid);
    }

    // Members are destroyed in reverse order, so the directory and the two secret stores outlive
    // the session, the box and the container declared after them.
    test::TempDir dir_;
    InMemorySecretStore keys_;
    InMemorySecretStore credentials_;
    std::shared_ptr<firebase::RestFirebaseAuth> auth_;
    std::shared_ptr<EncryptedBox> box_;
    std::unique_ptr<ProviderContainer> container_;
};

// ---- binding status -------------------------------------------------------

TEST_F(IdentityFlowsTest, StatusIsNothingWithoutAUserOrAValidPhrase) {
    EXPECT_EQ(status(), std::nullopt) << "nobody signed in";
    const auto uid = signUp();
    container_->invalidate(identityBindingStatusProvider);
    EXPECT_EQ(status(), std::nullopt) << "no phrase";
    // There are exactly twelve words, so the phrase is turned down for its content and not for its
    // length.
    storePhrase(uid, "twelve words that are not a valid recovery phrase at all okay");
    container_->invalidate(identityBindingStatusProvider);
    EXPECT_EQ(status(), std::nullopt) << "not a valid phrase";
    EXPECT_FALSE(identityMismatchBannerVisible(container_->read(identityBindingStatusProvider)));
    EXPECT_EQ(storedCheck(uid), std::nullopt) << "nothing evaluated, nothing bound";
}

TEST_F(IdentityFlowsTest, AnUnboundAccountIsBoundAndARefusedWriteStaysUnboundUntilTheNextComputation) {
    const auto uid = signUp();
    storePhrase(uid, kPhraseA);
    // The account has no record and no data, so the status computation tries to bind it to the
    // stored phrase. This single refusal meets that attempt.
    test::refuseCommits();
    test::OutputWatch log;
    EXPECT_EQ(status(), Status::unbound);
    EXPECT_EQ(storedCheck(uid), std::nullopt);
    EXPECT_FALSE(identityMismatchBannerVisible(container_->read(identityBindingStatusProvider)));
    // The refusal is used up by now, so a second computation would bind the account and give a
    // match. Still reading unbound proves that nothing was computed again.
    EXPECT_EQ(status(), Status::unbound) << "kept until invalidated";

    container_->invalidate(identityBindingStatusProvider);
    EXPECT_EQ(status(), Status::matches);
    EXPECT_EQ(storedCheck(uid), checkOf(keyA(), uid));
    EXPECT_FALSE(log.mentions("legal winner")) << "the phrase never reaches a log line";
}

TEST_F(IdentityFlowsTest, AnAccountOfAnotherPhraseShowsTheBannerUntilItsPhraseIsImported) {
    const auto uid = signUp();
    // The record in the cloud belongs to phrase B while the device holds phrase A, which is
    // exactly the state the banner is for.
    service()->bind(uid, keyB());
    storePhrase(uid, kPhraseA);
    EXPECT_EQ(status(), Status::mismatch);
    EXPECT_TRUE(identityMismatchBannerVisible(container_->read(identityBindingStatusProvider)));

    SeedImportController import(*container_);
    import.setText(kPhraseB);
    // Phrase B matches the record, so the import is allowed to replace the phrase the device held.
    test::await(import.restore());
    ASSERT_TRUE(import.state().restored);
    EXPECT_EQ(status(), Status::matches) << "the import invalidated the status";
    EXPECT_FALSE(identityMismatchBannerVisible(container_->read(identityBindingStatusProvider)));
}

TEST_F(IdentityFlowsTest, WithoutAnAnswerFromTheServerTheBannerStaysHidden) {
    const auto uid = signUp();
    service()->bind(uid, keyB());
    storePhrase(uid, kPhraseA);
    // The script covers the first read below the user's documents, where the binding record lies.
    // Had that read succeeded, the record of key B would have produced a mismatch and shown the
    // banner.
    test::failNextRead("users/" + uid);
    EXPECT_EQ(status(), Status::unknown);
    EXPECT_FALSE(identityMismatchBannerVisible(container_->read(identityBindingStatusProvider)));
}

TEST_F(IdentityFlowsTest, AChangeOfUserComputesTheStatusAgain) {
    const auto first = signUp();
    storePhrase(first, kPhraseA);
    service()->bind(first, keyB());
    EXPECT_EQ(status(), Status::mismatch);

    const auto second = signUp(); // the controller now holds the second user
    storePhrase(second, kPhraseA);
    // The change of user reaches the status provider with a delay. Without this wait the next read
    // could still return the mismatch kept for the first user.
    ASSERT_TRUE(test::waitUntil([&] { return !container_->isBuilt(identityBindingStatusProvider); }));
    EXPECT_EQ(status(), Status::matches) << "the second account was unbound, and is now bound";
    EXPECT_EQ(storedCheck(second), checkOf(keyA(), second));

    test::await(container_->read(authControllerProvider)->signOut());
    ASSERT_TRUE(test::waitUntil([&] { return !container_->isBuilt(identityBindingStatusProvider); }));
    EXPECT_EQ(status(), std::nullopt) << "signed out";
}

// ---- set-up ----------------------------------------------------------------

TEST_F(IdentityFlowsTest, TheSetUpCheckFindsAnExistingIdentityOrSaysItCannotTell) {
    IdentitySetupController setup(*container_);
    // An empty answer means that the question could not be settled, which is different from false.
    // A caller that treated the two alike would take an existing account for a new one.
    EXPECT_EQ(test::await(setup.checkExistingIdentity()), std::nullopt) << "nobody signed in";
    const auto uid = signUp();
    auto checking = setup.checkExistingIdentity();
    // The flag is set before the future is finished, so the screen can show that it is busy from
    // the moment of the call.
    EXPECT_TRUE(setup.state().isLoading);
    EXPECT_EQ(test::await(checking), false) << "a new account";
    EXPECT_FALSE(setup.state().isLoading);

    // The account has neither a record nor a bundle, so the membership alone must turn the answer
    // to true.
    test::seedDocument("workspaces/ws-" + uid + "/members/" + uid,
                       {{"uid", uid}, {"isApproved", true}, {"encryptedWmk", test::wrapWorkspaceKey(Bytes(32, 3), keyA())}});
    EXPECT_EQ(test::await(setup.checkExistingIdentity()), true) << "an approved membership is an identity";

    // The account is still the one that was just found to have an identity. A failed read must
    // therefore give no answer rather than fall back to false.
    test::failNextRead("users/" + uid);
    EXPECT_EQ(test::await(setup.checkExistingIdentity()), std::nullopt);
    EXPECT_FALSE(setup.state().isLoading) << "the button is usable again";
}

// ---- verification quiz ----------------------------------------------------

class QuizFlowTest : public IdentityFlowsTest {
protected:
    // With allRight false, only the last position gets a wrong word and the other two are answered
    // correctly. Because picking a chosen word again removes it, this must be called while no
    // position is answered, or right answers would be toggled off.
    void answer(SeedVerificationController& quiz, bool allRight) {
        const auto words = wordsOf(kPhraseB);
        for (const int p : quiz.quiz().positions) {
            const auto& right = words[static_cast<std::size_t>(p)];
            std::string pick = right;
            if (!allRight && p == quiz.quiz().positions.back()) {
                // Phrase B gives four different candidates for each position, so a word other than
                // the right one is sure to be found; the last such candidate is used.
                for (const auto& c : quiz.quiz().choices.at(p)) {
                    if (c != right) pick = c;
                }
            }
            quiz.pick(p, pick);
        }
    }
};

TEST_F(QuizFlowTest, PicksToggleAndOneWrongAnswerClearsThemAll) {
    const auto uid = signUp();
    SeedVerificationController quiz(*container_, kPhraseB, seeded(42));
    // A copy, taken so that the quiz after the failed attempt can be compared with the one drawn
    // at the start.
    const auto drawn = quiz.quiz();
    const int p = drawn.positions.front();
    // Whether this candidate is the right one does not matter here, since answers are judged only
    // on submit.
    const auto word = drawn.choices.at(p).front();
    quiz.pick(p, word);
    EXPECT_TRUE(quiz.isSelected(p, word));
    quiz.pick(p, word);
    EXPECT_TRUE(quiz.state().selectedAnswers.empty()) << "picking the same chip again unanswers";
    EXPECT_FALSE(quiz.canSubmit());

    answer(quiz, false);
    ASSERT_TRUE(quiz.canSubmit());
    test::await(quiz.submit());
    EXPECT_EQ(quiz.state().errorKey, std::string(SeedVerificationController::kErrorMismatch));
    EXPECT_TRUE(quiz.state().selectedAnswers.empty()) << "the right picks are cleared too";
    EXPECT_FALSE(quiz.state().isLoading);
    EXPECT_FALSE(quiz.state().finished);
    // A wrong attempt keeps the same questions and candidates; only the picks are cleared. Nothing
    // has reached the store or the cloud either.
    EXPECT_EQ(quiz.quiz().positions, drawn.positions);
    EXPECT_EQ(quiz.quiz().choices, drawn.choices);
    EXPECT_EQ(storedPhrase(uid), std::nullopt);
    EXPECT_EQ(storedCheck(uid), std::nullopt);
}

TEST_F(QuizFlowTest, AllRightStoresTheUsersPhraseAndReplacesTheBinding) {
    const auto uid = signUp();
    // The quiz overwrites an existing record without comparing keys, unlike the import, which
    // stops at a mismatch.
    service()->bind(uid, keyA()); // the lost phrase
    // Reading the state here makes the provider keep false. The true expected after the quiz can
    // then only come from an invalidation.
    EXPECT_FALSE(test::await(container_->read(sovereignIdentityStateProvider)));
    SeedVerificationController quiz(*container_, kPhraseB, seeded(3));
    answer(quiz, true);
    test::await(quiz.submit());
    EXPECT_TRUE(quiz.state().finished);
    EXPECT_TRUE(quiz.state().bound);
    EXPECT_EQ(storedPhrase(uid), kPhraseB);
    EXPECT_EQ(storedCheck(uid), checkOf(keyB(), uid));
    EXPECT_TRUE(test::await(container_->read(sovereignIdentityStateProvider))) << "invalidated by the quiz";
    EXPECT_EQ(status(), Status::matches);
}

TEST_F(QuizFlowTest, ARefusedBindingStillCompletesAndLeavesTheAccountUnbound) {
    const auto uid = signUp();
    // This leaves an empty status behind in the provider, so the unbound read after the quiz shows
    // that the quiz invalidated it.
    EXPECT_EQ(status(), std::nullopt) << "computed before the phrase existed";
    test::refuseCommits(2); // the quiz's binding, then the status's own attempt
    test::OutputWatch log;
    SeedVerificationController quiz(*container_, kPhraseB, seeded(9));
    answer(quiz, true);
    test::await(quiz.submit());
    EXPECT_TRUE(quiz.state().finished);
    EXPECT_FALSE(quiz.state().bound) << "never claims a binding that was not written";
    EXPECT_EQ(storedPhrase(uid), kPhraseB);
    EXPECT_EQ(storedCheck(uid), std::nullopt);
    // This read evaluates the account, finds nothing bound and tries to bind it, which uses up the
    // second refusal. The invalidation below leads to a third attempt, and that one is accepted.
    EXPECT_EQ(status(), Status::unbound);
    container_->invalidate(identityBindingStatusProvider); // as the next start does
    EXPECT_EQ(status(), Status::matches);
    EXPECT_EQ(storedCheck(uid), checkOf(keyB(), uid));
    EXPECT_NE(log.console().find("[IDENTITY] Liaison reportée : "), std::string::npos) << "the failure is logged";
    EXPECT_FALSE(log.mentions("letter advice")) << "the phrase is not";
}

TEST_F(QuizFlowTest, AFailedStoreWriteShowsTheGenericErrorAndKeepsThePicks) {
    const auto uid = signUp();
    SeedVerificationController quiz(*container_, kPhraseB, seeded(5));
    answer(quiz, true);
    // With the box closed the phrase cannot be saved. The answers were right, so the picks are
    // kept and the user can submit again without answering anew.
    box_->close();
    test::await(quiz.submit());
    EXPECT_EQ(quiz.state().errorKey, std::string(SeedVerificationController::kErrorGeneric));
    EXPECT_EQ(quiz.state().selectedAnswers.size(), 3u);
    EXPECT_FALSE(quiz.state().finished);
    EXPECT_FALSE(quiz.state().isLoading);
    // The phrase has to be stored before the account is bound. The other way round, this failure
    // would leave the account bound to a phrase that the device does not hold.
    EXPECT_EQ(storedCheck(uid), std::nullopt);
}

// ---- phrase import --------------------------------------------------------

TEST_F(IdentityFlowsTest, ImportedWordsAreSplitOnWhiteSpaceAndOnlyAnEmptyInputClearsTheError) {
    signUp();
    SeedImportController import(*container_);
    import.setText("  LEGAL winner\tthank\n\nyear wave sausage worth useful legal winner thank yellow \n");
    // Leading blanks, the tab, the empty line and the trailing line break all act as separators
    // and produce no empty words, so exactly twelve remain.
    EXPECT_EQ(import.state().enteredWords.size(), 12u);
    EXPECT_EQ(import.state().enteredWords.front(), "LEGAL") << "kept as typed";
    // The upper-case word does not stand in the way: the text is kept as typed, and the difference
    // in case is removed only when the phrase is restored.
    EXPECT_TRUE(import.canRestore());
    import.setText(kPhraseA + " extra");
    EXPECT_FALSE(import.canRestore()) << "thirteen words";

    import.setText("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon");
    // The count is right and each word is a known one, so the button is usable and only the
    // checksum reveals the error.
    test::await(import.restore());
    EXPECT_EQ(import.state().errorKey, std::string(SeedImportController::kErrorInvalid));
    import.setText("abandon");
    EXPECT_TRUE(import.state().errorKey.has_value()) << "typing keeps the error";
    import.setText("   ");
    // Input of nothing but blanks has no words and so counts as empty, which is what removes the
    // error.
    EXPECT_FALSE(import.state().errorKey.has_value());
}

TEST_F(IdentityFlowsTest, ImportOutcomes) {
    struct Case {
        const char* name;
        std::function<void(IdentityFlowsTest&, const std::string& uid)> arrange;
        std::string typed;
        const char* error; // nullptr: restored
        bool stored;
        std::optional<std::string> checkAfter; // the phrase whose check the account holds afterwards
    };
    // In lower case and with single spaces this is exactly phrase B. The stored value is compared
    // with that form, so line breaks and capitals must not survive the import.
    const std::string capsWithBreaks = "LETTER advice\nCAGE absurd amount doctor\nacoustic avoid letter advice cage above";
    // An account bound to the typed phrase, or not bound at all, lets the import go on; a mismatch
    // or an unreadable answer stops it before anything is stored. Binding comes after storing and
    // may fail: the refused case still ends as restored, with the phrase saved and no check in the
    // cloud.
    const Case cases[] = {
        {"wrong checksum", [](auto&, auto&) {},
         "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon",
         SeedImportController::kErrorInvalid, false, std::nullopt},
        {"no signed-in user", [](auto& t, auto&) { test::await(QtConcurrent::run([a = t.auth_] { a->signOut(); })); },
         kPhraseB, SeedImportController::kErrorGeneric, false, std::nullopt},
        {"bound to another phrase", [](auto& t, const std::string& uid) { t.service()->bind(uid, keyA()); }, kPhraseB,
         SeedImportController::kErrorMismatch, false, kPhraseA},
        {"data another phrase opens",
         [](auto& t, const std::string& uid) {
             // There is no record here, only a bundle that phrase A opens. The mismatch comes from
             // sampling, and since only a match writes a record, the account still has no check
             // afterwards.
             t.cloud(uid)->set("users/" + uid + "/bundles/h1",
                               {{"encryptedMetadata", MetadataCryptoService().encrypt("{}", keyA())}});
         },
         kPhraseB, SeedImportController::kErrorMismatch, false, std::nullopt},
        {"record of another version",
         [](auto& t, const std::string& uid) {
             // A version other than 1 evaluates to unknown, so the import reports that it could
             // not verify the phrase. The foreign record has to stay as it is, which is why the
             // expected check is the plain x.
             t.cloud(uid)->set(FirestoreIdentityBindingStore::documentPath(uid), {{"version", 2}, {"check", "x"}});
         },
         kPhraseB, SeedImportController::kErrorUnverified, false, "x"},
        {"bound to this phrase", [](auto& t, const std::string& uid) { t.service()->bind(uid, keyB()); },
         capsWithBreaks, nullptr, true, kPhraseB},
        {"unbound: stored and bound", [](auto&, auto&) {}, capsWithBreaks, nullptr, true, kPhraseB},
        {"unbound, binding refused: still stored", [](auto&, auto&) { test::refuseCommits(); }, kPhraseB, nullptr,
         true, std::nullopt},
        {"store write fails", [](auto& t, auto&) { t.box_->close(); }, kPhraseB, SeedImportController::kErrorGeneric,
         false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The container is dropped before its box is replaced, because its providers use the old
        // one. The position in the table names the new box, import0 for the first case, so no case
        // finds the phrase of an earlier one.
        container_.reset();
        box_ = EncryptedBox::open(dir_.path(), std::string("import") + std::to_string(&c - cases), secureRandomBytes(32));
        container_ = std::make_unique<ProviderContainer>(overrides(true));
        const auto uid = signUp();
        storePhrase(uid, kPhraseA); // what the device held before
        // Both providers are read before the import so that there are built instances to compare
        // with. A successful import has to replace them, since they work with the key of the old
        // phrase.
        const auto filesBefore = container_->read(fileManagementProvider);
        const auto workspacesBefore = container_->read(workspaceProvider);
        // Arranged only after the phrase is stored and the providers are built, because some cases
        // close the box or sign the user out, and the steps above need both.
        c.arrange(*this, uid);
        test::OutputWatch log;

        SeedImportController import(*container_);
        import.setText(c.typed);
        test::await(import.restore());
        EXPECT_EQ(import.state().isLoading, c.error == nullptr) << "busy until the screen is left after a success";
        EXPECT_FALSE(log.mentions("advice cage")) << "the phrase never reaches a log line";
        if (c.error) {
            EXPECT_EQ(import.state().errorKey, std::string(c.error));
            EXPECT_FALSE(import.state().restored);
        } else {
            EXPECT_FALSE(import.state().errorKey.has_value());
            EXPECT_TRUE(import.state().restored);
            EXPECT_NE(container_->read(fileManagementProvider), filesBefore) << "the cloud folders start again";
            EXPECT_NE(container_->read(workspaceProvider), workspacesBefore) << "the workspaces start again";
            EXPECT_TRUE(test::await(container_->read(sovereignIdentityStateProvider)));
        }
        // The box was closed in this case, so the old phrase is read from the box itself and not
        // through the storage service.
        if (c.error == SeedImportController::kErrorGeneric && std::string(c.name) == "store write fails") {
            EXPECT_EQ(box_->get(SovereignIdentityService::storageKeyFor(uid)), kPhraseA);
        } else {
            EXPECT_EQ(storedPhrase(uid), c.stored ? kPhraseB : kPhraseA) << "stored cleaned, or left as it was";
        }
        // In the case without a signed-in user there is no session left at this point, and the
        // cloud comparison is skipped.
        if (auth_->uid()) {
            // A check depends on the uid, which does not exist yet when the table is built. The
            // table therefore names a phrase, and its check for this account is computed here; any
            // other text, such as x, is compared literally.
            const std::optional<std::string> expected =
                !c.checkAfter ? std::nullopt
                : *c.checkAfter == kPhraseA ? std::optional(checkOf(keyA(), uid))
                : *c.checkAfter == kPhraseB ? std::optional(checkOf(keyB(), uid))
                                            : c.checkAfter;
            EXPECT_EQ(storedCheck(uid), expected);
        }
        // A refusal that a case did not use up would otherwise meet a commit of the next case.
        sessionStandin().clearScripts();
    }
}

TEST_F(IdentityFlowsTest, TheCloudFoldersHoldTheKeyOfTheStoredPhrase) {
    EXPECT_FALSE(container_->read(fileManagementProvider)->state().metadataKey) << "nobody signed in";
    const auto uid = signUp();
    // The folders take their key from the identity state. A phrase put straight into the store, or
    // a new user, becomes visible to them only once that state is invalidated, so it is done after
    // each change.
    container_->invalidate(sovereignIdentityStateProvider);
    EXPECT_FALSE(container_->read(fileManagementProvider)->state().metadataKey) << "no phrase";
    storePhrase(uid, kPhraseA);
    container_->invalidate(sovereignIdentityStateProvider);
    const auto files = container_->read(fileManagementProvider);
    // The key is not there as soon as the provider is built; it arrives while the state is
    // loading, so the test waits for that to end before looking at it.
    ASSERT_TRUE(test::waitUntil([&] { return !files->state().isLoading; }));
    ASSERT_TRUE(files->state().metadataKey);
    EXPECT_EQ(files->state().metadataKey->bytes(), keyA().bytes());
    EXPECT_TRUE(files->state().decryptedDirectories.empty());
    EXPECT_FALSE(container_->read(workspaceProvider)->state().isLoading);
}

// ---- a device-wide phrase of an earlier build -------------------------------

TEST_F(IdentityFlowsTest, ADeviceWidePhraseIsAdoptedOnlyWhenItMatchesTheAccount) {
    struct Case {
        const char* name;
        std::function<void(IdentityFlowsTest&, const std::string& uid)> arrange;
        bool identityLayer;
        bool adopted;
    };
    // The device-wide phrase is taken over only if the account evaluates to a match, by its record
    // or by data that opens. Unbound is not enough: with no evidence the phrase could belong to
    // someone else who used the device. No answer from the server and no identity layer to ask
    // count the same as no match.
    const Case cases[] = {
        {"bound to it", [](auto& t, const std::string& uid) { t.service()->bind(uid, keyA()); }, true, true},
        {"its data opens",
         [](auto& t, const std::string& uid) {
             t.cloud(uid)->set("users/" + uid + "/bundles/h1",
                               {{"encryptedMetadata", MetadataCryptoService().encrypt("{}", keyA())}});
         },
         true, true},
        {"bound to another phrase", [](auto& t, const std::string& uid) { t.service()->bind(uid, keyB()); }, true, false},
        {"unbound account", [](auto&, auto&) {}, true, false},
        {"server unreachable",
         [](auto& t, const std::string& uid) {
             t.service()->bind(uid, keyA());
             // The account is bound to this very phrase, so only the failed read keeps it from
             // being adopted.
             test::failNextRead("users/");
         },
         true, false},
        {"no identity layer installed", [](auto& t, const std::string& uid) { t.service()->bind(uid, keyA()); }, false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        container_.reset();
        box_ = EncryptedBox::open(dir_.path(), std::string("legacy") + std::to_string(&c - cases), secureRandomBytes(32));
        // The last case builds the container without the identity layer. Its account is bound to
        // the right phrase, yet nothing is there to confirm it, so the phrase must not be adopted.
        container_ = std::make_unique<ProviderContainer>(overrides(c.identityLayer));
        // Stored before the sign-up and under the key that names no user, as a phrase that belongs
        // to the device and not to an account.
        test::await(storage()->saveSecureData(std::string(SovereignIdentityService::kLegacyStorageKey), kPhraseA));
        const auto uid = signUp();
        c.arrange(*this, uid);
        // The sign-up or the arrange step can already have caused the state to be computed, so it
        // is invalidated to decide on the account as arranged.
        container_->invalidate(sovereignIdentityStateProvider);
        EXPECT_EQ(test::await(container_->read(sovereignIdentityStateProvider)), c.adopted);
        // Adoption copies the phrase to the key of this user. Where it is refused, that key must
        // stay empty, so that the session does not work with an unconfirmed phrase.
        EXPECT_EQ(storedPhrase(uid), c.adopted ? std::optional(kPhraseA) : std::nullopt);
        EXPECT_EQ(storage()->readSecureData(std::string(SovereignIdentityService::kLegacyStorageKey)), kPhraseA)
            << "the device-wide value stays";
        sessionStandin().clearScripts();
    }
}

} // namespace
} // namespace tw
