#pragma once

#include "core/state/ProviderContainer.h"
#include "features/security/presentation/notarise/NotariseProviders.h" // fileSelectorFacilityProvider

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tw {

class ProofArchiveSource;
namespace net {
class BackendRequestBuilder;
}
namespace platform {
class UrlLauncherFacility;
}

// The backend requests of the archive downloads (base URL and App Check
// token from the environment).
extern const Provider<std::shared_ptr<net::BackendRequestBuilder>> proofBackendRequestsProvider;
// Where an opened proof takes its encrypted archive from: the documents
// folder's cache, the backend vault or the gateway, for the signed-in user.
extern const Provider<std::shared_ptr<const ProofArchiveSource>> proofArchiveSourceProvider;
// Opens the certificate in the system's viewer; none: the save dialog.
extern const Provider<platform::UrlLauncherFacility*> urlLauncherFacilityProvider;
// Where the certificate handed to the viewer and a decrypted archive are
// written: a private folder of this run.
extern const Provider<std::filesystem::path> proofTemporaryDirectoryProvider;
// The pause between the certificate run's console lines (worker thread);
// empty: a real pause, so each line can be read.
extern const Provider<std::function<void(std::chrono::milliseconds)>> proofRunPauseProvider;

// The qualified time-stamp providers: `QUALIFIED_TSA_PROVIDER_NAME` of the
// deployment's settings, a comma-separated list of names ("Lleida,eSign"
// when unset; an empty setting qualifies nothing). The certificate and the
// detail both read it.
extern const Provider<std::string> qualifiedTsaProviderNameProvider;

} // namespace tw
