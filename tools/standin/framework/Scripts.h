#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tw::standin {

// Replies and delays that a test scripts for a route, ahead of the
// endpoint's own answer. A rule (JSON, as posted to /__standin/script):
//   "method": "GET"            any method when absent
//   "path": "/billing/info"    exact path, or
//   "pathPrefix": "/vault/"    any path that starts with it
//   "times": 1                 how many requests it applies to; absent: all
//   "skip": 2                  lets the first 2 matching requests through untouched
//   "delayMs": 250             wait before answering
//   "hang": true               wait until released or the stand-in stops
//   "status": 503              answer this instead of the endpoint ...
//   "body": {..} or "text"     ... with this body (JSON value or raw text)
//   "contentType": "..."       default application/json for JSON bodies
//   "headers": {"Name": "v"}
// A rule without "status" only delays; the endpoint then answers.
struct ScriptRule {
    std::string method;
    std::string path;
    std::string pathPrefix;
    std::optional<int> times;
    int skip = 0;
    std::chrono::milliseconds delay{0};
    bool hang = false;
    std::optional<int> status;
    std::string body;
    std::string contentType;
    std::vector<std::pair<std::string, std::string>> headers;

    // Throws std::invalid_argument on a malformed rule.
    static ScriptRule fromJson(const nlohmann::json& json);
};

class Scripts {
public:
    void add(ScriptRule rule);
    void clear();
    // The first rule matching the request, its use counted.
    std::optional<ScriptRule> take(const std::string& method, const std::string& path);

    // Waits out a rule's delay or hang; returns early on release() or stop().
    void wait(const ScriptRule& rule);
    // Ends every current hang.
    void release();
    void stop();

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<ScriptRule> rules_;
    std::uint64_t releases_ = 0;
    bool stopping_ = false;
};

} // namespace tw::standin
