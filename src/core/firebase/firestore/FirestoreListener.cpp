/*
 * Turns repeated reads into change notifications by comparing each result with the previous one.
 * start() runs loop() on a worker thread, which calls pollOnce() and then sleeps until the
 * interval passes or stop() wakes it. pollMutex_ is held while the callbacks run, so a callback
 * must not call pollOnce() on the same listener. stateMutex_ covers the stop flag and the thread
 * handle in start(), loop() and stop().
 */
#include "core/firebase/firestore/FirestoreListener.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <map>
#include <memory>

namespace tw {

FirestoreListener::FirestoreListener(Fetch fetch, OnSnapshot onSnapshot, OnError onError)
    : fetch_(std::move(fetch)), onSnapshot_(std::move(onSnapshot)), onError_(std::move(onError)) {}

FirestoreListener::~FirestoreListener() {
    stop();
    // Destroyed from its own callback: nothing is left to wait for the loop.
    if (thread_.joinable()) thread_.detach();
}

std::unique_ptr<FirestoreListener> FirestoreListener::forQuery(std::shared_ptr<FirestoreClient> client,
                                                               FirestoreQuery query, OnSnapshot onSnapshot,
                                                               OnError onError) {
    // The read function shares ownership of the client, which therefore lives at least as long as
    // the listener.
    return std::make_unique<FirestoreListener>(
        [client = std::move(client), query = std::move(query)] { return client->query(query); },
        std::move(onSnapshot), std::move(onError));
}

std::unique_ptr<FirestoreListener> FirestoreListener::forDocument(std::shared_ptr<FirestoreClient> client,
                                                                  std::string documentPath, OnSnapshot onSnapshot,
                                                                  OnError onError) {
    // Checked before the path is moved into the read function, so a malformed one throws to the
    // caller and no listener is made.
    requireDocumentPath(documentPath);
    return std::make_unique<FirestoreListener>(
        [client = std::move(client), path = std::move(documentPath)] {
            auto doc = client->get(path);
            std::vector<FirestoreDocument> out;
            // A missing document becomes an empty list, so its deletion shows up in pollOnce() as
            // a Removed change.
            if (doc.exists) out.push_back(std::move(doc));
            return out;
        },
        std::move(onSnapshot), std::move(onError));
}

FirestoreListener::OnSnapshot FirestoreListener::deliverOn(QObject* context, OnSnapshot callback) {
    // The polling thread never touches `context`, which its own thread may
    // delete at any time: it posts to a relay that lives as long as this
    // callback, and the context is checked where it lives.
    std::shared_ptr<QObject> relay(new QObject, [](QObject* o) { o->deleteLater(); });
    // A QObject belongs to the thread that creates it; after the move, the posted calls and the
    // relay's own deferred deletion run on the context's thread.
    relay->moveToThread(context->thread());
    return [relay, target = QPointer<QObject>(context),
            callback = std::move(callback)](const FirestoreSnapshot& snapshot) {
        QMetaObject::invokeMethod(
            relay.get(),
            [target, callback, snapshot] {
                if (target) callback(snapshot);
            },
            Qt::QueuedConnection);
    };
}

bool FirestoreListener::pollOnce() {
    std::lock_guard lock(pollMutex_);
    std::vector<FirestoreDocument> now;
    try {
        now = fetch_();
    } catch (...) {
        if (onError_) onError_(std::current_exception());
        // first_ and last_ are untouched, so the next good read is compared with the last good
        // one, and a failed first poll leaves the initial snapshot still due.
        return false;
    }
    FirestoreSnapshot snapshot;
    // Holds pointers into last_, so it must not be used once last_ is replaced below.
    std::map<std::string, const FirestoreDocument*> before;
    for (const auto& d : last_) before.emplace(d.path, &d);
    for (const auto& d : now) {
        const auto it = before.find(d.path);
        if (it == before.end()) {
            snapshot.changes.push_back({FirestoreDocumentChange::Type::Added, d});
        } else {
            if (it->second->updateTime != d.updateTime || it->second->fields != d.fields) {
                snapshot.changes.push_back({FirestoreDocumentChange::Type::Modified, d});
            }
            // Matched entries are taken out, so what remains after the loop was absent from this
            // read.
            before.erase(it);
        }
    }
    // With a and b before and b and c now, an unchanged b gives no change, c is Added and a is
    // Removed.
    for (const auto& [path, d] : before) snapshot.changes.push_back({FirestoreDocumentChange::Type::Removed, *d});
    // The first successful read is delivered even when it found nothing, so the receiver learns
    // that the result is empty.
    const bool deliver = first_ || !snapshot.changes.empty();
    first_ = false;
    snapshot.documents = now;
    last_ = std::move(now);
    if (deliver && onSnapshot_) onSnapshot_(snapshot);
    return deliver;
}

void FirestoreListener::start(std::chrono::milliseconds interval) {
    std::lock_guard lock(stateMutex_);
    // stopping_ is never reset, so a listener that was stopped cannot be started again.
    if (thread_.joinable() || stopping_) return;
    thread_ = std::thread([this, interval] { loop(interval); });
}

void FirestoreListener::loop(std::chrono::milliseconds interval) {
    while (true) {
        pollOnce();
        std::unique_lock lock(stateMutex_);
        // The flag is tested before waiting as well, so a stop() made during the poll ends the
        // loop without another interval.
        if (wake_.wait_for(lock, interval, [this] { return stopping_; })) return;
    }
}

void FirestoreListener::stop() {
    std::thread worker;
    {
        std::lock_guard lock(stateMutex_);
        stopping_ = true;
        // Called from a callback, the loop is this thread: it ends once the
        // callback returns, and is kept so that the destructor waits for it.
        if (thread_.get_id() != std::this_thread::get_id()) worker = std::move(thread_);
    }
    wake_.notify_all();
    // Joined after stateMutex_ is released, because the loop needs that mutex to see the flag;
    // joining under it would deadlock. A repeated stop() finds no thread to join.
    if (worker.joinable()) worker.join();
}

} // namespace tw
