/*
 * Keeps named secrets in a map in process memory, with a switch that makes reads, writes and
 * removals throw. Each public operation takes the mutex, so calls from several threads are
 * serialised.
 */
#include "core/secrets/SecretStore.h"

namespace tw {

// Takes no lock itself; callers must already hold mutex_.
void InMemorySecretStore::throwIfFailing() const {
    if (failing_) throw SecretStoreError("the key store is unavailable");
}

std::optional<std::string> InMemorySecretStore::read(const std::string& name) {
    std::lock_guard lock(mutex_);
    throwIfFailing();
    const auto it = items_.find(name);
    if (it == items_.end()) return std::nullopt;
    return it->second;
}

void InMemorySecretStore::write(const std::string& name, const std::string& value) {
    std::lock_guard lock(mutex_);
    throwIfFailing();
    items_[name] = value;
}

void InMemorySecretStore::remove(const std::string& name) {
    std::lock_guard lock(mutex_);
    throwIfFailing();
    // Erasing an absent name does nothing.
    items_.erase(name);
}

void InMemorySecretStore::setFailing(bool failing) {
    std::lock_guard lock(mutex_);
    failing_ = failing;
}

// Returns a copy made under the lock, and works even while failing_ is set.
std::map<std::string, std::string> InMemorySecretStore::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

} // namespace tw
