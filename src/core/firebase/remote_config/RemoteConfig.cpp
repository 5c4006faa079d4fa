/*
 * Turns a parameter's optional text into a bool or a whole number, and keeps the process-wide
 * RemoteConfig in one static slot. Both conversions answer unusable text with a fallback instead
 * of an error. The slot is filled by setDefaultInstance, or by defaultInstance itself when it
 * finds it empty; no lock guards it.
 */
#include "core/firebase/remote_config/RemoteConfig.h"

#include "core/firebase/remote_config/FirebaseRemoteConfig.h"

#include <cctype>
#include <charconv>

namespace tw {

namespace remote_config_values {

bool toBool(const std::optional<std::string>& text) {
    if (!text) {
        return false;
    }
    std::string lower;
    for (char c : *text) {
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return lower == "true" || lower == "1";
}

std::int64_t toInt(const std::optional<std::string>& text) {
    if (!text) {
        return 0;
    }
    const char* begin = text->data();
    const char* end = begin + text->size();
    while (begin != end && std::isspace(static_cast<unsigned char>(*begin))) {
        ++begin;
    }
    while (end != begin && std::isspace(static_cast<unsigned char>(end[-1]))) {
        --end;
    }
    if (begin == end) {
        return 0;
    }
    // std::from_chars takes a minus sign but no plus, so the plus is dropped here; "+5" gives 5,
    // while "+-5" gives 0 rather than -5.
    if (*begin == '+') {
        ++begin;
        if (begin == end || *begin == '-') {
            return 0;
        }
    }
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // The whole text must be used up: "12px" stops at "p" and gives 0, as does a number too large
    // for 64 bits.
    if (ec != std::errc() || ptr != end) {
        return 0;
    }
    return value;
}

} // namespace remote_config_values

namespace {
std::shared_ptr<RemoteConfig>& defaultSlot() {
    static std::shared_ptr<RemoteConfig> slot;
    return slot;
}
} // namespace

std::shared_ptr<RemoteConfig> RemoteConfig::defaultInstance() {
    auto& slot = defaultSlot();
    if (!slot) {
        // Before start-up installs the real one: defaults only, every fetch fails.
        slot = std::make_shared<FirebaseRemoteConfig>(FirebaseRemoteConfig::Options{});
    }
    return slot;
}

// Passing null empties the slot, and the next defaultInstance() builds the fallback again.
void RemoteConfig::setDefaultInstance(std::shared_ptr<RemoteConfig> instance) { defaultSlot() = std::move(instance); }

} // namespace tw
