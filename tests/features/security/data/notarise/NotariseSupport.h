#pragma once

#include "core/crypto/Bytes.h"
#include "core/net/CurlHttpClient.h"
#include "support/RecordingHttpClient.h"

#include <mutex>
#include <string>
#include <vector>

namespace tw::test {

// Checks a base64 RFC 3161 time-stamp token: it must parse as a token whose
// message imprint is SHA-256 over `hash`; with a PEM certificate, its
// signature must verify under it too. Empty text when it holds, else why not.
std::string checkTimestampToken(const std::string& tokenB64, const Bytes& hash, const std::string& authorityPem = {});

// `unzip -t` over the bytes: empty text when the tool accepts them, else its output.
std::string unzipTest(const Bytes& zip);

} // namespace tw::test
