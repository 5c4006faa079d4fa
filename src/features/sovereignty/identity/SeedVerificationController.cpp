/*
 * Checks that the user has noted a new phrase, and stores it only after the quiz is passed. The
 * quiz is drawn once in the constructor, pick() collects answers in the state, and submit()
 * compares them with words_. A correct set is saved first, then bindThenFinish() binds it to the
 * account and finish() publishes the outcome. From the start of a submit until a failure,
 * isLoading blocks further picks and submits; after a success finished does so for good.
 */
#include "features/sovereignty/identity/SeedVerificationController.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/crypto/Bytes.h"
#include "core/log/Console.h"
#include "features/security/data/cloud/MetadataCryptoService.h"
#include "features/sovereignty/SovereigntyProviders.h"
#include "features/sovereignty/binding/IdentityBindingService.h"
#include "features/sovereignty/identity/IdentityProviders.h"


#include <algorithm>
#include <random>
#include <set>
#include <stdexcept>

namespace tw {

namespace {

// Splits at every single blank and keeps empty pieces: "a  b" gives "a", "" and "b", and an empty
// text gives one empty word.
std::vector<std::string> splitOnBlanks(const std::string& text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    // The bound includes text.size() so that a trailing blank still yields a last, empty piece.
    while (start <= text.size()) {
        const auto blank = text.find(' ', start);
        words.push_back(text.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
        if (blank == std::string::npos) break;
        start = blank + 1;
    }
    return words;
}

// Fisher-Yates from the back: each round swaps the last open slot with a random one at or before
// it. Four items ask for random(4), random(3) and random(2); lists of zero or one item are left
// alone. The random source must stay below its bound, or the index leaves the vector.
template <typename T>
void shuffle(std::vector<T>& items, const QuizRandom& random) {
    for (std::size_t i = items.size(); i > 1; --i) {
        const auto j = static_cast<std::size_t>(random(static_cast<int>(i)));
        std::swap(items[i - 1], items[j]);
    }
}

} // namespace

QuizRandom defaultQuizRandom() {
    // Shared because std::function copies its target: all copies of the returned function then
    // advance one engine instead of repeating the same sequence.
    auto engine = std::make_shared<std::mt19937>(std::random_device{}());
    // The distribution includes both ends, hence bound - 1; bound must be at least 1.
    return [engine](int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(*engine); };
}

SeedQuiz SeedQuiz::generate(const std::vector<std::string>& words, const QuizRandom& random) {
    // Positions go up to 11 and index words directly, so a shorter phrase is refused before
    // anything is drawn.
    if (words.size() < static_cast<std::size_t>(kPositionBound)) {
        throw std::invalid_argument("the quiz needs a phrase of at least 12 words");
    }
    SeedQuiz quiz;
    // The set drops repeats and sorts: draws of 7, 2, 7 and 9 end as 2, 7, 9. The random source
    // must be able to give three different values for the loop to end.
    std::set<int> drawn;
    while (drawn.size() < static_cast<std::size_t>(kQuestions)) drawn.insert(random(kPositionBound));
    quiz.positions.assign(drawn.begin(), drawn.end());

    for (const int p : quiz.positions) {
        const std::string& right = words[static_cast<std::size_t>(p)];
        std::vector<std::string> candidates{right};
        std::vector<std::string> others = words;
        // Removes one occurrence of the right word. If the phrase holds it twice, the other stays
        // here and is skipped by the duplicate test below.
        others.erase(std::find(others.begin(), others.end(), right));
        shuffle(others, random);
        for (const auto& w : others) {
            // Stops at four candidates; a phrase with fewer distinct words simply offers fewer.
            if (candidates.size() >= static_cast<std::size_t>(kCandidates)) break;
            if (std::find(candidates.begin(), candidates.end(), w) == candidates.end()) candidates.push_back(w);
        }
        // Without this second shuffle the right word would always come first.
        shuffle(candidates, random);
        quiz.choices[p] = std::move(candidates);
    }
    return quiz;
}

// The initialisers depend on the declaration order of the members: the words are split from
// mnemonic_, and the quiz is drawn from words_. A phrase that is too short makes the constructor
// throw.
SeedVerificationController::SeedVerificationController(ProviderContainer& container, std::string mnemonic,
                                                       const QuizRandom& random)
    : StateNotifier<SeedVerificationState>(SeedVerificationState{}),
      container_(&container),
      mnemonic_(std::move(mnemonic)),
      words_(splitOnBlanks(mnemonic_)),
      quiz_(SeedQuiz::generate(words_, random)) {}

// The phrase is kept until here rather than wiped after a submit, because a failed save may be
// tried again.
SeedVerificationController::~SeedVerificationController() {
    secureWipe(mnemonic_);
    for (auto& w : words_) secureWipe(w);
}

void SeedVerificationController::update(const std::function<void(SeedVerificationState&)>& change) {
    SeedVerificationState next = state();
    change(next);
    setState(std::move(next));
}

void SeedVerificationController::pick(int position, const std::string& word) {
    if (state().isLoading || state().finished || !quiz_.choices.contains(position)) return;
    const auto& offered = quiz_.choices.at(position);
    if (std::find(offered.begin(), offered.end(), word) == offered.end()) return;
    update([&](SeedVerificationState& s) {
        const auto it = s.selectedAnswers.find(position);
        // Picking the chosen word again takes it back, while another word replaces it, so a
        // position holds at most one answer.
        if (it != s.selectedAnswers.end() && it->second == word) {
            s.selectedAnswers.erase(it);
        } else {
            s.selectedAnswers[position] = word;
        }
    });
}

bool SeedVerificationController::isSelected(int position, const std::string& word) const {
    const auto it = state().selectedAnswers.find(position);
    return it != state().selectedAnswers.end() && it->second == word;
}

bool SeedVerificationController::canSubmit() const {
    return !state().isLoading && !state().finished &&
           state().selectedAnswers.size() == static_cast<std::size_t>(SeedQuiz::kQuestions);
}

QFuture<void> SeedVerificationController::submit() {
    if (state().isLoading || state().finished) return running_ ? running_->future() : QtFuture::makeReadyFuture();
    // The old error goes away even when the answers are incomplete and the call ends just below
    // without starting a run.
    update([](SeedVerificationState& s) { s.errorKey.reset(); });
    if (state().selectedAnswers.size() < static_cast<std::size_t>(SeedQuiz::kQuestions)) {
        return QtFuture::makeReadyFuture();
    }
    running_ = std::make_shared<QPromise<void>>();
    running_->start();
    const QFuture<void> done = running_->future();
    update([](SeedVerificationState& s) { s.isLoading = true; });

    for (const int p : quiz_.positions) {
        const auto it = state().selectedAnswers.find(p);
        // Compares the words themselves, so a word that occurs twice in the phrase is right at
        // both of its positions.
        if (it == state().selectedAnswers.end() || it->second != words_[static_cast<std::size_t>(p)]) {
            update([](SeedVerificationState& s) {
                s.isLoading = false;
                s.errorKey = kErrorMismatch;
                s.selectedAnswers.clear();
            });
            running_->finish();
            return done;
        }
    }

    // Shared by the three ways a save can fail: no container, a throw, or a failed future. The
    // picks are kept, so the user can submit again.
    const auto failStore = [this](const std::string& why) {
        consoleLine("[IDENTITY] Enregistrement de la phrase impossible : " + why);
        update([](SeedVerificationState& s) {
            s.isLoading = false;
            s.errorKey = kErrorGeneric;
        });
        running_->finish();
    };
    if (!container_) {
        failStore("application arrêtée");
        return done;
    }
    // Read before the save starts and passed on, so the binding goes to the account that was
    // signed in at the submit, even if that changes meanwhile.
    const auto uid = container_->read(currentUidSourceProvider)();
    QFuture<void> saved;
    try {
        saved = container_->read(sovereignIdentityServiceProvider)->saveMnemonic(mnemonic_);
    } catch (const std::exception& e) {
        failStore(e.what());
        return done;
    }
    tw::onFailed(this, tw::then(this, saved, [this, uid] { bindThenFinish(uid); }),
            [failStore](const std::exception& e) {
        failStore(e.what());
    });
    return done;
}

// Runs only after the phrase is saved, so every path from here ends in finish(); without a user or
// a container it just reports the phrase as unbound.
void SeedVerificationController::bindThenFinish(const std::optional<std::string>& uid) {
    if (!uid || !container_) {
        finish(false);
        return;
    }
    const auto service = container_->read(identityBindingServiceProvider);
    // The worker derives the key from its own copy of the phrase and wipes that copy before the
    // binding starts.
    tw::then(this, runInBackground([service, uid = *uid, phrase = mnemonic_]() mutable {
        const SecretBytes key = MetadataCryptoService::deriveKeyNow(phrase);
        secureWipe(phrase);
        service->bind(uid, key);
    }), [this](QFuture<void> bound) {
        bool ok = false;
        try {
            bound.waitForFinished();
            // Reached only when waitForFinished() did not rethrow a failure from the worker.
            ok = true;
        } catch (const std::exception& e) {
            consoleLine(std::string("[IDENTITY] Liaison reportée : ") + e.what());
        } catch (...) {
            consoleLine("[IDENTITY] Liaison reportée : erreur inconnue");
        }
        finish(ok);
    });
}

void SeedVerificationController::finish(bool bound) {
    if (container_) {
        container_->invalidate(sovereignIdentityStateProvider);
        // A status computed before this phrase existed would stay stale; a failed
        // binding must read as unbound, and the next computation binds again.
        container_->invalidate(identityBindingStatusProvider);
    }
    update([bound](SeedVerificationState& s) {
        s.finished = true;
        s.bound = bound;
    });
    running_->finish();
}

} // namespace tw
