/*
 * Counts successes in a key-value store and, at chosen counts, triggers a review request through a
 * callback. onAnchoringSucceeded chains the steps: read and raise the count, write it, let
 * ReviewPromptPolicy decide from the count and the last request time, write the new time, then
 * call the request. Failures along the chain are logged to the console and swallowed. The provider
 * joins the secure store with the facility installed through setPlatformFacility, which must
 * therefore be set before the service is built.
 */
#include "core/review/ReviewPrompt.h"

#include "core/async/Continuation.h"
#include "core/log/Console.h"
#include "core/log/DiagnosticLogger.h"
#include "core/review/StoreReviewFacility.h"
#include "core/storage/SecureStorageService.h"
#include "core/storage/StorageProviders.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <atomic>

namespace tw {
namespace {

// Empty for absent or non-numeric text: " 4 " gives 4, "4x" gives nothing.
std::optional<long long> parseCount(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    QString trimmed = QString::fromStdString(*text).trimmed();
    bool ok = false;
    const long long v = trimmed.toLongLong(&ok);
    return ok ? std::optional<long long>(v) : std::nullopt;
}

void logUnavailable(const std::string& error) { consoleLine("[REVIEW] Fenêtre d'avis indisponible : " + error); }

// Not owned. The provider loads it once while building the service, so a later change does not
// reach a service already built.
std::atomic<platform::StoreReviewFacility*> gFacility{nullptr};

} // namespace

// Counts match exactly, so a refused chance is not retried on the next success. With count 3 and a
// last request 60 days ago, 1440 h is below the 2880 h gap and the next chance is count 10. A last
// request in the future, after the clock was set back, also refuses.
bool ReviewPromptPolicy::shouldPrompt(long long count, std::optional<TimePoint> lastRequest, TimePoint now) {
    if (count != 1 && count != 3 && count != 10) {
        return false;
    }
    return !lastRequest || now - *lastRequest >= kMinimumGap;
}

std::optional<std::string> SecureReviewPromptStorage::read(const std::string& key) { return storage_->readSecureData(key); }

QFuture<void> SecureReviewPromptStorage::write(const std::string& key, const std::string& value) {
    return storage_->saveSecureData(key, value);
}

ReviewPromptService::ReviewPromptService(std::shared_ptr<ReviewPromptStorage> storage, RequestReview requestReview,
                                         Now now)
    : storage_(std::move(storage)), requestReview_(std::move(requestReview)), now_(std::move(now)) {
    if (!now_) {
        now_ = [] { return std::chrono::system_clock::now(); };
    }
}

// Accepts a space or T between date and time, optional seconds, one to six fraction digits and an
// optional Z. Anything else gives an empty result, which the policy treats as no earlier request.
std::optional<ReviewPromptPolicy::TimePoint> ReviewPromptService::parseLocalTimestamp(const std::string& text) {
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:\\.(\\d{1,6}))?)?(Z?)$"));
    const auto m = pattern.match(QString::fromStdString(text).trimmed());
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).isEmpty() ? 0 : m.captured(6).toInt());
    // The pattern checks only digit counts; a month 13 or an hour 25 is rejected here.
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    // A trailing Z means UTC; without it the text is read in the system time zone.
    const QDateTime when(date, time, m.captured(8).isEmpty() ? QTimeZone::systemTimeZone() : QTimeZone::utc());
    if (!when.isValid()) {
        return std::nullopt;
    }
    QString fraction = m.captured(7);
    long long micros = 0;
    if (!fraction.isEmpty()) {
        // Padding on the right gives the digits their place value: "5" becomes 500000 and "118"
        // becomes 118000 microseconds. The QTime above carries no fraction, so it is added once.
        micros = fraction.leftJustified(6, QLatin1Char('0')).toLongLong();
    }
    return ReviewPromptPolicy::TimePoint(std::chrono::milliseconds(when.toMSecsSinceEpoch()) +
                                         std::chrono::microseconds(micros));
}

QFuture<void> ReviewPromptService::onAnchoringSucceeded() {
    // Copies let the continuations run without touching this, even if the service is gone by then.
    auto storage = storage_;
    auto request = requestReview_;
    auto now = now_;
    try {
        // A missing or unreadable count restarts at 0, so this success becomes number 1.
        const long long count = parseCount(storage->read(kCountKey)).value_or(0) + 1;
        // Continuations run on the UI thread, where the store is read.
        QObject* ui = QCoreApplication::instance();
        return tw::then(ui, storage->write(kCountKey, std::to_string(count)),
                [storage, request, now, count, ui]() -> QFuture<void> {
                const auto last = parseLocalTimestamp(storage->read(kLastAtKey).value_or(std::string()));
                const auto at = now();
                if (!ReviewPromptPolicy::shouldPrompt(count, last, at)) {
                    return QtFuture::makeReadyFuture();
                }
                // The time is stored before asking, so a request that then fails still starts the
                // 120-day gap.
                return tw::then(ui, storage->write(kLastAtKey, DiagnosticLogger::formatTimestamp(at)),
                        [request]() -> QFuture<void> { return request ? request() : QtFuture::makeReadyFuture(); });
            })
            .onFailed([](const std::exception& e) { logUnavailable(e.what()); })
            .onFailed([] { logUnavailable("unknown error"); });
    } catch (const std::exception& e) {
        // Reached when something throws before the chain is set up, such as the first read; the
        // caller still gets a completed future.
        logUnavailable(e.what());
    } catch (...) {
        logUnavailable("unknown error");
    }
    return QtFuture::makeReadyFuture();
}

ReviewPromptService::RequestReview ReviewPromptService::requestThrough(platform::StoreReviewFacility* facility) {
    // The raw pointer must outlive the returned function; availability is checked again on each
    // request.
    return [facility]() -> QFuture<void> {
        if (facility != nullptr && facility->isAvailable()) {
            facility->requestReview();
        }
        return QtFuture::makeReadyFuture();
    };
}

void ReviewPromptService::setPlatformFacility(platform::StoreReviewFacility* facility) { gFacility = facility; }

const Provider<std::shared_ptr<ReviewPromptService>> reviewPromptServiceProvider(
    "reviewPromptServiceProvider", [](Ref& ref) {
        auto storage = std::make_shared<SecureReviewPromptStorage>(ref.watch(secureStorageServiceProvider));
        return std::make_shared<ReviewPromptService>(std::move(storage), ReviewPromptService::requestThrough(gFacility.load()));
    });

} // namespace tw
