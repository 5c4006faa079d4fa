#pragma once

#include "core/state/ProviderContainer.h"

#include <QFuture>
#include <QPointer>
#include <QPromise>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tw {

// An ordinary (not cryptographic) generator: a uniform integer in [0, bound).
using QuizRandom = std::function<int(int bound)>;
// A Mersenne Twister seeded from the system's entropy.
QuizRandom defaultQuizRandom();

// Three positions of a freshly generated phrase, each with the right word and
// up to three other words of the same phrase, all distinct, in random order.
struct SeedQuiz {
    static constexpr int kQuestions = 3;
    static constexpr int kCandidates = 4;
    // Positions are drawn below this fixed bound, whatever the phrase's length.
    static constexpr int kPositionBound = 12;

    std::vector<int> positions; // 0-based, distinct, ascending
    std::map<int, std::vector<std::string>> choices;

    // Throws std::invalid_argument for a phrase of fewer than 12 words.
    static SeedQuiz generate(const std::vector<std::string>& words, const QuizRandom& random);
};

struct SeedVerificationState {
    std::map<int, std::string> selectedAnswers; // position -> picked word
    bool isLoading = false;
    // A translation key shown above the questions.
    std::optional<std::string> errorKey;
    // The phrase is stored: the screen returns to the first route.
    bool finished = false;
    // Whether the account's identity document was written; false when the
    // binding failed (the binding status evaluates the account again later).
    bool bound = false;
};

// The logic of the phrase verification quiz, for a screen to drive. Used on the
// UI thread; the key derivation and the binding run on the thread pool.
class SeedVerificationController : public StateNotifier<SeedVerificationState> {
public:
    static constexpr const char* kErrorMismatch = "sovereignty.verification.error_mismatch";
    static constexpr const char* kErrorGeneric = "errors.generic";

    // `mnemonic`: the generated phrase, words separated by single blanks.
    // The quiz is drawn once, here.
    SeedVerificationController(ProviderContainer& container, std::string mnemonic,
                               const QuizRandom& random = defaultQuizRandom());
    ~SeedVerificationController() override;

    const SeedQuiz& quiz() const { return quiz_; }

    // Picks `word` for `position`, or removes the pick when it is the one already made.
    // Words not offered for that position are ignored.
    void pick(int position, const std::string& word);
    bool isSelected(int position, const std::string& word) const;
    // Exactly three answers and nothing running.
    bool canSubmit() const;

    // One wrong answer clears every pick and shows the mismatch error. All right:
    // stores the phrase for the signed-in user, binds it to the account (a failure
    // is only logged) and finishes. A failed store write shows errors.generic and
    // keeps the picks. The future completes when the state is final.
    QFuture<void> submit();

private:
    void update(const std::function<void(SeedVerificationState&)>& change);
    void bindThenFinish(const std::optional<std::string>& uid);
    void finish(bool bound);

    QPointer<ProviderContainer> container_;
    std::string mnemonic_;
    std::vector<std::string> words_;
    SeedQuiz quiz_;
    std::shared_ptr<QPromise<void>> running_;
};

} // namespace tw
