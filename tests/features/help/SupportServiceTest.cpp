#include "core/firebase/CurrentUser.h"
#include "core/net/BackendRequest.h"
#include "core/net/CurlHttpClient.h"
#include "features/help/data/SupportService.h"
#include "support/StandinSuite.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

constexpr const char* kUid = "support-user";

// A user whose token cannot be had (a refresh that failed).
class BrokenUser final : public CurrentUser {
public:
    // A uid is present, so the failure comes from the token and not from a missing user.
    std::optional<std::string> uid() const override { return "u"; }
    // The text is distinctive so that the logging test can search the captured output for it.
    std::string idToken(bool) override { throw net::HttpConnectionError("secret-token-text"); }
};

class SupportServiceTest : public test::StandinSuite {
protected:
    std::shared_ptr<SupportService> service(std::shared_ptr<CurrentUser> user = nullptr,
                                            std::chrono::milliseconds timeout = SupportService::kDefaultTimeout) {
        // The builder keeps its function after this method has returned, so the address is
        // captured by value.
        const std::string base = standin_->baseUrl();
        if (!user) user = std::make_shared<FixedCurrentUser>(kUid, standin_->issueIdToken(kUid));
        return std::make_shared<SupportService>(
            user, std::make_shared<net::CurlHttpClient>(),
            std::make_shared<net::BackendRequestBuilder>([base] { return base; },
                                                         [] { return std::optional<std::string>(); }),
            timeout);
    }
    static SupportReport bugReport() {
        SupportReport r;
        r.kind = SupportReportKind::bug;
        // The spaces at both ends show that the body is trimmed on its way out: the recorded
        // report has none.
        r.message = QStringLiteral("  L'export du certificat échoue  ");
        r.appVersion = QStringLiteral("1.0.0+57");
        r.locale = QStringLiteral("fr");
        return r;
    }
    nlohmann::json reports() { return standin_->control("GET", "/__standin/support/reports")["reports"]; }
};

TEST_F(SupportServiceTest, ASentReportIsRecordedWithItsHeadersAndBody) {
    // Counted first, so the test checks for one more report and does not depend on an empty list.
    const std::size_t before = reports().size();
    EXPECT_EQ(service()->submit(bugReport()), SupportSubmitResult::sent);

    const auto log = standin_->requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["method"], "POST");
    EXPECT_EQ(log[0]["path"], "/support/report");
    EXPECT_EQ(log[0]["auth"], "valid");
    std::vector<std::string> order;
    for (const auto& name : log[0]["headerOrder"]) order.push_back(name.get<std::string>());
    // The search needs these three names side by side in this order. Other headers may come before
    // or after them, but one in between would fail the test.
    const std::vector<std::string> expected = {"content-type", "authorization", "x-firebase-appcheck"};
    EXPECT_TRUE(std::search(order.begin(), order.end(), expected.begin(), expected.end()) != order.end())
        << log[0]["headerOrder"].dump();

    const auto all = reports();
    ASSERT_EQ(all.size(), before + 1);
    EXPECT_EQ(all.back()["uid"], kUid);
    EXPECT_EQ(all.back()["report"],
              nlohmann::json::parse(R"({"kind":"bug","message":"L'export du certificat échoue","appVersion":"1.0.0+57",
                                        "platform":"macos","locale":"fr"})"));
}

TEST_F(SupportServiceTest, StatusesMapToResults) {
    // Only 201 counts as sent. Other success codes such as 200 and 204 map to failed, as do 401
    // and the server errors; 400 and 429 have results of their own.
    const std::pair<int, SupportSubmitResult> cases[] = {
        {201, SupportSubmitResult::sent},        {200, SupportSubmitResult::failed},
        {400, SupportSubmitResult::invalid},     {429, SupportSubmitResult::rateLimited},
        {401, SupportSubmitResult::failed},      {500, SupportSubmitResult::failed},
        {503, SupportSubmitResult::failed},      {204, SupportSubmitResult::failed},
    };
    for (const auto& [status, result] : cases) {
        SCOPED_TRACE(status);
        // Each script entry answers once, so every case uses up its own before the next is added.
        // The HTML body shows that the result depends on the status alone, with no need for
        // readable JSON.
        standin_->script({{"method", "POST"}, {"path", "/support/report"}, {"status", status},
                          {"body", "<html>not json</html>"}, {"contentType", "text/html"}, {"times", 1}});
        EXPECT_EQ(service()->submit(bugReport()), result);
        EXPECT_EQ(SupportService::resultOfStatus(status), result);
    }
}

TEST_F(SupportServiceTest, TheStandinRefusesWhatTheBackendRefuses) {
    SupportReport tooShort = bugReport();
    // Eleven characters as typed, but nine after trimming: one below the minimum for a bug.
    tooShort.message = QStringLiteral(" 123456789 ");
    EXPECT_EQ(service()->submit(tooShort), SupportSubmitResult::invalid);
    SupportReport ratedBug = bugReport();
    // A rating belongs to feedback only, so a bug that carries one is refused even though its
    // message is long enough.
    ratedBug.rating = 3;
    EXPECT_EQ(service()->submit(ratedBug), SupportSubmitResult::invalid);
    SupportReport feedback = bugReport();
    feedback.kind = SupportReportKind::feedback;
    // The opposite case: an empty message with a rating is complete feedback.
    feedback.message = QString();
    feedback.rating = 5;
    EXPECT_EQ(service()->submit(feedback), SupportSubmitResult::sent);
}

TEST_F(SupportServiceTest, WithoutAUserOrATokenNothingIsSentAndItFails) {
    EXPECT_EQ(service(std::make_shared<FixedCurrentUser>())->submit(bugReport()), SupportSubmitResult::failed);
    EXPECT_EQ(service(std::make_shared<BrokenUser>())->submit(bugReport()), SupportSubmitResult::failed);
    // Checked after both attempts: each failed before a request left, so the backend saw neither.
    EXPECT_TRUE(standin_->requests().empty());
    // With no user, client or builder at all, submit still returns a result.
    SupportService nothing(nullptr, nullptr, nullptr);
    EXPECT_EQ(nothing.submit(bugReport()), SupportSubmitResult::failed);
}

// The console learns the type of a failure, never its message or a token.
TEST_F(SupportServiceTest, AFailureLogsItsTypeOnly) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(service(std::make_shared<BrokenUser>())->submit(bugReport()), SupportSubmitResult::failed);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    // The line break directly after the type name shows that nothing else was added to that line.
    EXPECT_NE(logged.find("[SUPPORT] Envoi impossible : HttpConnectionError\n"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("secret-token-text"), std::string::npos) << logged;
}

TEST_F(SupportServiceTest, AnUnreachableBackendFails) {
    // Nothing is expected to listen on port 1 of the loopback address, so the connection itself
    // fails and the made-up token is not put to the test.
    auto dead = std::make_shared<SupportService>(
        std::make_shared<FixedCurrentUser>(kUid, "token"), std::make_shared<net::CurlHttpClient>(),
        std::make_shared<net::BackendRequestBuilder>([] { return std::string("http://127.0.0.1:1"); },
                                                     [] { return std::optional<std::string>(); }));
    EXPECT_EQ(dead->submit(bugReport()), SupportSubmitResult::failed);
}

// A backend that never answers: the report gives up after its time-out
// (shortened here) with the failed state, and the request did go out.
TEST_F(SupportServiceTest, AHungBackendEndsInFailedAfterTheTimeout) {
    standin_->script({{"method", "POST"}, {"path", "/support/report"}, {"hang", true}});
    EXPECT_EQ(service(nullptr, std::chrono::milliseconds(300))->submit(bugReport()), SupportSubmitResult::failed);
    // Released only after submit has returned, so the result above came from the time-out of 300
    // ms and not from a late answer.
    standin_->release();
    EXPECT_EQ(standin_->requests().size(), 1u);
    // The default is checked as a constant, since waiting for it would take half a minute.
    EXPECT_EQ(SupportService::kDefaultTimeout, std::chrono::seconds(30));
}

} // namespace
} // namespace tw
