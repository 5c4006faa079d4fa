// The remote configuration fetch reply: entries, no change, or
// RemoteConfigFormatError; never anything else.

#include "core/firebase/remote_config/FirebaseRemoteConfig.h"
#include "support/FuzzCheck.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    try {
        const auto entries = tw::FirebaseRemoteConfig::entriesFromFetchReply(body);
        // A change is only ever read from a JSON object.
        TW_FUZZ_CHECK(!entries || entries->empty() || (!body.empty() && body.find('{') != std::string::npos));
    } catch (const tw::RemoteConfigFormatError&) {
    }
    return 0;
}
