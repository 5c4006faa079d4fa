/*
 * Exchanges a configured debug secret for an App Check token over HTTP and keeps that token in
 * process-wide state until shortly before it expires. Activation checks the settings and stores
 * them; a token can be had only after it succeeds. A token request first looks in the cache, then
 * runs the exchange on a detached thread and waits for it up to a cap. One mutex guards the shared
 * state and is not held during the exchange, so a slow peer does not hold up callers that find a
 * cached token.
 */
#include "core/net/AppCheckHelper.h"

#include "core/config/BackendSettings.h"
#include "core/log/Console.h"
#include "core/net/CallLimits.h"
#include "core/net/CurlHttpClient.h"

#include <nlohmann/json.hpp>

#include <execinfo.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace tw::net {
namespace {

using Clock = std::chrono::steady_clock;

// Refresh this long before the service's expiry, so a token never expires
// on its way to the backend.
constexpr auto kExpiryMargin = std::chrono::minutes(5);

// The mutex guards all the other fields. cachedUntil has a meaning only while cachedToken is set,
// and it uses the steady clock so that a change of the system time does not move the expiry.
struct Shared {
    std::mutex mutex;
    bool activated = false;
    AppCheckHelper::Config config;
    std::shared_ptr<HttpClient> client;
    std::chrono::milliseconds wait = AppCheckHelper::kTokenWait;
    std::optional<std::string> cachedToken;
    Clock::time_point cachedUntil{};
};

// Never destroyed: a fetch abandoned after the cap may still be finishing on
// its own thread when the process ends.
Shared& shared() {
    static auto* s = new Shared;
    return *s;
}

// A query or fragment in the base would swallow the path that exchange appends: "host?x" plus
// "/v1/projects" is all query after the "?".
void validateBaseUrl(const std::string& url) {
    checkUrlAllowed(url);
    if (url.find('?') != std::string::npos || url.find('#') != std::string::npos) {
        throw HttpRefusedError("App Check address must be an origin");
    }
}

// "3600s" or "3600.5s" (protobuf Duration in JSON); one hour when unreadable.
std::chrono::seconds parseTtl(const nlohmann::json& ttl) {
    if (ttl.is_string()) {
        const std::string text = ttl.get<std::string>();
        try {
            std::size_t used = 0;
            const double seconds = std::stod(text, &used);
            // The number must end right before a final "s": in "3600s" stod stops at 4, and 4 + 1
            // is the length 5, while "3600" and "3600 s" fall through to the hour. The fraction is
            // cut off, so "3600.5s" gives 3600.
            if (used + 1 == text.size() && text.back() == 's' && seconds > 0) {
                return std::chrono::seconds(static_cast<long long>(seconds));
            }
        } catch (const std::exception&) {
        }
    }
    return std::chrono::hours(1);
}

// The calling thread's stack, one frame per line, for the activation failure line.
std::string stackTrace() {
    void* frames[64];
    const int count = backtrace(frames, 64);
    char** symbols = backtrace_symbols(frames, count);
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += '\n';
        text += "#" + std::to_string(i) + " " + (symbols ? symbols[i] : "?");
    }
    // backtrace_symbols returns a single malloc block, so the strings inside are not freed one by
    // one; free accepts null.
    std::free(symbols);
    return text;
}

void reportActivationFailure(const std::string& error) {
    consoleLine("[APP CHECK CRITICAL] L'activation a échoué (évitement de crash): " + error + "\n" + stackTrace());
}

struct Exchanged {
    std::string token;
    std::chrono::seconds ttl;
};

// Throws on a status other than 200 and on a reply without a non-empty token; the worker in
// getTokenSafe turns that into its error text.
Exchanged exchange(HttpClient& client, const AppCheckHelper::Config& config, std::shared_ptr<CancelToken> cancel) {
    std::string base = config.baseUrl;
    while (!base.empty() && base.back() == '/') base.pop_back();
    HttpRequest request;
    request.method = "POST";
    request.url = base + "/v1/projects/" + config.projectId + "/apps/" + config.appId + ":exchangeDebugToken";
    request.headers = {{"Content-Type", "application/json"}};
    if (!config.apiKey.empty()) request.headers.emplace_back("X-Goog-Api-Key", config.apiKey);
    request.body = nlohmann::json{{"debugToken", config.debugToken}}.dump();
    // Longer than the 5 s a caller waits by default, so with that default a silent peer is ended
    // by the cancel token, not by this limit.
    request.timeout = limits::kAppCheck;
    request.maxReplyBytes = limits::kJsonReply;
    request.cancel = std::move(cancel);

    const HttpResponse response = client.send(request);
    if (response.status != 200) throw std::runtime_error("HTTP status " + std::to_string(response.status));
    // With exceptions turned off, broken JSON becomes a discarded value, which is not an object
    // and so ends in the error below.
    const auto reply = nlohmann::json::parse(response.body, nullptr, false);
    if (!reply.is_object() || !reply.contains("token") || !reply["token"].is_string() ||
        reply["token"].get<std::string>().empty()) {
        throw std::runtime_error("reply without a token");
    }
    // A missing ttl is passed on as null, which parseTtl reads as one hour.
    return {reply["token"].get<std::string>(), parseTtl(reply.value("ttl", nlohmann::json()))};
}

} // namespace

void AppCheckHelper::activateSafe() {
    Config config;
    try {
        const auto debugToken = BackendSettings::appCheckDebugToken();
        if (!debugToken) throw std::runtime_error("no App Check debug token configured");
        config.debugToken = *debugToken;
        config.baseUrl = BackendSettings::appCheckBaseUrl();
        config.projectId = BackendSettings::projectId();
        config.appId = BackendSettings::appId();
        config.apiKey = BackendSettings::apiKey();
    } catch (const std::exception& e) {
        {
            std::lock_guard lock(shared().mutex);
            shared().activated = false;
        }
        reportActivationFailure(e.what());
        return;
    }
    activateSafe(config);
}

void AppCheckHelper::activateSafe(const Config& config) {
    auto& s = shared();
    try {
        if (config.debugToken.empty()) throw std::runtime_error("no App Check debug token configured");
        if (config.projectId.empty() || config.appId.empty()) {
            throw std::runtime_error("project id and application id are required");
        }
        validateBaseUrl(config.baseUrl);
        std::lock_guard lock(s.mutex);
        s.config = config;
        // A client set earlier is kept, so a test can install its own before activating.
        if (!s.client) s.client = std::make_shared<CurlHttpClient>();
        // The cached token was obtained with the previous settings.
        s.cachedToken.reset();
        s.activated = true;
    } catch (const std::exception& e) {
        {
            // Unwinding has already released the lock taken in the try block, so locking again
            // cannot deadlock. An earlier activation is turned off too: getTokenSafe checks
            // activated before it looks at the cache.
            std::lock_guard lock(s.mutex);
            s.activated = false;
        }
        reportActivationFailure(e.what());
        return;
    }
    consoleLine("[APP CHECK] App Check activé (fournisseur de débogage).");
}

std::optional<std::string> AppCheckHelper::getTokenSafe() {
    auto& s = shared();
    Config config;
    std::shared_ptr<HttpClient> client;
    std::chrono::milliseconds wait{};
    {
        std::lock_guard lock(s.mutex);
        if (!s.activated) {
            consoleLine("[APP CHECK] Récupération du jeton demandée mais App Check n'est pas activé.");
            return std::nullopt;
        }
        if (s.cachedToken && Clock::now() < s.cachedUntil) return s.cachedToken;
        // Copied under the lock, so that the exchange and the wait below run without it.
        config = s.config;
        client = s.client;
        wait = s.wait;
    }

    // The exchange runs on its own thread so that a peer that never answers
    // costs the caller no more than the cap; the abandoned request is cancelled.
    struct Outcome {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::optional<std::string> token;
        std::string error;
    };
    // Ownership is shared because, after a timeout, this function returns while the worker may
    // still write its outcome.
    auto outcome = std::make_shared<Outcome>();
    auto cancel = std::make_shared<CancelToken>();
    std::thread([outcome, cancel, client, config] {
        std::optional<std::string> token;
        std::string error;
        try {
            const Exchanged got = exchange(*client, config, cancel);
            token = got.token;
            auto& s = shared();
            std::lock_guard lock(s.mutex);
            s.cachedToken = got.token;
            // Takes the later of five minutes before expiry and half the lifetime: 3600 s is
            // cached for 3300 s, but 400 s for 200 s instead of 100 s. Without the half, a token
            // living less than five minutes would be stored as already expired.
            s.cachedUntil = Clock::now() + std::max<Clock::duration>(got.ttl - kExpiryMargin, got.ttl / 2);
        } catch (const HttpCancelledError&) {
            error = "cancelled";
        } catch (const std::exception& e) {
            error = e.what();
        }
        // The lock on the shared state ended with the try block, so the worker never holds both
        // mutexes at once.
        std::lock_guard lock(outcome->mutex);
        outcome->token = std::move(token);
        outcome->error = std::move(error);
        outcome->finished = true;
        outcome->done.notify_all();
    }).detach();

    std::unique_lock lock(outcome->mutex);
    // The predicate covers spurious wake-ups and a worker that finished before the wait began.
    if (!outcome->done.wait_for(lock, wait, [&] { return outcome->finished; })) {
        // Released first, since the worker needs this mutex to record how it ended.
        lock.unlock();
        cancel->cancel();
        consoleLine("[APP CHECK] Timeout de 5s lors de la récupération du jeton.");
        return std::string();
    }
    if (outcome->token) return outcome->token;
    consoleLine("[APP CHECK] Erreur lors de la récupération du jeton: " + outcome->error);
    // A failure is not cached: the next call starts a new exchange.
    return std::nullopt;
}

bool AppCheckHelper::isActivated() {
    std::lock_guard lock(shared().mutex);
    return shared().activated;
}

// An exchange under way keeps the client it copied. After null, the next activateSafe creates the
// default client.
void AppCheckHelper::setHttpClientForTesting(std::shared_ptr<HttpClient> client) {
    std::lock_guard lock(shared().mutex);
    shared().client = std::move(client);
}

void AppCheckHelper::setTokenWaitForTesting(std::chrono::milliseconds wait) {
    std::lock_guard lock(shared().mutex);
    shared().wait = wait;
}

// Drops the test client and the test wait as well, so set those after the reset.
void AppCheckHelper::resetForTesting() {
    std::lock_guard lock(shared().mutex);
    auto& s = shared();
    s.activated = false;
    s.config = {};
    s.client.reset();
    s.wait = kTokenWait;
    s.cachedToken.reset();
    s.cachedUntil = {};
}

} // namespace tw::net
