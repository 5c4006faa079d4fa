/*
 * Fetches configuration values over HTTP, keeps them apart until activation, and answers lookups
 * from the active set backed by defaults. Values travel from fetchFromServer() into fetched_, then
 * activate() moves them to active_, where value() can see them. Both fetch() and the
 * listener-driven poll() use the same request path, but only fetch() applies the minimum interval
 * and records the fetch time. Successful changes of this state are written by save() and read back
 * by load() during construction, so pending values and the interval both carry over to the next
 * run.
 */
#include "core/firebase/remote_config/FirebaseRemoteConfig.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/config/Environment.h"
#include "core/config/FirebaseOptions.h"
#include "core/log/Console.h"
#include "core/net/CallLimits.h"
#include "core/net/HttpClient.h"

#include <QCoreApplication>
#include <QFile>
#include <QPromise>
#include <QSaveFile>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <set>

namespace tw {
namespace {

using nlohmann::json;

// Extra real time given to the transport beyond our own deadline, so that
// the clock, not the transport, decides when a fetch has timed out.
constexpr std::chrono::seconds kTransportGrace{2};

// Rethrows the stored error so that the catch clauses can sort it by type. The specific clauses
// must stay ahead of std::exception, or time-outs and HTTP statuses would lose their own messages.
// A RemoteConfigError passes through as it is, without a second prefix.
std::exception_ptr asRemoteConfigError(std::exception_ptr error) {
    try {
        rethrowUnwrapped(error);
    } catch (const RemoteConfigError&) {
        return std::current_exception();
    } catch (const net::HttpTimeoutError& e) {
        return std::make_exception_ptr(RemoteConfigTimeoutError(std::string("fetch timed out: ") + e.what()));
    } catch (const net::HttpStatusError& e) {
        return std::make_exception_ptr(
            RemoteConfigError("fetch refused by the server (HTTP " + std::to_string(e.status()) + ")"));
    } catch (const std::exception& e) {
        return std::make_exception_ptr(RemoteConfigError(std::string("fetch failed: ") + e.what()));
    } catch (...) {
        return std::make_exception_ptr(RemoteConfigError("fetch failed"));
    }
}

json toJson(const RemoteConfig::Values& values) {
    // Starting from an object makes an empty map come out as {} and not null; load() reads {} as a
    // set that exists but is empty, and null as no set.
    json out = json::object();
    for (const auto& [k, v] : values) {
        out[k] = v;
    }
    return out;
}

// Entries of a reply or of the state file: an object of texts. Other
// scalar values are kept as their JSON text rather than dropped.
std::optional<RemoteConfig::Values> valuesFrom(const json& node) {
    if (!node.is_object()) {
        return std::nullopt;
    }
    RemoteConfig::Values values;
    for (const auto& [k, v] : node.items()) {
        if (v.is_string()) {
            // For {"a":"x","b":3,"c":true,"d":null,"e":[1]} the result is a="x", b="3", c="true".
            // Null counts as primitive in this library, hence the separate test below; arrays and
            // objects are left out.
            values[k] = v.get<std::string>();
        } else if (v.is_primitive() && !v.is_null()) {
            values[k] = v.dump();
        }
    }
    return values;
}

} // namespace

// clock_ reads options_ and not the moved-from parameter, which works because options_ is declared
// first in the class.
FirebaseRemoteConfig::FirebaseRemoteConfig(Options options, QObject* parent)
    : RemoteConfig(parent), options_(std::move(options)), clock_(options_.clock ? options_.clock : Clock::system()) {
    load();
    // Still empty after load() on a first run, or when the state file gave no usable id. Saving at
    // once lets the next run present the same id.
    if (instanceId_.empty()) {
        instanceId_ = QUuid::createUuid().toString(QUuid::Id128).toStdString();
        if (options_.stateFile) {
            save();
        }
    }
}

FirebaseRemoteConfig::~FirebaseRemoteConfig() {
    if (pollTimer_) {
        clock_->cancel(*pollTimer_);
    }
    // The list holds weak pointers, so requests that have already ended are simply skipped.
    for (const auto& weak : inFlight_) {
        if (auto token = weak.lock()) {
            token->cancel();
        }
    }
}

void FirebaseRemoteConfig::setDefaults(const Values& defaults) { defaults_ = defaults; }

void FirebaseRemoteConfig::setSettings(const RemoteConfigSettings& settings) {
    // Both checks come before the assignment, so a rejected call leaves the earlier settings in
    // force. A zero interval is accepted and turns the limit in fetch() off.
    if (settings.fetchTimeout <= std::chrono::milliseconds(0)) {
        throw RemoteConfigError("the fetch time-out must be positive");
    }
    if (settings.minimumFetchInterval < std::chrono::seconds(0)) {
        throw RemoteConfigError("the minimum fetch interval cannot be negative");
    }
    settings_ = settings;
}

// The fallback works key by key: with defaults a=1, b=2 and active a=5, a gives 5 and b gives 2.
// Values fetched but not activated are not consulted.
std::optional<std::string> FirebaseRemoteConfig::value(const std::string& key) const {
    if (active_) {
        if (auto it = active_->find(key); it != active_->end()) {
            return it->second;
        }
    }
    if (auto it = defaults_.find(key); it != defaults_.end()) {
        return it->second;
    }
    return std::nullopt;
}

RemoteConfigEndpoint FirebaseRemoteConfig::endpointFromEnvironment() {
    RemoteConfigEndpoint ep;
    ep.baseUrl = kDefaultBaseUrl;
    const Environment& env = Environment::instance();
    if (env.isInitialized()) {
        if (auto url = env.get(kBaseUrlKey); url && !url->empty()) {
            ep.baseUrl = *url;
        }
    }
    // The request path begins with a slash, and fetchFromServer() compares this base with
    // kDefaultBaseUrl exactly, so trailing slashes must go.
    while (!ep.baseUrl.empty() && ep.baseUrl.back() == '/') {
        ep.baseUrl.pop_back();
    }
    const FirebaseOptions options = FirebaseOptions::currentPlatform();
    ep.projectId = options.projectId;
    ep.appId = options.appId;
    ep.apiKey = options.apiKey;
    ep.appVersion = QCoreApplication::applicationVersion().toStdString();
    return ep;
}

QStringList FirebaseRemoteConfig::changedKeys(const Values& before, const Values& after) {
    // The set both sorts the keys and keeps them unique. From {a:1, b:2} to {b:3, c:4}, the first
    // loop finds a (removed) and b (changed), the second finds c (added).
    std::set<std::string> keys;
    for (const auto& [k, v] : before) {
        auto it = after.find(k);
        if (it == after.end() || it->second != v) {
            keys.insert(k);
        }
    }
    for (const auto& [k, v] : after) {
        if (before.find(k) == before.end()) {
            keys.insert(k);
        }
    }
    QStringList out;
    for (const auto& k : keys) {
        out << QString::fromStdString(k);
    }
    return out;
}

// Reports every outcome through the returned future, including a bad endpoint found before
// anything is sent. Once the request is under way, the deadline and the reply compete, and
// whichever comes first finishes the promise.
QFuture<FirebaseRemoteConfig::FetchOutcome> FirebaseRemoteConfig::fetchFromServer(std::chrono::milliseconds timeout) {
    auto promise = std::make_shared<QPromise<FetchOutcome>>();
    promise->start();
    QFuture<FetchOutcome> result = promise->future();
    auto fail = [promise](std::exception_ptr error) {
        promise->setException(error);
        promise->finish();
    };

    RemoteConfigEndpoint ep;
    try {
        if (!options_.http || !options_.endpoint) {
            throw RemoteConfigError("remote configuration has no server to fetch from");
        }
        ep = options_.endpoint();
        if (ep.projectId.empty() || ep.apiKey.empty()) {
            throw RemoteConfigError("remote configuration needs the project id and the API key");
        }
        // A "demo-" project exists only on local stand-ins, never on the hosted service.
        if (ep.projectId.rfind("demo-", 0) == 0 && ep.baseUrl == kDefaultBaseUrl) {
            throw RemoteConfigError("the demonstration project " + ep.projectId +
                                    " has no hosted remote configuration (set " + kBaseUrlKey + ")");
        }
    } catch (...) {
        fail(asRemoteConfigError(std::current_exception()));
        return result;
    }

    net::HttpRequest request;
    request.method = "POST";
    request.url = ep.baseUrl + "/v1/projects/" + ep.projectId + "/namespaces/firebase:fetch";
    request.headers = {{"Content-Type", "application/json"}, {"X-Goog-Api-Key", ep.apiKey}};
    json body = {{"appInstanceId", instanceId_},
                 {"appId", ep.appId},
                 {"appVersion", ep.appVersion},
                 {"sdkVersion", "tarnwick-rest-1"},
                 {"languageCode", "fr"}};
    if (!ep.appBuild.empty()) {
        body["appBuild"] = ep.appBuild;
    }
    request.body = body.dump();
    request.timeout = timeout + kTransportGrace;
    request.maxReplyBytes = net::limits::kRemoteConfigReply;
    request.cancel = std::make_shared<net::CancelToken>();

    // Shared by the two callbacks below so that the promise is finished once only. It is a plain
    // bool, so the callbacks must not run in parallel.
    auto settled = std::make_shared<bool>(false);
    auto cancel = request.cancel;
    // Drops the tokens of finished requests, which keeps the list from growing with each fetch.
    std::erase_if(inFlight_, [](const std::weak_ptr<net::CancelToken>& t) { return t.expired(); });
    inFlight_.push_back(cancel);
    const Clock::TimerId deadline = clock_->callAfter(timeout, this, [settled, cancel, fail, timeout] {
        if (*settled) {
            return;
        }
        *settled = true;
        // The flag is already set here, so the completion that follows the cancelled request
        // returns without touching the promise.
        cancel->cancel();
        fail(std::make_exception_ptr(RemoteConfigTimeoutError(
            "no answer from remote configuration within " + std::to_string(timeout.count()) + " ms")));
    });

    // The background task captures its own pointer to the client and not this object, so the
    // client stays alive until send() returns.
    auto http = options_.http;
    tw::then(this, runInBackground([http, request] { return http->send(request); }),
            [this, settled, promise, fail, deadline](QFuture<net::HttpResponse> done) {
            if (*settled) {
                return;
            }
            *settled = true;
            clock_->cancel(deadline);
            try {
                // result() rethrows an exception raised in the background task, which brings
                // transport errors to the same catch as bad statuses and malformed replies.
                const net::HttpResponse response = done.result();
                net::requireStatus(response, 200);
                FetchOutcome outcome;
                outcome.fromServer = true;
                outcome.entries = entriesFromFetchReply(response.body);
                promise->addResult(outcome);
                promise->finish();
            } catch (...) {
                fail(asRemoteConfigError(std::current_exception()));
            }
        });
    return result;
}

std::optional<RemoteConfig::Values> FirebaseRemoteConfig::entriesFromFetchReply(const std::string& body) {
    // With exceptions turned off, malformed text yields a discarded value, which is not an object
    // and so fails the next test too.
    const json reply = json::parse(body, nullptr, false);
    if (!reply.is_object()) {
        throw RemoteConfigFormatError("the fetch reply is not a JSON object");
    }
    std::string state;
    if (const auto it = reply.find("state"); it != reply.end() && !it->is_null()) {
        if (!it->is_string()) {
            throw RemoteConfigFormatError("the fetch reply's state is not a text");
        }
        state = it->get<std::string>();
    }
    // No result and an empty result differ for the callers: the first leaves fetched_ alone, while
    // the second replaces it, so that activating it leaves only the defaults.
    if (state == "NO_CHANGE") {
        return std::nullopt;
    }
    if (state == "NO_TEMPLATE" || state == "EMPTY_CONFIG") {
        return Values{};
    }
    const auto entries = reply.find("entries");
    if (entries == reply.end()) {
        return Values{};
    }
    std::optional<Values> values = valuesFrom(*entries);
    if (!values) {
        throw RemoteConfigFormatError("the fetch reply's entries are not an object");
    }
    return values;
}

QFuture<void> FirebaseRemoteConfig::fetch() {
    const auto now = clock_->now();
    // With a one-hour interval and a last fetch at 12:00, a call at 12:59 returns at once and one
    // at 13:00 goes out. If the clock was set back before the last fetch, the request is made
    // instead of waiting for the clock to catch up.
    if (settings_.minimumFetchInterval > std::chrono::seconds(0) && lastFetch_ && now >= *lastFetch_ &&
        now - *lastFetch_ < settings_.minimumFetchInterval) {
        // Recent enough: the last fetched values stand.
        QPromise<void> ready;
        ready.start();
        ready.finish();
        return ready.future();
    }
    return tw::then(this, fetchFromServer(settings_.fetchTimeout), [this](const FetchOutcome& outcome) {
        // Reached only with an outcome, so a failed fetch does not start the interval and can be
        // retried immediately. A "no change" answer does start it.
        lastFetch_ = clock_->now();
        if (outcome.entries) {
            fetched_ = outcome.entries;
        }
        save();
    });
}

// Replaces the active set as a whole, without merging: a key absent from the fetched values falls
// back to its default.
bool FirebaseRemoteConfig::activate() {
    if (!fetched_) {
        return false;
    }
    active_ = std::move(fetched_);
    // A moved-from optional still holds a value, so without this reset a second call would
    // activate an emptied map and return true.
    fetched_.reset();
    save();
    return true;
}

QFuture<bool> FirebaseRemoteConfig::fetchAndActivate() {
    // Activation also follows a fetch skipped by the interval, so values left pending earlier are
    // taken up then.
    return tw::then(this, fetch(), [this] { return activate(); });
}

void FirebaseRemoteConfig::addUpdateListener() {
    // Listeners are counted, and only the first one starts the timer.
    if (listeners_++ == 0) {
        pollTimer_ = clock_->callEvery(options_.pollInterval, this, [this] { poll(); });
    }
}

void FirebaseRemoteConfig::removeUpdateListener() {
    // Surplus removals are ignored, which keeps the count from going negative and the next
    // addition able to start the timer.
    if (listeners_ == 0) {
        return;
    }
    if (--listeners_ == 0 && pollTimer_) {
        clock_->cancel(*pollTimer_);
        pollTimer_.reset();
    }
}

void FirebaseRemoteConfig::poll() {
    if (polling_) {
        return; // the poll in flight stands for this one
    }
    polling_ = true;
    tw::onFailed(this, tw::then(this, fetchFromServer(settings_.fetchTimeout),
              [this](const FetchOutcome& outcome) {
                  // Cleared ahead of the early returns; left set, it would block all later polls.
                  // The failure handler clears it for the same reason.
                  polling_ = false;
                  // The last listener may have left while the request was under way.
                  if (!outcome.entries || listeners_ == 0) {
                      return;
                  }
                  // The comparison is with the active values, not the pending ones, so an update
                  // that is not activated is announced again when a later poll returns it.
                  const QStringList keys = changedKeys(active_.value_or(Values{}), *outcome.entries);
                  if (keys.isEmpty()) {
                      return;
                  }
                  // Stored before the signal, so that a slot calling activate() straight away
                  // finds the new values.
                  fetched_ = outcome.entries;
                  save();
                  Q_EMIT updateAvailable(keys);
              }), [this](const std::exception& e) {
            polling_ = false;
            consoleLine(std::string("[REMOTE CONFIG] Surveillance des mises à jour : ") + e.what());
        });
}

void FirebaseRemoteConfig::load() {
    if (!options_.stateFile) {
        return;
    }
    QFile file(QString::fromStdString(options_.stateFile->string()));
    if (!file.exists()) {
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        consoleLine("[REMOTE CONFIG] État illisible, valeurs par défaut : " + file.errorString().toStdString());
        return;
    }
    const json state = json::parse(file.readAll().toStdString(), nullptr, false);
    if (!state.is_object()) {
        // Kept aside rather than overwritten, so nothing is lost to a bad write.
        file.close();
        const QString aside = file.fileName() + QStringLiteral(".unreadable");
        // QFile::rename() does not overwrite an existing file, so an earlier copy has to be
        // removed first.
        QFile::remove(aside);
        QFile::rename(file.fileName(), aside);
        consoleLine("[REMOTE CONFIG] État malformé mis de côté, valeurs par défaut.");
        return;
    }
    if (state.contains("instanceId") && state["instanceId"].is_string()) {
        instanceId_ = state["instanceId"].get<std::string>();
    }
    if (state.contains("active")) {
        // save() writes null for a missing set, and valuesFrom() turns null back into no set.
        active_ = valuesFrom(state["active"]);
    }
    if (state.contains("fetched")) {
        fetched_ = valuesFrom(state["fetched"]);
    }
    if (state.contains("lastFetchMs") && state["lastFetchMs"].is_number_integer()) {
        lastFetch_ = Clock::TimePoint(std::chrono::milliseconds(state["lastFetchMs"].get<std::int64_t>()));
    }
}

// Failures are only logged, and the values in memory stay in use.
void FirebaseRemoteConfig::save() const {
    if (!options_.stateFile) {
        return;
    }
    json state = {{"instanceId", instanceId_}};
    state["active"] = active_ ? toJson(*active_) : json(nullptr);
    state["fetched"] = fetched_ ? toJson(*fetched_) : json(nullptr);
    if (lastFetch_) {
        state["lastFetchMs"] =
            std::chrono::duration_cast<std::chrono::milliseconds>(lastFetch_->time_since_epoch()).count();
    }
    std::error_code ec;
    // The error code overload does not throw; a directory that could not be made shows up as a
    // failed open below.
    std::filesystem::create_directories(options_.stateFile->parent_path(), ec);
    QSaveFile file(QString::fromStdString(options_.stateFile->string()));
    const std::string bytes = state.dump(2);
    // QSaveFile writes to a temporary file and replaces the real one in commit(), so an
    // interrupted write leaves the previous state intact.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), static_cast<qint64>(bytes.size())) < 0 ||
        !file.commit()) {
        consoleLine("[REMOTE CONFIG] État non enregistré : " + file.errorString().toStdString());
    }
}

} // namespace tw
