#pragma once

#include "core/state/ProviderContainer.h"

#include <memory>

namespace tw {

class CurrentUser;
class FirestoreClient;
struct FirestoreEndpoint;
namespace net {
class HttpClient;
}

// Whose ID token the database calls carry. Nobody until the session layer
// installs the signed-in user (a root override).
extern const Provider<std::shared_ptr<CurrentUser>> firestoreUserProvider;
// The transport of the database calls (libcurl).
extern const Provider<std::shared_ptr<net::HttpClient>> firestoreHttpClientProvider;
// Public service or emulator, from the .env file (FIRESTORE_EMULATOR_HOST,
// FIREBASE_PROJECT_ID).
extern const Provider<std::shared_ptr<FirestoreEndpoint>> firestoreEndpointProvider;
// The one database client every feature shares.
extern const Provider<std::shared_ptr<FirestoreClient>> firestoreClientProvider;

} // namespace tw
