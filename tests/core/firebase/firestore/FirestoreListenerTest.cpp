/*
 * Checks how a listener turns repeated full reads into change snapshots, and how it behaves across
 * threads. A poll calls the read function, compares the result with the previous read and calls
 * back when something differs. The first two tests poll by hand on the test thread, so their plain
 * vectors need no lock. The later ones bring in a second thread, so what they share with it is
 * guarded by a mutex, an atomic or the receiver's event loop. They cover stopping, destroying the
 * listener and deleting the receiver while deliveries are under way.
 */
#include "core/firebase/firestore/FirestoreListener.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tw {
namespace {

using Type = FirestoreDocumentChange::Type;

FirestoreDocument doc(const std::string& path, FirestoreFields fields, std::int64_t updateSecond) {
    FirestoreDocument d;
    d.path = path;
    d.exists = true;
    d.fields = std::move(fields);
    d.updateTime = FirestoreTimestamp{updateSecond, 0};
    return d;
}

// The listener over a scripted read: what the database holds is whatever
// the test puts in `current`.
struct Harness {
    std::vector<FirestoreDocument> current;
    std::vector<FirestoreSnapshot> seen;
    std::vector<std::string> errors;
    bool failNext = false;
    // The callbacks hold this, so a Harness has to stay where it was built. The listener is
    // declared last, so the vectors and the flag exist before it and are destroyed after it.
    FirestoreListener listener{[this] {
                                   if (failNext) {
                                       // Cleared before the throw, so setting the flag fails one
                                       // read and the next returns current again.
                                       failNext = false;
                                       throw FirestoreError(503, "UNAVAILABLE", "down");
                                   }
                                   return current;
                               },
                               [this](const FirestoreSnapshot& s) { seen.push_back(s); },
                               [this](std::exception_ptr e) {
                                   try {
                                       std::rethrow_exception(e);
                                   } catch (const std::exception& x) {
                                       errors.push_back(x.what());
                                   }
                               }};

    // Reduces the newest snapshot to pairs that compare with ==. A snapshot must have arrived
    // already, since back() on an empty vector is undefined.
    std::vector<std::pair<Type, std::string>> lastChanges() const {
        std::vector<std::pair<Type, std::string>> out;
        for (const auto& c : seen.back().changes) out.emplace_back(c.type, c.document.id());
        return out;
    }
};

TEST(FirestoreListenerTest, SeesAddedChangedAndRemovedDocuments) {
    Harness h;
    h.current = {doc("c/a", {{"v", 1}}, 1)};
    EXPECT_TRUE(h.listener.pollOnce());
    EXPECT_EQ(h.lastChanges(), (std::vector<std::pair<Type, std::string>>{{Type::Added, "a"}}));

    EXPECT_FALSE(h.listener.pollOnce()); // nothing new: no snapshot
    EXPECT_EQ(h.seen.size(), 1u);

    h.current.push_back(doc("c/b", {{"v", 1}}, 2));
    ASSERT_TRUE(h.listener.pollOnce());
    EXPECT_EQ(h.lastChanges(), (std::vector<std::pair<Type, std::string>>{{Type::Added, "b"}}));

    // Element 0 is still c/a, as c/b was appended behind it. c/b stays as it was and so must not
    // appear among the changes.
    h.current[0] = doc("c/a", {{"v", 2}}, 3);
    ASSERT_TRUE(h.listener.pollOnce());
    EXPECT_EQ(h.lastChanges(), (std::vector<std::pair<Type, std::string>>{{Type::Modified, "a"}}));

    // a rewrite with equal fields still counts: its update time moved
    h.current[0].updateTime = FirestoreTimestamp{4, 0};
    ASSERT_TRUE(h.listener.pollOnce());
    EXPECT_EQ(h.lastChanges(), (std::vector<std::pair<Type, std::string>>{{Type::Modified, "a"}}));

    h.current.erase(h.current.begin());
    ASSERT_TRUE(h.listener.pollOnce());
    EXPECT_EQ(h.lastChanges(), (std::vector<std::pair<Type, std::string>>{{Type::Removed, "a"}}));
    // A removed document is no longer in the read, so its change carries the last state seen: v is
    // 2 from the rewrite, not the first 1.
    EXPECT_EQ(h.seen.back().changes[0].document.fields.at("v"), FirestoreValue(2));
    ASSERT_EQ(h.seen.back().documents.size(), 1u);
    EXPECT_EQ(h.seen.back().documents[0].id(), "b");
}

TEST(FirestoreListenerTest, AFailedReadIsReportedAndTheNextReadCompares) {
    Harness h;
    h.current = {doc("c/a", {}, 1)};
    h.listener.pollOnce();
    h.failNext = true;
    EXPECT_FALSE(h.listener.pollOnce());
    ASSERT_EQ(h.errors.size(), 1u);
    EXPECT_NE(h.errors[0].find("UNAVAILABLE"), std::string::npos);
    // the failure did not reset what was seen: an unchanged read delivers nothing
    EXPECT_FALSE(h.listener.pollOnce());
    EXPECT_EQ(h.seen.size(), 1u);
}

TEST(FirestoreListenerTest, PollsOnItsOwnThreadUntilStopped) {
    std::mutex mutex;
    std::condition_variable cv;
    int reads = 0;
    int snapshots = 0;
    FirestoreListener listener(
        [&] {
            std::lock_guard lock(mutex);
            ++reads;
            // The counter goes into both the field and the update second, so read 1 gives n=1 at
            // second 1, read 2 gives n=2 at second 2. Equal reads would deliver one snapshot and
            // the wait for three would time out.
            return std::vector<FirestoreDocument>{doc("c/x", {{"n", reads}}, reads)};
        },
        [&](const FirestoreSnapshot&) {
            {
                std::lock_guard lock(mutex);
                ++snapshots;
            }
            cv.notify_all();
        });
    listener.start(std::chrono::milliseconds(1));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return snapshots >= 3; }));
    }
    // Called with the mutex released, because a read or callback still running in the loop needs
    // it to finish.
    listener.stop();
    int after = 0;
    {
        std::lock_guard lock(mutex);
        after = reads;
    }
    listener.pollOnce();
    // Taken after the manual poll, whose read locks the same non-recursive mutex on this thread.
    std::lock_guard lock(mutex);
    EXPECT_EQ(reads, after + 1); // only the manual poll read after stop()
}

TEST(FirestoreListenerTest, DestroyingWaitsForALoopStoppedFromItsOwnCallback) {
    std::mutex mutex;
    std::condition_variable cv;
    bool inCallback = false;
    bool mayReturn = false;
    bool callbackReturned = false;
    bool destroyed = false;
    bool destroyedDuringCallback = false;
    std::unique_ptr<FirestoreListener> listener;
    listener = std::make_unique<FirestoreListener>(
        [] { return std::vector<FirestoreDocument>{doc("c/a", {}, 1)}; },
        [&](const FirestoreSnapshot&) {
            // Runs on the loop's own thread, so stop() cannot wait for the loop to end here. That
            // leaves the waiting to the destructor.
            listener->stop();
            std::unique_lock lock(mutex);
            inCallback = true;
            cv.notify_all();
            cv.wait_for(lock, std::chrono::seconds(30), [&] { return mayReturn; });
            callbackReturned = true;
        });
    listener->start(std::chrono::milliseconds(1));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return inCallback; }));
    }
    std::thread owner([&] {
        // Outside the lock, since the callback must get the mutex back before it can return. The
        // flags are set afterwards, so callbackReturned tells whether the destructor waited.
        listener.reset();
        std::lock_guard lock(mutex);
        destroyedDuringCallback = !callbackReturned;
        destroyed = true;
        cv.notify_all();
    });
    {
        // A destructor that does not wait returns at once, with the loop
        // still inside the callback of a listener that is gone.
        std::unique_lock lock(mutex);
        // The result is ignored on purpose: when the destructor waits, this times out with
        // destroyed still false, and mayReturn then lets the callback end.
        cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return destroyed; });
        mayReturn = true;
        cv.notify_all();
    }
    // The join makes the unlocked read of destroyedDuringCallback below well defined.
    owner.join();
    EXPECT_FALSE(destroyedDuringCallback);
}

TEST(FirestoreListenerTest, SnapshotsCanBeDeliveredOnTheReceiversThread) {
    QObject receiver;
    QThread* deliveredOn = nullptr;
    QEventLoop loop;
    FirestoreListener listener([] { return std::vector<FirestoreDocument>{doc("c/a", {}, 1)}; },
                               FirestoreListener::deliverOn(&receiver, [&](const FirestoreSnapshot& s) {
                                   deliveredOn = QThread::currentThread();
                                   EXPECT_EQ(s.documents.size(), 1u);
                                   loop.quit();
                               }));
    listener.start(std::chrono::milliseconds(50));
    QTimer::singleShot(30000, &loop, &QEventLoop::quit); // a safety net, not a measure
    // Runs the receiver's events on this thread until the callback quits the loop. If the timer
    // ends it instead, deliveredOn is still null and the comparison fails.
    loop.exec();
    listener.stop();
    EXPECT_EQ(deliveredOn, receiver.thread());

    // once the receiver is gone, nothing is called
    int calls = 0;
    auto gone = std::make_unique<QObject>();
    auto callback = FirestoreListener::deliverOn(gone.get(), [&](const FirestoreSnapshot&) { ++calls; });
    // Made while the receiver lives but before events are processed, so the delivery is still
    // pending when the receiver goes. A direct call would already raise calls to 1.
    callback(FirestoreSnapshot{});
    gone.reset();
    QCoreApplication::processEvents();
    callback(FirestoreSnapshot{});
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

TEST(FirestoreListenerTest, AReceiverDeletedWhileThePollingThreadDeliversIsNeverTouched) {
    // The polling thread must not reach the receiver itself: its own thread
    // deletes it at any moment (a sanitizer build shows a use after free).
    int calls = 0;
    for (int i = 0; i < 300; ++i) {
        auto receiver = std::make_unique<QObject>();
        auto callback = FirestoreListener::deliverOn(receiver.get(), [&](const FirestoreSnapshot&) { ++calls; });
        std::atomic<bool> stop{false};
        std::thread poller([&] {
            while (!stop.load()) callback(FirestoreSnapshot{});
        });
        // Even rounds let some deliveries through first; odd rounds delete the receiver with none
        // processed.
        if (i % 2 == 0) QCoreApplication::processEvents();
        // Deleted before stop is set, so the poller may be in the middle of a call.
        receiver.reset();
        stop = true;
        poller.join();
        // With the poller joined, nothing new can be queued, so a higher count after this could
        // come only from a leftover delivery.
        const int before = calls;
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, before) << "delivered after the receiver was deleted";
    }
}

} // namespace
} // namespace tw
