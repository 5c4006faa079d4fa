#pragma once

#include <memory>
#include <optional>
#include <string>

namespace tw {

class SecureStorageService;

// Degradation code of a capture made where keys cannot be attested.
inline constexpr const char* kAttestationUnsupportedReason = "hardware_attestation_unsupported";

// The platform's key attestation.
class HardwareAttestation {
public:
    virtual ~HardwareAttestation() = default;
    virtual bool isSupported() const = 0;
};

// This platform has no attestable key store: nothing is enrolled, attested
// or sealed.
class UnsupportedHardwareAttestation final : public HardwareAttestation {
public:
    bool isSupported() const override { return false; }
};

// The keys enrolled for sealing captures.
class EnrolledKeyStore {
public:
    virtual ~EnrolledKeyStore() = default;
    // The enrolled sealing key, if any.
    virtual std::optional<std::string> enrolledKeyId() const = 0;
};

// Enrolled keys would live in the encrypted local store; without attestation
// no key is ever enrolled, so the store holds none and writes nothing.
class SecureEnrolledKeyStore final : public EnrolledKeyStore {
public:
    explicit SecureEnrolledKeyStore(std::shared_ptr<SecureStorageService> storage) : storage_(std::move(storage)) {}
    std::optional<std::string> enrolledKeyId() const override { return std::nullopt; }

private:
    std::shared_ptr<SecureStorageService> storage_;
};

// Seals certified captures with an attested key.
struct CaptureSealer {
    static constexpr const char* kPlatform = "macos";

    std::shared_ptr<const HardwareAttestation> attestation;
    std::shared_ptr<const EnrolledKeyStore> keyStore;
    std::string platform = kPlatform;

    // Whether a capture can be sealed here; never on this platform.
    bool canSeal() const { return attestation && attestation->isSupported() && keyStore && keyStore->enrolledKeyId(); }
};

} // namespace tw
