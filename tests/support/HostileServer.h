/*
 * Runs a scripted HTTP peer on a loopback port in its own thread, with a hand-moved clock and
 * process memory readers to measure a client against it. The constructor binds and starts the
 * thread, which takes a connection, answers as the mode says and closes it. The test steers it
 * through drip() and the destructor; the stop flag, current client and drip allowance are shared
 * under one mutex, while the counters are atomics.
 */
#pragma once

#include "core/timing/Clock.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace tw::test {

// How the hostile peer answers every request it is sent.
struct HostileReply {
    enum class Mode {
        flood,  // a reply of `bodyBytes`, as fast as the client takes it
        silent, // reads the request and never answers
        drip,   // the reply one byte per drip() call
        deaf,   // never reads the request, never answers
    };
    Mode mode = Mode::flood;
    int status = 200;
    std::uint64_t bodyBytes = 0;
    bool announceLength = true; // Content-Length, else the body ends when the connection does
    // Flood needs this non-empty, as its chunk is built by appending it until large enough. Drip
    // sends it once and then spaces, whatever bodyBytes says.
    std::string pattern = "a";  // the body repeats it
};

// A loopback HTTP/1.1 peer that answers with whatever its script says,
// one connection at a time; the body is generated, never held.
class HostileServer {
public:
    explicit HostileServer(HostileReply reply) : reply_(std::move(reply)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // The port stays zero, so the system picks a free one and getsockname() reports it for
        // baseUrl().
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 8);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    // Each place the thread can block needs its own wake-up: shutting down the client ends recv()
    // and send(), the notify ends the waits, and shutting down the listening socket ends accept()
    // on Linux. The listening descriptor is closed after the join, so the thread can't call
    // accept() on a reused number.
    ~HostileServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
        }
        wake_.notify_all();
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Lets one more byte of a dripped reply go.
    void drip() {
        {
            std::lock_guard lock(mutex_);
            ++allowed_;
        }
        wake_.notify_all();
    }
    // Counts flood body bytes that send() accepted, which may run ahead of what the client has
    // read; headers and dripped bytes are left out.
    std::uint64_t bodyBytesSent() const { return sent_; }
    int requests() const { return requests_; }

private:
    void run() {
        while (true) {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            {
                std::lock_guard lock(mutex_);
                // Covers a connection accepted while the destructor runs: it found no client to
                // shut down, so serving this one could block the join.
                if (stopping_) {
                    ::close(client);
                    return;
                }
                client_ = client;
            }
            serve(client);
            {
                // Cleared before the close, so the destructor can't shut down a descriptor number
                // that has since been reused.
                std::lock_guard lock(mutex_);
                client_ = -1;
            }
            ::close(client);
        }
    }

    bool readRequest(int client) {
        std::string seen;
        char buffer[65536];
        std::size_t headerEnd = std::string::npos;
        while ((headerEnd = seen.find("\r\n\r\n")) == std::string::npos) {
            const auto n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            seen.append(buffer, static_cast<std::size_t>(n));
        }
        std::uint64_t length = 0;
        std::string lower = seen.substr(0, headerEnd);
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (const auto at = lower.find("content-length:"); at != std::string::npos) {
            length = std::stoull(lower.substr(at + 15));
        }
        // Body bytes may arrive with the headers: with headerEnd at 100 and 120 bytes seen, 16 are
        // body, and only the rest is awaited.
        std::uint64_t have = seen.size() - headerEnd - 4;
        while (have < length) {
            const auto n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            have += static_cast<std::uint64_t>(n);
        }
        ++requests_;
        return true;
    }

    void serve(int client) {
        if (reply_.mode == HostileReply::Mode::deaf) {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_; });
            return;
        }
        if (!readRequest(client)) return;
        std::string head = "HTTP/1.1 " + std::to_string(reply_.status) + " Hostile\r\nContent-Type: application/json\r\n";
        if (reply_.announceLength) head += "Content-Length: " + std::to_string(reply_.bodyBytes) + "\r\n";
        head += "Connection: close\r\n\r\n";

        if (reply_.mode == HostileReply::Mode::silent) {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_; });
            return;
        }
        if (reply_.mode == HostileReply::Mode::drip) {
            const std::string all = head + reply_.pattern;
            for (std::size_t i = 0;; ++i) {
                {
                    std::unique_lock lock(mutex_);
                    // Permits add up, so three early drip() calls release three bytes in a row,
                    // headers included.
                    wake_.wait(lock, [this] { return stopping_ || allowed_ > 0; });
                    if (stopping_) return;
                    --allowed_;
                }
                const char byte = i < all.size() ? all[i] : ' ';
                if (::send(client, &byte, 1, MSG_NOSIGNAL) != 1) return;
            }
        }
        if (::send(client, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) return;
        std::string chunk;
        while (chunk.size() < 256 * 1024) chunk += reply_.pattern;
        std::uint64_t left = reply_.bodyBytes;
        while (left > 0) {
            // The last piece is cut to fit: 300000 bytes with a one-byte pattern ask for 262144
            // and, if that goes whole, then 37856.
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
            const auto written = ::send(client, chunk.data(), n, MSG_NOSIGNAL);
            if (written <= 0) return; // the client has gone
            left -= static_cast<std::uint64_t>(written);
            sent_ += static_cast<std::uint64_t>(written);
        }
    }

    HostileReply reply_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    int client_ = -1;
    int allowed_ = 0;
    std::atomic<std::uint64_t> sent_{0};
    std::atomic<int> requests_{0};
};

// A clock the test moves by hand, safe to read from the transfer's thread;
// counts its reads, so a test knows the client has looked since a step.
class SteppedClock final : public Clock {
public:
    TimePoint now() const override {
        // Counted before the time is loaded, so a read counted after advance() is sure to load the
        // new time. The other order could count a read that holds the old one.
        ++reads_;
        return TimePoint(std::chrono::milliseconds(ms_.load()));
    }
    TimerId callAfter(Duration, QObject*, std::function<void()>) override { return 0; }
    TimerId callEvery(Duration, QObject*, std::function<void()>) override { return 0; }
    void cancel(TimerId) override {}

    void advance(std::chrono::milliseconds by) { ms_ += by.count(); }
    std::chrono::milliseconds elapsed() const { return std::chrono::milliseconds(ms_.load() - start_); }
    long reads() const { return reads_.load(); }

private:
    static constexpr long long start_ = 1'700'000'000'000;
    std::atomic<long long> ms_{start_};
    mutable std::atomic<long> reads_{0};
};

// The peak memory of this process from now on (Linux): reset, then read.
inline void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
// Reads one field of the status file, such as VmHWM, the peak resident size that writing 5 to
// clear_refs resets. A line "VmHWM:   1234 kB" gives 1234; a name without a line gives 0.
inline std::uint64_t memoryKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) return std::stoull(line.substr(prefix.size()));
    }
    return 0;
}

} // namespace tw::test
