#pragma once

#include <QUrl>

#include <stdexcept>
#include <string>
#include <string_view>

namespace tw {

// An identifier from outside (a map, a peer's answer, typed input) that does
// not have its strict form. The message is a translation key.
class InvalidIdentifierError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

inline constexpr const char* kInvalidTxidKey = "notarisation.invalid_txid";

// An Arweave transaction id: exactly 43 characters of the base64url alphabet.
bool isValidTxid(std::string_view txid);
// Returns the id unchanged, or throws InvalidIdentifierError.
const std::string& requireTxid(const std::string& txid);

// Base address of the gateway serving transactions' raw data: the setting
// ARWEAVE_DATA_GATEWAY_URL of the deployment's `.env` (not ARWEAVE_GATEWAY_URL,
// which serves only capture nonces), read anew on each call; the public
// gateway when it is unset or blank, or before the environment is loaded.
// Always ends with "/". Safe to read from any thread.
inline constexpr const char* kArweaveDataGatewaySetting = "ARWEAVE_DATA_GATEWAY_URL";
inline constexpr const char* kDefaultArweaveGatewayBase = "https://arweave.net/";
std::string arweaveGatewayBase();

// <base>raw/<txid>. The id is checked before it reaches the address, since it
// comes from records and peers; throws InvalidIdentifierError otherwise, and
// std::invalid_argument when the base does not form a valid address.
QUrl arweaveDataUri(const std::string& txid);

} // namespace tw
