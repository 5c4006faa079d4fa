#pragma once

#include <QFuture>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tw {

namespace net {
class HttpClient;
}

// The newest Arweave block, bound into a capture to show it was made after
// that block.
struct ArweaveNonce {
    std::int64_t height = 0;
    std::string indepHash;

    // {"type": "arweave-block", "height", "indepHash"}
    nlohmann::ordered_json toJson() const;
    bool operator==(const ArweaveNonce&) const = default;
};

// Where a capture session takes its nonce from.
class NonceSource {
public:
    virtual ~NonceSource() = default;
    // Never fails: every problem gives no nonce.
    virtual QFuture<std::optional<ArweaveNonce>> latest() = 0;
};

// Reads the chain head from `<gateway>/info` of the configured gateway
// (ARWEAVE_GATEWAY_URL), within a time-out.
class ArweaveNonceService : public NonceSource {
public:
    static constexpr std::chrono::milliseconds kTimeout{8000};

    ArweaveNonceService(std::shared_ptr<net::HttpClient> http, std::optional<std::string> gatewayBase,
                        std::chrono::milliseconds timeout = kTimeout);

    // Blocking: for worker threads. No nonce without a gateway (nothing is
    // sent), on any transport failure, a status other than 200, or a body
    // that is not an object with an integer `height` and a non-empty text
    // `current`.
    std::optional<ArweaveNonce> fetchLatest() const;
    QFuture<std::optional<ArweaveNonce>> latest() override;

    // The address asked, or nothing when no gateway is configured.
    std::optional<std::string> infoUrl() const;
    std::chrono::milliseconds timeout() const { return timeout_; }

    // The nonce a decoded /info body carries, if any.
    static std::optional<ArweaveNonce> parseInfo(const nlohmann::json& body);

private:
    std::shared_ptr<net::HttpClient> http_;
    std::optional<std::string> gatewayBase_;
    std::chrono::milliseconds timeout_;
};

} // namespace tw
