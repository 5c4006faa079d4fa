#pragma once

#include "core/firebase/firestore/FirestoreClient.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QObject;

namespace tw {

struct FirestoreDocumentChange {
    enum class Type { Added, Modified, Removed };
    Type type;
    FirestoreDocument document; // for Removed, the last version seen
};

struct FirestoreSnapshot {
    std::vector<FirestoreDocument> documents; // in the order of the read
    std::vector<FirestoreDocumentChange> changes; // the first snapshot lists every document as Added
};

// A live view of a query or a document, by polling: each poll reads again and
// delivers a snapshot when it is the first or when a document was added,
// changed (its update time or fields) or removed. Callbacks run on the
// polling thread (or on the caller of pollOnce); hop to the UI thread there.
// A failed read goes to the error callback and polling goes on.
class FirestoreListener {
public:
    using Fetch = std::function<std::vector<FirestoreDocument>()>;
    using OnSnapshot = std::function<void(const FirestoreSnapshot&)>;
    using OnError = std::function<void(std::exception_ptr)>;

    FirestoreListener(Fetch fetch, OnSnapshot onSnapshot, OnError onError = {});
    ~FirestoreListener(); // stops

    static std::unique_ptr<FirestoreListener> forQuery(std::shared_ptr<FirestoreClient> client, FirestoreQuery query,
                                                       OnSnapshot onSnapshot, OnError onError = {});
    // The snapshot holds the document when it exists, nothing otherwise.
    static std::unique_ptr<FirestoreListener> forDocument(std::shared_ptr<FirestoreClient> client,
                                                          std::string documentPath, OnSnapshot onSnapshot,
                                                          OnError onError = {});

    // Wraps `callback` so that it runs on the thread of `context` (queued),
    // and no more once `context` is destroyed: for notifiers on the UI thread.
    static OnSnapshot deliverOn(QObject* context, OnSnapshot callback);

    // Polls on a thread of its own, the first time at once, then every
    // `interval` until stop(). Calling start again changes nothing.
    void start(std::chrono::milliseconds interval = std::chrono::seconds(5));
    // Waits for a running poll to end; callable from a callback, and then the
    // destructor waits for the loop to end (never destroy it from a callback).
    void stop();

    // One poll on the calling thread; true when a snapshot was delivered.
    bool pollOnce();

private:
    void loop(std::chrono::milliseconds interval);

    Fetch fetch_;
    OnSnapshot onSnapshot_;
    OnError onError_;
    std::mutex pollMutex_; // one poll at a time
    bool first_ = true;
    std::vector<FirestoreDocument> last_;

    std::mutex stateMutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace tw
