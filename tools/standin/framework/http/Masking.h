#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace tw::standin {

// What the request log shows in place of a secret.
inline constexpr const char* kMasked = "***";

// Field, header or parameter names whose values are secrets (passwords,
// ID/App Check/refresh tokens, pending credentials, SMS codes, API keys).
bool isSecretName(std::string_view name);

// Header value as the log may show it: "Bearer ***" for a bearer token,
// "***" for any other secret, the value itself otherwise. Empty stays empty,
// so tests can tell an empty header from a filled one.
std::string maskHeader(std::string_view name, std::string_view value);

// A copy with the values of secret-named members masked (at any depth) and
// very long strings (uploaded files in base64) shortened.
nlohmann::json maskJson(const nlohmann::json& value);

} // namespace tw::standin
