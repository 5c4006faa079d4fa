#pragma once

#include <QFuture>
#include <QObject>
#include <QPromise>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tw {

class Clock;
class LocalNotarisationStore;

// Deletes the drafts that are 48 hours old or older: the record, its archive
// password and its cached archive vault_<fileHash>.bin. Anchored records are
// never touched. Each draft is recorded as deleted as a deletion from the
// detail is (no restore brings it back, password and no archive). The work runs on a worker; a run asked for while one is
// going joins it. Lives on the UI thread.
class ExpiredDraftCleaner : public QObject {
    Q_OBJECT
public:
    using StoreSource = std::function<std::shared_ptr<LocalNotarisationStore>()>;
    using PathSource = std::function<std::filesystem::path()>;
    using Hashes = std::vector<std::string>;

    // How the drafts that go are recorded as deleted; each part may be empty.
    struct Deletions {
        // On the worker, before the drafts go (the run is often offline):
        // lists them as deleted here. A failure ends the run, deleting nothing.
        std::function<void(const Hashes&)> listAsDeleted;
        // On the worker, for listed drafts that stayed (anchored meanwhile).
        std::function<void(const Hashes&)> unlist;
        // On the UI thread, with the drafts that went: tells the cloud. What
        // fails there is left for the next synchronisation pass.
        std::function<void(const Hashes&)> tellCloud;
    };

    ExpiredDraftCleaner(StoreSource store, PathSource documentsDir, std::shared_ptr<Clock> clock,
                        QObject* parent = nullptr);
    ExpiredDraftCleaner(StoreSource store, PathSource documentsDir, std::shared_ptr<Clock> clock,
                        Deletions deletions, QObject* parent = nullptr);

    // Completes with the number of drafts deleted, all in one write of the
    // record list: a failing write deletes none and fails the run.
    QFuture<int> run();
    bool isRunning() const { return !running_.isFinished(); }

Q_SIGNALS:
    // At least one record was deleted by the run that just ended.
    void recordsDeleted(int count);

private:
    StoreSource store_;
    PathSource documentsDir_;
    std::shared_ptr<Clock> clock_;
    Deletions deletions_;
    QFuture<int> running_;
    std::vector<std::shared_ptr<QPromise<int>>> joiners_; // callers that joined the running run
};

} // namespace tw
