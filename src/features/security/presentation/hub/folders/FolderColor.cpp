/*
 * Converts folder colours between packed ARGB numbers and "#RRGGBB" text, checking the text before
 * it is parsed.
 */
#include "features/security/presentation/hub/folders/FolderColor.h"

#include <cctype>
#include <cstdio>

namespace tw {

std::string folderColorHex(std::uint32_t argb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(argb & 0xFFFFFFu));
    return text;
}

std::optional<std::string> normalisedFolderColorHex(const std::string& text) {
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    std::string out = "#";
    for (std::size_t i = 1; i < text.size(); ++i) {
        // isxdigit and toupper are undefined for negative values, which a plain char can hold.
        const auto c = static_cast<unsigned char>(text[i]);
        if (!std::isxdigit(c)) return std::nullopt;
        out += static_cast<char>(std::toupper(c));
    }
    return out;
}

std::uint32_t folderColorArgb(const std::string& text) {
    const auto hex = normalisedFolderColorHex(text);
    if (!hex) return kDefaultFolderArgb;
    // "#557a61" gives 0x557A61, then 0xFF557A61 with full alpha.
    return 0xFF000000u | static_cast<std::uint32_t>(std::stoul(hex->substr(1), nullptr, 16));
}

} // namespace tw
