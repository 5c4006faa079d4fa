/*
 * Builds the raw-data address of a transaction by first refusing an id that fails the character
 * check, then joining it to the gateway base read from the settings.
 */
#include "core/arweave/ArweaveGateway.h"

#include "core/config/Environment.h"

#include <optional>

namespace tw {
namespace {

bool isBase64UrlChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

} // namespace

bool isValidTxid(std::string_view txid) {
    if (txid.size() != 43) return false;
    for (char c : txid) {
        if (!isBase64UrlChar(c)) return false;
    }
    return true;
}

const std::string& requireTxid(const std::string& txid) {
    if (!isValidTxid(txid)) {
        throw InvalidIdentifierError(kInvalidTxidKey);
    }
    return txid;
}

std::string arweaveGatewayBase() {
    std::optional<std::string> value;
    try {
        value = Environment::instance().get(kArweaveDataGatewaySetting);
    } catch (const EnvironmentNotInitialized&) {
        // Tools and tests that load no `.env` read the public gateway.
    }
    const auto first = value ? value->find_first_not_of(" \t") : std::string::npos;
    if (first == std::string::npos) return kDefaultArweaveGatewayBase;
    // Trims both ends: "  ab " has first 2 and last 3, so length 2 gives "ab", then "ab/". A
    // non-blank character was found, so base is not empty and back() is defined.
    std::string base = value->substr(first, value->find_last_not_of(" \t") - first + 1);
    if (base.back() != '/') base += '/';
    return base;
}

QUrl arweaveDataUri(const std::string& txid) {
    requireTxid(txid);
    const std::string text = arweaveGatewayBase() + "raw/" + txid;
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    // QUrl also accepts text without a scheme, as a relative address, so checking validity alone
    // would let such a base through.
    if (!url.isValid() || url.isRelative()) {
        throw std::invalid_argument("Invalid gateway address: " + text);
    }
    return url;
}

} // namespace tw
