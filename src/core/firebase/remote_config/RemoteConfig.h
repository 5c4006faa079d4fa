#pragma once

#include <QFuture>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tw {

struct RemoteConfigSettings {
    std::chrono::milliseconds fetchTimeout{std::chrono::seconds(60)};
    std::chrono::seconds minimumFetchInterval{std::chrono::hours(12)};
    bool operator==(const RemoteConfigSettings&) const = default;
};

// A fetch or an activation failed.
class RemoteConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// No answer within the fetch time-out.
class RemoteConfigTimeoutError : public RemoteConfigError {
public:
    using RemoteConfigError::RemoteConfigError;
};

// The server answered with something that is not a fetch reply.
class RemoteConfigFormatError : public RemoteConfigError {
public:
    using RemoteConfigError::RemoteConfigError;
};

// Typed reads of a parameter's text, shared by every reader.
namespace remote_config_values {
// "true" or "1", in any case, is true; everything else (and no value) is false.
bool toBool(const std::optional<std::string>& text);
// A whole number in decimal; anything else (and no value) is 0.
std::int64_t toInt(const std::optional<std::string>& text);
} // namespace remote_config_values

// Remote configuration: defaults, fetch settings, fetch and activate, the
// active values and a stream of updates. Lives on the UI thread; futures
// finish there.
class RemoteConfig : public QObject {
    Q_OBJECT
public:
    using Values = std::map<std::string, std::string>;

    using QObject::QObject;

    virtual void setDefaults(const Values& defaults) = 0;
    virtual void setSettings(const RemoteConfigSettings& settings) = 0;
    virtual RemoteConfigSettings settings() const = 0;

    // Fetches the server's values (or keeps the last ones while the minimum
    // fetch interval has not passed) without activating them.
    virtual QFuture<void> fetch() = 0;
    // Makes the last fetched values active; false when there was nothing new.
    virtual bool activate() = 0;
    // fetch() then activate(); true when fetched values were activated.
    virtual QFuture<bool> fetchAndActivate() = 0;

    // The active text of a key: the activated value, else the default.
    virtual std::optional<std::string> value(const std::string& key) const = 0;

    bool getBool(const std::string& key) const { return remote_config_values::toBool(value(key)); }
    std::int64_t getInt(const std::string& key) const { return remote_config_values::toInt(value(key)); }
    std::string getString(const std::string& key) const { return value(key).value_or(std::string()); }

    // Live updates: while at least one listener is registered, the server is
    // watched and updateAvailable is emitted with the keys whose fetched value
    // differs from the active one (fetched, not yet activated).
    virtual void addUpdateListener() = 0;
    virtual void removeUpdateListener() = 0;

    // The default application's instance; start-up installs it.
    static std::shared_ptr<RemoteConfig> defaultInstance();
    static void setDefaultInstance(std::shared_ptr<RemoteConfig> instance);

Q_SIGNALS:
    void updateAvailable(const QStringList& keys);
};

} // namespace tw
