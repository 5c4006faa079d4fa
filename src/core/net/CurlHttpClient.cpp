#include "core/net/CurlHttpClient.h"

#include <curl/curl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <algorithm>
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

struct Collected {
    std::string body;
    HttpHeaders headers;
    HttpBodyStream* upload = nullptr;
    std::exception_ptr uploadFailure;
    curl_socket_t socket = CURL_SOCKET_BAD; // the transfer's connection, while open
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

size_t onBody(char* data, size_t size, size_t count, void* user) {
    static_cast<Collected*>(user)->body.append(data, size * count);
    return size * count;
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

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* out = static_cast<Collected*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        out->headers.clear(); // a new response (after 100-continue or a proxy's CONNECT reply)
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        out->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return size * count;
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

CurlHttpClient::CurlHttpClient() { globalInit(); }

HttpResponse CurlHttpClient::send(const HttpRequest& request) {
    checkUrlAllowed(request.url);
    if (request.cancel && request.cancel->isCancelled()) throw HttpCancelledError();

    // Declared first: the socket callbacks may use it until the handles go.
    Collected collected;
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) throw HttpConnectionError("cannot create a transfer");
    CURL* e = easy.get();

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
    if (request.timeout) {
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count()));
    }
    if (request.stallTimeout) {
        curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &onSocket);
        curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, &collected);
        curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &onCloseSocket);
        curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, &collected);
    }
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
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.bodyStream->size));
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &onUpload);
        curl_easy_setopt(e, CURLOPT_READDATA, &collected);
        curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, 2L << 20);
    } else if (sendsBody) {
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

    // The stall rule counts from the moment the connection is ready: the
    // connect time-out covers what comes before.
    auto lastActivity = std::chrono::steady_clock::now();
    curl_off_t lastMoved = -1;
    const auto stalled = [&] {
        if (!request.stallTimeout) return false;
        curl_off_t ready = 0;
        curl_easy_getinfo(e, CURLINFO_PRETRANSFER_TIME_T, &ready);
        const auto now = std::chrono::steady_clock::now();
        const curl_off_t moved = bytesMoved(e, collected.socket);
        if (ready == 0 || moved != lastMoved) {
            lastActivity = now;
            lastMoved = moved;
        }
        return now - lastActivity >= *request.stallTimeout;
    };
    int pollMs = 1000;
    if (request.stallTimeout) pollMs = static_cast<int>(std::clamp<long long>(request.stallTimeout->count() / 4, 10, 1000));
    int running = 1;
    while (true) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) throw HttpConnectionError("transfer failed");
        if (running == 0) break;
        if (request.cancel && request.cancel->isCancelled()) throw HttpCancelledError();
        if (stalled()) {
            throw HttpTimeoutError("no data sent or received for " +
                                   std::to_string(request.stallTimeout->count()) + " ms");
        }
        curl_multi_poll(multi.get(), nullptr, 0, pollMs, nullptr);
        if (request.cancel && request.cancel->isCancelled()) throw HttpCancelledError();
    }

    CURLcode result = CURLE_OK;
    int pending = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &pending)) {
        if (msg->msg == CURLMSG_DONE) result = msg->data.result;
    }
    if (collected.uploadFailure) std::rethrow_exception(collected.uploadFailure);
    if (result != CURLE_OK) throwFor(result, errorText);

    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    HttpResponse response;
    response.status = static_cast<int>(status);
    response.headers = std::move(collected.headers);
    response.body = std::move(collected.body);
    return response;
}

} // namespace tw::net
