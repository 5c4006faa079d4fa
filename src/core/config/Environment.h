#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tw {

class EnvironmentNotInitialized : public std::logic_error {
public:
    EnvironmentNotInitialized() : std::logic_error("environment read before it was loaded") {}
};

// The values of the deployment's `.env` file: KEY=VALUE lines, `#` comments,
// optional single or double quotes around a value. Loaded once at start-up;
// read from any thread afterwards.
class Environment {
public:
    static Environment& instance();

    void loadFromText(std::string_view text);
    bool isInitialized() const;

    // The value of a key, or nothing when the file does not set it.
    // Throws EnvironmentNotInitialized before a successful load.
    std::optional<std::string> get(const std::string& key) const;

    // Parses without touching any instance; exposed for tests.
    static std::map<std::string, std::string> parse(std::string_view text);

    void resetForTesting();

private:
    mutable std::mutex mutex_;
    bool initialized_ = false;
    std::map<std::string, std::string> values_;
};

} // namespace tw
