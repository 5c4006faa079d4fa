/*
 * Wires up the shared Firestore client. The client provider obtains its transport, user and
 * endpoint through the other three providers instead of building them itself, which leaves each
 * part replaceable on its own.
 */
#include "core/firebase/firestore/FirestoreProviders.h"

#include "core/firebase/CurrentUser.h"
#include "core/firebase/firestore/RestFirestoreClient.h"
#include "core/net/AppCheckHelper.h"
#include "core/net/CurlHttpClient.h"

namespace tw {

const Provider<std::shared_ptr<CurrentUser>> firestoreUserProvider{
    "firestoreUserProvider", [](Ref&) -> std::shared_ptr<CurrentUser> { return std::make_shared<FixedCurrentUser>(); }};

const Provider<std::shared_ptr<net::HttpClient>> firestoreHttpClientProvider{
    "firestoreHttpClientProvider",
    [](Ref&) -> std::shared_ptr<net::HttpClient> { return std::make_shared<net::CurlHttpClient>(); }};

// Building the endpoint does not fail when no project id is configured; the client's urlOf throws
// on the first call instead.
const Provider<std::shared_ptr<FirestoreEndpoint>> firestoreEndpointProvider{
    "firestoreEndpointProvider",
    [](Ref&) { return std::make_shared<FirestoreEndpoint>(FirestoreEndpoint::fromEnvironment()); }};

const Provider<std::shared_ptr<FirestoreClient>> firestoreClientProvider{
    "firestoreClientProvider", [](Ref& ref) -> std::shared_ptr<FirestoreClient> {
        // The endpoint is dereferenced and passed by value, so the client keeps its own copy,
        // while transport and user stay shared.
        auto client = std::make_shared<RestFirestoreClient>(ref.watch(firestoreHttpClientProvider),
                                                            ref.watch(firestoreUserProvider),
                                                            *ref.watch(firestoreEndpointProvider));
        // nothing while App Check is inactive
        client->setAppCheckTokenSource([] { return net::AppCheckHelper::getTokenSafe(); });
        return client;
    }};

} // namespace tw
