/*
 * Starts a session's single nonce fetch and turns its failures into an empty result.
 */
#include "features/attestation/CaptureSession.h"

#include "features/attestation/CaptureSealer.h"

namespace tw {

std::unique_ptr<CaptureSession> CaptureSession::forSealer(std::shared_ptr<NonceSource> nonces, const CaptureSealer&) {
    return std::unique_ptr<CaptureSession>(new CaptureSession(std::move(nonces)));
}

void CaptureSession::start() {
    if (pending_ || !nonces_) return;
    QFuture<std::optional<ArweaveNonce>> fetch;
    try {
        fetch = nonces_->latest();
    } catch (...) {
        fetch = QtFuture::makeReadyFuture(std::optional<ArweaveNonce>());
    }
    // Covers failures arriving later, as the catch covers immediate ones. Storing the future makes
    // a repeated start() do nothing.
    pending_ = fetch.onFailed([] { return std::optional<ArweaveNonce>(); });
}

} // namespace tw
