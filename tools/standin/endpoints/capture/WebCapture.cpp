// Peers of the web capture's environment audit:
//   SNTP (RFC 4330 server answers) on a UDP port of its own, 127.0.0.1
//   GET /ip-echo?form=object|array|text|nonstring|error   the caller's address:
//        {"ip": "<address>"} (the default), ["<address>"], the bare address,
//        {"ip": 42}, or status 503
//
// Test controls:
//   GET  /__standin/ntp                        {"port": <UDP port>}
//   PUT  /__standin/ntp {"shiftMs"?, "delayMs"?, "answer"?, "forgery"?, "forgeryEveryMs"?}
//        until changed: the server's clock runs shiftMs ahead (negative:
//        behind); the true answer leaves after delayMs (none when answer is
//        false); first, and every forgeryEveryMs until then, a forged datagram
//        is sent, telling a clock one hour ahead: "short" (47 bytes), "otherPort"
//        (from another UDP port), "wrongMode" (mode 3), "wrongOriginate",
//        "leap3" (alarm), "zeroTransmit", "stratum0"; "none" (the default) sends none.
//        An empty body restores the defaults.
#include "framework/Standin.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace tw::standin {
namespace {

using namespace std::chrono;

// The defaults describe a server with the right time that answers at once and forges nothing. Each
// PUT starts from them, so a member left out goes back to its default.
struct NtpSettings {
    std::int64_t shiftMs = 0;
    std::int64_t delayMs = 0;
    bool answer = true;
    std::string forgery = "none";
    std::int64_t forgeryEveryMs = 0;
};

// One detached thread receives, and each request gets another that sends its replies, so a delayed
// answer does not hold up the next client. start() sets the sockets and the port before any thread
// exists and they stay unchanged afterwards; only the settings need the mutex.
class NtpServer {
public:
    void start() {
        socket_ = bindLoopback();
        // A second socket has a source port of its own, which is what the "otherPort" forgery
        // needs.
        other_ = bindLoopback();
        sockaddr_in address{};
        // Binding to port 0 let the system pick a free port, so the number has to be read back
        // here before port() can report it.
        socklen_t length = sizeof address;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        std::thread([this] { serve(); }).detach();
    }

    int port() const { return port_; }

    void configure(NtpSettings settings) {
        std::lock_guard lock(mutex_);
        // Requests already being answered keep the copy they took; the new settings apply from the
        // next datagram on.
        settings_ = std::move(settings);
    }

private:
    static int bindLoopback() {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) throw std::runtime_error("ntp: socket failed");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // Loopback only, so the server can be reached from this machine alone.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("ntp: bind failed");
        }
        return fd;
    }

    // An NTP timestamp: seconds since 1900 in the upper 32 bits, the fraction of a second in the
    // lower 32.
    static std::uint64_t ntpStamp(std::int64_t shiftMs) {
        const auto now = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()) + milliseconds(shiftMs);
        // floor rather than a cast, which would round towards zero: the rest then stays between 0
        // and 999,999,999 ns even if a negative shift leads to a time before 1970.
        const auto secs = floor<seconds>(now);
        const auto rest = static_cast<std::uint64_t>((now - secs).count());
        // Moves the count from the Unix epoch of 1970 to the NTP epoch of 1900.
        const std::uint64_t ntpSeconds = static_cast<std::uint64_t>(secs.count()) + 2208988800ULL;
        // The fraction is in units of 1/2^32 s: half a second, 500,000,000 ns, becomes 0x80000000.
        // The shift cannot overflow, as rest is below 2^30. The mask lets the seconds wrap at 32
        // bits, as the packet field does.
        return ((ntpSeconds & 0xFFFFFFFFULL) << 32) | ((rest << 32) / 1000000000ULL);
    }

    // Writes the 8 bytes from `at` in network order, lowest byte last, whatever the byte order of
    // the host. `at` must be 40 or less.
    static void put(std::array<std::uint8_t, 48>& packet, std::size_t at, std::uint64_t stamp) {
        for (int i = 7; i >= 0; --i) {
            packet[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(stamp & 0xFF);
            stamp >>= 8;
        }
    }

    // An answer to `request`, received at `received`.
    static std::array<std::uint8_t, 48> answer(const std::uint8_t* request, std::uint64_t received,
                                               std::int64_t shiftMs) {
        // Zero-filled, so root delay and root dispersion (bytes 4 to 11), which are not set below,
        // are sent as 0.
        std::array<std::uint8_t, 48> packet{};
        packet[0] = 0x24; // leap 0, version 4, server
        packet[1] = 2;    // stratum
        packet[2] = 6;
        // Precision is a signed power of two: 0xEC is -20, about a microsecond.
        packet[3] = 0xEC;
        std::memcpy(packet.data() + 12, "LOCL", 4);
        put(packet, 16, received);
        std::memcpy(packet.data() + 24, request + 40, 8); // originate: the client's transmit
        put(packet, 32, received);
        // Stamped when the packet is built, while `received` dates from the request's arrival.
        // With delayMs 200 the two lie about 200 ms apart, so a client can take the server's delay
        // out of its calculation.
        put(packet, 40, ntpStamp(shiftMs));
        return packet;
    }

    void send(int fd, const sockaddr_in& to, const std::uint8_t* data, std::size_t size) {
        ::sendto(fd, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    void forge(const std::string& kind, const std::uint8_t* request, const sockaddr_in& to, std::int64_t shiftMs) {
        // Starts from a well-formed answer one hour (3,600,000 ms) ahead, and each kind then
        // spoils one thing. A client that misses that one check would end up with a visibly wrong
        // clock.
        auto packet = answer(request, ntpStamp(shiftMs + 3600000), shiftMs + 3600000);
        int fd = socket_;
        std::size_t size = packet.size();
        if (kind == "short") {
            // One byte less than a full packet.
            size = 47;
        } else if (kind == "otherPort") {
            fd = other_;
        } else if (kind == "wrongMode") {
            // 0x23 is leap 0, version 4, mode 3: a client's mode instead of a server's 4.
            packet[0] = 0x23;
        } else if (kind == "wrongOriginate") {
            // Both bytes lie in the fraction of the originate timestamp (bytes 24 to 31), so its
            // seconds still match and only a full comparison notices. XOR with a non-zero value is
            // certain to change them.
            packet[31] ^= 0x5A;
            packet[28] ^= 0x01;
        } else if (kind == "leap3") {
            // The top two bits set are leap 3; version 4 and mode 4 stay as in a true answer.
            packet[0] = 0xE4;
        } else if (kind == "zeroTransmit") {
            std::memset(packet.data() + 40, 0, 8);
        } else if (kind == "stratum0") {
            packet[1] = 0;
        }
        send(fd, to, packet.data(), size);
    }

    void serve() {
        std::array<std::uint8_t, 512> buffer{};
        while (true) {
            sockaddr_in from{};
            // recvfrom overwrites the length, so it is set again for each datagram.
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(socket_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                         &length);
            // Drops datagrams too short for an NTP header, and also the -1 of a failed call.
            // Longer ones are accepted, and their first 48 bytes are used.
            if (n < 48) continue;
            NtpSettings settings;
            {
                std::lock_guard lock(mutex_);
                settings = settings_;
            }
            // Taken before the thread starts and before any delay, so it tells the real arrival.
            const std::uint64_t received = ntpStamp(settings.shiftMs);
            // The thread needs its own copy, since the next recvfrom reuses the buffer.
            std::array<std::uint8_t, 48> request{};
            std::memcpy(request.data(), buffer.data(), 48);
            std::thread([this, settings, request, received, from] {
                const auto start = steady_clock::now();
                // Without a true answer, 6 s is how long forgeries may be repeated. The steady
                // clock keeps the wait independent of changes to the system time.
                const auto due = start + milliseconds(settings.answer ? settings.delayMs : 6000);
                if (settings.forgery != "none") {
                    // The first forgery leaves at once, even with delayMs 0. With delayMs 1000 and
                    // forgeryEveryMs 250 they go out at about 0, 250, 500 and 750 ms, and the true
                    // answer follows at about 1000.
                    do {
                        forge(settings.forgery, request.data(), from, settings.shiftMs);
                        if (settings.forgeryEveryMs <= 0) break;
                        std::this_thread::sleep_for(milliseconds(settings.forgeryEveryMs));
                    } while (steady_clock::now() < due);
                }
                std::this_thread::sleep_until(due);
                if (!settings.answer) return;
                const auto packet = answer(request.data(), received, settings.shiftMs);
                send(socket_, from, packet.data(), packet.size());
            }).detach();
        }
    }

    int socket_ = -1;
    int other_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    NtpSettings settings_;
};

// Built at the first call and shared by install() and the control handlers.
NtpServer& ntp() {
    static NtpServer server;
    return server;
}

void install(Standin& standin) {
    // Started before the controls are registered, so GET /__standin/ntp has a port to report.
    ntp().start();

    standin.control("GET", "/__standin/ntp", [](const Call&) { return Reply::json({{"port", ntp().port()}}); });

    standin.control("PUT", "/__standin/ntp", [](const Call& call) {
        const auto body = call.request().body.empty() ? nlohmann::json::object() : call.json();
        NtpSettings settings;
        // Leaves `out` at its default when the member is absent. A number such as 3.0 is refused,
        // since JSON parsing makes it a float.
        const auto integer = [&](const char* name, std::int64_t& out) {
            if (!body.contains(name)) return;
            if (!body[name].is_number_integer()) throw HttpFailure(400, "bad_request", std::string(name) + " is an integer");
            out = body[name].get<std::int64_t>();
        };
        if (!body.is_object()) throw HttpFailure(400, "bad_request", "a JSON object");
        integer("shiftMs", settings.shiftMs);
        integer("delayMs", settings.delayMs);
        integer("forgeryEveryMs", settings.forgeryEveryMs);
        if (body.contains("answer")) {
            if (!body["answer"].is_boolean()) throw HttpFailure(400, "bad_request", "answer is a boolean");
            settings.answer = body["answer"].get<bool>();
        }
        if (body.contains("forgery")) {
            // forge() sends an unknown kind unspoiled, as a well-formed answer one hour ahead, so
            // a new kind needs both an entry here and a branch there.
            static const std::array<const char*, 8> kinds = {"none", "short", "otherPort", "wrongMode",
                                                             "wrongOriginate", "leap3", "zeroTransmit", "stratum0"};
            const std::string kind = body["forgery"].is_string() ? body["forgery"].get<std::string>() : "";
            if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) {
                throw HttpFailure(400, "bad_request", "unknown forgery");
            }
            settings.forgery = kind;
        }
        // Reached only when every member has passed, so a refused request leaves the earlier
        // settings in force.
        ntp().configure(std::move(settings));
        return Reply::json({{"ok", true}});
    });

    standin.route("GET", "/ip-echo", [](const Call& call) {
        const std::string form = call.request().has_param("form") ? call.request().get_param_value("form") : "object";
        // The peer address of the connection, not one taken from a request header.
        const std::string address = call.request().remote_addr;
        if (form == "array") return Reply::json(nlohmann::json::array({address}));
        if (form == "text") return Reply::text(address + "\n");
        if (form == "nonstring") return Reply::json({{"ip", 42}});
        if (form == "error") return Reply::json({{"error", "unavailable"}}, 503);
        // Also the answer to an unknown form.
        return Reply::json({{"ip", address}});
    });
}

} // namespace

TW_STANDIN_ENDPOINTS(web_capture, install);

} // namespace tw::standin
