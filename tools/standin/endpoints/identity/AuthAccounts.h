/*
 * Finds, creates and checks accounts in the shared state, and issues ID tokens for them. The
 * lookups return copies, so changing a result leaves the stored account as it was; a lasting
 * change has to go through the state's update call. A sign-in route typically finds the account,
 * checks its password and its disabled flag itself, and then asks for a token, because the helpers
 * here don't look at that flag.
 */
#pragma once

// Accounts of the stand-in's authentication service, shared by the Identity
// Toolkit subset and the backend's sign-in routes. Kept under "auth" in the
// state: accounts by uid, passwords only as SHA-256 digests.
#include "framework/Standin.h"

#include "core/crypto/Encoding.h"
#include "core/crypto/SecureRandom.h"
#include "core/crypto/hash/Sha256.h"

#include <optional>
#include <string>

namespace tw::standin::auth {

inline constexpr const char* kStateKey = "auth";
// Each kind of token is issued and verified under its own issuer name. The issuing route and the
// verifying route must use the same constant, often from different source files.
inline constexpr const char* kCustomTokenIssuer = "standin-custom-token";
inline constexpr const char* kRefreshTokenIssuer = "standin-refresh-token";
inline constexpr const char* kMfaPendingIssuer = "standin-mfa-pending";

// The 32-byte digest becomes 64 hex characters, which is the form stored in the account and
// compared as text.
inline std::string passwordDigest(const std::string& password) {
    const auto digest = tw::sha256(std::string_view(password));
    return tw::hexEncode(digest.data(), digest.size());
}

// 14 random bytes give 28 hex characters. The same helper also supplies the jti claims that make
// tokens unique.
inline std::string newUid() { return tw::hexEncode(tw::secureRandomBytes(14)); }

// Returns a copy, and an empty object when nothing is stored yet, so callers can search the result
// without testing for null.
inline nlohmann::json accountsOf(const nlohmann::json& root) {
    if (root.contains(kStateKey) && root[kStateKey].contains("accounts")) return root[kStateKey]["accounts"];
    return nlohmann::json::object();
}

inline std::optional<nlohmann::json> findByUid(Standin& standin, const std::string& uid) {
    return standin.state().read([&](const nlohmann::json& root) -> std::optional<nlohmann::json> {
        const auto accounts = accountsOf(root);
        // accounts is const, so the contains test must come before this index.
        if (accounts.contains(uid)) return accounts[uid];
        return std::nullopt;
    });
}

inline std::optional<nlohmann::json> findByEmail(Standin& standin, const std::string& email) {
    return standin.state().read([&](const nlohmann::json& root) -> std::optional<nlohmann::json> {
        // items() refers to the object it is called on, so the copy needs a name that outlives the
        // loop. Calling items() directly on the returned temporary would leave the loop with a
        // dangling reference.
        const nlohmann::json accounts = accountsOf(root);
        // Accounts are keyed by uid, so finding one by e-mail means walking through them. The
        // comparison is exact, including upper and lower case.
        for (const auto& [uid, account] : accounts.items()) {
            if (account.value("email", "") == email) return account;
        }
        return std::nullopt;
    });
}

// An account without a stored digest yields empty text here, which can't equal a 64-character
// digest, so no password matches it.
inline bool passwordMatches(const nlohmann::json& account, const std::string& password) {
    return account.value("passwordSha256", "") == passwordDigest(password);
}

// Stores a new account; nothing when the e-mail is taken.
inline std::optional<nlohmann::json> createAccount(Standin& standin, const std::string& email,
                                                   const std::string& password, const nlohmann::json& extra) {
    // The e-mail test and the insertion share one update callback, so both work on the same root.
    // Splitting them into a read and a later update would let another change come in between.
    return standin.state().update([&](nlohmann::json& root) -> std::optional<nlohmann::json> {
        // On a mutable root, operator[] creates missing levels as null. The next line turns that
        // null into an object before it is walked.
        auto& accounts = root[kStateKey]["accounts"];
        if (!accounts.is_object()) accounts = nlohmann::json::object();
        for (const auto& [uid, account] : accounts.items()) {
            if (account.value("email", "") == email) return std::nullopt;
        }
        // The caller may choose the uid through extra; one that is missing or not text is replaced
        // by a random one.
        const std::string uid = extra.contains("uid") && extra["uid"].is_string() ? extra["uid"].get<std::string>()
                                                                                  : newUid();
        nlohmann::json account = {{"uid", uid},
                                  {"email", email},
                                  {"passwordSha256", passwordDigest(password)},
                                  {"emailVerified", extra.value("emailVerified", false)},
                                  {"disabled", false}};
        // The phone number and the enrolment id are stored together because the sign-in routes
        // read the id whenever a number is present. For uid "abc" the id is "enrollment-abc".
        if (extra.contains("phoneNumber") && extra["phoneNumber"].is_string()) {
            account["phoneNumber"] = extra["phoneNumber"];
            account["mfaEnrollmentId"] = "enrollment-" + uid;
        }
        accounts[uid] = account;
        return account;
    });
}

// ID tokens the other endpoints accept; a unique claim keeps two tokens of
// the same second apart.
inline TokenIssuer::Issued issueIdTokenFor(Standin& standin, const nlohmann::json& account) {
    // The lifetime is read again for each token, so a change through the settings control applies
    // to tokens issued after it. Without a setting it is 3600 seconds.
    const int ttl = standin.state().read([](const nlohmann::json& root) {
        if (root.contains(kStateKey) && root[kStateKey].contains("idTokenTtlSeconds")) {
            return root[kStateKey]["idTokenTtlSeconds"].get<int>();
        }
        return 3600;
    });
    nlohmann::json claims = {{"jti", newUid()}};
    if (account.contains("email")) claims["email"] = account["email"];
    return standin.tokens().issueIdToken(account["uid"].get<std::string>(), claims, std::chrono::seconds(ttl));
}

} // namespace tw::standin::auth
