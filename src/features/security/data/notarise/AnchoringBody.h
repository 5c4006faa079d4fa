#pragma once

#include "core/net/BackendRequest.h"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace tw {

// The body of an anchoring request: {"fileBytesB64": base64 of the archive
// file, then the members of `rest` in their order}. Archives up to
// `inMemoryLimit` bytes are encoded at once (on several threads when large);
// larger ones are read from `file` and encoded while the body is sent.
// `file` must stay open until the request has ended.
void setAnchoringBody(net::BackendRequestInput& input, int file, std::uint64_t fileSize,
                      const nlohmann::ordered_json& rest, std::uint64_t inMemoryLimit);

} // namespace tw
