/*
 * Asks a gateway for the newest block and turns the reply into a nonce. latest() runs
 * fetchLatest() on a background thread; that builds the address with infoUrl(), sends one GET and
 * passes the body to parseInfo(). Each step answers a problem it detects with an empty optional.
 */
#include "features/attestation/ArweaveNonceService.h"

#include "core/async/Background.h"
#include "core/net/CallLimits.h"
#include "core/net/HttpClient.h"

#include <cstdint>
#include <exception>

namespace tw {

nlohmann::ordered_json ArweaveNonce::toJson() const {
    nlohmann::ordered_json json;
    json["type"] = "arweave-block";
    json["height"] = height;
    json["indepHash"] = indepHash;
    return json;
}

ArweaveNonceService::ArweaveNonceService(std::shared_ptr<net::HttpClient> http,
                                         std::optional<std::string> gatewayBase, std::chrono::milliseconds timeout)
    : http_(std::move(http)), gatewayBase_(std::move(gatewayBase)), timeout_(timeout) {}

// Trims surrounding whitespace and trailing slashes, so `host//` becomes `host/info`. A blank
// setting counts as no gateway.
std::optional<std::string> ArweaveNonceService::infoUrl() const {
    if (!gatewayBase_) return std::nullopt;
    const std::string& raw = *gatewayBase_;
    const auto first = raw.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return std::nullopt;
    std::string base = raw.substr(first, raw.find_last_not_of(" \t\r\n\f\v") - first + 1);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/info";
}

std::optional<ArweaveNonce> ArweaveNonceService::parseInfo(const nlohmann::json& body) {
    if (!body.is_object()) return std::nullopt;
    const auto height = body.find("height");
    const auto current = body.find("current");
    if (height == body.end() || !height->is_number_integer()) return std::nullopt;
    // The height is kept signed: 9223372036854775807 still fits, one more would turn negative in
    // the conversion and is refused.
    if (height->is_number_unsigned() && height->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return std::nullopt;
    if (current == body.end() || !current->is_string() || current->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    return ArweaveNonce{height->get<std::int64_t>(), current->get<std::string>()};
}

std::optional<ArweaveNonce> ArweaveNonceService::fetchLatest() const {
    const auto url = infoUrl();
    if (!url || !http_) return std::nullopt;
    try {
        net::HttpRequest request;
        request.method = "GET";
        request.url = *url;
        request.timeout = timeout_;
        request.maxReplyBytes = net::limits::kJsonReply;
        const net::HttpResponse response = http_->send(request);
        if (response.status != 200) return std::nullopt;
        // With exceptions off, malformed text parses to a discarded value, which is no object, so
        // parseInfo() returns nothing.
        return parseInfo(nlohmann::json::parse(response.body, nullptr, /*allow_exceptions=*/false));
    } catch (const std::exception&) {
        // Unreachable, slow or refused gateway: the capture goes on without a nonce.
        return std::nullopt;
    }
}

QFuture<std::optional<ArweaveNonce>> ArweaveNonceService::latest() {
    // Captures copies rather than `this`: the task builds its own service and can finish after
    // this one is destroyed.
    return runInBackground([http = http_, base = gatewayBase_, timeout = timeout_] {
        return ArweaveNonceService(http, base, timeout).fetchLatest();
    });
}

} // namespace tw
