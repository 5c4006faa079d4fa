#pragma once

#include "features/security/data/records/NotarisationModel.h"

#include <optional>
#include <string>
#include <vector>

namespace tw {

// The stored record list read in one pass over the text, long texts (keys,
// signatures) scanned 16 bytes at a time and copied once. It gives a list
// only when the text is a JSON array whose every element reads as a record;
// for anything else (invalid JSON, an unreadable element, a fraction or an
// exponent, a number beyond 64 bits, a surrogate escape, nesting deeper than
// 128, a byte-order mark...) it gives nothing and the caller reads the text
// with the reference reader, which decides what is refused and logs why. Whatever it gives equals what the reference reader gives:
// duplicate keys keep their last value, integers and texts are taken as the
// reference reader takes them.
std::optional<std::vector<NotarisationModel>> readCleanRecordList(const std::string& text);

} // namespace tw
