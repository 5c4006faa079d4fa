#pragma once

#include "features/security/data/NotarisationModel.h"

#include <optional>
#include <string>
#include <vector>

namespace tw {

// The stored record list read at the pace of the text rather than of a
// character-by-character parser. It gives a list only when the text is a
// JSON array whose every element reads as a record; for anything else
// (invalid JSON, an unreadable element, a number beyond 64 bits, nesting
// deeper than 1024, a byte-order mark...) it gives nothing and the caller
// reads the text with the reference reader, which decides what is refused
// and logs why. Whatever it gives equals what the reference reader gives:
// duplicate keys keep their last value, integers and texts are taken as the
// reference reader takes them.
std::optional<std::vector<NotarisationModel>> readCleanRecordList(const std::string& text);

} // namespace tw
