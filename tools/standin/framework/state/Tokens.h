#pragma once

#include "framework/state/StateStore.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tw::standin {

// Signed tokens of the stand-in: JWTs (HS256) under one secret that lives in
// the state, so tokens stay valid across restarts that keep the state file.
// Each kind has its own issuer, so a token of one kind never passes as another.
class TokenIssuer {
public:
    TokenIssuer(StateStore& state, std::string projectId);

    struct Issued {
        std::string token;
        std::int64_t expiresAt; // seconds since 1970
    };

    // A Firebase-style ID token: sub and user_id = uid, aud = project id.
    Issued issueIdToken(const std::string& uid, const nlohmann::json& extraClaims = nlohmann::json::object(),
                        std::chrono::seconds ttl = std::chrono::hours(1));
    // The claims of a valid, unexpired ID token of this stand-in.
    std::optional<nlohmann::json> verifyIdToken(std::string_view token) const;

    Issued issueAppCheckToken(const std::string& appId, std::chrono::seconds ttl = std::chrono::hours(1));
    std::optional<nlohmann::json> verifyAppCheckToken(std::string_view token) const;

    // Any other kind (custom tokens, refresh tokens, ...): `issuer` tells kinds apart.
    Issued issue(const std::string& issuer, nlohmann::json claims, std::chrono::seconds ttl);
    std::optional<nlohmann::json> verify(std::string_view token, const std::string& issuer) const;

    const std::string& projectId() const { return projectId_; }
    std::string idTokenIssuer() const { return "https://securetoken.google.com/" + projectId_; }
    std::string appCheckIssuer() const { return "https://firebaseappcheck.googleapis.com/" + projectId_; }

private:
    std::string sign(std::string_view input) const;

    std::string projectId_;
    std::string secret_;
};

std::int64_t nowSeconds();

} // namespace tw::standin
