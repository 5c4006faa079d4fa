#pragma once

#include <optional>
#include <string>

namespace tw {

// What the display reads of a record's public seal (see readPublicSeal):
// any member of another type than text reads as absent.
struct PublicSealView {
    std::string envelopeSha256;
    std::optional<std::string> level;
    std::optional<std::string> platform;
    std::optional<std::string> degradedReason;

    static std::optional<PublicSealView> read(const std::optional<std::string>& json);
};

} // namespace tw
