#pragma once

#include "features/attestation/ArweaveNonceService.h"

#include <QFuture>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tw {

struct CaptureSealer;

// One captured item of a session (photo, video, audio); none is captured on
// this platform.
struct CaptureItem {
    std::string id;
};

// Lives as long as its capture screen: fetches the capture nonce once, as
// soon as the screen opens, so it is ready when something is captured.
class CaptureSession {
public:
    // The sealer is not kept: this platform seals nothing.
    static std::unique_ptr<CaptureSession> forSealer(std::shared_ptr<NonceSource> nonces, const CaptureSealer& sealer);

    // Starts the nonce fetch unless one is pending; returns at once. UI thread.
    void start();

    // The pending nonce: nothing before start(); completes with no nonce when
    // the source fails.
    const std::optional<QFuture<std::optional<ArweaveNonce>>>& pendingNonce() const { return pending_; }
    const std::map<std::string, CaptureItem>& items() const { return items_; }

private:
    explicit CaptureSession(std::shared_ptr<NonceSource> nonces) : nonces_(std::move(nonces)) {}

    std::shared_ptr<NonceSource> nonces_;
    std::optional<QFuture<std::optional<ArweaveNonce>>> pending_;
    std::map<std::string, CaptureItem> items_;
};

} // namespace tw
