/*
 * Handles one request per connection while keeping a raw copy of its head, which shows header
 * order and spelling as they were sent. process_and_close_socket() gives httplib a RecordingStream
 * that buffers socket reads and appends them to a local string until the blank line after the
 * headers. A thread-local pointer to that string lets currentRequestHead() return it during the
 * request, on the thread that handles it.
 */
#include "framework/http/RecordingServer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace tw::standin {
namespace {

thread_local std::string* tCurrentHead = nullptr;

constexpr int kIoTimeoutMs = 5000;
constexpr std::size_t kMaxHead = 64 * 1024;

// False means that nothing happened within 5 seconds or that poll failed. A signal restarts the
// wait with the full time.
bool waitFor(socket_t sock, short events) {
    pollfd p{sock, events, 0};
    int rc = 0;
    do {
        rc = ::poll(&p, 1, kIoTimeoutMs);
    } while (rc < 0 && errno == EINTR);
    return rc > 0;
}

void endpointOf(socket_t sock, bool peer, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    const int rc = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len)
                        : ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
    if (rc != 0) return;
    char text[INET6_ADDRSTRLEN] = {0};
    if (addr.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        port = ntohs(a->sin6_port);
    }
    ip = text;
}

// A socket stream that copies what it reads until the end of the head.
// Reads go through a buffer of its own: httplib asks for the head a byte at
// a time and for bodies 4 KiB at a time, which would be a poll and a recv
// for every one.
class RecordingStream : public httplib::Stream {
public:
    RecordingStream(socket_t sock, std::string& head) : sock_(sock), head_(head), buffer_(kBuffer) {}

    // Buffered bytes must count as readable, since poll sees only what is still in the socket.
    bool is_readable() const override { return at_ < filled_ || waitFor(sock_, POLLIN); }
    bool is_writable() const override { return waitFor(sock_, POLLOUT); }

    ssize_t read(char* ptr, size_t size) override {
        if (at_ == filled_) {
            at_ = filled_ = 0;
            // Tries without blocking first, which saves a poll when data is already there. The
            // buffer is refilled only once it is used up, so no unread byte is overwritten.
            ssize_t n = receive(MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!waitFor(sock_, POLLIN)) return -1;
                n = receive(0);
            }
            if (n <= 0) return n;
            filled_ = static_cast<std::size_t>(n);
            if (!headDone_) record(static_cast<std::size_t>(n));
        }
        const std::size_t n = std::min(size, filled_ - at_);
        std::memcpy(ptr, buffer_.data() + at_, n);
        at_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        ssize_t n = 0;
        do {
            n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { endpointOf(sock_, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { endpointOf(sock_, false, ip, port); }
    socket_t socket() const override { return sock_; }

private:
    static constexpr std::size_t kBuffer = 256 * 1024;

    ssize_t receive(int flags) {
        ssize_t n = 0;
        do {
            n = ::recv(sock_, buffer_.data(), buffer_.size(), flags);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void record(std::size_t n) {
        head_.append(buffer_.data(), n);
        // Searches the whole head because the blank line may be split between two reads.
        const auto end = head_.find("\r\n\r\n");
        if (end != std::string::npos) {
            // Drops the body bytes read along with the head but keeps the last header's line end.
            // For "GET / HTTP/1.1", "Host: a" and a blank line, the match is at 23 and 25 bytes
            // remain.
            head_.resize(end + 2);
            headDone_ = true;
        } else if (head_.size() > kMaxHead) {
            headDone_ = true;
        }
    }

    socket_t sock_;
    std::string& head_;
    std::vector<char> buffer_;
    std::size_t at_ = 0;
    std::size_t filled_ = 0;
    bool headDone_ = false;
};

} // namespace

bool RecordingServer::process_and_close_socket(socket_t sock) {
    std::string head;
    RecordingStream stream(sock, head);
    tCurrentHead = &head;
    bool closed = false;
    // The true argument closes the connection after this request. Bytes read ahead live in the
    // stream's buffer and would be lost to a second request handled with a new stream.
    const bool ok = process_request(stream, true, closed, [](httplib::Request&) {});
    // Cleared before head goes out of scope, as this thread may go on to serve other connections.
    tCurrentHead = nullptr;
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

const std::string& currentRequestHead() {
    // Static, so the returned reference stays valid when no request is being handled.
    static const std::string none;
    return tCurrentHead ? *tCurrentHead : none;
}

} // namespace tw::standin
