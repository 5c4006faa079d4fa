// Every kind of call against a peer that floods, stays silent or drips:
// replies are bounded as they arrive and every call ends in its own time,
// measured on a clock the test moves.
#include "core/firebase/firestore/RestFirestoreClient.h"
#include "core/net/BackendRequest.h"
#include "core/net/CallLimits.h"
#include "core/net/CurlHttpClient.h"
#include "features/attestation/ArweaveNonceService.h"
#include "support/HostileServer.h"

#include <gtest/gtest.h>

#include <future>

namespace tw::net {
namespace {

using namespace std::chrono_literals;
using test::HostileReply;
using test::HostileServer;
using test::SteppedClock;

constexpr std::uint64_t kTwoGiB = std::uint64_t{2} << 30;
constexpr std::uint64_t kMemoryBudgetKiB = 64 * 1024;
const std::string kFileHash(64, 'a');

// One kind of call, made as its caller makes it.
struct CallKind {
    std::string name;
    std::function<void(std::shared_ptr<HttpClient>, const std::string& base)> call;
    std::chrono::milliseconds deadline; // the latest the call may end against a silent or dripping peer
    bool archive = false;
};

std::vector<CallKind> callKinds() {
    std::vector<CallKind> kinds;
    for (const BackendCallSite& site : allBackendCallSites()) {
        const BackendCall call = site.call;
        const CallLimits limits = backendCallLimits(call);
        const auto deadline = limits.timeout ? *limits.timeout
                              : limits.replyTimeout ? *limits.replyTimeout
                                                    : limits.minimumRate->window;
        kinds.push_back({std::string("backend ") + site.method + " " + site.path,
                         [call](std::shared_ptr<HttpClient> http, const std::string& base) {
                             const BackendRequestBuilder builder([base] { return base; },
                                                                 [] { return std::optional<std::string>(); });
                             BackendRequestInput input;
                             input.idToken = "id";
                             input.pathSuffix = kFileHash;
                             if (std::string(backendCallSite(call).method) == "POST") input.jsonBody = "{\"a\":1}";
                             if (call == BackendCall::VaultDownload) {
                                 input.maxReplyBytes = limits::archiveReplyLimit(1000);
                                 input.bodySink = std::make_shared<HttpBodySink>();
                                 input.bodySink->write = [](const char*, std::size_t) {};
                             }
                             const HttpResponse r = http->send(builder.build(call, input));
                             requireStatus(r);
                         },
                         deadline, call == BackendCall::VaultDownload});
    }
    const auto firestore = [](std::shared_ptr<HttpClient> http, const std::string& base) {
        FirestoreEndpoint endpoint;
        endpoint.baseUrl = base;
        endpoint.projectId = "p";
        return RestFirestoreClient(std::move(http), nullptr, endpoint);
    };
    kinds.push_back({"database document",
                     [firestore](std::shared_ptr<HttpClient> http, const std::string& base) {
                         firestore(std::move(http), base).get("users/u");
                     },
                     FirestoreEndpoint{}.timeout});
    kinds.push_back({"database listing page",
                     [firestore](std::shared_ptr<HttpClient> http, const std::string& base) {
                         firestore(std::move(http), base).list("users/u/bundles");
                     },
                     FirestoreEndpoint{}.timeout});
    kinds.push_back({"gateway nonce",
                     [](std::shared_ptr<HttpClient> http, const std::string& base) {
                         // The service turns every failure into no nonce.
                         if (!ArweaveNonceService(std::move(http), base, 8s).fetchLatest()) {
                             throw std::runtime_error("no nonce");
                         }
                     },
                     8s});
    kinds.push_back({"gateway archive",
                     [](std::shared_ptr<HttpClient> http, const std::string& base) {
                         HttpRequest request;
                         request.url = base + "/raw/tx";
                         applyLimits(request, limits::archiveDownload(1000));
                         request.bodySink = std::make_shared<HttpBodySink>();
                         request.bodySink->write = [](const char*, std::size_t) {};
                         requireStatus(http->send(request));
                     },
                     limits::kStreamingRate.window, true});
    return kinds;
}

// The failure a call ended with, or nothing.
std::exception_ptr failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

template <typename E>
bool is(std::exception_ptr e) {
    try {
        if (e) std::rethrow_exception(e);
    } catch (const E&) {
        return true;
    } catch (...) {
    }
    return false;
}

TEST(HostilePeer, AHugeReplyIsRefusedWithoutHoldingIt) {
    for (const bool announced : {true, false}) {
        for (const CallKind& kind : callKinds()) {
            if (kind.archive) continue;
            SCOPED_TRACE(kind.name + (announced ? ", length announced" : ", length not announced"));
            HostileServer server({HostileReply::Mode::flood, 200, kTwoGiB, announced, "{\"x\":\"0123456789\"}"});
            auto http = std::make_shared<CurlHttpClient>();
            [[maybe_unused]] const std::uint64_t before = test::memoryKiB("VmRSS");
            test::resetPeakMemory();
            const auto failure = failureOf([&] { kind.call(http, server.baseUrl()); });
            [[maybe_unused]] const std::uint64_t peak = test::memoryKiB("VmHWM");
            ASSERT_TRUE(failure);
            if (kind.name != "gateway nonce") {
                EXPECT_TRUE(is<HttpReplyTooLargeError>(failure));
            }
#ifndef TW_SANITIZE_BUILD
            // AddressSanitizer keeps freed buffers in quarantine, so resident
            // memory says nothing there; the byte count below still holds.
            EXPECT_LT(peak - std::min(peak, before), kMemoryBudgetKiB);
#endif
            EXPECT_LT(server.bodyBytesSent(), kTwoGiB) << "the client stopped reading";
        }
    }
}

TEST(HostilePeer, AnArchivePastItsExpectedSizeIsRefused) {
    for (const CallKind& kind : callKinds()) {
        if (!kind.archive) continue;
        SCOPED_TRACE(kind.name);
        for (const bool announced : {true, false}) {
            // An archive of 1000 bytes is about 1.4 KB of reply; this one is 10 MiB.
            HostileServer server({HostileReply::Mode::flood, 200, 10u << 20, announced, "A"});
            const auto failure = failureOf([&] { kind.call(std::make_shared<CurlHttpClient>(), server.baseUrl()); });
            EXPECT_TRUE(is<HttpReplyTooLargeError>(failure));
        }
    }
}

// Moves the clock in steps of 10 s (the drip peer sends one byte each step)
// until the call ends, each step only once the client has looked at the
// clock. Empty text when the call ended in time with a time-out, else what went wrong.
std::string stepUntilEnded(const CallKind& kind, HostileReply::Mode mode) {
    HostileServer server({mode, 200, 1u << 20, true, "{\"a\":\"b\"}"});
    auto clock = std::make_shared<SteppedClock>();
    auto http = std::make_shared<CurlHttpClient>(clock);
    auto ended = std::async(std::launch::async, [&] { return failureOf([&] { kind.call(http, server.baseUrl()); }); });
    const auto limit = kind.deadline + 10s; // one step late at most
    const auto waitForALook = [&] {
        const long seen = clock->reads();
        while (clock->reads() == seen && ended.wait_for(1ms) != std::future_status::ready) {
        }
    };
    while (ended.wait_for(1ms) != std::future_status::ready && clock->elapsed() <= limit + 60s) {
        waitForALook();
        clock->advance(10s);
        if (mode == HostileReply::Mode::drip) server.drip();
        waitForALook();
    }
    if (ended.wait_for(0s) != std::future_status::ready) return "still running at " + std::to_string(clock->elapsed().count()) + " ms";
    const auto failure = ended.get();
    if (!failure) return "ended without a failure";
    if (kind.name != "gateway nonce" && !is<HttpTimeoutError>(failure)) return "ended with another failure than a time-out";
    if (clock->elapsed() > limit) return "ended after its deadline, at " + std::to_string(clock->elapsed().count()) + " ms";
    return {};
}

// Each kind on its own peer and clock, all at once.
void everyKindEndsInTime(HostileReply::Mode mode) {
    const auto kinds = callKinds();
    std::vector<std::future<std::string>> runs;
    for (const CallKind& kind : kinds) runs.push_back(std::async(std::launch::async, [&kind, mode] { return stepUntilEnded(kind, mode); }));
    for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(runs[i].get(), "") << kinds[i].name;
}

TEST(HostilePeer, ASilentPeerEndsEveryCallWithinItsDeadline) { everyKindEndsInTime(HostileReply::Mode::silent); }

TEST(HostilePeer, APeerSendingOneByteEveryTenSecondsEndsEveryCallWithinItsDeadline) {
    everyKindEndsInTime(HostileReply::Mode::drip);
}

TEST(HostilePeer, AnAnchoringThatTimesOutAfterItsBodyWasSentSaysSo) {
    HostileServer server({HostileReply::Mode::silent});
    auto clock = std::make_shared<SteppedClock>();
    CurlHttpClient http(clock);
    const BackendRequestBuilder builder([&] { return server.baseUrl(); }, [] { return std::optional<std::string>(); });
    BackendRequestInput input;
    input.idToken = "id";
    input.jsonBody = std::string(1u << 20, 'x');
    auto ended = std::async(std::launch::async, [&] {
        return failureOf([&] { http.send(builder.build(BackendCall::Anchor, input)); });
    });
    while (server.requests() == 0) std::this_thread::sleep_for(1ms);
    while (ended.wait_for(5ms) != std::future_status::ready) clock->advance(10s);
    const auto failure = ended.get();
    ASSERT_TRUE(is<HttpTimeoutError>(failure));
    try {
        std::rethrow_exception(failure);
    } catch (const HttpTimeoutError& e) {
        EXPECT_TRUE(e.afterRequestSent());
    }
}

TEST(HostilePeer, AnAnchoringWhoseBodyThePeerNeverTakesEndsAtItsMinimumRate) {
    HostileServer server({HostileReply::Mode::deaf});
    auto clock = std::make_shared<SteppedClock>();
    CurlHttpClient http(clock);
    const BackendRequestBuilder builder([&] { return server.baseUrl(); }, [] { return std::optional<std::string>(); });
    BackendRequestInput input;
    input.idToken = "id";
    input.jsonBody = std::string(64u << 20, 'x'); // more than the socket buffers hold
    auto ended = std::async(std::launch::async, [&] {
        return failureOf([&] { http.send(builder.build(BackendCall::Anchor, input)); });
    });
    // The socket buffers fill first, in the first window; then nothing moves.
    std::this_thread::sleep_for(1s);
    while (ended.wait_for(1ms) != std::future_status::ready && clock->elapsed() < 10min) {
        const long seen = clock->reads();
        while (clock->reads() == seen && ended.wait_for(1ms) != std::future_status::ready) {
        }
        clock->advance(10s);
    }
    const auto failure = ended.get();
    ASSERT_TRUE(is<HttpTimeoutError>(failure));
    try {
        std::rethrow_exception(failure);
    } catch (const HttpTimeoutError& e) {
        EXPECT_FALSE(e.afterRequestSent()) << "the body never got through";
    }
    // The socket buffers took megabytes at first, which count for the window they fell in: the
    // call ends at the end of the next full window without progress.
    EXPECT_LE(clock->elapsed(), 2 * limits::kStreamingRate.window + 20s);
}

TEST(HostilePeer, AHugeErrorReplyKeepsItsFirstBytes) {
    // The pattern carries controls and a reordering mark, as a hostile body might.
    HostileServer server({HostileReply::Mode::flood, 500, 10u << 20, true, "error \x1b[31m\u202e\r\n\tline "});
    CurlHttpClient http;
    HttpRequest request;
    request.url = server.baseUrl() + "/anchor";
    const HttpResponse response = http.send(request);
    EXPECT_EQ(response.status, 500);
    EXPECT_TRUE(response.bodyCut);
    EXPECT_EQ(response.body.size(), kErrorReplyKept);
    const std::string excerpt = replyExcerpt(response.body);
    EXPECT_EQ(excerpt.size(), 200u);
    EXPECT_EQ(excerpt.substr(0, 22), "error [31m line error ");
}

TEST(ReplyExcerpt, KeepsWholeCharactersAndDropsControls) {
    struct Case {
        std::string body;
        std::size_t max;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"plain", 200, "plain"},
        {"  a\n\n\tb  ", 200, "a b"},
        {"\x01\x7f\xc2\x85" "x", 200, "x"},                   // C0, DEL and C1 controls
        {"\xe2\x80\xae" "evil\xe2\x81\xa6", 200, "evil"},     // reordering marks
        {"\xff\xc3(ok", 200, "(ok"},                       // invalid bytes
        {"\xc3\xa9\xc3\xa9\xc3\xa9", 2, "\xc3\xa9\xc3\xa9"}, // counted in characters
        {"\xe6\x97\xa5\xe6", 200, "\xe6\x97\xa5"},         // a cut character at the end
    };
    for (const auto& c : cases) EXPECT_EQ(replyExcerpt(c.body, c.max), c.expected) << c.body;
}

TEST(ArchiveReplyLimit, TheRecordsSizeInBase64AndTheJsonHead) {
    EXPECT_EQ(limits::archiveReplyLimit(3), 4 + limits::kArchiveReplyHead);
    EXPECT_EQ(limits::archiveReplyLimit(4), 8 + limits::kArchiveReplyHead);
    EXPECT_EQ(limits::archiveReplyLimit(0), limits::kUnknownSizeArchiveReply) << "no size: the fixed ceiling";
    EXPECT_EQ(limits::archiveReplyLimit(-1), limits::kUnknownSizeArchiveReply);
}

} // namespace
} // namespace tw::net
