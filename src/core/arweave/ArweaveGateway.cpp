#include "core/arweave/ArweaveGateway.h"

#include <mutex>

namespace tw {
namespace {

std::mutex& baseMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& baseValue() {
    static std::string base = kDefaultArweaveGatewayBase;
    return base;
}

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
    std::lock_guard lock(baseMutex());
    return baseValue();
}

void setArweaveGatewayBase(std::string base) {
    if (base.empty()) {
        base = kDefaultArweaveGatewayBase;
    } else if (base.back() != '/') {
        base += '/';
    }
    std::lock_guard lock(baseMutex());
    baseValue() = std::move(base);
}

QUrl arweaveDataUri(const std::string& txid) {
    requireTxid(txid);
    const std::string text = arweaveGatewayBase() + "raw/" + txid;
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) {
        throw std::invalid_argument("Invalid gateway address: " + text);
    }
    return url;
}

} // namespace tw
