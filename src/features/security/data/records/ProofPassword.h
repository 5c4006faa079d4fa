#pragma once

#include "core/crypto/CryptoError.h"

#include <functional>
#include <string>
#include <vector>

namespace tw {

// The one password rule of every road that opens a proof: the password
// exactly as typed, then trimmed when that differs and is not empty (a
// proof sealed with outer blanks opens, and so does one sealed without them
// when blanks were typed around it).
std::vector<std::string> proofPasswordCandidates(const std::string& typed);

// Runs `open` with each candidate until one is not refused as a wrong
// password (AuthenticationError); any other failure ends the attempts.
// `onRetry` is told before the trimmed candidate is tried, since a wrong
// password shows only once the whole archive has been read. When every
// candidate is refused, the first refusal is thrown.
template <typename Open>
auto openWithProofPassword(const std::string& typed, Open&& open, const std::function<void()>& onRetry = {}) {
    std::vector<std::string> candidates = proofPasswordCandidates(typed);
    struct Wipe {
        std::vector<std::string>& c;
        ~Wipe() {
            for (std::string& s : c) std::fill(s.begin(), s.end(), '\0');
        }
    } wipe{candidates};
    std::exception_ptr refused;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (i > 0 && onRetry) onRetry();
        try {
            return open(static_cast<const std::string&>(candidates[i]));
        } catch (const AuthenticationError&) {
            if (!refused) refused = std::current_exception();
        }
    }
    std::rethrow_exception(refused);
}

} // namespace tw
