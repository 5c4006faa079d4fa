#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tw {

// The system key store could not be reached or refused the operation.
class SecretStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Text items in the system key store, grouped under one service name.
// Calls are synchronous and may run on any thread.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Nothing when the item does not exist; throws SecretStoreError when the store fails.
    virtual std::optional<std::string> read(const std::string& name) = 0;
    virtual void write(const std::string& name, const std::string& value) = 0;
    // Deleting an absent item succeeds.
    virtual void remove(const std::string& name) = 0;
};

// Items kept in memory only; for tests.
class InMemorySecretStore : public SecretStore {
public:
    std::optional<std::string> read(const std::string& name) override;
    void write(const std::string& name, const std::string& value) override;
    void remove(const std::string& name) override;

    // Makes every following call fail, to exercise a broken key store.
    void setFailing(bool failing);
    std::map<std::string, std::string> items() const;

private:
    void throwIfFailing() const;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> items_;
    bool failing_ = false;
};

} // namespace tw
