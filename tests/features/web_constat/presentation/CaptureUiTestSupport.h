/*
 * Stands in for the capture engine in wizard tests: engine() builds a WebConstatNotifier::Engine
 * whose calls for audits, stores and seals hand back futures backed by promises kept here. A test
 * drives the notifier, inspects the recorded arguments, then settles a waiting call through a
 * complete, finish or fail helper. Audits are settled oldest first, stores and seals by the index
 * of the call. The callbacks capture this object's address, so it has to stay in place for as long
 * as the engine is used.
 */
#pragma once

#include "features/web_constat/presentation/WebConstatNotifier.h"

#include <QFuture>
#include <QPromise>

#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tw::test {

// The capture engine as the wizard sees it, answered by the test: every
// call waits on a promise the test settles (or is settled at once when
// `immediate` is set).
struct FakeCaptureEngine {
    struct Seal {
        ConstatAuditReport audit;
        std::vector<CapturedPage> captures;
        std::string password;
        std::string phrase;
        std::string title;
        // Shared because QPromise is move-only; the record also keeps the promise alive, as
        // destroying an unfinished one cancels its future.
        std::shared_ptr<QPromise<WebConstatModel>> promise;
    };
    struct Store {
        std::string url;
        QByteArray png;
        std::string tag;
        std::shared_ptr<QPromise<WebConstatNotifier::Engine::Stored>> promise;
    };

    std::deque<std::shared_ptr<QPromise<ConstatAuditReport>>> audits;
    std::vector<Store> stores;
    std::vector<Seal> seals;
    // Paths stored and not released yet; whatever remains at the end of a test was never released.
    std::multiset<std::string> held;
    int storeCount = 0;
    bool immediateStores = true;

    static ConstatAuditReport report() {
        ConstatAuditReport r;
        r.ipAddress = "203.0.113.7";
        r.ntpOffsetMs = 12;
        r.osInfo = "linux Test 1.0";
        r.capturedAt = "2026-12-18T05:00:00.000Z";
        return r;
    }
    static WebConstatModel record(bool anchored, std::size_t pages) {
        WebConstatModel m;
        m.id = m.fileHash = std::string(64, 'a');
        m.title = "Record";
        m.status = anchored ? WebConstatStatus::anchored : WebConstatStatus::draft;
        if (anchored) m.txid = std::string(43, 'T');
        m.captures.resize(pages);
        return m;
    }

    WebConstatNotifier::Engine engine() {
        WebConstatNotifier::Engine e;
        e.audit = [this] {
            auto p = std::make_shared<QPromise<ConstatAuditReport>>();
            p->start();
            audits.push_back(p);
            return p->future();
        };
        e.storeCapture = [this](std::string url, QByteArray png, std::string tag) {
            auto p = std::make_shared<QPromise<WebConstatNotifier::Engine::Stored>>();
            p->start();
            // The counter rises for deferred calls too: after one deferred store, the next
            // immediate one is /shots/2.png.
            const std::string path = "/shots/" + std::to_string(++storeCount) + ".png";
            if (immediateStores) {
                held.insert(path);
                p->addResult(WebConstatNotifier::Engine::Stored{"198.51.100.1", path});
                p->finish();
            }
            // Recorded in both modes, so indexes count immediate stores as well.
            stores.push_back({std::move(url), std::move(png), std::move(tag), p});
            return p->future();
        };
        e.seal = [this](ConstatAuditReport audit, std::vector<CapturedPage> captures, std::string password,
                        std::string phrase, std::string title) {
            auto p = std::make_shared<QPromise<WebConstatModel>>();
            p->start();
            seals.push_back({std::move(audit), std::move(captures), std::move(password), std::move(phrase),
                             std::move(title), p});
            return p->future();
        };
        e.release = [this](const std::string& path) {
            // Erasing through the iterator drops one entry, where erasing by value would drop
            // every equal path. An unknown path is ignored.
            if (auto it = held.find(path); it != held.end()) held.erase(it);
        };
        e.now = [] { return ConstatTime(std::chrono::microseconds(1'766'000'000'000'000)); };
        return e;
    }

    // Settles the store call `index` with a file (held, as the real engine does).
    void completeStore(std::size_t index) {
        // The late- prefix keeps these paths apart from the numbered ones: index 0 gives
        // /shots/late-0.png.
        const std::string path = "/shots/late-" + std::to_string(index) + ".png";
        held.insert(path);
        stores[index].promise->addResult(WebConstatNotifier::Engine::Stored{"198.51.100.1", path});
        stores[index].promise->finish();
    }
    void failStore(std::size_t index) {
        stores[index].promise->setException(std::make_exception_ptr(std::runtime_error("disk full")));
        stores[index].promise->finish();
    }
    void finishAudit(ConstatAuditReport r = report()) {
        // Needs a waiting audit, since front() on an empty deque is undefined. The entry leaves
        // the queue before it is settled, so a continuation that starts another audit finds the
        // queue already advanced.
        auto p = audits.front();
        audits.pop_front();
        p->addResult(r);
        p->finish();
    }
    void failAudit(std::exception_ptr error) {
        auto p = audits.front();
        audits.pop_front();
        p->setException(error);
        p->finish();
    }
    void finishSeal(std::size_t index, WebConstatModel m) {
        seals[index].promise->addResult(std::move(m));
        seals[index].promise->finish();
    }
    void failSeal(std::size_t index, std::exception_ptr error) {
        seals[index].promise->setException(error);
        seals[index].promise->finish();
    }
};

} // namespace tw::test
