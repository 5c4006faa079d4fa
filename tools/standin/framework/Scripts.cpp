/*
 * Holds the scripted rules and picks one for each request that asks. fromJson() turns posted JSON
 * into a checked rule, take() hands out a copy of the first rule that applies and counts its use,
 * and wait() then blocks the calling thread for that copy's delay or hang. One mutex guards the
 * rules, the release counter and the stop flag, and the condition variable lets release() and
 * stop() wake the waiting threads.
 */
#include "framework/Scripts.h"

#include <stdexcept>

namespace tw::standin {

ScriptRule ScriptRule::fromJson(const nlohmann::json& json) {
    if (!json.is_object()) throw std::invalid_argument("a rule is a JSON object");
    ScriptRule rule;
    try {
        rule.method = json.value("method", "");
        rule.path = json.value("path", "");
        rule.pathPrefix = json.value("pathPrefix", "");
        // Equal emptiness means both were given or neither was, so an empty path counts as absent.
        if (rule.path.empty() == rule.pathPrefix.empty()) {
            throw std::invalid_argument("a rule needs exactly one of path and pathPrefix");
        }
        if (json.contains("times")) {
            rule.times = json["times"].get<int>();
            if (*rule.times < 1) throw std::invalid_argument("times must be at least 1");
        }
        rule.skip = json.value("skip", 0);
        if (rule.skip < 0) throw std::invalid_argument("skip must not be negative");
        const int delay = json.value("delayMs", 0);
        if (delay < 0) throw std::invalid_argument("delayMs must not be negative");
        rule.delay = std::chrono::milliseconds(delay);
        rule.hang = json.value("hang", false);
        if (json.contains("status")) {
            rule.status = json["status"].get<int>();
            if (*rule.status < 100 || *rule.status > 599) throw std::invalid_argument("status out of range");
        }
        if (json.contains("body")) {
            const auto& body = json["body"];
            // A JSON string is sent without its quotes, while another value is sent as serialized
            // JSON.
            rule.body = body.is_string() ? body.get<std::string>() : body.dump();
            rule.contentType = body.is_string() ? "text/plain" : "application/json";
        }
        if (json.contains("contentType")) rule.contentType = json["contentType"].get<std::string>();
        if (rule.contentType.empty()) rule.contentType = "application/json";
        if (json.contains("headers")) {
            for (const auto& [name, value] : json["headers"].items()) rule.headers.emplace_back(name, value.get<std::string>());
        }
    } catch (const nlohmann::json::exception& e) {
        throw std::invalid_argument(std::string("malformed rule: ") + e.what());
    }
    return rule;
}

void Scripts::add(ScriptRule rule) {
    std::lock_guard lock(mutex_);
    rules_.push_back(std::move(rule));
}

void Scripts::clear() {
    std::lock_guard lock(mutex_);
    rules_.clear();
}

std::optional<ScriptRule> Scripts::take(const std::string& method, const std::string& path) {
    std::lock_guard lock(mutex_);
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
        if (!it->method.empty() && it->method != method) continue;
        const bool matches = it->path.empty() ? path.starts_with(it->pathPrefix) : path == it->path;
        if (!matches) continue;
        // A rule still skipping lets the search go on, so a later rule may answer instead. With
        // skip 2 and times 1, requests one and two pass, the third gets the rule, and the rule is
        // then erased.
        if (it->skip > 0) {
            --it->skip;
            continue;
        }
        // Copied before the erase below, which would leave the iterator invalid.
        ScriptRule rule = *it;
        if (it->times && --*it->times == 0) rules_.erase(it);
        return rule;
    }
    return std::nullopt;
}

void Scripts::wait(const ScriptRule& rule) {
    std::unique_lock lock(mutex_);
    // The count at entry is what a release is measured against: a release ends the waits already
    // in progress, and a later hang blocks anew.
    const std::uint64_t releases = releases_;
    auto done = [&] { return stopping_ || releases_ != releases; };
    if (rule.hang) {
        wake_.wait(lock, done);
    } else if (rule.delay.count() > 0) {
        wake_.wait_for(lock, rule.delay, done);
    }
}

void Scripts::release() {
    std::lock_guard lock(mutex_);
    ++releases_;
    wake_.notify_all();
}

void Scripts::stop() {
    std::lock_guard lock(mutex_);
    // The flag is not reset, so waits that begin after this return at once.
    stopping_ = true;
    wake_.notify_all();
}

} // namespace tw::standin
