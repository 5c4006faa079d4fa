/*
 * Drives CurlHttpClient over real loopback sockets and checks what the peer saw as well as what
 * the caller got back. Most tests script a StandinProcess, send a request and then read the peer's
 * request log; the TLS and proxy cases use small servers of their own. A status such as 404 comes
 * back as a response, while failures of transport, policy or cancellation arrive as typed
 * exceptions. CancelToken is also tested alone, because a client relies on its unsubscribe to know
 * when callback state may be freed.
 */
#include "core/crypto/Encoding.h"
#include "core/crypto/hash/Sha256.h"
#include "core/net/CurlHttpClient.h"
#include "NetTestSupport.h"
#include "support/StandinProcess.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tw::net {
namespace {

using test::StandinProcess;

// A loopback HTTPS server whose certificate nobody trusts: a throw-away
// self-signed one for 127.0.0.1, made fresh for the test.
class UntrustedTlsServer {
public:
    UntrustedTlsServer() {
        key_ = EVP_EC_gen("P-256");
        cert_ = X509_new();
        // The version field counts from zero, so 2 means X.509 v3, the version that allows
        // extensions.
        X509_set_version(cert_, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
        // Valid from an hour ago to an hour ahead, so the dates give the client no reason to
        // refuse it.
        X509_gmtime_adj(X509_getm_notBefore(cert_), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert_), 3600);
        X509_set_pubkey(cert_, key_);
        X509_NAME* name = X509_get_subject_name(cert_);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(cert_, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert_, cert_, nullptr, nullptr, 0);
        // The address is in the subject alternative name, so the host check would pass and only
        // the missing trust remains.
        X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
        X509_add_ext(cert_, san, -1);
        // X509_add_ext stored a copy, so this one is still ours to free.
        X509_EXTENSION_free(san);
        // The signature covers all the fields above, so signing comes last.
        X509_sign(cert_, key_, EVP_sha256());

        server_ = std::make_unique<httplib::SSLServer>(cert_, key_);
        server_->Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("secret", "text/plain"); });
        // Binding here rather than in the thread means the port is known once the constructor
        // returns.
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
    }
    // The thread runs inside server_, so it is stopped and joined before the server goes, and the
    // certificate and key are released last.
    ~UntrustedTlsServer() {
        server_->stop();
        thread_.join();
        server_.reset();
        X509_free(cert_);
        EVP_PKEY_free(key_);
    }
    int port() const { return port_; }
    bool valid() const { return server_->is_valid() && port_ > 0; }

private:
    EVP_PKEY* key_ = nullptr;
    X509* cert_ = nullptr;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
};

TEST(HttpClient, SendsMethodHeadersAndByteBodiesAndReturnsEveryStatus) {
    StandinProcess standin;
    standin.script({{"method", "PUT"}, {"path", "/upload"}, {"status", 201}, {"body", "ok\u00e9"}, {"contentType", "text/plain"},
                    {"headers", {{"X-Reply", "yes"}}}});
    // Explicit lengths keep the zero bytes, at which a plain literal would end: 2 + 6 + 2 + 3 = 13
    // bytes. Separate literals also keep the hex escapes from swallowing the b and e that follow,
    // since both are hex digits.
    const std::string body = std::string("\x00\x01", 2) + "binary" + std::string("\xff\x00", 2) + "end";

    CurlHttpClient client;
    HttpRequest request;
    request.method = "PUT";
    request.url = standin.baseUrl() + "/upload?lang=fr";
    request.headers = {{"X-First", "1"}, {"X-Empty", ""}};
    request.body = body;
    const HttpResponse response = client.send(request);

    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, "ok\u00e9");
    // The peer was told to send X-Reply, so the lookup must not depend on case.
    EXPECT_EQ(response.header("x-reply"), "yes");
    const auto entry = standin.requests().back();
    EXPECT_EQ(entry["method"], "PUT");
    EXPECT_EQ(entry["path"], "/upload");
    EXPECT_EQ(entry["query"]["lang"], "fr");
    EXPECT_EQ(entry["bodySize"], body.size());
    // The peer logs the body's size and digest rather than its bytes, so a changed or cut byte
    // shows up here.
    const Sha256Digest digest = sha256(body);
    EXPECT_EQ(entry["bodySha256"], hexEncode(digest.data(), digest.size()));
    EXPECT_EQ(entry["headers"]["x-first"], "1");
    // libcurl drops a header given as a name and colon with nothing after it, so an empty value
    // arrives only if the client treats it specially.
    ASSERT_TRUE(entry["headers"].contains("x-empty"));
    EXPECT_EQ(entry["headers"]["x-empty"], "");
    // Nothing the caller did not ask for that a peer could act on.
    EXPECT_FALSE(entry["headers"].contains("content-type"));
    // libcurl can add Expect: 100-continue to uploads by itself.
    EXPECT_FALSE(entry["headers"].contains("expect"));

    // A refusal is a response, not an exception; requireStatus turns it into one.
    request = HttpRequest{};
    request.url = standin.baseUrl() + "/no/such/path";
    const HttpResponse missing = client.send(request);
    EXPECT_EQ(missing.status, 404);
    try {
        requireStatus(missing, 200);
        FAIL() << "requireStatus accepted 404";
    } catch (const HttpStatusError& e) {
        EXPECT_EQ(e.status(), 404);
        EXPECT_NE(e.body().find("not_found"), std::string::npos);
    }
    // The accepted status is the caller's choice: the same 404 passes when 404 is what was asked
    // for.
    EXPECT_NO_THROW(requireStatus(missing, 404));
}

TEST(HttpClient, TransportFailuresGiveTheirTypedErrors) {
    CurlHttpClient client;

    {
        StandinProcess standin;
        // The peer takes the request and never answers, so the 200 ms limit is what ends the call.
        standin.script({{"path", "/slow"}, {"hang", true}});
        HttpRequest request;
        request.url = standin.baseUrl() + "/slow";
        request.timeout = std::chrono::milliseconds(200);
        EXPECT_THROW(client.send(request), HttpTimeoutError);
    }
    {
        HttpRequest request;
        request.url = "http://127.0.0.1:" + std::to_string(test::closedPort()) + "/";
        EXPECT_THROW(client.send(request), HttpConnectionError);
    }
    {
        UntrustedTlsServer server;
        ASSERT_TRUE(server.valid());
        HttpRequest request;
        request.url = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
        try {
            client.send(request);
            FAIL() << "an untrusted certificate was accepted";
        } catch (const HttpTlsError& e) {
            EXPECT_EQ(e.kind(), HttpErrorKind::Tls);
        }
    }
}

TEST(HttpClient, OnlyHttpsOrLoopbackHttpAddressesAreAllowed) {
    const char* refused[] = {
        "http://example.org/anchor",
        "http://127.0.0.1.example.org/",
        "http://10.0.0.1/",
        "http://[::2]/",
        "http://128.0.0.1/",
        "ftp://127.0.0.1/",
        "file:///etc/passwd",
        "",
        "/billing/info",
        "example.org/anchor",
        "https://",
    };
    for (const char* url : refused) {
        EXPECT_THROW(checkUrlAllowed(url), HttpRefusedError) << url;
        // The same address goes through send() as well, which shows that the client applies the
        // rule itself and callers need not check first.
        CurlHttpClient client;
        HttpRequest request;
        request.url = url;
        EXPECT_THROW(client.send(request), HttpRefusedError) << url;
    }
    const char* allowed[] = {
        "https://example.org/anchor", "https://example.org:8443", "http://127.0.0.1:8080/x", "http://127.1.2.3/",
        "http://localhost:1/",        "HTTP://LOCALHOST/",        "http://[::1]:8080/",
    };
    for (const char* url : allowed) EXPECT_NO_THROW(checkUrlAllowed(url)) << url;
}

TEST(HttpClient, CancellationEndsAWaitingRequest) {
    StandinProcess standin;
    standin.script({{"path", "/held"}, {"hang", true}});
    CurlHttpClient client;

    auto token = std::make_shared<CancelToken>();
    HttpRequest request;
    request.url = standin.baseUrl() + "/held";
    request.cancel = token;
    // Cancels only once the peer has logged the request, so the cancel meets a call already
    // waiting for its reply.
    std::thread canceller([&] {
        while (standin.requests().empty()) std::this_thread::yield();
        token->cancel();
    });
    EXPECT_THROW(client.send(request), HttpCancelledError);
    canceller.join();

    // Already cancelled: nothing is sent.
    standin.clearRequests();
    // The request still carries the token cancelled above, and the log was just cleared, so an
    // entry could only come from this send.
    request.url = standin.baseUrl() + "/other";
    EXPECT_THROW(client.send(request), HttpCancelledError);
    EXPECT_TRUE(standin.requests().empty());
}

TEST(CancelToken, UnsubscribeWaitsForACallbackAlreadyRunningOnAnotherThread) {
    // A client unsubscribes and then frees what its callback touches; a
    // cancel that took the callback just before must have finished with it.
    CancelToken token;
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool unsubscribed = false;
    bool unsubscribedWhileRunning = false;
    const int handle = token.subscribe([&] {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        // Waiting releases the mutex, so the main thread could set the flag if unsubscribe()
        // returned early. When unsubscribe() waits as it must, the 300 ms run out and this stores
        // false.
        unsubscribedWhileRunning = changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return unsubscribed; });
    });
    std::thread canceller([&] { token.cancel(); });
    {
        std::unique_lock lock(mutex);
        // Unsubscribing before the callback has started would only remove it and test nothing.
        changed.wait(lock, [&] { return entered; });
    }
    // Called without holding the mutex: the callback needs it again to finish, and unsubscribe()
    // waits for the callback.
    token.unsubscribe(handle);
    {
        std::lock_guard lock(mutex);
        unsubscribed = true;
        changed.notify_all();
    }
    canceller.join();
    EXPECT_FALSE(unsubscribedWhileRunning);

    // From inside its own callback, unsubscribing does not wait for itself.
    CancelToken other;
    int self = 0;
    // Captured by reference because the handle is known only after subscribe() returns. If
    // unsubscribe() waited here, cancel() below would hang.
    self = other.subscribe([&] { other.unsubscribe(self); });
    other.cancel();
    EXPECT_TRUE(other.isCancelled());
}

TEST(HttpClient, HonoursTheSystemProxyButNeverForThisMachine) {
    test::RawListener proxy("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.port());
    // The no_proxy variables are cleared so that the machine's own settings cannot exempt the
    // remote host.
    test::ScopedEnv env({{"https_proxy", proxyUrl.c_str()},
                         {"HTTPS_PROXY", proxyUrl.c_str()},
                         {"http_proxy", proxyUrl.c_str()},
                         {"all_proxy", nullptr},
                         {"ALL_PROXY", nullptr},
                         {"no_proxy", nullptr},
                         {"NO_PROXY", nullptr}});
    CurlHttpClient client;

    StandinProcess standin;
    HttpRequest local;
    local.url = standin.baseUrl() + "/direct";
    EXPECT_EQ(client.send(local).status, 404);
    EXPECT_EQ(standin.requests().back()["path"], "/direct");

    HttpRequest remote;
    // Names under .invalid never resolve, so the request can get out only by way of the proxy.
    remote.url = "https://backend.tarnwick.invalid/billing/info";
    EXPECT_THROW(client.send(remote), HttpError);
    // rfind from position 0 is a starts-with test. An https target reaches a proxy as CONNECT with
    // the default port 443 filled in.
    EXPECT_EQ(proxy.received().rfind("CONNECT backend.tarnwick.invalid:443", 0), 0u) << proxy.received();
}

} // namespace
} // namespace tw::net
