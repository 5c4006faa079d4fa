/*
 * Wires the attestation services together for the provider container. The sealer's provider
 * watches the attestation and key store providers, so overriding either one changes what the
 * sealer is given. The nonce source stands apart and depends on the environment alone.
 */
#include "features/attestation/AttestationProviders.h"

#include "core/config/Environment.h"
#include "core/net/CurlHttpClient.h"
#include "core/storage/StorageProviders.h"
#include "features/attestation/ArweaveNonceService.h"
#include "features/attestation/CaptureSealer.h"

namespace tw {
namespace {

// Reading the setting before the environment is loaded throws; that case is turned into an absent
// gateway, with which the nonce service sends nothing.
std::optional<std::string> gatewaySetting() {
    try {
        return Environment::instance().get("ARWEAVE_GATEWAY_URL");
    } catch (const EnvironmentNotInitialized&) {
        return std::nullopt; // no environment file read: no gateway
    }
}

} // namespace

const Provider<std::shared_ptr<NonceSource>> arweaveNonceSourceProvider{
    "arweaveNonceSourceProvider", [](Ref&) -> std::shared_ptr<NonceSource> {
        return std::make_shared<ArweaveNonceService>(std::make_shared<net::CurlHttpClient>(), gatewaySetting());
    }};

const Provider<std::shared_ptr<const HardwareAttestation>> hardwareAttestationProvider{
    "hardwareAttestationProvider", [](Ref&) -> std::shared_ptr<const HardwareAttestation> {
        // One stateless instance is shared by all reads, even across containers.
        static const auto unsupported = std::make_shared<const UnsupportedHardwareAttestation>();
        return unsupported;
    }};

const Provider<std::shared_ptr<const EnrolledKeyStore>> enrolledKeyStoreProvider{
    "enrolledKeyStoreProvider", [](Ref& ref) -> std::shared_ptr<const EnrolledKeyStore> {
        return std::make_shared<const SecureEnrolledKeyStore>(ref.watch(secureStorageServiceProvider));
    }};

const Provider<std::shared_ptr<const CaptureSealer>> captureSealerProvider{
    "captureSealerProvider", [](Ref& ref) -> std::shared_ptr<const CaptureSealer> {
        // Filled in while still mutable; callers receive it as pointer to const and cannot swap
        // its parts.
        auto sealer = std::make_shared<CaptureSealer>();
        sealer->attestation = ref.watch(hardwareAttestationProvider);
        sealer->keyStore = ref.watch(enrolledKeyStoreProvider);
        return sealer;
    }};

} // namespace tw
