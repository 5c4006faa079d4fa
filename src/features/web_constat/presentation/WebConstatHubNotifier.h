#pragma once

#include "core/state/ProviderContainer.h"
#include "features/web_constat/data/records/WebConstatModel.h"

#include <QFuture>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tw {

// A published capture list: never changed once published.
using WebConstatList = std::shared_ptr<const std::vector<WebConstatModel>>;

// The capture list screen's state: the result of one read of the device's
// capture records (expired drafts purged, newest first). The read blocks
// (store, purge), so it runs on a worker; when reads overlap only the one
// started last is published.
class WebConstatHubNotifier : public StateNotifier<WebConstatList> {
    Q_OBJECT
public:
    using Read = std::function<std::vector<WebConstatModel>()>; // called on a worker

    // The first read starts at once.
    explicit WebConstatHubNotifier(Read read, QObject* parent = nullptr);

    bool isLoading() const { return !loaded_; }
    // Re-reads the list; the future completes once this read is published
    // or superseded.
    QFuture<void> refresh();

private:
    Read read_;
    std::uint64_t started_ = 0;
    bool loaded_ = false;
};

} // namespace tw
