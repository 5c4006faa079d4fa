#pragma once

#include "core/crypto/Bytes.h"
#include "features/pcap/format/Cbor.h"

#include <cstdint>
#include <span>
#include <stdexcept>

namespace tw {

// The portable proof container (.pcapc): self-described CBOR around a
// COSE_Sign1 (RFC 9052) whose payload is the deterministic CBOR of the
// proof, signed with the exporter's ML-DSA-87 identity key.
inline constexpr std::uint64_t kSelfDescribedCborTag = 55799;
inline constexpr std::uint64_t kCoseSign1Tag = 18;
inline constexpr std::int64_t kCoseAlgMlDsa87 = -50;
inline constexpr std::int64_t kCoseKeyTypeAkp = 7;
inline constexpr const char* kPcapContentType = "application/pcapc+cbor";
inline constexpr const char* kPcapFormatVersion = "0.2";
inline constexpr std::size_t kPcapPublicKeyBytes = 2592;
inline constexpr std::size_t kPcapSignatureBytes = 4627;

// Bytes that decode as CBOR but are not a container this version writes.
class PcapFileError : public std::runtime_error {
public:
    explicit PcapFileError(const std::string& what) : std::runtime_error("Conteneur de preuve invalide : " + what) {}
};

// The encoding of the protected header {1: -50, 3: "application/pcapc+cbor"}.
Bytes pcapProtectedHeader();
// What the signature covers: the encoding of
// ["Signature1", protected header, h'', payload] (empty external data).
Bytes pcapSigStructure(const Bytes& protectedHeader, const Bytes& payload);
// Tag 55799 around tag 18 around [protected, {4: keyId}, payload, signature].
Bytes encodePcapFile(const Bytes& protectedHeader, const Bytes& keyId, const Bytes& payload, const Bytes& signature);

// A container read back: its four COSE parts and the decoded payload map.
struct PcapFileParts {
    Bytes protectedHeader;
    Bytes keyId;
    Bytes payload;
    Bytes signature;
    CborValue payloadMap;

    Bytes sigStructure() const { return pcapSigStructure(protectedHeader, payload); }
    // The exporter's public key (the payload's exporter map, label -1);
    // empty when the parts were not read by readPcapFile.
    const Bytes& exporterPublicKey() const;
};

// Reads a container strictly: the CBOR rules of decodeCbor at every level,
// then the layout above and the payload's keys and their types (unknown keys
// refused). Throws CborError for bad CBOR and PcapFileError for a wrong
// layout. Does not check the signature or the key id (see verifyPcapFile).
PcapFileParts readPcapFile(std::span<const std::uint8_t> file);

} // namespace tw
