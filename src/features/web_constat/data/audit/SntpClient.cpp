/*
 * Asks one time server how far the local clock is off, using a single UDP request and a blocking
 * wait. The query resolves the host, sends a 48-byte packet whose transmit field doubles as a
 * token, then reads datagrams until one passes the checks or the deadline ends. Wall-clock times
 * feed the offset, while a steady clock measures the wait, so a clock change during the query
 * cannot stretch it. The conversions between Unix and NTP time use integers throughout.
 */
#include "features/web_constat/data/audit/SntpClient.h"

#include "core/crypto/SecureRandom.h"
#include "core/log/Console.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <array>
#include <cstring>

namespace tw::sntp {
namespace {

using namespace std::chrono;

// Seconds from 1900 to 1970: 70 years with 17 leap days are 25567 days, times 86400.
constexpr std::uint64_t kUnixToNtp = 2208988800ULL;
constexpr std::size_t kPacketSize = 48;

// Stamps are big-endian on the wire. The cast to an unsigned byte stops a char of 0x80 or more
// from being sign-extended over the bits already read.
std::uint64_t readStamp(const char* data) {
    std::uint64_t out = 0;
    for (int i = 0; i < 8; ++i) out = (out << 8) | static_cast<std::uint8_t>(data[i]);
    return out;
}

void writeStamp(char* data, std::uint64_t stamp) {
    for (int i = 7; i >= 0; --i) {
        data[i] = static_cast<char>(stamp & 0xFF);
        stamp >>= 8;
    }
}

nanoseconds nowSinceEpoch() { return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()); }

void fail(const std::string& error) { consoleLine("[WEB_CONSTAT] NTP error: " + error); }

} // namespace

// floor, not a plain cast, keeps the remainder non-negative before 1970: -0.5 s becomes second -1
// plus 500000000 ns, a fraction of exactly 2^31. The remainder is under 2^30, so the shift by 32
// fits in 64 bits. Seconds wrap at 2^32, which fromNtp undoes by the top bit.
std::uint64_t toNtp(nanoseconds sinceUnixEpoch) {
    const auto secs = floor<seconds>(sinceUnixEpoch);
    const auto rest = (sinceUnixEpoch - secs).count(); // 0 .. 1e9-1
    const std::uint64_t ntpSeconds = static_cast<std::uint64_t>(secs.count() + static_cast<std::int64_t>(kUnixToNtp));
    const std::uint64_t fraction = (static_cast<std::uint64_t>(rest) << 32) / 1000000000ULL;
    return ((ntpSeconds & 0xFFFFFFFFULL) << 32) | fraction;
}

nanoseconds fromNtp(std::uint64_t stamp) {
    std::int64_t secs = static_cast<std::int64_t>(stamp >> 32);
    if ((secs & 0x80000000LL) == 0) secs += 0x100000000LL; // era 1: 2036 onwards
    const std::uint64_t fraction = stamp & 0xFFFFFFFFULL;
    // The fraction is below 2^32 and 1e9 below 2^30, so the product fits. Both directions round
    // down, so a value taken to NTP and back may come out a nanosecond lower.
    const auto ns = static_cast<std::int64_t>((fraction * 1000000000ULL) >> 32);
    return seconds(secs - static_cast<std::int64_t>(kUnixToNtp)) + nanoseconds(ns);
}

// Equal delays each way cancel out. With t1 = 1000, t2 = 1060, t3 = 1062 and t4 = 1022 ms, the sum
// is 60 + 40 and the offset 50 ms, although each way took 10 ms.
std::int64_t offsetMs(nanoseconds t1, nanoseconds t2, nanoseconds t3, nanoseconds t4) {
    const nanoseconds offset = ((t2 - t1) + (t3 - t4)) / 2;
    return offset.count() / 1000000; // C++ division truncates toward zero
}

std::optional<std::int64_t> queryOffsetMs(const Query& query) {
    try {
        QUdpSocket socket;
        if (!socket.bind(QHostAddress(QHostAddress::AnyIPv4), 0)) {
            fail("bind: " + socket.errorString().toStdString());
            return std::nullopt;
        }
        // This lookup blocks and comes before the deadline is set, so its time is not counted in
        // query.wait.
        const QHostInfo info = QHostInfo::fromName(QString::fromStdString(query.host));
        QHostAddress server;
        for (const QHostAddress& address : info.addresses()) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                server = address;
                break;
            }
        }
        if (server.isNull()) return std::nullopt;

        std::array<char, kPacketSize> request{};
        request[0] = 0x1B; // leap 0, version 3, client
        // T1 in the transmit field; the lowest fraction bits (under 1 µs)
        // are random, so an off-path sender cannot guess what to echo.
        const nanoseconds t0 = nowSinceEpoch();
        const Bytes noise = secureRandomBytes(2);
        // Clears the low 12 bits and fills them with noise: eight bits from the first byte, four
        // from the second. 4096 steps of 2^-32 s are about 0.95 µs, far below the millisecond
        // result.
        const std::uint64_t sent = (toNtp(t0) & ~0xFFFULL) | ((static_cast<std::uint64_t>(noise[0]) << 4 | noise[1] >> 4) & 0xFFF);
        writeStamp(request.data() + 40, sent);
        // t1 is read back from the stamp as sent, so the calculation uses the very time the packet
        // carries, noise included.
        const nanoseconds t1 = fromNtp(sent);
        const auto deadline = steady_clock::now() + query.wait;
        if (socket.writeDatagram(request.data(), static_cast<qint64>(request.size()), server, query.port) !=
            static_cast<qint64>(request.size())) {
            fail("send: " + socket.errorString().toStdString());
            return std::nullopt;
        }
        while (true) {
            // Worked out afresh on each round, so datagrams that were ignored use up the wait
            // instead of restarting it.
            const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
            if (left.count() <= 0 || !socket.waitForReadyRead(static_cast<int>(left.count()))) {
                if (steady_clock::now() >= deadline || socket.error() == QAbstractSocket::SocketTimeoutError) {
                    fail("TimeoutException: no usable answer within " + std::to_string(query.wait.count()) + " ms");
                } else {
                    fail(socket.errorString().toStdString());
                }
                return std::nullopt;
            }
            // One wake-up can stand for several datagrams, so the queue is emptied before waiting
            // again; a stray packet in front does not hide the real answer.
            while (socket.hasPendingDatagrams()) {
                const QNetworkDatagram datagram = socket.receiveDatagram();
                // Taken before the checks, so that the time they need is not counted as network
                // delay.
                const nanoseconds t4 = nowSinceEpoch();
                const QByteArray data = datagram.data();
                if (!datagram.isValid() || data.size() < static_cast<int>(kPacketSize)) continue;
                if (datagram.senderPort() != query.port || !datagram.senderAddress().isEqual(server)) continue;
                const auto first = static_cast<std::uint8_t>(data[0]);
                const auto stratum = static_cast<std::uint8_t>(data[1]);
                // The first byte holds leap in its top two bits and mode in its lowest three: 0x1C
                // is leap 0, mode 4 and passes, while 0xDC is leap 3 and is skipped.
                if ((first & 0x07) != 4 || (first >> 6) == 3 || stratum < 1 || stratum > 15) continue;
                if (readStamp(data.constData() + 24) != sent) continue;
                const std::uint64_t transmit = readStamp(data.constData() + 40);
                if (transmit == 0) continue;
                // In the packet the originate time lies at byte 24, the receive time at 32 and the
                // transmit time at 40.
                const nanoseconds t2 = fromNtp(readStamp(data.constData() + 32));
                const nanoseconds t3 = fromNtp(transmit);
                return offsetMs(t1, t2, t3, t4);
            }
        }
    } catch (const std::exception& e) {
        fail(e.what());
    }
    return std::nullopt;
}

} // namespace tw::sntp
