/*
 * Serves preferences from a hash in memory, lost with the object.
 */
#include "core/platform/Facilities.h"

namespace tw::platform {

std::optional<QString> InMemoryPreferences::getString(const QString& key) const {
    auto it = values_.constFind(key);
    if (it == values_.constEnd()) {
        // Only an absent key gives nothing; a stored empty text comes back as a value.
        return std::nullopt;
    }
    return *it;
}

void InMemoryPreferences::setString(const QString& key, const QString& value) { values_.insert(key, value); }

void InMemoryPreferences::remove(const QString& key) { values_.remove(key); }

} // namespace tw::platform
