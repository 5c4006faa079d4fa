// A large archive at full speed is never cut by the limits meant for hostile peers.
#include "core/net/CallLimits.h"
#include "core/net/CurlHttpClient.h"
#include "support/HostileServer.h"

#include <gtest/gtest.h>

namespace tw::net {
namespace {

TEST(LargeDownload, AThreeGibibyteArchiveStreamsThroughToTheEnd) {
    // Past 2 GiB, so a signed 32-bit byte count would overflow.
    constexpr std::uint64_t kSize = std::uint64_t{3} << 30;
    test::HostileServer server({test::HostileReply::Mode::flood, 200, kSize, true, "QUJD"});
    CurlHttpClient http;
    HttpRequest request;
    request.url = server.baseUrl() + "/raw/tx";
    // Base64 turns 3 bytes into 4 characters, so a 3 GiB reply stands for a 2.25 GiB archive; the
    // limit derived from that size must let all of kSize through.
    applyLimits(request, limits::archiveDownload(static_cast<std::int64_t>(kSize / 4 * 3)));
    std::uint64_t received = 0;
    request.bodySink = std::make_shared<HttpBodySink>();
    request.bodySink->write = [&](const char*, std::size_t n) { received += n; };
    const std::uint64_t before = test::memoryKiB("VmRSS");
    test::resetPeakMemory();
    const HttpResponse response = http.send(request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(received, kSize);
    EXPECT_TRUE(response.body.empty()) << "the body went to the sink";
    // Peak memory was reset just before the send, so the growth belongs to the transfer; std::min
    // keeps the unsigned subtraction from wrapping.
    EXPECT_LT(test::memoryKiB("VmHWM") - std::min(test::memoryKiB("VmHWM"), before), 64u * 1024);
}

} // namespace
} // namespace tw::net
