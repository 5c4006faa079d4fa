/*
 * Holds the parts of an HTTP call that do not depend on the transfer itself: cancellation, the
 * rule on which addresses may be called, and the reading of replies. The token hands its callbacks
 * from the subscribing thread to the cancelling one under a single mutex, and unsubscribing waits
 * for a round that another thread is running. Addresses are parsed by libcurl's URL parser, then
 * judged by lower-cased scheme and host.
 */
#include "core/net/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace tw::net {

// Only the first call runs callbacks. A later one returns at once, even if the first is still busy
// with them.
void CancelToken::cancel() {
    std::vector<std::pair<int, std::function<void()>>> toCall;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        toCall.swap(subscribers_);
        calling_ = true;
        callingThread_ = std::this_thread::get_id();
    }
    // Run without the lock, since the mutex is not recursive and a callback may call back into
    // this token.
    for (auto& [handle, fn] : toCall) fn();
    {
        std::lock_guard lock(mutex_);
        calling_ = false;
    }
    callbacksDone_.notify_all();
}

bool CancelToken::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

// When the token is already cancelled, the callback runs on the subscribing thread before the
// handle is returned, and is never stored.
int CancelToken::subscribe(std::function<void()> onCancel) {
    std::unique_lock lock(mutex_);
    const int handle = ++next_;
    if (cancelled_) {
        lock.unlock();
        onCancel();
        return handle;
    }
    subscribers_.emplace_back(handle, std::move(onCancel));
    return handle;
}

// Handles start at 1, so 0 or an already taken handle erases nothing.
void CancelToken::unsubscribe(int handle) {
    std::unique_lock lock(mutex_);
    std::erase_if(subscribers_, [handle](const auto& s) { return s.first == handle; });
    // A cancel on another thread may have taken the callback already and be
    // running it; the subscriber's resources must outlive that call.
    if (calling_ && callingThread_ != std::this_thread::get_id()) {
        // Waits for the whole round, not just this handle's callback. A callback that unsubscribes
        // on the cancelling thread skips this, or it would wait for itself.
        callbacksDone_.wait(lock, [this] { return !calling_; });
    }
}

namespace {

bool equalsNoCase(std::string_view a, std::string_view b) {
    // The size check comes first because std::equal reads as many characters of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

struct UrlParts {
    std::string scheme;
    std::string host;
};

UrlParts parseUrl(std::string_view url) {
    struct Deleter {
        void operator()(CURLU* u) const { curl_url_cleanup(u); }
    };
    std::unique_ptr<CURLU, Deleter> handle(curl_url());
    if (!handle) throw HttpRefusedError("cannot parse address");
    // libcurl needs a terminated string, which a string_view does not promise.
    const std::string text(url);
    // With no flags set, an address without a scheme is an error rather than a guess.
    if (text.empty() || curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        throw HttpRefusedError("malformed address");
    }
    auto part = [&](CURLUPart which) {
        char* value = nullptr;
        if (curl_url_get(handle.get(), which, &value, 0) != CURLUE_OK || value == nullptr) return std::string();
        std::string out(value);
        curl_free(value);
        return out;
    };
    UrlParts parts{part(CURLUPART_SCHEME), part(CURLUPART_HOST)};
    std::transform(parts.scheme.begin(), parts.scheme.end(), parts.scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::transform(parts.host.begin(), parts.host.end(), parts.host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (parts.host.empty()) throw HttpRefusedError("address without host");
    return parts;
}

bool isLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "[::1]" || host == "::1") return true;
    // Dotted IPv4 in 127.0.0.0/8: exactly four decimal parts, first 127.
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        const auto dot = host.find('.', start);
        const std::string_view piece =
            std::string_view(host).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (piece.empty() || piece.size() > 3 ||
            !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
        // At most three digits get here, so stoi cannot overflow.
        const int value = std::stoi(std::string(piece));
        if (value > 255 || (parts == 0 && value != 127)) return false;
        ++parts;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts == 4;
}

} // namespace

std::string HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsNoCase(key, name)) return value;
    }
    return {};
}

void requireStatus(const HttpResponse& response, int expected) {
    if (response.status != expected) throw HttpStatusError(response.status, response.body);
}

std::string replyExcerpt(std::string_view body, std::size_t maxChars) {
    std::string out;
    std::size_t chars = 0;
    bool pendingSpace = false;
    std::size_t i = 0;
    while (i < body.size()) {
        const auto lead = static_cast<unsigned char>(body[i]);
        // The lead byte's high bits give the length; 0 marks a stray continuation byte. For C3 A9
        // the length is 2, and (3 << 6) | 0x29 gives U+00E9.
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        char32_t cp = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool valid = length != 0 && i + length <= body.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(body[i + k]);
            valid = (next & 0xC0) == 0x80;
            cp = (cp << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode are dropped like any invalid byte.
        valid = valid && !(length == 2 && cp < 0x80) && !(length == 3 && cp < 0x800) && !(length == 4 && cp < 0x10000) &&
                !(cp >= 0xD800 && cp <= 0xDFFF) && cp <= 0x10FFFF;
        if (!valid) {
            // Skips one byte only, so a good character after a broken lead survives: C3 41 yields
            // "A".
            ++i;
            continue;
        }
        const std::string_view piece = body.substr(i, length);
        i += length;
        const bool space = cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r';
        // C0 and C1 controls, and the marks that reorder text on screen.
        const bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
                             (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E || cp == 0x200F || cp == 0x061C;
        // Tested before the controls, as tab and newline are also below 0x20. The space is only
        // remembered, so none is written at the start or end.
        if (space) {
            pendingSpace = !out.empty();
            continue;
        }
        if (control) continue;
        // The remembered space counts too: with a limit of 3, "ab c" returns "ab", not "ab" and a
        // trailing space.
        if (chars + (pendingSpace ? 1 : 0) >= maxChars) return out;
        if (pendingSpace) {
            out += ' ';
            ++chars;
            pendingSpace = false;
        }
        out.append(piece);
        ++chars;
    }
    return out;
}

// Ignores the scheme, and an address that cannot be parsed counts as not loopback instead of
// throwing.
bool isLoopbackUrl(std::string_view url) {
    try {
        return isLoopbackHost(parseUrl(url).host);
    } catch (const HttpRefusedError&) {
        return false;
    }
}

void checkUrlAllowed(std::string_view url) {
    const UrlParts parts = parseUrl(url);
    if (parts.scheme == "https") return;
    if (parts.scheme == "http") {
        if (isLoopbackHost(parts.host)) return;
        throw HttpRefusedError("plain http is allowed only to this machine");
    }
    throw HttpRefusedError("only http and https addresses are allowed");
}

} // namespace tw::net
