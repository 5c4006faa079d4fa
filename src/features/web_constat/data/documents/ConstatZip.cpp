/*
 * Builds a ZIP archive in memory as one byte buffer: local headers with their content, then the
 * central directory, then the end record. buildConstatZip puts the JSON in front of the
 * screenshots and hands the list to buildRawZip, which first adds up all sizes and throws before
 * writing if a limit is passed. Only then does it write, keeping each entry's CRC and offset for
 * the directory that follows.
 */
#include "features/web_constat/data/documents/ConstatZip.h"

#include <array>
#include <limits>

namespace tw::constat_zip {
namespace {

constexpr std::array<std::uint32_t, 256> makeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        // Eight steps, one per bit of the byte, low bit first. For n = 128, seven shifts bring c
        // to 1, and the eighth step gives 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr auto kCrcTable = makeCrcTable();

constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kMaxEntries = std::numeric_limits<std::uint16_t>::max();

// Low byte first. Higher bits are dropped silently, so callers must have checked the range
// beforehand.
void le16(Bytes& out, std::uint64_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void le32(Bytes& out, std::uint64_t value) {
    le16(out, value & 0xFFFF);
    le16(out, (value >> 16) & 0xFFFF);
}

void append(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

} // namespace

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t c = 0xFFFFFFFFu;
    // The low byte of the running value, mixed with the input byte, picks the table entry. With no
    // input the two complements cancel out and the result is 0.
    for (std::size_t i = 0; i < size; ++i) c = kCrcTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

Bytes buildRawZip(const std::vector<Entry>& entries) {
    if (entries.size() > kMaxEntries) {
        throw ConstatZipLimitError("a capture archive holds at most 65535 entries, not " +
                                   std::to_string(entries.size()));
    }
    // Sizes first: every offset and size must fit its 32-bit field.
    std::uint64_t locals = 0;
    std::uint64_t central = 0;
    for (const auto& [name, data] : entries) {
        if (name.size() > 0xFFFF) throw ConstatZipLimitError("entry name too long: " + name.substr(0, 64));
        if (data.size() > kMax32) throw ConstatZipLimitError("entry larger than 4 GiB: " + name);
        // At this point locals is the offset of this entry's header, which the directory stores in
        // 32 bits.
        if (locals > kMax32) throw ConstatZipLimitError("capture archive larger than 4 GiB");
        // 30, 46 and 22 are the fixed byte lengths of the local header, directory record and end
        // record written below. One entry named "a" with 3 bytes gives 34 + 47 + 22 = 103. A field
        // added below must be counted here too.
        locals += 30 + name.size() + data.size();
        central += 46 + name.size();
    }
    if (locals > kMax32 || locals + central + 22 > kMax32) {
        throw ConstatZipLimitError("capture archive larger than 4 GiB");
    }

    Bytes out;
    out.reserve(static_cast<std::size_t>(locals + central + 22));
    std::vector<std::uint32_t> crcs;
    std::vector<std::uint64_t> offsets;
    crcs.reserve(entries.size());
    offsets.reserve(entries.size());
    for (const auto& [name, data] : entries) {
        const std::uint32_t crc = crc32(data);
        crcs.push_back(crc);
        // Taken before the header is written, since the directory must point to the header's
        // signature and not to the content.
        offsets.push_back(out.size());
        le32(out, 0x04034b50);
        le16(out, 20);
        le16(out, 0);
        le16(out, 0);
        le16(out, 0);
        le16(out, 0);
        le32(out, crc);
        // The size is written twice, as compressed and uncompressed size, which are equal for
        // stored content.
        le32(out, data.size());
        le32(out, data.size());
        le16(out, name.size());
        le16(out, 0);
        append(out, name);
        out.insert(out.end(), data.begin(), data.end());
    }
    const std::uint64_t centralStart = out.size();
    // Same order as the first loop, so index i finds the matching CRC and offset.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& [name, data] = entries[i];
        le32(out, 0x02014b50);
        le16(out, 20);
        le16(out, 20);
        le16(out, 0);
        le16(out, 0);
        le16(out, 0);
        le16(out, 0);
        le32(out, crcs[i]);
        le32(out, data.size());
        le32(out, data.size());
        le16(out, name.size());
        le16(out, 0);
        le16(out, 0);
        le16(out, 0);
        le16(out, 0);
        le32(out, 0);
        le32(out, offsets[i]);
        append(out, name);
    }
    const std::uint64_t centralSize = out.size() - centralStart;
    le32(out, 0x06054b50);
    le16(out, 0);
    le16(out, 0);
    // The entry count appears twice, for this disk and for the whole archive, which is a single
    // disk here.
    le16(out, entries.size());
    le16(out, entries.size());
    le32(out, centralSize);
    le32(out, centralStart);
    le16(out, 0);
    return out;
}

Bytes buildConstatZip(Bytes constatJson, std::vector<Entry> screenshots) {
    std::vector<Entry> entries;
    entries.reserve(screenshots.size() + 1);
    entries.emplace_back("constat.json", std::move(constatJson));
    for (auto& entry : screenshots) entries.push_back(std::move(entry));
    return buildRawZip(entries);
}

} // namespace tw::constat_zip
