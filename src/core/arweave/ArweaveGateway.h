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

// Base address of the gateway serving transactions' raw data. A setting of
// its own (not ARWEAVE_GATEWAY_URL), by default the public gateway; always
// ends with "/". Safe to read and change from any thread.
inline constexpr const char* kDefaultArweaveGatewayBase = "https://arweave.net/";
std::string arweaveGatewayBase();
// A missing final "/" is added; an empty text restores the default.
void setArweaveGatewayBase(std::string base);

// <base>raw/<txid>. The id is checked before it reaches the address, since it
// comes from records and peers; throws InvalidIdentifierError otherwise, and
// std::invalid_argument when the base does not form a valid address.
QUrl arweaveDataUri(const std::string& txid);

} // namespace tw
