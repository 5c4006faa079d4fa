#pragma once

#include "core/state/ProviderContainer.h"

#include <QFuture>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tw {

class SecureStorageService;
namespace platform {
class StoreReviewFacility;
}

// When to ask for a store review: after the 1st, 3rd and 10th successful
// anchoring, never twice within 120 days.
class ReviewPromptPolicy {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    static constexpr std::chrono::hours kMinimumGap{24 * 120};
    static bool shouldPrompt(long long count, std::optional<TimePoint> lastRequest, TimePoint now);
};

// The two counters' store: texts, read at once, written asynchronously.
class ReviewPromptStorage {
public:
    virtual ~ReviewPromptStorage() = default;
    virtual std::optional<std::string> read(const std::string& key) = 0;
    virtual QFuture<void> write(const std::string& key, const std::string& value) = 0;
};

// Over the encrypted local store.
class SecureReviewPromptStorage final : public ReviewPromptStorage {
public:
    explicit SecureReviewPromptStorage(std::shared_ptr<SecureStorageService> storage) : storage_(std::move(storage)) {}
    std::optional<std::string> read(const std::string& key) override;
    QFuture<void> write(const std::string& key, const std::string& value) override;

private:
    std::shared_ptr<SecureStorageService> storage_;
};

// Counts successful anchorings in the local store and asks the platform for
// its review request when the policy says so. Never fails.
class ReviewPromptService {
public:
    static constexpr const char* kCountKey = "review_prompt_anchored_count";
    static constexpr const char* kLastAtKey = "review_prompt_last_at";

    using RequestReview = std::function<QFuture<void>()>;
    using Now = std::function<ReviewPromptPolicy::TimePoint()>;

    ReviewPromptService(std::shared_ptr<ReviewPromptStorage> storage, RequestReview requestReview, Now now = {});

    // Completes when done; failures end up as a console line.
    QFuture<void> onAnchoringSucceeded();

    // The review request of a platform facility: nothing when it is missing or unavailable.
    static RequestReview requestThrough(platform::StoreReviewFacility* facility);
    // The facility the provider's service uses; installed by the entry point.
    static void setPlatformFacility(platform::StoreReviewFacility* facility);

    // "2025-03-04T09:15:02.118" (local, microseconds when not zero) and back.
    static std::optional<ReviewPromptPolicy::TimePoint> parseLocalTimestamp(const std::string& text);

private:
    std::shared_ptr<ReviewPromptStorage> storage_;
    RequestReview requestReview_;
    Now now_;
};

extern const Provider<std::shared_ptr<ReviewPromptService>> reviewPromptServiceProvider;

} // namespace tw
