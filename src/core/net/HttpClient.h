#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tw::net {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Shared between the caller and a running request; cancel() makes the
// request end at once with HttpCancelledError, from any thread.
class CancelToken {
public:
    void cancel();
    bool isCancelled() const;

    // Called once on cancel (or at once when already cancelled); returns a
    // handle for unsubscribe. Used by clients to wake a blocking wait.
    int subscribe(std::function<void()> onCancel);
    // Once this returns, the callback is not running and will not run: what
    // it uses may be freed.
    void unsubscribe(int handle);

private:
    mutable std::mutex mutex_;
    std::condition_variable callbacksDone_;
    bool calling_ = false;
    std::thread::id callingThread_;
    bool cancelled_ = false;
    int next_ = 0;
    std::vector<std::pair<int, std::function<void()>>> subscribers_;
};

// A request body produced while it is sent, for bodies too large to hold:
// `read` fills up to `max` bytes and returns how many (0 only at the end);
// it may throw, which ends the request with that failure.
struct HttpBodyStream {
    std::uint64_t size = 0;
    std::function<std::size_t(char* out, std::size_t max)> read;
};

// Where a successful (2xx) reply's body goes as it arrives, instead of
// being collected in memory: for replies too large to hold. `write` may
// throw; the request then ends with that failure.
struct HttpBodySink {
    std::function<void(const char* data, std::size_t size)> write;
};

// A transfer fails when fewer than `bytes` move (sent and acknowledged, or
// received) within any `window`, counted from a connection ready to send.
struct HttpMinimumRate {
    std::uint64_t bytes = 60 * 1024;
    std::chrono::milliseconds window{60000};
};

// The largest reply body a call takes unless it says otherwise.
inline constexpr std::uint64_t kDefaultMaxReplyBytes = std::uint64_t{4} << 20;
// What is kept of an error reply (status outside 2xx): its first bytes.
inline constexpr std::size_t kErrorReplyKept = 64 * 1024;
// The whole-request limit of a call that gives neither a time-out nor a
// minimum rate: nothing waits for ever.
inline constexpr std::chrono::milliseconds kDefaultRequestTimeout{60000};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers; // sent in this order
    std::string body;    // bytes; sent when not empty or when the method is POST/PUT/PATCH
    std::shared_ptr<HttpBodyStream> bodyStream; // instead of `body`
    // Every limit is measured on the client's Clock.
    // The whole request; unset: kDefaultRequestTimeout, unless a minimum rate is set.
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<std::chrono::milliseconds> connectTimeout; // up to a connection ready to send
    std::optional<std::chrono::milliseconds> stallTimeout;   // no byte sent or received for this long, while sending
    // From the request's last byte sent to the reply's last byte received.
    std::optional<std::chrono::milliseconds> replyTimeout;
    std::optional<HttpMinimumRate> minimumRate;
    // A 2xx reply longer than this (announced or received) is refused with
    // HttpReplyTooLargeError; an error reply keeps its first kErrorReplyKept
    // bytes instead.
    std::uint64_t maxReplyBytes = kDefaultMaxReplyBytes;
    std::shared_ptr<HttpBodySink> bodySink; // a 2xx reply's body goes here, not into the response
    std::shared_ptr<CancelToken> cancel;
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    std::string body;
    bool bodyCut = false; // an error reply of which only the first bytes were kept

    // First header of that name, compared without case; empty when absent.
    std::string header(std::string_view name) const;
};

enum class HttpErrorKind { Timeout, Connection, Tls, Status, Cancelled, Refused, TooLarge };

class HttpError : public std::runtime_error {
public:
    HttpError(HttpErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    HttpErrorKind kind() const { return kind_; }

private:
    HttpErrorKind kind_;
};

class HttpTimeoutError : public HttpError {
public:
    explicit HttpTimeoutError(const std::string& m, bool afterRequestSent = false)
        : HttpError(HttpErrorKind::Timeout, m), afterRequestSent_(afterRequestSent) {}
    // The whole request had reached the peer: it may have acted on it.
    bool afterRequestSent() const { return afterRequestSent_; }

private:
    bool afterRequestSent_;
};

// A successful reply longer than the call accepts; what arrived is dropped.
class HttpReplyTooLargeError : public HttpError {
public:
    explicit HttpReplyTooLargeError(std::uint64_t limit)
        : HttpError(HttpErrorKind::TooLarge, "reply larger than " + std::to_string(limit) + " bytes"), limit_(limit) {}
    std::uint64_t limit() const { return limit_; }

private:
    std::uint64_t limit_;
};

// Name resolution, refused or dropped connection, proxy failure.
class HttpConnectionError : public HttpError {
public:
    explicit HttpConnectionError(const std::string& m) : HttpError(HttpErrorKind::Connection, m) {}
};

// Handshake failed or the peer's certificate was not trusted.
class HttpTlsError : public HttpError {
public:
    explicit HttpTlsError(const std::string& m) : HttpError(HttpErrorKind::Tls, m) {}
};

class HttpCancelledError : public HttpError {
public:
    HttpCancelledError() : HttpError(HttpErrorKind::Cancelled, "request cancelled") {}
};

// Nothing was sent: the address is malformed, not http(s), or plain http to
// a host other than this machine.
class HttpRefusedError : public HttpError {
public:
    explicit HttpRefusedError(const std::string& m) : HttpError(HttpErrorKind::Refused, m) {}
};

// A reply whose status the caller did not accept; keeps the body for callers
// that read an error code from it.
class HttpStatusError : public HttpError {
public:
    HttpStatusError(int status, std::string body)
        : HttpError(HttpErrorKind::Status, "HTTP status " + std::to_string(status)), status_(status),
          body_(std::move(body)) {}
    int status() const { return status_; }
    const std::string& body() const { return body_; }

private:
    int status_;
    std::string body_;
};

// Throws HttpStatusError unless the reply has the expected status.
void requireStatus(const HttpResponse& response, int expected = 200);

// A peer's text fit to show or log: at most `maxChars` characters (UTF-8
// kept whole, invalid bytes dropped), control characters removed and runs
// of white space made one space.
std::string replyExcerpt(std::string_view body, std::size_t maxChars = 200);

// One blocking request per call, meant for worker threads. Every status is
// returned as a response; transport failures throw the typed errors above.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual HttpResponse send(const HttpRequest& request) = 0;
};

// https to any host; http only to 127.0.0.0/8, ::1 or localhost.
// Throws HttpRefusedError otherwise.
void checkUrlAllowed(std::string_view url);
bool isLoopbackUrl(std::string_view url);

} // namespace tw::net
