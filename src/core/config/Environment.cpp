/*
 * Turns `.env` text into a key-value map and serves lookups from it under one mutex. loadFromText
 * must run before get, which throws until then; a later load replaces the whole map.
 */
#include "core/config/Environment.h"

namespace tw {
namespace {

// Carriage return is in the set so that files with CRLF line ends leave no stray character on
// values.
std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

} // namespace

Environment& Environment::instance() {
    static Environment env;
    return env;
}

std::map<std::string, std::string> Environment::parse(std::string_view text) {
    std::map<std::string, std::string> values;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        // The rest is cut off before any continue below, so skipped lines still advance the loop;
        // a last line without a newline leaves it empty.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.starts_with("export ")) line = trim(line.substr(7));
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string key(trim(line.substr(0, eq)));
        std::string_view value = trim(line.substr(eq + 1));
        // The length test keeps a lone quote from counting as both ends. Inside matching quotes,
        // spaces and # survive.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        } else if (const auto hash = value.find(" #"); hash != std::string_view::npos) {
            value = trim(value.substr(0, hash));
        }
        // When a key is repeated, the last line wins.
        if (!key.empty()) values[key] = std::string(value);
    }
    return values;
}

void Environment::loadFromText(std::string_view text) {
    // Parsing happens before the lock is taken, so readers wait only for the move.
    auto values = parse(text);
    std::lock_guard lock(mutex_);
    values_ = std::move(values);
    initialized_ = true;
}

bool Environment::isInitialized() const {
    std::lock_guard lock(mutex_);
    return initialized_;
}

std::optional<std::string> Environment::get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    if (!initialized_) throw EnvironmentNotInitialized();
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    // The caller gets a copy, which stays valid if a later load replaces the map.
    return it->second;
}

void Environment::resetForTesting() {
    std::lock_guard lock(mutex_);
    initialized_ = false;
    values_.clear();
}

} // namespace tw
