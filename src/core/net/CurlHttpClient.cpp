#include "core/net/CurlHttpClient.h"

#include <curl/curl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <exception>
#include <strings.h>
#include <mutex>
#include <unistd.h>

namespace tw::net {
namespace {

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using Ms = std::chrono::milliseconds;

// Why a transfer was stopped from one of our callbacks; the typed error is
// raised once libcurl has returned, never from inside its C frames.
enum class Stop { none, tooLarge, errorReplyCut, failure, timeout };

struct Collected {
    const HttpRequest* request = nullptr;
    CURL* easy = nullptr;
    Clock* clock = nullptr;
    std::string body;
    HttpHeaders headers;
    int status = 0;           // of the reply whose headers are being read
    std::uint64_t received = 0; // body bytes of a 2xx reply
    HttpBodyStream* upload = nullptr;
    std::uint64_t uploadSize = 0;
    std::exception_ptr uploadFailure;
    curl_socket_t socket = CURL_SOCKET_BAD; // the transfer's connection, while open

    Stop stop = Stop::none;
    std::exception_ptr failure; // Stop::failure: the sink's or an allocation's
    std::string timeoutMessage;
    bool timeoutAfterSent = false;

    // Time limits, on the client's clock.
    Clock::TimePoint started;
    std::optional<Clock::TimePoint> sentAt; // the whole request handed over
    Clock::TimePoint lastActivity;
    curl_off_t lastMoved = -1;
    std::optional<Clock::TimePoint> windowStart;
    curl_off_t windowMoved = 0;

    bool successReply() const { return status >= 200 && status <= 299; }
};

int onSocket(void* user, curl_socket_t socket, curlsocktype) {
    static_cast<Collected*>(user)->socket = socket;
    return CURL_SOCKOPT_OK;
}

int onCloseSocket(void* user, curl_socket_t socket) {
    auto* c = static_cast<Collected*>(user);
    if (c->socket == socket) c->socket = CURL_SOCKET_BAD;
    return ::close(socket);
}

// A short count makes libcurl end the transfer; the reason is kept in Stop.
size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* c = static_cast<Collected*>(user);
    const size_t n = size * count;
    try {
        if (!c->successReply()) {
            // An error reply: its first bytes tell what went wrong, the rest is dropped.
            const size_t room = kErrorReplyKept - std::min(c->body.size(), kErrorReplyKept);
            if (n > room) {
                c->body.append(data, room);
                c->stop = Stop::errorReplyCut;
                return room; // short: ends the transfer
            }
            c->body.append(data, n);
            return n;
        }
        if (c->received + n > c->request->maxReplyBytes) {
            c->stop = Stop::tooLarge;
            return 0;
        }
        c->received += n;
        if (c->request->bodySink) {
            c->request->bodySink->write(data, n);
        } else {
            // Grown by doubling, but never past the limit: a refused reply
            // costs at most the limit and half of it during the last move.
            if (c->body.size() + n > c->body.capacity()) {
                c->body.reserve(static_cast<size_t>(std::min<std::uint64_t>(
                    std::max<std::uint64_t>(c->body.capacity() * 2, c->body.size() + n), c->request->maxReplyBytes)));
            }
            c->body.append(data, n);
        }
        return n;
    } catch (...) {
        c->stop = Stop::failure;
        c->failure = std::current_exception();
        return 0;
    }
}

size_t onUpload(char* data, size_t size, size_t count, void* user) {
    auto* in = static_cast<Collected*>(user);
    try {
        return in->upload->read(data, size * count);
    } catch (...) {
        in->uploadFailure = std::current_exception();
        return CURL_READFUNC_ABORT;
    }
}

// Bytes that have really moved: received, or sent and acknowledged by the
// peer. What libcurl hands to the socket can sit in a large send buffer for
// a long time on a slow uplink, so the unacknowledged part is left out.
curl_off_t bytesMoved(CURL* e, curl_socket_t socket) {
    curl_off_t up = 0;
    curl_off_t down = 0;
    long headers = 0;
    curl_easy_getinfo(e, CURLINFO_SIZE_UPLOAD_T, &up);
    curl_easy_getinfo(e, CURLINFO_SIZE_DOWNLOAD_T, &down);
    curl_easy_getinfo(e, CURLINFO_HEADER_SIZE, &headers);
    int queued = 0;
    if (socket == CURL_SOCKET_BAD || ::ioctl(socket, SIOCOUTQ, &queued) != 0) queued = 0;
    return up + down + headers - queued;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* out = static_cast<Collected*>(user);
    const size_t n = size * count;
    try {
        std::string_view line(data, n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            out->headers.clear(); // a new response (after 100-continue or a proxy's CONNECT reply)
            out->status = 0;
            if (const auto space = line.find(' '); space != std::string_view::npos) {
                std::from_chars(line.data() + space + 1, line.data() + line.size(), out->status);
            }
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            const std::string_view name = line.substr(0, colon);
            // A successful reply announced larger than the call takes is refused before its body.
            if (equalsNoCase(name, "Content-Length") && out->successReply()) {
                std::uint64_t announced = 0;
                const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), announced);
                if (error == std::errc::result_out_of_range ||
                    (error == std::errc() && announced > out->request->maxReplyBytes)) {
                    out->stop = Stop::tooLarge;
                    return 0;
                }
            }
            if (out->headers.size() >= 200) { // a peer that sends headers for ever
                out->stop = Stop::tooLarge;
                return 0;
            }
            out->headers.emplace_back(std::string(name), std::string(value));
        }
        return n;
    } catch (...) {
        out->stop = Stop::failure;
        out->failure = std::current_exception();
        return 0;
    }
}

// The time limits, checked whenever libcurl reports progress. True ends the transfer.
bool limitsPassed(Collected& c, const char* message, bool afterSent) {
    c.stop = Stop::timeout;
    c.timeoutMessage = message;
    c.timeoutAfterSent = afterSent;
    return true;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* c = static_cast<Collected*>(user);
    try {
        const HttpRequest& r = *c->request;
        const auto now = c->clock->now();
        const auto since = [&](Clock::TimePoint t) { return std::chrono::duration_cast<Ms>(now - t); };
        curl_off_t ready = 0;
        curl_easy_getinfo(c->easy, CURLINFO_PRETRANSFER_TIME_T, &ready);
        curl_off_t up = 0;
        curl_easy_getinfo(c->easy, CURLINFO_SIZE_UPLOAD_T, &up);
        if (ready != 0 && !c->sentAt && static_cast<std::uint64_t>(up) >= c->uploadSize) c->sentAt = now;
        const bool sent = c->sentAt.has_value();

        const std::optional<Ms> total = r.timeout ? r.timeout : r.minimumRate ? std::nullopt
                                                                              : std::optional<Ms>(kDefaultRequestTimeout);
        if (total && since(c->started) >= *total) {
            return limitsPassed(*c, ("no complete reply within " + std::to_string(total->count()) + " ms").c_str(), sent);
        }
        if (ready == 0) {
            if (r.connectTimeout && since(c->started) >= *r.connectTimeout) {
                return limitsPassed(*c, ("no connection within " + std::to_string(r.connectTimeout->count()) + " ms").c_str(),
                                    false);
            }
            return 0;
        }
        // Once a request that waits for the peer to act is sent, only the reply's own limit counts.
        if (sent && r.replyTimeout) {
            if (since(*c->sentAt) >= *r.replyTimeout) {
                return limitsPassed(*c, ("no complete reply within " + std::to_string(r.replyTimeout->count()) +
                                         " ms of the request sent").c_str(), true);
            }
            return 0;
        }
        const curl_off_t moved = bytesMoved(c->easy, c->socket);
        if (r.stallTimeout) {
            if (moved != c->lastMoved) {
                c->lastMoved = moved;
                c->lastActivity = now;
            } else if (since(c->lastActivity) >= *r.stallTimeout) {
                return limitsPassed(*c, ("no data sent or received for " + std::to_string(r.stallTimeout->count()) + " ms").c_str(),
                                    false);
            }
        }
        if (r.minimumRate) {
            if (!c->windowStart) {
                c->windowStart = now;
                c->windowMoved = moved;
            } else if (since(*c->windowStart) >= r.minimumRate->window) {
                if (static_cast<std::uint64_t>(moved - c->windowMoved) < r.minimumRate->bytes) {
                    return limitsPassed(*c, ("fewer than " + std::to_string(r.minimumRate->bytes) + " bytes moved in " +
                                             std::to_string(r.minimumRate->window.count()) + " ms").c_str(), sent);
                }
                c->windowStart = now;
                c->windowMoved = moved;
            }
        }
        return 0;
    } catch (...) {
        c->stop = Stop::failure;
        c->failure = std::current_exception();
        return 1;
    }
}

bool hasHeader(const HttpHeaders& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        (void)value;
        if (key.size() == name.size() && strncasecmp(key.c_str(), name.data(), name.size()) == 0) return true;
    }
    return false;
}

[[noreturn]] void throwFor(CURLcode code, const char* detail) {
    std::string message = curl_easy_strerror(code);
    if (detail != nullptr && detail[0] != '\0') message += std::string(": ") + detail;
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        throw HttpTimeoutError(message);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
        throw HttpTlsError(message);
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        throw HttpRefusedError(message);
    default:
        throw HttpConnectionError(message);
    }
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

} // namespace

CurlHttpClient::CurlHttpClient(std::shared_ptr<Clock> clock) : clock_(clock ? std::move(clock) : Clock::system()) {
    globalInit();
}

HttpResponse CurlHttpClient::send(const HttpRequest& request) {
    checkUrlAllowed(request.url);
    if (request.cancel && request.cancel->isCancelled()) throw HttpCancelledError();

    // Declared first: the callbacks may use it until the handles go.
    Collected collected;
    collected.request = &request;
    collected.clock = clock_.get();
    collected.started = clock_->now();
    collected.lastActivity = collected.started;
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) throw HttpConnectionError("cannot create a transfer");
    CURL* e = easy.get();
    collected.easy = e;

    char errorText[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &collected);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &collected);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &collected);
    // Acknowledged bytes count for the stall and rate rules: the socket is watched.
    curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &onSocket);
    curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, &collected);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &onCloseSocket);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, &collected);
    if (request.connectTimeout) {
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout->count()));
    }

    if (isLoopbackUrl(request.url)) {
        // A proxy on the way to this machine would only break the request.
        curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    }

    const std::string& method = request.method;
    const bool sendsBody = !request.body.empty() || request.bodyStream || method == "POST" || method == "PUT" ||
                           method == "PATCH";
    if (method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (method == "POST") {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
    } else {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (request.bodyStream) {
        collected.upload = request.bodyStream.get();
        collected.uploadSize = request.bodyStream->size;
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.bodyStream->size));
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &onUpload);
        curl_easy_setopt(e, CURLOPT_READDATA, &collected);
        curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, 2L << 20);
    } else if (sendsBody) {
        collected.uploadSize = request.body.size();
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
    }

    curl_slist* list = nullptr;
    for (const auto& [name, value] : request.headers) {
        // "Name;" is libcurl's way to send a header with an empty value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        list = curl_slist_append(list, line.c_str());
    }
    // Without these libcurl would add a form content type and an Expect
    // header the caller never asked for.
    if (sendsBody && !hasHeader(request.headers, "Content-Type")) list = curl_slist_append(list, "Content-Type:");
    list = curl_slist_append(list, "Expect:");
    std::unique_ptr<curl_slist, ListDeleter> headerList(list);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headerList.get());

    curl_multi_add_handle(multi.get(), e);
    struct Detach {
        CURLM* m;
        CURL* e;
        ~Detach() { curl_multi_remove_handle(m, e); }
    } detach{multi.get(), e};

    int subscription = 0;
    if (request.cancel) {
        CURLM* m = multi.get();
        subscription = request.cancel->subscribe([m] { curl_multi_wakeup(m); });
    }
    struct Unsubscribe {
        const std::shared_ptr<CancelToken>& token;
        int handle;
        ~Unsubscribe() {
            if (token) token->unsubscribe(handle);
        }
    } unsubscribe{request.cancel, subscription};

    // The progress callback checks the time limits; the wait between two
    // looks is short enough for the smallest of them, and short anyway, so
    // that a clock moved by hand is seen soon.
    Ms shortest{100};
    for (const auto& limit : {request.timeout, request.stallTimeout, request.replyTimeout, request.connectTimeout}) {
        if (limit) shortest = std::min(shortest, *limit / 4);
    }
    const int pollMs = static_cast<int>(std::clamp<long long>(shortest.count(), 10, 100));
    int running = 1;
    while (true) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) throw HttpConnectionError("transfer failed");
        if (running == 0) break;
        if (request.cancel && request.cancel->isCancelled()) throw HttpCancelledError();
        curl_multi_poll(multi.get(), nullptr, 0, pollMs, nullptr);
        if (request.cancel && request.cancel->isCancelled()) throw HttpCancelledError();
    }

    CURLcode result = CURLE_OK;
    int pending = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &pending)) {
        if (msg->msg == CURLMSG_DONE) result = msg->data.result;
    }
    if (collected.uploadFailure) std::rethrow_exception(collected.uploadFailure);
    switch (collected.stop) {
    case Stop::failure:
        std::rethrow_exception(collected.failure);
    case Stop::tooLarge:
        throw HttpReplyTooLargeError(request.maxReplyBytes);
    case Stop::timeout:
        throw HttpTimeoutError(collected.timeoutMessage, collected.timeoutAfterSent);
    case Stop::errorReplyCut:
        result = CURLE_OK; // the error reply's first bytes are its answer
        break;
    case Stop::none:
        break;
    }
    if (result != CURLE_OK) throwFor(result, errorText);

    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    HttpResponse response;
    response.status = static_cast<int>(status);
    response.headers = std::move(collected.headers);
    response.body = std::move(collected.body);
    response.bodyCut = collected.stop == Stop::errorReplyCut;
    return response;
}

} // namespace tw::net
