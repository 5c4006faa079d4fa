/*
 * Replaces the network and the process environment with versions a test controls. RawListener
 * works on its own thread from construction on and hands its record over under a mutex, while
 * FakeHttpClient sits behind the HttpClient interface and opens no socket at all. ScopedEnv
 * changes state the whole process shares, so it has to stay alive for as long as the calls that
 * depend on it.
 */
#pragma once

#include "core/net/HttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tw::test {

// A raw TCP listener on loopback that records what the first client sends
// up to the end of its header block, answers `reply` and closes.
class RawListener {
public:
    explicit RawListener(std::string reply) : reply_(std::move(reply)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays zero, so the kernel picks a free one at bind; getsockname then reads it
        // back.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 4);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started in the constructor body, when all members exist, including mutex_ and received_,
        // which are declared after thread_.
        thread_ = std::thread([this] {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            std::string seen;
            char buffer[1024];
            // The header block may arrive in pieces, so the search covers all the text so far. A
            // close or error ends the loop and keeps what came.
            while (seen.find("\r\n\r\n") == std::string::npos) {
                const auto n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                seen.append(buffer, static_cast<std::size_t>(n));
            }
            {
                // Stored before the reply goes out, so a client that has read the reply finds the
                // record complete.
                std::lock_guard lock(mutex_);
                received_ = seen;
            }
            ::send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
            ::close(client);
        });
    }
    ~RawListener() {
        ::shutdown(fd_, SHUT_RDWR); // wakes a pending accept
        // Joined before the close, so the thread never uses a descriptor number that has been
        // given away.
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }
    std::string received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    std::string reply_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::string received_;
};

// A loopback port with nothing listening on it.
inline int closedPort() {
    // Binds without listening to learn a free port, then gives it up. Nothing reserves the number
    // afterwards, so use it straight away.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Sets environment variables for one scope and restores them after.
class ScopedEnv {
public:
    ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            // Copied, because a later setenv may invalidate the pointer from getenv. An empty
            // optional marks a variable that was not set, so the destructor removes it instead of
            // leaving it empty.
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            // A null value removes the variable for the scope.
            if (value) {
                ::setenv(name, value, 1);
            } else {
                ::unsetenv(name);
            }
        }
    }
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// An HttpClient that counts calls and answers from a function.
class FakeHttpClient : public net::HttpClient {
public:
    explicit FakeHttpClient(std::function<net::HttpResponse(const net::HttpRequest&)> answer) : answer_(std::move(answer)) {}
    net::HttpResponse send(const net::HttpRequest& request) override {
        // Counted before answering, so a call whose answer throws is included.
        ++calls;
        return answer_(request);
    }
    // Atomic so that calls from several threads add up; the answer function gets no such
    // protection and must guard its own state.
    std::atomic<int> calls{0};

private:
    std::function<net::HttpResponse(const net::HttpRequest&)> answer_;
};

} // namespace tw::test
