/*
 * Builds and checks three-part tokens: encoded header, encoded claims and an HMAC-SHA256 over
 * both. The constructor fetches or creates the key through StateStore::update(), and sign() uses
 * that key for issuing and checking alike. The ID and App Check functions are thin layers that
 * pick the issuer and fixed claims, then go through issue() and verify().
 */
#include "framework/state/Tokens.h"

#include "core/crypto/Encoding.h"
#include "core/crypto/SecureRandom.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace tw::standin {
namespace {

constexpr const char* kStateKey = "_standin";

std::string b64url(std::string_view text) {
    return base64UrlEncode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), false);
}

std::optional<std::string> unb64url(std::string_view text) {
    auto bytes = base64UrlDecode(text);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

} // namespace

std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TokenIssuer::TokenIssuer(StateStore& state, std::string projectId) : projectId_(std::move(projectId)) {
    // A new secret is saved before update() returns, so no token is signed with an unsaved one. An
    // existing string is reused; replacing it invalidates all earlier tokens.
    secret_ = state.update([](nlohmann::json& root) {
        auto& mine = root[kStateKey];
        if (!mine.is_object()) mine = nlohmann::json::object();
        if (!mine.contains("tokenSecret") || !mine["tokenSecret"].is_string()) {
            mine["tokenSecret"] = hexEncode(secureRandomBytes(32));
        }
        return mine["tokenSecret"].get<std::string>();
    });
}

// The key is the stored hex text itself, not the bytes it encodes.
std::string TokenIssuer::sign(std::string_view input) const {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()),
         reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &length);
    return base64UrlEncode(mac, length, false);
}

TokenIssuer::Issued TokenIssuer::issue(const std::string& issuer, nlohmann::json claims, std::chrono::seconds ttl) {
    const std::int64_t now = nowSeconds();
    // Set after the caller's claims arrive, so these three override entries with the same names.
    claims["iss"] = issuer;
    claims["iat"] = now;
    claims["exp"] = now + ttl.count();
    const std::string input = b64url(R"({"alg":"HS256","typ":"JWT"})") + "." + b64url(claims.dump());
    return {input + "." + sign(input), now + ttl.count()};
}

std::optional<nlohmann::json> TokenIssuer::verify(std::string_view token, const std::string& issuer) const {
    const auto first = token.find('.');
    const auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
    // Exactly two dots are required. For "aa.bb.cc", first is 2 and second is 5: "aa.bb" is signed
    // and "bb" is the payload.
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) return std::nullopt;
    const std::string expected = sign(token.substr(0, second));
    const std::string_view given = token.substr(second + 1);
    // CRYPTO_memcmp needs equal lengths and takes the same time wherever the bytes differ. Claims
    // are parsed only after this check passes.
    if (given.size() != expected.size() || CRYPTO_memcmp(given.data(), expected.data(), given.size()) != 0) {
        return std::nullopt;
    }
    const auto payload = unb64url(token.substr(first + 1, second - first - 1));
    if (!payload) return std::nullopt;
    auto claims = nlohmann::json::parse(*payload, nullptr, false);
    if (!claims.is_object() || claims.value("iss", "") != issuer) return std::nullopt;
    // A token ends at its exp second: issued at 1000 for 3600 seconds, it passes at 4599 and fails
    // at 4600.
    if (!claims.contains("exp") || !claims["exp"].is_number_integer() || claims["exp"].get<std::int64_t>() <= nowSeconds()) {
        return std::nullopt;
    }
    return claims;
}

TokenIssuer::Issued TokenIssuer::issueIdToken(const std::string& uid, const nlohmann::json& extraClaims,
                                              std::chrono::seconds ttl) {
    // Extra claims go in first, so they cannot replace aud, sub or user_id, while a given
    // auth_time is kept.
    nlohmann::json claims = extraClaims.is_object() ? extraClaims : nlohmann::json::object();
    claims["aud"] = projectId_;
    claims["sub"] = uid;
    claims["user_id"] = uid;
    if (!claims.contains("auth_time")) claims["auth_time"] = nowSeconds();
    return issue(idTokenIssuer(), std::move(claims), ttl);
}

std::optional<nlohmann::json> TokenIssuer::verifyIdToken(std::string_view token) const {
    auto claims = verify(token, idTokenIssuer());
    // verify() does not look at sub, so callers rely on this check for a non-empty uid.
    if (!claims || !(*claims).contains("sub") || !(*claims)["sub"].is_string() ||
        (*claims)["sub"].get<std::string>().empty()) {
        return std::nullopt;
    }
    return claims;
}

TokenIssuer::Issued TokenIssuer::issueAppCheckToken(const std::string& appId, std::chrono::seconds ttl) {
    // The inner braces make aud a one-element array, unlike the plain string in ID tokens.
    return issue(appCheckIssuer(), {{"sub", appId}, {"aud", {"projects/" + projectId_}}}, ttl);
}

std::optional<nlohmann::json> TokenIssuer::verifyAppCheckToken(std::string_view token) const {
    return verify(token, appCheckIssuer());
}

} // namespace tw::standin
