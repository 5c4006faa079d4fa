#pragma once

#include "core/crypto/Bytes.h"
#include "features/pcap/format/Cbor.h"
#include "features/pcap/format/PcapFile.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace tw {

struct NotarisationModel;

// The export cannot go on (no identity, a record that is not anchored,
// telemetry that is missing or does not match the seal). Fixed French text.
class PcapExportError : public std::logic_error {
public:
    using std::logic_error::logic_error;
    static constexpr const char* kNoIdentity = "Identité souveraine absente.";
    static constexpr const char* kTelemetryNotFound = "Télémétrie de capture introuvable dans l'archive.";
    static constexpr const char* kNotAnchored = "Seule une preuve ancrée peut être exportée.";
    static constexpr const char* kTelemetryWithoutSeal = "La télémétrie exige un scellé matériel.";
    static constexpr const char* kTelemetryMismatch = "La télémétrie ne correspond pas au scellé matériel.";
};

// A record field (or seal member) that is not the hex or base64 it claims to be.
class PcapFormatError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// What one container's payload is made of.
struct PcapInput {
    std::string created;
    Bytes exporterPublicKey;
    Bytes fileHash;
    std::string txid;
    std::string anchoringType;
    std::string assuranceLevel;
    std::string algorithm;
    Bytes publicKey;
    Bytes signature;
    std::optional<Bytes> token;
    std::optional<int> imprint; // present exactly when the token is
    std::optional<std::string> addendumTxid;
    std::optional<CborValue> seal;
    std::optional<Bytes> telemetry;
};

using PcapSigner = std::function<Bytes(const Bytes&)>;

PcapInput pcapInputFromProof(const NotarisationModel& record, const std::string& created,
                             const Bytes& exporterPublicKey, const std::optional<Bytes>& telemetry);
CborValue buildPcapPayload(const PcapInput& input);
Bytes buildPcapFile(const PcapInput& input, const PcapSigner& signer);

// 1 when the token time-stamps the record's signed form (the compact JSON
// {fileHash, pqcAlgorithm, publicKey, signature, v: 1}), else 0.
int pcapImprintVersion(const NotarisationModel& record, const Bytes& token);
// That signed form, as the text whose SHA-256 the token carries.
std::string pcapSignedForm(const NotarisationModel& record);

// The seal map of the record's public seal, or nothing without a usable one.
// Throws PcapFormatError for a malformed hex or base64 member.
std::optional<CborValue> pcapSealFrom(const NotarisationModel& record);

// The capture envelope in a decrypted archive's metadata.json
// (hardwareSeal.envelopeB64, decoded); nothing for anything else. Never throws.
std::optional<Bytes> captureEnvelopeFromArchiveZip(std::span<const std::uint8_t> zip);

// The same read from a decrypted archive on disk, its metadata.json at most
// kMaxCaptureMetadataBytes: nothing when there is no envelope; a ZIP that
// cannot be read throws its ZipError (the real cause, not "not found").
inline constexpr std::uint64_t kMaxCaptureMetadataBytes = 64ull * 1024 * 1024;
std::optional<Bytes> captureEnvelopeFromArchiveFile(const std::filesystem::path& zip);

// "preuve_" + the first 12 characters of the fileHash + ".pcapc".
std::string pcapFileName(const std::string& fileHash);

// True when the key id is the SHA-256 of the exporter's public key and the
// signature verifies over the Sig_structure under that key. Never throws.
bool verifyPcapFile(const PcapFileParts& parts) noexcept;

} // namespace tw
