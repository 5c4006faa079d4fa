#pragma once

#include "core/crypto/Bytes.h"
#include "features/security/data/NotarisationModel.h"

#include <string>

namespace tw::test {

inline constexpr const char* kPcapPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
inline constexpr const char* kPcapOtherPhrase = "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong";

// An anchored record signed with the key of kPcapPhrase, as the notarise
// operation leaves it, without a time-stamp token.
NotarisationModel anchoredPcapRecord();

// Writes a real container into the fuzz corpus when TW_PCAP_WRITE_SEEDS
// names it (the corpus folder); does nothing otherwise.
void keepAsSeed(const std::string& name, const Bytes& container);

} // namespace tw::test
