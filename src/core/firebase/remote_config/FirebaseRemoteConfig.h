#pragma once

#include "core/firebase/remote_config/RemoteConfig.h"
#include "core/timing/Clock.h"

#include <QFuture>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tw {
namespace net {
class CancelToken;
class HttpClient;
} // namespace net

// Where and as whom a fetch is made; read anew for every fetch, so that
// start-up can create the instance before the environment file is loaded.
struct RemoteConfigEndpoint {
    std::string baseUrl; // origin of the Remote Config REST service
    std::string projectId;
    std::string appId;
    std::string apiKey;
    std::string appVersion;
    std::string appBuild;
};

// Remote configuration over the hosted service's REST fetch endpoint
// (POST <base>/v1/projects/<project>/namespaces/firebase:fetch). The active
// values, the last fetched values not yet activated, the time of the last
// fetch and this installation's instance id are kept in one JSON file, so a
// new run starts from the values activated in an earlier one.
class FirebaseRemoteConfig final : public RemoteConfig {
    Q_OBJECT
public:
    static constexpr const char* kStateFileName = "tarnwick_remote_config.json";
    static constexpr const char* kDefaultBaseUrl = "https://firebaseremoteconfig.googleapis.com";
    static constexpr const char* kBaseUrlKey = "FIREBASE_REMOTE_CONFIG_URL";

    struct Options {
        std::shared_ptr<net::HttpClient> http;           // null: every fetch fails
        std::optional<std::filesystem::path> stateFile; // null: nothing kept between runs
        std::function<RemoteConfigEndpoint()> endpoint;
        std::shared_ptr<Clock> clock;                    // null: the system clock
        std::chrono::milliseconds pollInterval{std::chrono::minutes(2)};
    };

    explicit FirebaseRemoteConfig(Options options, QObject* parent = nullptr);
    ~FirebaseRemoteConfig() override;

    void setDefaults(const Values& defaults) override;
    void setSettings(const RemoteConfigSettings& settings) override;
    RemoteConfigSettings settings() const override { return settings_; }
    QFuture<void> fetch() override;
    bool activate() override;
    QFuture<bool> fetchAndActivate() override;
    std::optional<std::string> value(const std::string& key) const override;
    void addUpdateListener() override;
    void removeUpdateListener() override;

    // The endpoint from the process's environment and hosted-services options.
    static RemoteConfigEndpoint endpointFromEnvironment();

    // The entries of a fetch reply's body (values that are not texts kept as
    // their JSON text); nothing when the server reports no change. Throws
    // RemoteConfigFormatError for a body that is not a JSON object, a state
    // that is not a text or entries that are not an object.
    static std::optional<Values> entriesFromFetchReply(const std::string& body);

    // Keys whose text differs between two sets of values (added, removed or changed), sorted.
    static QStringList changedKeys(const Values& before, const Values& after);

private:
    struct FetchOutcome {
        bool fromServer = false;
        std::optional<Values> entries; // nothing: the server reported no change
    };
    QFuture<FetchOutcome> fetchFromServer(std::chrono::milliseconds timeout);
    void load();
    void save() const;
    void poll();
    Values activeOrDefaults() const;

    Options options_;
    std::shared_ptr<Clock> clock_;
    RemoteConfigSettings settings_;
    Values defaults_;
    std::optional<Values> active_;
    std::optional<Values> fetched_;
    std::optional<Clock::TimePoint> lastFetch_;
    std::string instanceId_;
    int listeners_ = 0;
    std::optional<Clock::TimerId> pollTimer_;
    bool polling_ = false;
    // Requests still on the wire, cancelled when this instance goes away.
    std::vector<std::weak_ptr<net::CancelToken>> inFlight_;
};

} // namespace tw
