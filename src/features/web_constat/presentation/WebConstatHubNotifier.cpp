/*
 * Runs a blocking list read on a worker and publishes the result as a new immutable list,
 * numbering the reads with `started_` so that an overtaken one is dropped.
 */
#include "features/web_constat/presentation/WebConstatHubNotifier.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/log/Console.h"

namespace tw {

WebConstatHubNotifier::WebConstatHubNotifier(Read read, QObject* parent)
    : StateNotifier<WebConstatList>(std::make_shared<const std::vector<WebConstatModel>>(), parent),
      read_(std::move(read)) {
    refresh();
}

QFuture<void> WebConstatHubNotifier::refresh() {
    const std::uint64_t ticket = ++started_;
    // A copy, so the worker does not touch this object.
    Read read = read_;
    auto list = runInBackground([read] {
        try {
            return read();
        } catch (const std::exception& e) {
            // The list never shows an error: unreadable reads as empty.
            consoleLine(std::string("[WEB_CONSTAT] Capture list unreadable: ") + e.what());
            return std::vector<WebConstatModel>();
        }
    });
    return tw::then(this, list, [this, ticket](std::vector<WebConstatModel> records) {
        // With reads 1 and 2 running `started_` is 2, so read 1 finishing late stops here and its
        // future still completes.
        if (ticket != started_) return;
        loaded_ = true;
        setState(std::make_shared<const std::vector<WebConstatModel>>(std::move(records)));
    });
}

} // namespace tw
