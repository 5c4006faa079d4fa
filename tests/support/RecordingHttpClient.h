/*
 * Copies each request into a mutex-guarded list and then forwards it to a live client, so tests
 * can check what went out, including requests whose sending failed.
 */
#pragma once

#include "core/net/CurlHttpClient.h"

#include <mutex>
#include <vector>

namespace tw::test {

// The real HTTP client, keeping every request it sent.
class RecordingHttpClient : public net::HttpClient {
public:
    net::HttpResponse send(const net::HttpRequest& request) override {
        {
            // Locked for the copy alone: a slow network call must not block other senders or
            // sent().
            std::lock_guard lock(mutex_);
            sent_.push_back(request);
        }
        return inner_.send(request);
    }
    std::vector<net::HttpRequest> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        sent_.clear();
    }

private:
    net::CurlHttpClient inner_;
    mutable std::mutex mutex_;
    std::vector<net::HttpRequest> sent_;
};

} // namespace tw::test
