#pragma once

#include "features/security/presentation/proof/OpenProofFixture.h"

#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/platform/Facilities.h"
#include "core/state/ProviderContainer.h"
#include "features/security/data/notarise/NotarisationProviders.h"
#include "features/security/presentation/opening/ProofOpeningProviders.h"

#include <chrono>
#include <functional>
#include <vector>

namespace tw::test {

// Proofs opened through the opening's providers.
class ProofOpeningFixture : public OpenProofFixture {
protected:
    // The providers a proof's opening reads, over the fixture's stand-in, user
    // and folders, with no pause between tries; `launcher` opens what it extracts.
    std::vector<ProviderOverride> openingOverrides(platform::UrlLauncherFacility& launcher) {
        std::vector<ProviderOverride> o;
        o.push_back(overrideWithValue(notarisationDocumentsDirectoryProvider, docs_));
        o.push_back(overrideWithValue(notarisationHttpClientProvider,
                                      std::shared_ptr<net::HttpClient>(std::make_shared<net::CurlHttpClient>())));
        o.push_back(overrideWithValue(proofBackendRequestsProvider, requests_));
        o.push_back(overrideWithValue(firestoreUserProvider, std::shared_ptr<CurrentUser>(user_)));
        o.push_back(overrideWithValue(urlLauncherFacilityProvider, &launcher));
        o.push_back(overrideWithValue(proofTemporaryDirectoryProvider, dir_ / "tmp"));
        o.push_back(overrideWithValue(proofRunPauseProvider,
                                      std::function<void(std::chrono::milliseconds)>([](std::chrono::milliseconds) {})));
        return o;
    }
};

} // namespace tw::test
