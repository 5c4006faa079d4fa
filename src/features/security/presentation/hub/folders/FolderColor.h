#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tw {

inline constexpr std::uint32_t kDefaultFolderArgb = 0xFF557A61;

// The one stored form of a folder colour: "#" and six upper-case hex digits
// (red, green, blue; alpha dropped).
std::string folderColorHex(std::uint32_t argb);
// "#" and six hex digits in either case, in the stored form; nothing otherwise.
std::optional<std::string> normalisedFolderColorHex(const std::string& text);
// The opaque colour of a colour text; the default folder colour for a text
// that is not "#" and six hex digits.
std::uint32_t folderColorArgb(const std::string& text);

} // namespace tw
