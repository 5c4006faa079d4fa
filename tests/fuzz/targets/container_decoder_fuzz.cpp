// libFuzzer entry for the strict reader of portable proof containers
// (readPcapFile, which runs the CBOR decoder over the whole input first).
//
// Any input may be refused, but only with CborError or PcapFileError; any
// other exception, a crash or a sanitizer report is a finding. What is
// accepted must be exactly what the encoder writes for the parts read.
#include "features/pcap/format/Cbor.h"
#include "features/pcap/format/PcapFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    try {
        const tw::PcapFileParts parts = tw::readPcapFile(input);
        const tw::Bytes again = tw::encodePcapFile(parts.protectedHeader, parts.keyId, parts.payload, parts.signature);
        if (!std::equal(again.begin(), again.end(), input.begin(), input.end())) std::abort();
        if (tw::encodeCbor(parts.payloadMap) != parts.payload) std::abort();
    } catch (const tw::CborError&) {
    } catch (const tw::PcapFileError&) {
    }
    return 0;
}
