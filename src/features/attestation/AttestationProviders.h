#pragma once

#include "core/state/ProviderContainer.h"

#include <memory>

namespace tw {

class NonceSource;
class HardwareAttestation;
class EnrolledKeyStore;
struct CaptureSealer;

// ArweaveNonceService over a new HTTP client, ARWEAVE_GATEWAY_URL (absent
// when the environment file lacks it) and the 8-second time-out.
extern const Provider<std::shared_ptr<NonceSource>> arweaveNonceSourceProvider;
// The constant UnsupportedHardwareAttestation.
extern const Provider<std::shared_ptr<const HardwareAttestation>> hardwareAttestationProvider;
// SecureEnrolledKeyStore over the secure storage service.
extern const Provider<std::shared_ptr<const EnrolledKeyStore>> enrolledKeyStoreProvider;
// CaptureSealer over the two above, platform "macos".
extern const Provider<std::shared_ptr<const CaptureSealer>> captureSealerProvider;

} // namespace tw
