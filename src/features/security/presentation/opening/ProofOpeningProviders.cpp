#include "features/security/presentation/opening/ProofOpeningProviders.h"

#include "core/config/Environment.h"
#include "core/firebase/CurrentUser.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/net/BackendRequest.h"
#include "core/platform/Facilities.h"
#include "features/security/data/notarise/NotarisationProviders.h"
#include "features/security/data/records/TimestampToken.h"
#include "features/security/presentation/proof/ProofArchiveSource.h"

#include <QDir>
#include <QTemporaryDir>

namespace tw {

const Provider<std::shared_ptr<net::BackendRequestBuilder>> proofBackendRequestsProvider{
    "proofBackendRequestsProvider", [](Ref&) { return std::make_shared<net::BackendRequestBuilder>(); }};

const Provider<std::shared_ptr<const ProofArchiveSource>> proofArchiveSourceProvider{
    "proofArchiveSourceProvider", [](Ref& ref) -> std::shared_ptr<const ProofArchiveSource> {
        std::shared_ptr<CurrentUser> user = ref.watch(firestoreUserProvider);
        if (!user) user = std::make_shared<FixedCurrentUser>(); // nobody signed in
        return std::make_shared<ProofArchiveSource>(ProofArchiveSource::Collaborators{
            ref.watch(notarisationHttpClientProvider), ref.watch(proofBackendRequestsProvider), std::move(user),
            ref.watch(notarisationDocumentsDirectoryProvider)});
    }};

const Provider<platform::UrlLauncherFacility*> urlLauncherFacilityProvider{
    "urlLauncherFacilityProvider", [](Ref&) -> platform::UrlLauncherFacility* { return nullptr; }};

// Certificates handed to the viewer name their proof: they live in a folder
// only this user can open, made afresh for each run of the application (no
// name another user could foresee) and removed with it. Without one, the
// documents folder, which is the user's own.
const Provider<std::filesystem::path> proofTemporaryDirectoryProvider{
    "proofTemporaryDirectoryProvider", [](Ref& ref) {
        static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tarnwick-XXXXXX"));
        if (!folder.isValid()) return ref.watch(notarisationDocumentsDirectoryProvider);
        return std::filesystem::path(folder.path().toStdString());
    }};

const Provider<std::function<void(std::chrono::milliseconds)>> proofRunPauseProvider{
    "proofRunPauseProvider", [](Ref&) { return std::function<void(std::chrono::milliseconds)>(); }};

const Provider<std::string> qualifiedTsaProviderNameProvider{"qualifiedTsaProviderNameProvider", [](Ref&) {
    const Environment& env = Environment::instance();
    if (!env.isInitialized()) return std::string(kDefaultQualifiedTsaNames);
    return env.get("QUALIFIED_TSA_PROVIDER_NAME").value_or(std::string(kDefaultQualifiedTsaNames));
}};

} // namespace tw
