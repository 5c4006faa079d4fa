#pragma once

#include <QFuture>
#include <QObject>
#include <QPromise>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace tw {

class Clock;
class LocalNotarisationStore;

// Deletes the drafts that are 48 hours old or older: the record, its archive
// password and its cached archive vault_<fileHash>.bin. Anchored records are
// never touched. The work runs on a worker; a run asked for while one is
// going joins it. Lives on the UI thread.
class ExpiredDraftCleaner : public QObject {
    Q_OBJECT
public:
    using StoreSource = std::function<std::shared_ptr<LocalNotarisationStore>()>;
    using PathSource = std::function<std::filesystem::path()>;

    ExpiredDraftCleaner(StoreSource store, PathSource documentsDir, std::shared_ptr<Clock> clock,
                        QObject* parent = nullptr);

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
    QFuture<int> running_;
    std::vector<std::shared_ptr<QPromise<int>>> joiners_; // callers that joined the running run
};

} // namespace tw
