/*
 * Exercises the helpers that attach a continuation to a QFuture and run it on the thread of a
 * context object: then, onFailed and onCanceled. The tests start work on a background thread,
 * often held back by a Gate, and pump the event loop until the returned future finishes. The rules
 * they pin down are that a continuation runs on its context's thread or not at all, and that the
 * returned future finishes either way, cancelled if the context went first. Several tests destroy
 * the context at a chosen moment to prove this.
 */
#include "core/async/Continuation.h"

#include <QPointer>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

namespace tw {
namespace {

struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Work that ends when the test says so.
struct Gate {
    QSemaphore open;
    // Blocks a worker until the semaphore is released once; each release lets one started task
    // through. The task captures this, so the Gate must outlive it, and a test that drops the
    // result still has to release the gate and wait.
    QFuture<int> start(int value) {
        return runInBackground([this, value] {
            open.acquire();
            return value;
        });
    }
};

// Waits by running the event loop, because deliveries to a context on this thread arrive as
// events. A plain blocking wait would hold back the very continuation it waits for. Returns false
// after 5 seconds instead of hanging.
bool settled(const QFuture<int>& f) { return QTest::qWaitFor([&] { return f.isFinished(); }, 5000); }

TEST(ContinuationTest, DeliversValueFailureAndCancellationOnTheContextThread) {
    QObject context;
    Gate gate;
    QThread* ranOn = nullptr;
    auto doubled = then(&context, gate.start(21), [&](int v) {
        ranOn = QThread::currentThread();
        return v * 2;
    });
    // Released only after then() has returned, so the continuation is known to be attached to work
    // still in progress.
    gate.open.release();
    ASSERT_TRUE(settled(doubled));
    EXPECT_EQ(doubled.result(), 42);
    EXPECT_EQ(ranOn, context.thread());

    // A failure skips a value continuation and keeps its own type.
    bool ran = false;
    auto failed = then(&context, runInBackground([]() -> int { throw Refused("no"); }), [&](int) {
        ran = true;
        return 0;
    });
    ASSERT_TRUE(settled(failed));
    EXPECT_FALSE(ran);
    EXPECT_THROW(awaitWithEvents(failed), Refused);

    // The whole-future form sees every outcome.
    auto seen = then(&context, runInBackground([]() -> int { throw Refused("no"); }), [](QFuture<int> f) {
        // The future handed in is already finished, so awaiting it here only unpacks the outcome:
        // it returns the value or rethrows the original Refused.
        try {
            awaitWithEvents(f);
            return 0;
        } catch (const Refused&) {
            return -1;
        }
    });
    ASSERT_TRUE(settled(seen));
    EXPECT_EQ(seen.result(), -1);
}

TEST(ContinuationTest, OnFailedCatchesOnlyItsOwnTypeAndOnCanceledStandsIn) {
    QObject context;
    // Four outcomes of onFailed: a matching type is replaced by 7, another type passes through
    // untouched, a handler without arguments takes whatever was thrown, and a successful 5 never
    // reaches its handler.
    auto caught = onFailed(&context, runInBackground([]() -> int { throw Refused("no"); }),
                           [](const Refused&) { return 7; });
    auto passed = onFailed(&context, runInBackground([]() -> int { throw std::logic_error("other"); }),
                           [](const Refused&) { return 7; });
    auto any = onFailed(&context, runInBackground([]() -> int { throw std::logic_error("other"); }), [] { return 8; });
    auto fine = onFailed(&context, runInBackground([] { return 5; }), [] { return 8; });
    for (auto* f : {&caught, &passed, &any, &fine}) ASSERT_TRUE(settled(*f));
    EXPECT_EQ(caught.result(), 7);
    EXPECT_THROW(awaitWithEvents(passed), std::logic_error);
    EXPECT_EQ(any.result(), 8);
    EXPECT_EQ(fine.result(), 5);

    // A future that was started, cancelled and finished without a result, the state a cancelled
    // task leaves behind. onCanceled supplies 3 in its place.
    QPromise<int> never;
    never.start();
    never.future().cancel();
    never.finish();
    auto stood = onCanceled(&context, never.future(), [] { return 3; });
    ASSERT_TRUE(settled(stood));
    EXPECT_EQ(stood.result(), 3);
}

TEST(ContinuationTest, ContextDestroyedFirstNeverRunsAndCancelsTheReturnedFuture) {
    // The counter is shared across the process and other tests may have moved it, so the test
    // compares against its starting value and not against zero.
    const int late = async::lateDeliveries();
    Gate gate;
    auto context = std::make_unique<QObject>();
    bool ran = false;
    auto out = then(context.get(), gate.start(1), [&](int) { ran = true; });
    // The worker is still blocked at the gate, so the returned future can only finish because the
    // context's destruction cancelled it. No event loop runs between this and the checks, which
    // means the cancellation is immediate.
    context.reset();
    EXPECT_TRUE(out.isFinished()) << "a caller waiting on it would hang";
    EXPECT_TRUE(out.isCanceled());
    gate.open.release();
    // Gives a wrongly queued delivery time to show up before the flag is checked.
    QTest::qWait(50);
    EXPECT_FALSE(ran);
    EXPECT_EQ(async::lateDeliveries(), late);
}

TEST(ContinuationTest, SeveralCallersOnOneSharedFutureAllRun) {
    // Qt 6.4 keeps one continuation per future: watchers must not replace each other.
    QObject context;
    Gate gate;
    QFuture<int> shared = gate.start(4);
    // A plain int is enough: both continuations run on the context's thread, one after the other.
    // They add 4 and 40, so 44 proves that each ran exactly once, in either order.
    int sum = 0;
    auto a = then(&context, shared, [&](int v) { sum += v; });
    auto b = then(&context, shared, [&](int v) { sum += 10 * v; });
    gate.open.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.isFinished() && b.isFinished(); }, 5000));
    EXPECT_EQ(sum, 44);
}

TEST(ContinuationTest, AttachedFromAnotherThreadRunsOnTheContextsOrNotAtAll) {
    QObject context;
    QThread* ranOn = nullptr;
    QFuture<void> out;
    // The attaching thread has no event loop and has ended by the time join returns, so the
    // continuation can run only if it is handed to the context's own thread.
    std::thread([&] {
        out = then(&context, runInBackground([] { return 2; }), [&](int) { ranOn = QThread::currentThread(); });
    }).join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.isFinished(); }, 5000));
    EXPECT_EQ(ranOn, context.thread());

    auto gone = std::make_unique<QObject>();
    QFuture<void> dropped;
    bool ran = false;
    std::thread([&] { dropped = then(gone.get(), runInBackground([] { return 2; }), [&](int) { ran = true; }); }).join();
    gone.reset(); // before the queued attachment is processed
    ASSERT_TRUE(QTest::qWaitFor([&] { return dropped.isFinished(); }, 5000));
    EXPECT_TRUE(dropped.isCanceled());
    EXPECT_FALSE(ran);
}

TEST(ContinuationTest, ContextsDeletedJustAsTheirWorkEndsAreNeverTouched) {
    // The race Qt 6.4's then(context) loses: the work ends on a worker while
    // the context is deleted on its own thread.
    const int late = async::lateDeliveries();
    std::atomic<int> ran{0};
    // The exact moment of the overlap cannot be set, so many rounds with fresh contexts are used
    // to hit it by chance.
    for (int i = 0; i < 2000; ++i) {
        auto context = std::make_unique<QObject>();
        // The raw pointer is used on purpose: if the continuation ran after the context was
        // deleted, this write would touch freed memory.
        auto out = then(context.get(), runInBackground([i] { return i; }), [&, owner = context.get()](int) {
            owner->setObjectName("touched");
            ++ran;
        });
        // Every third round lets pending deliveries run before the deletion; the other rounds
        // delete with them still queued. Either way the future must be finished afterwards, by
        // value or by cancellation, so only isFinished is checked.
        if (i % 3 == 0) QCoreApplication::processEvents();
        context.reset();
        EXPECT_TRUE(out.isFinished());
    }
    QTest::qWait(100);
    EXPECT_EQ(async::lateDeliveries(), late);
}

TEST(ContinuationTest, AContinuationHoldingItsContextsLastOwnerEndsCleanly) {
    // The continuation keeps its context alive; once it has run, dropping it
    // destroys the context, which must not delete the finished link again.
    auto context = std::make_shared<QObject>();
    QPointer<QObject> watch(context.get());
    bool ran = false;
    // The init-capture copies the shared pointer into the continuation. After the reset below,
    // that copy is the last owner.
    auto out = then(context.get(), runInBackground([] { return 1; }), [&ran, keep = context](int) { ran = true; });
    context.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.isFinished(); }, 5000));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }, 2000)) << "the context goes with the link that held it";
}

TEST(ContinuationTest, AContinuationReturningAFutureIsFollowedWhileItsContextLives) {
    QObject context;
    Gate outer;
    Gate inner;
    // The inner future is followed, not returned as a value: 2 passes the outer gate, becomes 20
    // behind the inner gate, and the inner continuation makes it 21.
    auto chained = then(&context, outer.start(2), [&](int v) { return then(&context, inner.start(v * 10), [](int w) { return w + 1; }); });
    static_assert(std::is_same_v<decltype(chained), QFuture<int>>);
    outer.open.release();
    // Long enough for the outer step to run and start the inner work, so the check that follows
    // sees the chain waiting on the inner gate.
    QTest::qWait(20);
    EXPECT_FALSE(chained.isFinished()) << "must wait for the returned future";
    inner.open.release();
    ASSERT_TRUE(settled(chained));
    EXPECT_EQ(chained.result(), 21);

    auto failed = then(&context, runInBackground([] { return 1; }),
                       [](int) { return runInBackground([]() -> int { throw Refused("inner"); }); });
    ASSERT_TRUE(settled(failed));
    EXPECT_THROW(awaitWithEvents(failed), Refused);

    // The context dies while the returned future runs: cancelled, never hanging.
    auto gone = std::make_unique<QObject>();
    Gate late;
    bool handedOn = false;
    QFuture<int> lateWork;
    auto dropped = then(gone.get(), runInBackground([] { return 1; }), [&](int) {
        handedOn = true;
        // A second handle on the inner work is kept so the test can wait for it after the chain
        // itself has been cancelled.
        lateWork = late.start(3);
        return lateWork;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return handedOn; }, 5000));
    EXPECT_FALSE(dropped.isFinished());
    // At this point the first step has run and the chain is following the inner future, which is
    // still blocked. Only the context's death can finish the chain now.
    gone.reset();
    EXPECT_TRUE(dropped.isFinished());
    EXPECT_TRUE(dropped.isCanceled());
    late.open.release();
    lateWork.waitForFinished(); // the gate it waits on ends with this test
}

} // namespace
} // namespace tw
