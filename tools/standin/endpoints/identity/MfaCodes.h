#pragma once

// SMS codes of the stand-in's second factor, shared by the backend's SMS
// routes and the Identity Toolkit's enrolment finalise. Kept under "mfa" in
// the state: verifications by id ({uid, phoneNumber, code, type, used,
// expiresAt}) and the last code sent to each number. No SMS ever leaves.
#include "endpoints/identity/AuthAccounts.h"

namespace tw::standin::mfa {

inline constexpr const char* kStateKey = "mfa";
inline constexpr std::int64_t kCodeLifetimeSeconds = 600;

inline std::string newCode() {
    const auto bytes = tw::secureRandomBytes(6);
    std::string code;
    for (const auto b : bytes) code += static_cast<char>('0' + b % 10);
    return code;
}

// Records a code sent to `phoneNumber` and returns the verification id.
inline std::string sendCode(Standin& standin, const std::string& uid, const std::string& phoneNumber,
                            const std::string& type) {
    const std::string id = "verification-" + auth::newUid();
    const std::string code = newCode();
    standin.state().update([&](nlohmann::json& root) {
        auto& area = root[kStateKey];
        area["verifications"][id] = {{"uid", uid},          {"phoneNumber", phoneNumber}, {"code", code},
                                     {"type", type},        {"used", false},
                                     {"expiresAt", nowSeconds() + kCodeLifetimeSeconds}};
        area["lastCodes"][phoneNumber] = code;
    });
    return id;
}

enum class Check { Ok, Unknown, WrongCode, Expired };

// Checks a typed code against a verification of `type` for `uid`; a code
// that passes is used up.
inline Check consumeCode(Standin& standin, const std::string& verificationId, const std::string& uid,
                         const std::string& type, const std::string& code, std::string* phoneNumber = nullptr) {
    return standin.state().update([&](nlohmann::json& root) {
        auto& list = root[kStateKey]["verifications"];
        if (!list.is_object() || !list.contains(verificationId)) return Check::Unknown;
        auto& v = list[verificationId];
        if (v.value("uid", "") != uid || v.value("type", "") != type || v.value("used", true)) return Check::Unknown;
        if (v.value("expiresAt", std::int64_t{0}) < nowSeconds()) return Check::Expired;
        if (v.value("code", "") != code) return Check::WrongCode;
        v["used"] = true;
        if (phoneNumber) *phoneNumber = v.value("phoneNumber", "");
        return Check::Ok;
    });
}

} // namespace tw::standin::mfa
