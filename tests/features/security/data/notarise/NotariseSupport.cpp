/*
 * Supplies a deliberately slow loopback HTTP server and two checkers, one for time-stamp tokens
 * and one for ZIP files. The server's constructor opens the socket and starts a thread that
 * accepts and serves one client after another, until the destructor raises stopping_ and wakes it.
 * The checkers share one convention: empty text means success, other text is the reason for
 * failure.
 */
#include "NotariseSupport.h"

#include "core/crypto/Encoding.h"
#include "support/TestSupport.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509_vfy.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

namespace tw::test {

TricklingServer::TricklingServer(std::string reply, std::chrono::milliseconds readPause,
                                 std::chrono::milliseconds writePause)
    : reply_(std::move(reply)), readPause_(readPause), writePause_(writePause) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A small receive window, set before listening so connections inherit
    // it: the sender then feels every slow read.
    const int small = 16 * 1024;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    // The port was left at zero for bind, so the system picked a free one; this reads it back for
    // baseUrl.
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, because the thread uses fd_ at once. A failed accept ends it, which is how the
    // destructor gets it to leave.
    thread_ = std::thread([this] {
        while (!stopping_) {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            serve(client);
            ::close(client);
        }
    });
}

TricklingServer::~TricklingServer() {
    // The flag goes up before the wake-up, so the loops in the thread see it. The socket is closed
    // only after the join, so its number cannot be reused while the thread still holds it.
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR); // wakes a pending accept
    thread_.join();
    ::close(fd_);
}

std::string TricklingServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void TricklingServer::serve(int client) {
    std::string seen;
    char buffer[32 * 1024];
    std::size_t headerEnd = std::string::npos;
    while ((headerEnd = seen.find("\r\n\r\n")) == std::string::npos) {
        const auto n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    std::string lower = seen.substr(0, headerEnd);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    std::size_t expected = 0;
    if (const auto at = lower.find("content-length:"); at != std::string::npos) {
        // 15 is the length of "content-length:"; stoul skips the space after it and stops at the
        // line end. Without the header, expected stays 0 and no body is awaited.
        expected = std::stoul(lower.substr(at + 15));
    }
    // The reads for the header may have brought the start of the body too. With 1000 bytes seen
    // and the header ending at 200, 1000 - 200 - 4 = 796 body bytes are already here.
    std::size_t got = seen.size() - headerEnd - 4;
    while (got < expected && !stopping_) {
        std::this_thread::sleep_for(readPause_);
        const auto n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        got += static_cast<std::size_t>(n);
    }
    // Set only once the body loop is over; a client that hangs up early leaves the previous value.
    bodyBytes_ = got;
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(reply_.size()) + "\r\nConnection: close\r\n\r\n";
    if (::send(client, head.data(), head.size(), MSG_NOSIGNAL) < 0) return;
    if (writePause_.count() == 0) {
        ::send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
        return;
    }
    for (const char c : reply_) {
        // Checking the flag for each byte lets the destructor cut a long reply short. MSG_NOSIGNAL
        // turns a client that has gone into an error result instead of a signal that ends the
        // process.
        if (stopping_ || ::send(client, &c, 1, MSG_NOSIGNAL) < 0) return;
        std::this_thread::sleep_for(writePause_);
    }
}

std::string checkTimestampToken(const std::string& tokenB64, const Bytes& hash, const std::string& authorityPem) {
    const auto der = base64Decode(tokenB64);
    if (!der) return "token is not base64";
    // d2i_PKCS7 moves the pointer it is given, so it gets a copy.
    const unsigned char* p = der->data();
    std::unique_ptr<PKCS7, decltype(&PKCS7_free)> token(d2i_PKCS7(nullptr, &p, static_cast<long>(der->size())),
                                                        PKCS7_free);
    if (!token) return "token is not a CMS structure";
    std::unique_ptr<TS_TST_INFO, decltype(&TS_TST_INFO_free)> info(PKCS7_to_TS_TST_INFO(token.get()),
                                                                   TS_TST_INFO_free);
    if (!info) return "token carries no TSTInfo";
    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
    const ASN1_OCTET_STRING* digest = TS_MSG_IMPRINT_get_msg(imprint);
    if (OBJ_obj2nid(TS_MSG_IMPRINT_get_algo(imprint)->algorithm) != NID_sha256) return "imprint is not SHA-256";
    if (Bytes(digest->data, digest->data + digest->length) != hash) return "imprint is not the file hash";
    // Without a certificate only the structure and the imprint have been checked, not the
    // signature.
    if (authorityPem.empty()) return {};

    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(authorityPem.data(), static_cast<int>(authorityPem.size())),
                                                  BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
    if (!cert) return "authority certificate does not parse";
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, cert.get());
    // Lets the given certificate serve as the trust anchor even when it is not a self-signed root.
    X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
    std::unique_ptr<TS_VERIFY_CTX, decltype(&TS_VERIFY_CTX_free)> ctx(TS_VERIFY_CTX_new(), TS_VERIFY_CTX_free);
    TS_VERIFY_CTX_set_flags(ctx.get(), TS_VFY_VERSION | TS_VFY_SIGNATURE | TS_VFY_IMPRINT);
    TS_VERIFY_CTX_set_store(ctx.get(), store); // owned by ctx from here
    // The context takes over the imprint and frees it with OpenSSL's own allocator, so it needs a
    // copy from OPENSSL_malloc, not the vector's memory.
    auto* copy = static_cast<unsigned char*>(OPENSSL_malloc(hash.size()));
    std::copy(hash.begin(), hash.end(), copy);
    TS_VERIFY_CTX_set_imprint(ctx.get(), copy, static_cast<long>(hash.size()));
    if (TS_RESP_verify_token(ctx.get(), token.get()) != 1) return "token signature does not verify";
    return {};
}

std::string unzipTest(const Bytes& zip) {
    TempDir dir;
    const auto file = dir / "archive.zip";
    writeFile(file, zip);
    return unzipTest(file);
}

std::string unzipTest(const std::filesystem::path& file) {
    // Error output is merged in, so the reason for a failure reaches the returned text.
    const std::string command = "unzip -tq '" + file.string() + "' 2>&1";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "unzip could not be started";
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = ::pclose(pipe);
    // A failure without output still gets a text, since an empty one would read as success.
    return status == 0 ? std::string() : (output.empty() ? "unzip failed" : output);
}

} // namespace tw::test
