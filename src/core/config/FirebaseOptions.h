#pragma once

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace tw {

// The hosted-services client options could not be used.
class FirebaseInitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The six options of the deployment's hosted-services project. Built-in
// values name a local demonstration project; a deployment sets its own in the
// `.env` file (FIREBASE_API_KEY, FIREBASE_APP_ID, FIREBASE_MESSAGING_SENDER_ID,
// FIREBASE_PROJECT_ID, FIREBASE_STORAGE_BUCKET, FIREBASE_BUNDLE_ID).
struct FirebaseOptions {
    std::string apiKey;
    std::string appId;
    std::string messagingSenderId;
    std::string projectId;
    std::string storageBucket;
    std::string bundleId;

    static FirebaseOptions builtIn();
    // The built-in values overridden by the environment's keys; the built-in
    // values alone when the environment was not loaded.
    static FirebaseOptions currentPlatform();
};

// The default hosted-services application of this process.
class FirebaseApp {
public:
    // Checks and records the options; throws FirebaseInitError when one is empty.
    static void initializeApp(const FirebaseOptions& options);
    static bool isInitialized();
    // Throws FirebaseInitError before initializeApp.
    static FirebaseOptions options();
    static void resetForTesting();
};

} // namespace tw
