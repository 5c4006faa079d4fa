/*
 * Builds the hosted-services options and holds the process-wide set that the application was
 * initialised with. currentPlatform only computes options; they take effect once passed to
 * initializeApp, which checks them and stores a copy. The stored copy sits behind a mutex, and its
 * presence is what isInitialized reports.
 */
#include "core/config/FirebaseOptions.h"

#include "core/config/Environment.h"

namespace tw {
namespace {

struct AppState {
    std::mutex mutex;
    std::optional<FirebaseOptions> options;
};

// A function-local static is built on first use, with thread-safe construction, so callers don't
// depend on static initialisation order.
AppState& appState() {
    static AppState s;
    return s;
}

} // namespace

FirebaseOptions FirebaseOptions::builtIn() {
    // A "demo-" project never reaches a production project.
    return FirebaseOptions{"demo-api-key", "1:000000000000:desktop:0000000000000000", "000000000000",
                           "demo-tarnwick", "demo-tarnwick.appspot.com", "app.tarnwick.desktop"};
}

FirebaseOptions FirebaseOptions::currentPlatform() {
    FirebaseOptions o = builtIn();
    const Environment& env = Environment::instance();
    // get would throw here, so an unloaded environment is answered with the built-in values.
    if (!env.isInitialized()) {
        return o;
    }
    // Each field is overridden separately, and an empty value keeps the built-in one, so this step
    // never blanks an option that initializeApp would then refuse.
    auto take = [&env](const char* key, std::string& field) {
        if (auto v = env.get(key); v && !v->empty()) {
            field = *v;
        }
    };
    take("FIREBASE_API_KEY", o.apiKey);
    take("FIREBASE_APP_ID", o.appId);
    take("FIREBASE_MESSAGING_SENDER_ID", o.messagingSenderId);
    take("FIREBASE_PROJECT_ID", o.projectId);
    take("FIREBASE_STORAGE_BUCKET", o.storageBucket);
    take("FIREBASE_BUNDLE_ID", o.bundleId);
    return o;
}

void FirebaseApp::initializeApp(const FirebaseOptions& options) {
    const std::pair<const char*, const std::string*> fields[] = {
        {"apiKey", &options.apiKey},       {"appId", &options.appId},
        {"messagingSenderId", &options.messagingSenderId}, {"projectId", &options.projectId},
        {"storageBucket", &options.storageBucket}, {"bundleId", &options.bundleId}};
    // The first empty field in array order is the one named in the error. Checking before the lock
    // and the store means a refused call leaves earlier options in place.
    for (const auto& [name, value] : fields) {
        if (value->empty()) {
            throw FirebaseInitError(std::string("hosted-services option ") + name + " is empty");
        }
    }
    std::lock_guard lock(appState().mutex);
    appState().options = options;
}

bool FirebaseApp::isInitialized() {
    std::lock_guard lock(appState().mutex);
    return appState().options.has_value();
}

FirebaseOptions FirebaseApp::options() {
    std::lock_guard lock(appState().mutex);
    if (!appState().options) {
        throw FirebaseInitError("the hosted-services application is not initialised");
    }
    // The copy is made while the lock is still held, so a concurrent initializeApp cannot change
    // it halfway.
    return *appState().options;
}

void FirebaseApp::resetForTesting() {
    std::lock_guard lock(appState().mutex);
    appState().options.reset();
}

} // namespace tw
