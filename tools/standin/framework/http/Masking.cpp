/*
 * Decides what a log may show of headers and JSON values. isSecretName() judges by name alone;
 * maskHeader() and maskJson() both rely on it and return copies, leaving their input unchanged.
 */
#include "framework/http/Masking.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tw::standin {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

constexpr std::size_t kLongString = 256;

} // namespace

bool isSecretName(std::string_view name) {
    static constexpr std::array<std::string_view, 18> kParts = {
        "password", "token",   "secret",  "credential", "mnemonic",   "phrase",      "apikey",        "api_key",
        "api-key",  "smscode", "oobcode", "session",    "privatekey", "private_key", "authorization", "cookie",
        "verificationid", "sessioninfo"};
    // The parts match anywhere in the lower-cased name, so idToken is caught by "token". "key" and
    // "code" must be the whole name, or harmless ones such as keyboard or statusCode would be
    // masked.
    const std::string n = lower(name);
    // "code" alone is the SMS code of the phone enrolment.
    if (n == "key" || n == "code") return true;
    return std::any_of(kParts.begin(), kParts.end(), [&](std::string_view part) { return n.find(part) != std::string::npos; });
}

std::string maskHeader(std::string_view name, std::string_view value) {
    if (value.empty()) return {};
    const std::string n = lower(name);
    if (n == "authorization") {
        if (lower(value.substr(0, 7)) == "bearer ") return value.size() > 7 ? "Bearer ***" : "Bearer ";
        return kMasked;
    }
    // The App Check header contains none of the listed parts, so it is named here.
    if (n == "x-firebase-appcheck" || isSecretName(n)) return kMasked;
    return std::string(value);
}

nlohmann::json maskJson(const nlohmann::json& value) {
    if (value.is_object()) {
        nlohmann::json out = nlohmann::json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            // Null and empty text stay visible, so a reader can tell them from a filled value.
            // Anything else under a secret name, even a whole object or array, becomes one mask.
            const bool hide = isSecretName(it.key()) && !it.value().is_null() &&
                              !(it.value().is_string() && it.value().get_ref<const std::string&>().empty());
            out[it.key()] = hide ? nlohmann::json(kMasked) : maskJson(it.value());
        }
        return out;
    }
    if (value.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& item : value) out.push_back(maskJson(item));
        return out;
    }
    if (value.is_string() && value.get_ref<const std::string&>().size() > kLongString) {
        const auto& text = value.get_ref<const std::string&>();
        // A string of 300 characters keeps its first 32, followed by "...(300 characters)"; one of
        // exactly 256 is left whole.
        return text.substr(0, 32) + "...(" + std::to_string(text.size()) + " characters)";
    }
    return value;
}

} // namespace tw::standin
