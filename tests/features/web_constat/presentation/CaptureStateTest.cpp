/*
 * Checks the capture wizard's rules and its state changes without any widget. The first tests feed
 * tables of input to the free functions for addresses, passwords, clock offsets and step marks.
 * The wizard tests then run a notifier on a fake engine that records audits, stores and sealings
 * in the order they start; a test ends stores and sealings by that index, which makes overlaps,
 * late results and failures repeatable. Futures returned by the notifier are awaited where the end
 * of an operation matters. The last test does the same for the list notifier, with reads that
 * overlap or throw.
 */
#include "core/i18n/Translator.h"
#include "features/web_constat/data/WebConstatService.h"
#include "features/web_constat/presentation/WebConstatHubNotifier.h"
#include "features/web_constat/presentation/WebConstatNotifier.h"
#include "features/web_constat/presentation/WebConstatState.h"
#include "support/TestSupport.h"
#include "features/web_constat/presentation/CaptureUiTestSupport.h"

#include <QSignalSpy>

#include <atomic>
#include <thread>
#include <QTest>

#include <gtest/gtest.h>

namespace tw {
namespace {

using test::FakeCaptureEngine;
using Phase = WebConstatPhase;

TEST(CaptureRules, AddressRule) {
    const struct {
        const char* typed;
        std::optional<const char*> loaded;
    } cases[] = {
        {"example.test", "https://example.test"},
        {"  example.test/page?q=1  ", "https://example.test/page?q=1"},
        {"http://example.test", "http://example.test"},
        {"https://example.test", "https://example.test"},
        {" https://example.test ", "https://example.test"},
        // The comparison respects case: an upper-case scheme is not recognised.
        {"HTTPS://example.test", "https://HTTPS://example.test"},
        {"ftp://example.test", "https://ftp://example.test"},
        {"", std::nullopt},
        {"   \t ", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = completeWebAddress(QString::fromUtf8(c.typed));
        // Fatal, so that the values are compared only when both sides agree that there is one.
        ASSERT_EQ(got.has_value(), c.loaded.has_value()) << c.typed;
        if (got) {
            EXPECT_EQ(*got, QString::fromUtf8(*c.loaded)) << c.typed;
        }
    }
}

// The checks run in a fixed order on trimmed text: empty, then shorter than 8, then different from
// the confirmation. The first that applies is the answer, so a short password that also differs is
// reported as too short.
TEST(CaptureRules, PasswordRule) {
    const QString eight = QStringLiteral("abcdefgh");
    const QString seven = QStringLiteral("abcdefg");
    // Seven UTF-16 units from four characters: the count is in code units.
    const QString sevenUnits = QStringLiteral("a") + QString::fromUtf8("\xF0\x9F\x94\x91\xF0\x9F\x94\x91\xF0\x9F\x94\x91");
    // One unit for the letter and a surrogate pair for each of the other three: 1 + 3 × 2 = 7.
    ASSERT_EQ(sevenUnits.size(), 7);
    // Five characters but eight units, which is enough to pass.
    const QString eightUnits = sevenUnits + QStringLiteral("b");
    const struct {
        QString password;
        QString confirmation;
        ArchivePasswordCheck expected;
    } cases[] = {
        {QString(), QString(), ArchivePasswordCheck::required},
        {QStringLiteral("    "), eight, ArchivePasswordCheck::required},
        {QString(), eight, ArchivePasswordCheck::required},
        {seven, seven, ArchivePasswordCheck::tooShort},
        {QStringLiteral("  ") + seven + QStringLiteral("  "), seven, ArchivePasswordCheck::tooShort},
        {sevenUnits, sevenUnits, ArchivePasswordCheck::tooShort},
        {seven, QStringLiteral("different"), ArchivePasswordCheck::tooShort}, // confirmation compared only from 8 on
        {eight, eight, ArchivePasswordCheck::ok},
        {eightUnits, eightUnits, ArchivePasswordCheck::ok},
        {QStringLiteral(" ") + eight + QStringLiteral(" "), eight, ArchivePasswordCheck::ok},
        {eight, QStringLiteral("  ") + eight, ArchivePasswordCheck::ok},
        {eight, QStringLiteral("abcdefgH"), ArchivePasswordCheck::mismatch},
        {eight, QString(), ArchivePasswordCheck::mismatch},
    };
    for (const auto& c : cases) {
        // Both sides are trimmed before they are compared, so blanks around either one don't cause
        // a mismatch; a difference in case does.
        EXPECT_EQ(checkArchivePassword(c.password, c.confirmation), c.expected)
            << c.password.toStdString() << " / " << c.confirmation.toStdString();
    }
}

// A positive offset gets a plus sign and a negative one keeps its minus; zero has no sign.
TEST(CaptureRules, NtpOffsetText) {
    EXPECT_EQ(formatNtpOffset(12), QStringLiteral("+12ms"));
    EXPECT_EQ(formatNtpOffset(0), QStringLiteral("0ms"));
    EXPECT_EQ(formatNtpOffset(-40), QStringLiteral("-40ms"));
}

TEST(CaptureRules, StepsOfEachPhase) {
    // {active, done} of steps 1, 2, 3.
    const struct {
        Phase phase;
        // Indexed by step - 1, since steps count from 1; the inner pair is active, then done. No
        // row sets both for one step.
        bool s[3][2];
    } cases[] = {
        {Phase::initial, {{true, false}, {false, false}, {false, false}}},
        {Phase::auditing, {{true, false}, {false, false}, {false, false}}},
        {Phase::navigating, {{false, true}, {true, false}, {false, false}}},
        {Phase::finalizing, {{false, true}, {false, true}, {true, false}}},
        {Phase::done, {{false, true}, {false, true}, {false, true}}},
        {Phase::error, {{false, true}, {false, false}, {false, false}}},
    };
    for (const auto& c : cases) {
        for (int step = 1; step <= 3; ++step) {
            const WebConstatStep got = webConstatStep(step, c.phase);
            // The phase name and the step are printed because the same two lines check 18
            // combinations.
            EXPECT_EQ(got.active, c.s[step - 1][0]) << webConstatPhaseName(c.phase) << " step " << step;
            EXPECT_EQ(got.done, c.s[step - 1][1]) << webConstatPhaseName(c.phase) << " step " << step;
        }
    }
}

// Dots of the host become underscores and the path is dropped. An address without a host gives an
// empty tag, not an error.
TEST(CaptureRules, HostTag) {
    EXPECT_EQ(WebConstatNotifier::hostTag(QStringLiteral("https://a.b.c/page")), "a_b_c");
    EXPECT_EQ(WebConstatNotifier::hostTag(QStringLiteral("about:blank")), "");
}

// Each notifier is a local of its test, so it is destroyed before the fixture's fake, whose engine
// it uses.
class CaptureWizardTest : public ::testing::Test {
protected:
    // Errors are stored in the state as translated text, so the expectations need the same
    // language loaded.
    void SetUp() override { Translator::instance().load(QStringLiteral("fr")); }

    // 30 ms between sealing steps: short enough for a test, yet long enough to act during the
    // pauses.
    std::unique_ptr<WebConstatNotifier> make() {
        return std::make_unique<WebConstatNotifier>(fake.engine(), WebConstatNotifier::Options{std::chrono::milliseconds(30)});
    }
    // A wizard that has audited and holds `pages` captures.
    std::unique_ptr<WebConstatNotifier> browsing(int pages) {
        auto n = make();
        n->startAudit();
        fake.finishAudit();
        // Not a fatal assertion: those return without a value, which a function with a result
        // doesn't allow.
        EXPECT_TRUE(test::waitUntil([&] { return n->state().phase == Phase::navigating; }));
        // Goes through the stores in order, so browsing(1) uses store 0 and the test's own first
        // store has index 1.
        for (int i = 0; i < pages; ++i) capture(*n, QStringLiteral("https://site%1.test/").arg(i));
        return n;
    }
    // Page source and picture are both built from the address, so a mix-up between two captures
    // would show. The wait is skipped when stores are held back, because the caller then completes
    // them itself.
    void capture(WebConstatNotifier& n, const QString& url) {
        const auto before = n.state().captures.size();
        n.addCapture(QStringLiteral("<html>%1</html>").arg(url), QByteArray("PNG") + url.toUtf8(), url);
        if (fake.immediateStores) {
            EXPECT_TRUE(test::waitUntil([&] { return n.state().captures.size() == before + 1; }));
        }
    }
    // Captures and previews are two lists matched by index, so they must grow and shrink together.
    static void expectSameLength(const WebConstatState& s) {
        EXPECT_EQ(s.captures.size(), s.screenshotPreviews.size());
    }

    FakeCaptureEngine fake;
};

// Three separate wizards share one fake: an audit that succeeds, one without a time answer, and
// one that fails for another reason and is run again.
TEST_F(CaptureWizardTest, AuditOutcomes) {
    {
        auto n = make();
        EXPECT_EQ(n->state().phase, Phase::initial);
        n->startAudit();
        EXPECT_EQ(n->state().phase, Phase::auditing);
        n->startAudit(); // not offered while auditing: no second audit
        // The second call is ignored as long as the first audit is pending.
        EXPECT_EQ(fake.audits.size(), 1u);
        fake.finishAudit();
        ASSERT_TRUE(test::waitUntil([&] { return n->state().phase == Phase::navigating; }));
        EXPECT_EQ(n->state().auditReport, FakeCaptureEngine::report());
    }
    {
        auto n = make();
        n->startAudit();
        // This exception type has a fixed message of its own. Other exceptions, as in the next
        // block, have their text put in a general message.
        fake.failAudit(std::make_exception_ptr(NtpSyncException(NtpSyncException::kNoAnswer)));
        ASSERT_TRUE(test::waitUntil([&] { return n->state().phase == Phase::error; }));
        EXPECT_EQ(n->state().error, translate("web_constat.audit.ntp_failed"));
        EXPECT_FALSE(n->state().auditReport);
    }
    {
        auto n = make();
        n->startAudit();
        fake.failAudit(std::make_exception_ptr(std::runtime_error("resolver gone")));
        ASSERT_TRUE(test::waitUntil([&] { return n->state().phase == Phase::error; }));
        EXPECT_EQ(n->state().error,
                  translate("ui.web_constat_provider.audit_echoue", {{QStringLiteral("e"), QStringLiteral("resolver gone")}}));
        // The error view's action after a failed audit: back to the start, so
        // the audit can run again.
        const WebConstatState back = n->backToNavigation();
        // The phase to return to depends on the audit report: with none it is the start, with one
        // it is browsing.
        EXPECT_EQ(back.phase, Phase::initial);
        EXPECT_FALSE(back.error);
        n->startAudit();
        EXPECT_EQ(n->state().phase, Phase::auditing);
        fake.finishAudit();
        ASSERT_TRUE(test::waitUntil([&] { return n->state().phase == Phase::navigating; }));
    }
}

// Follows one capture through the engine into the state and checks that each value lands in its
// own field.
TEST_F(CaptureWizardTest, CaptureAppendsPageAndPreviewTogether) {
    auto n = browsing(0);
    capture(*n, QStringLiteral("https://a.b.c/x"));
    const WebConstatState& s = n->state();
    ASSERT_EQ(s.captures.size(), 1u);
    expectSameLength(s);
    EXPECT_EQ(fake.stores[0].tag, "a_b_c");
    EXPECT_EQ(s.captures[0].url, "https://a.b.c/x");
    EXPECT_EQ(s.captures[0].htmlSource, "<html>https://a.b.c/x</html>");
    EXPECT_EQ(s.captures[0].dnsResult, "198.51.100.1");
    EXPECT_EQ(s.captures[0].screenshotPath, "/shots/1.png");
    EXPECT_EQ(s.captures[0].capturedAt, formatConstatTime(fake.engine().now()));
    EXPECT_EQ(s.screenshotPreviews[0], QByteArray("PNGhttps://a.b.c/x"));
    // A capture adds to the lists but leaves the phase as it was.
    EXPECT_EQ(s.phase, Phase::navigating);
}

TEST_F(CaptureWizardTest, FailedOrMalformedCaptureChangesNothing) {
    auto n = browsing(1);
    fake.immediateStores = false;
    auto failing = n->addCapture(QStringLiteral("<html/>"), QByteArray("PNG"), QStringLiteral("https://x.test/"));
    // Index 1, because browsing(1) has already used store 0.
    fake.failStore(1);
    EXPECT_THROW(test::await(failing), std::runtime_error);
    auto malformed = n->addCapture(QStringLiteral("<html/>"), QByteArray("PNG"), QStringLiteral("http://[::1"));
    // The address has an unclosed bracket. The error has to arrive through the future: the call
    // itself stands outside the macro, so a direct throw would fail the test.
    EXPECT_ANY_THROW(test::await(malformed));
    EXPECT_EQ(n->state().captures.size(), 1u);
    expectSameLength(n->state());
}

// Pages are added in the order their stores finish, not in the order they were started. Page and
// preview must go in as one step, or the second capture's picture could end up beside the first
// one's page.
TEST_F(CaptureWizardTest, OverlappingCapturesAreAppendedWhole) {
    auto n = browsing(0);
    fake.immediateStores = false;
    // Two captures in flight (a screen left and opened again); they finish out of order.
    auto first = n->addCapture(QStringLiteral("<p>1</p>"), QByteArray("one"), QStringLiteral("https://one.test/"));
    auto second = n->addCapture(QStringLiteral("<p>2</p>"), QByteArray("two"), QStringLiteral("https://two.test/"));
    // Store 1 is the second capture, so the later one finishes first.
    fake.completeStore(1);
    test::await(second);
    expectSameLength(n->state());
    fake.completeStore(0);
    test::await(first);
    const WebConstatState& s = n->state();
    ASSERT_EQ(s.captures.size(), 2u);
    expectSameLength(s);
    EXPECT_EQ(s.captures[0].url, "https://two.test/");
    EXPECT_EQ(s.screenshotPreviews[0], QByteArray("two"));
    EXPECT_EQ(s.captures[1].url, "https://one.test/");
    EXPECT_EQ(s.screenshotPreviews[1], QByteArray("one"));
}

// Without an audit or without pages, finalize ends at once and reaches neither the sealing phase
// nor the engine.
TEST_F(CaptureWizardTest, FinalizeNeedsAuditAndCaptures) {
    auto n = make();
    QSignalSpy changes(n.get(), &Notifier::stateChanged);
    test::await(n->finalize(QStringLiteral("password1"), QStringLiteral("phrase"), QStringLiteral("T")));
    auto audited = browsing(0);
    test::await(audited->finalize(QStringLiteral("password1"), QStringLiteral("phrase"), QStringLiteral("T")));
    // The spy watches the wizard without an audit. For the audited one, the phase and the empty
    // list of sealings are what count.
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(n->state().phase, Phase::initial);
    EXPECT_EQ(audited->state().phase, Phase::navigating);
    EXPECT_TRUE(fake.seals.empty());
}

TEST_F(CaptureWizardTest, SealingScheduleAndSuccess) {
    // Checks the default pause, which the wizards made here replace by a shorter one.
    EXPECT_EQ(WebConstatNotifier::Options{}.stepPause, std::chrono::milliseconds(500));
    auto n = browsing(1);
    std::vector<std::pair<QString, double>> shown;
    QObject::connect(n.get(), &Notifier::stateChanged, [&] {
        const auto& s = n->state();
        // The signal also fires for changes that leave step and progress alone, so only a new pair
        // is recorded.
        if (shown.empty() || shown.back().first != s.finalizingStep || shown.back().second != s.finalizingProgress) {
            shown.emplace_back(s.finalizingStep, s.finalizingProgress);
        }
    });
    auto done = n->finalize(QStringLiteral("password1"), QStringLiteral("word word"), QStringLiteral("Title"));
    EXPECT_EQ(n->state().phase, Phase::finalizing);
    // The sealing starts only after the paused steps have been shown, and then stays pending until
    // finishSeal().
    ASSERT_TRUE(test::waitUntil([&] { return fake.seals.size() == 1; }));
    // Nothing is sealed before the anchor step shows.
    EXPECT_EQ(n->state().finalizingStep, QLatin1String(WebConstatNotifier::kStepAnchor));
    EXPECT_EQ(fake.seals[0].password, "password1");
    EXPECT_EQ(fake.seals[0].phrase, "word word");
    EXPECT_EQ(fake.seals[0].title, "Title");
    fake.finishSeal(0, FakeCaptureEngine::record(true, 1));
    test::await(done);
    const std::vector<std::pair<QString, double>> expected = {
        {QStringLiteral("web_constat.finalize.step_zip"), 0.2},
        {QStringLiteral("web_constat.finalize.step_encrypt"), 0.4},
        {QStringLiteral("web_constat.finalize.step_sign"), 0.65},
        {QStringLiteral("web_constat.finalize.step_anchor"), 0.85},
        {QStringLiteral("web_constat.finalize.step_anchor"), 1.0},
    };
    // The anchor step shows twice: at 0.85 while the engine seals, and at 1.0 once the record is
    // back. The doubles compare exactly because they are fixed steps, not sums.
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(n->state().phase, Phase::done);
    ASSERT_TRUE(n->state().result);
    EXPECT_TRUE(n->state().result->txid);
}

// The second call falls in the pauses and the third while the engine is sealing; both have to be
// refused, and their futures must still end.
TEST_F(CaptureWizardTest, FinalizeWhileFinalizingIsIgnored) {
    auto n = browsing(1);
    auto first = n->finalize(QStringLiteral("password1"), QStringLiteral("p"), QStringLiteral("A"));
    auto second = n->finalize(QStringLiteral("password2"), QStringLiteral("p"), QStringLiteral("B"));
    test::await(second); // ends at once
    ASSERT_TRUE(test::waitUntil([&] { return fake.seals.size() == 1; }));
    auto third = n->finalize(QStringLiteral("password3"), QStringLiteral("p"), QStringLiteral("C"));
    test::await(third);
    // Longer than four pauses of 30 ms, 120 ms in all, so a second run started by mistake would
    // have reached the engine by now.
    QTest::qWait(150);
    EXPECT_EQ(fake.seals.size(), 1u);
    EXPECT_EQ(fake.seals[0].title, "A");
    fake.finishSeal(0, FakeCaptureEngine::record(false, 1));
    test::await(first);
    EXPECT_EQ(n->state().phase, Phase::done);
    EXPECT_FALSE(n->state().result->txid) << "a draft ends in done too";
}

// The pages to seal are taken when the engine is called, not when finalize is called. A store that
// ends in between is therefore still included.
TEST_F(CaptureWizardTest, CapturesCompletingDuringThePausesAreSealed) {
    auto n = browsing(1);
    fake.immediateStores = false;
    auto late = n->addCapture(QStringLiteral("<p>late</p>"), QByteArray("late"), QStringLiteral("https://late.test/"));
    auto done = n->finalize(QStringLiteral("password1"), QStringLiteral("p"), QStringLiteral("T"));
    // Index 1 is the late page; store 0 was used by browsing(1).
    fake.completeStore(1); // during the pauses
    test::await(late);
    EXPECT_EQ(n->state().phase, Phase::finalizing);
    ASSERT_TRUE(test::waitUntil([&] { return fake.seals.size() == 1; }));
    ASSERT_EQ(fake.seals[0].captures.size(), 2u);
    EXPECT_EQ(fake.seals[0].captures[1].url, "https://late.test/");
    // One that completes after the service was called stays for a later sealing.
    auto later = n->addCapture(QStringLiteral("<p>later</p>"), QByteArray("later"), QStringLiteral("https://later.test/"));
    fake.completeStore(2);
    test::await(later);
    fake.finishSeal(0, FakeCaptureEngine::record(true, 2));
    test::await(done);
    // One page from the start, one from the pauses and one from the sealing itself. Success must
    // not reset the list to the two pages that were sealed.
    EXPECT_EQ(n->state().captures.size(), 3u);
    expectSameLength(n->state());
}

// Pages and audit report outlast a failed sealing and a successful one alike, so each new sealing
// takes every page gathered so far.
TEST_F(CaptureWizardTest, FailedSealingKeepsEverythingAndSealingAgainIncludesEarlierPages) {
    auto n = browsing(2);
    auto failed = n->finalize(QStringLiteral("password1"), QString(), QStringLiteral("T"));
    ASSERT_TRUE(test::waitUntil([&] { return fake.seals.size() == 1; }));
    // The error carries a translation key instead of a text. It is translated first and then
    // placed inside the general failure message.
    fake.failSeal(0, std::make_exception_ptr(WebConstatError(WebConstatService::kMissingPhraseKey)));
    test::await(failed);
    EXPECT_EQ(n->state().phase, Phase::error);
    EXPECT_EQ(n->state().error, translate("ui.web_constat_provider.finalisation_echouee",
                                          {{QStringLiteral("e"), translate(WebConstatService::kMissingPhraseKey)}}));
    EXPECT_EQ(n->state().captures.size(), 2u);
    const WebConstatState back = n->backToNavigation();
    // The audit report is still there, so the way back leads to browsing and not to the start.
    EXPECT_EQ(back.phase, Phase::navigating);
    EXPECT_FALSE(back.error);
    EXPECT_EQ(back.captures.size(), 2u);
    EXPECT_TRUE(back.auditReport);

    auto retry = n->finalize(QStringLiteral("password1"), QStringLiteral("p"), QStringLiteral("T"));
    ASSERT_TRUE(test::waitUntil([&] { return fake.seals.size() == 2; }));
    fake.finishSeal(1, FakeCaptureEngine::record(true, 2));
    test::await(retry);
    ASSERT_EQ(n->state().phase, Phase::done);
    // After done: capture more and seal again; the new record holds every page.
    capture(*n, QStringLiteral("https://third.test/"));
    // A capture made after the sealing doesn't move the phase back, and finalize is accepted from
    // done as well.
    EXPECT_EQ(n->state().phase, Phase::done);
    auto again = n->finalize(QStringLiteral("password2"), QStringLiteral("p"), QStringLiteral("T2"));
    ASSERT_TRUE(test::waitUntil([&] { return fake.seals.size() == 3; }));
    EXPECT_EQ(fake.seals[2].captures.size(), 3u);
    // The first audit's report is used again; no new audit is asked for.
    EXPECT_EQ(fake.seals[2].audit, FakeCaptureEngine::report());
    WebConstatModel second = FakeCaptureEngine::record(true, 3);
    // Gives the second record another hash, so that the last check can tell it from the first
    // result.
    second.id = second.fileHash = std::string(64, 'b');
    fake.finishSeal(2, second);
    test::await(again);
    EXPECT_EQ(n->state().result->fileHash, std::string(64, 'b'));
}

// A change of user must clear what the wizard shows and also cut off work already under way, which
// would otherwise bring the previous user's pages back.
TEST_F(CaptureWizardTest, NewUserClearsTheWizardAndItsLateWork) {
    auto n = browsing(2);
    // One held entry for each stored page; the reset has to release them.
    EXPECT_EQ(fake.held.size(), 2u);
    fake.immediateStores = false;
    auto pending = n->addCapture(QStringLiteral("<p/>"), QByteArray("x"), QStringLiteral("https://x.test/"));
    // Still in its pauses when the reset comes, so the sealing has to notice the change before it
    // calls the engine.
    auto sealing = n->finalize(QStringLiteral("password1"), QStringLiteral("p"), QStringLiteral("T"));
    QSignalSpy saved(n.get(), &WebConstatNotifier::recordSaved);
    n->resetForNewUser();
    EXPECT_EQ(n->state().phase, Phase::initial);
    EXPECT_TRUE(n->state().captures.empty());
    EXPECT_FALSE(n->state().auditReport);
    EXPECT_TRUE(fake.held.empty()) << "the previous user's captures are no longer held";
    // Index 2, after the two stores of browsing(2). Its result arrives after the reset and must be
    // neither added nor held.
    fake.completeStore(2);
    test::await(pending);
    // Both futures have to end normally even though their work is dropped; otherwise these waits
    // would hang or throw.
    test::await(sealing);
    EXPECT_TRUE(n->state().captures.empty());
    EXPECT_TRUE(fake.held.empty());
    EXPECT_TRUE(fake.seals.empty()) << "nothing of the previous user is sealed";
    EXPECT_EQ(n->state().phase, Phase::initial);
}

// The password goes to the engine once and must not turn up in the finished record. Its text is
// distinctive, so a match in the JSON could hardly come from another field.
TEST_F(CaptureWizardTest, PasswordIsNotKeptAfterTheSealing) {
    auto n = browsing(1);
    auto done = n->finalize(QStringLiteral("secret-password"), QStringLiteral("p"), QStringLiteral("T"));
    ASSERT_TRUE(test::waitUntil([&] { return fake.seals.size() == 1; }));
    fake.finishSeal(0, FakeCaptureEngine::record(true, 1));
    test::await(done);
    // Nothing of the state carries it.
    const auto& s = n->state();
    EXPECT_EQ(s.result->toJson().dump().find("secret-password"), std::string::npos);
    EXPECT_FALSE(s.error);
}

} // namespace
} // namespace tw

namespace tw {
namespace {

// Reads that overlap publish only the one started last; a failed read shows
// as an empty list, never as an error.
TEST(CaptureListState, LatestReadWinsAndFailuresReadAsEmpty) {
    // Atomic because the reads run in the background while the test looks at the counter.
    std::atomic<int> calls{0};
    // The notifier starts its first read by itself: it is loading before refresh() has been
    // called. The call number decides how each read behaves.
    auto hub = std::make_unique<WebConstatHubNotifier>([&]() -> std::vector<WebConstatModel> {
        const int n = ++calls;
        if (n == 1) return {};
        if (n == 2) {
            // Long enough for the third read to start and finish while this one is still running.
            std::this_thread::sleep_for(std::chrono::milliseconds(300)); // a slow read
            return {FakeCaptureEngine::record(false, 1)};
        }
        if (n == 3) return {FakeCaptureEngine::record(true, 1), FakeCaptureEngine::record(true, 2)};
        throw std::runtime_error("store unreadable");
    });
    EXPECT_TRUE(hub->isLoading());
    ASSERT_TRUE(test::waitUntil([&] { return !hub->isLoading(); }));
    auto slow = hub->refresh();
    // Makes sure that the slow read has taken number 2. Otherwise the next refresh could get that
    // number and the roles would be swapped.
    ASSERT_TRUE(test::waitUntil([&] { return calls == 2; })); // the slow read has started
    auto fast = hub->refresh();
    test::await(fast);
    ASSERT_EQ(hub->state()->size(), 2u);
    // The older read still completes its future, though its one record is dropped. Draining
    // afterwards gives a late update its chance to show before the size is checked again.
    test::await(slow);
    test::drainBackgroundWork();
    EXPECT_EQ(hub->state()->size(), 2u) << "an older read never replaces a newer list";
    // The fourth read throws. The future ends without an error, and the two records shown before
    // give way to an empty list.
    test::await(hub->refresh());
    EXPECT_TRUE(hub->state()->empty());
}

} // namespace
} // namespace tw
