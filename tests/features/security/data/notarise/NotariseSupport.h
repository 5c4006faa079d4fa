#pragma once

#include "core/crypto/Bytes.h"
#include "core/net/CurlHttpClient.h"
#include "support/RecordingHttpClient.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tw::test {

// A loopback HTTP server, one request at a time, that reads each request
// body 32 KiB per `readPause` and answers 200 with `reply`, one byte per
// `writePause` (all at once for zero): slow, but never stalled.
class TricklingServer {
public:
    TricklingServer(std::string reply, std::chrono::milliseconds readPause, std::chrono::milliseconds writePause);
    ~TricklingServer();
    std::string baseUrl() const;
    std::size_t bodyBytes() const { return bodyBytes_; }

private:
    void serve(int client);
    std::string reply_;
    std::chrono::milliseconds readPause_;
    std::chrono::milliseconds writePause_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> bodyBytes_{0};
    std::thread thread_;
};

// Checks a base64 RFC 3161 time-stamp token: it must parse as a token whose
// message imprint is SHA-256 over `hash`; with a PEM certificate, its
// signature must verify under it too. Empty text when it holds, else why not.
std::string checkTimestampToken(const std::string& tokenB64, const Bytes& hash, const std::string& authorityPem = {});

// `unzip -t` over the bytes: empty text when the tool accepts them, else its output.
std::string unzipTest(const Bytes& zip);
std::string unzipTest(const std::filesystem::path& file);

} // namespace tw::test
