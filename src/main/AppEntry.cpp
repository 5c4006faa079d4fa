// Entry point of the application library; the host resolves it at run time.

#include "core/firebase/auth/RestFirebaseAuth.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/firebase/remote_config/RemoteConfigFacility.h"
#include "core/notifications/LocalNotificationsFacility.h"
#include "core/platform/Facilities.h"
#include "core/platform/PlatformRegistry.h"
#include "core/review/ReviewPrompt.h"
#include "core/review/StoreReviewFacility.h"
#include "features/auth/AuthProviders.h"
#include "features/billing/BillingProviders.h"
#include "features/shell/DesktopSidebar.h"
#include "features/shell/SidebarDestinations.h"
#include "features/help/presentation/HelpProviders.h"
#include "features/security/presentation/capture/CaptureProviders.h"
#include "features/security/presentation/notarise/NotariseProviders.h"
#include "features/security/presentation/opening/ProofOpeningProviders.h"
#include "features/sovereignty/identity/IdentityProviders.h"
#include "features/update/UpdateGate.h"
#include "features/workspace/presentation/WorkspaceRoutes.h"
#include "main/Startup.h"
#include "main/StartupServices.h"

#include <QPointer>
#include <QWidget>

namespace {

// Folds "not registered" and "registered but unavailable" into one null result, so callers test a
// single pointer. The null check comes first because `isAvailable` is called through `f`.
template <typename F>
F* availableFacility(const tw::platform::Registry& registry) {
    F* f = tw::platform::facility<F>(registry);
    return f != nullptr && f->isAvailable() ? f : nullptr;
}

} // namespace

// `extern "C"` keeps the symbol unmangled, so the host can resolve it by its plain name, and the
// visibility attribute exports it even when the library is built with hidden symbols. It gathers
// the facilities, hands them to `runStartup` and returns 0 for the application, 1 for the error
// screen and 2 when nothing is shown. A null registry is tolerated: the dependencies stay null,
// and `runStartup` fails on the missing directories at its step 9 if no earlier step has ended the
// run.
extern "C" __attribute__((visibility("default"))) int tarnwick_app_main(tw::platform::Registry* registry,
                                                                        QWidget* view) {
    using namespace tw;
    StartupDependencies deps;
    if (registry != nullptr) {
        deps.directories = availableFacility<platform::StandardDirectoriesFacility>(*registry);
        deps.preferences = availableFacility<platform::PreferencesFacility>(*registry);
        // The pointer refers to a store that belongs to the facility, so the registry's facilities
        // must outlive its use. If it stays null, start-up goes on to step 10 and fails there with
        // the error screen.
        if (auto* keys = availableFacility<platform::SecureKeyStorageFacility>(*registry)) {
            deps.secrets = &keys->store();
        }
    }
    platform::Facility* remoteConfig = nullptr;
    platform::LocalNotificationsFacility* notifications = nullptr;
    if (registry != nullptr) {
        // These lookups skip the `isAvailable` filter, so a facility that reports itself
        // unavailable is still handed on; null here means it is not registered.
        remoteConfig = platform::facility<platform::RemoteConfigFacility>(*registry);
        notifications = platform::facility<platform::LocalNotificationsFacility>(*registry);
        ReviewPromptService::setPlatformFacility(platform::facility<platform::StoreReviewFacility>(*registry));
        if (auto* package = availableFacility<platform::PackageInfoFacility>(*registry)) {
            // The build number is read when the source is called, not here. The lambda holds a raw
            // pointer, so the facility has to stay alive as long as the source can be used.
            setInstalledBuildNumberSource([package] { return package->buildNumber(); });
        }
    }
    platform::FirebaseAuthFacility* authFacility =
        registry != nullptr ? availableFacility<platform::FirebaseAuthFacility>(*registry) : nullptr;
    platform::LocalAuthFacility* localAuth =
        registry != nullptr ? availableFacility<platform::LocalAuthFacility>(*registry) : nullptr;
    platform::FilePickerFacility* filePicker =
        registry != nullptr ? availableFacility<platform::FilePickerFacility>(*registry) : nullptr;
    platform::FileSelectorFacility* fileSelector =
        registry != nullptr ? availableFacility<platform::FileSelectorFacility>(*registry) : nullptr;
    platform::AudioRecordingFacility* audio =
        registry != nullptr ? availableFacility<platform::AudioRecordingFacility>(*registry) : nullptr;
    platform::UrlLauncherFacility* urlLauncher =
        registry != nullptr ? availableFacility<platform::UrlLauncherFacility>(*registry) : nullptr;
    // Runs inside `runStartup` at step 12, once the store is open. The facility pointers are
    // captured by value, so the callback does not depend on this function's locals, and the secret
    // store comes in as an argument because `runStartup` has checked it by then.
    deps.sessionOverrides = [authFacility, localAuth, filePicker, fileSelector, audio, urlLauncher](SecretStore& secrets) {
        if (authFacility == nullptr) {
            // Caught by the handler around steps 8 to 12, so a missing authentication facility
            // ends in the error screen before any `MyApp` is built.
            throw std::runtime_error("authentication facility missing");
        }
        // The environment (emulator host, API key) is loaded by now.
        auto auth = authFacility->open(firebase::RestAuthConfig::fromEnvironment(), secrets);
        // The same `auth` object serves the session providers and, below, the document database,
        // so both see one signed-in user.
        auto overrides = sessionProviderOverrides(auth, secrets, localAuth);
        // The document database acts for whoever is signed in.
        overrides.push_back(overrideWithValue(firestoreUserProvider, std::shared_ptr<CurrentUser>(auth)));
        for (auto& o : identityProviderOverrides()) {
            overrides.push_back(std::move(o));
        }
        // An absent or unavailable facility is still registered, as a null pointer, so code that
        // reads these four providers has to expect null. Authentication is the one facility whose
        // absence stops the run here.
        overrides.push_back(overrideWithValue(filePickerFacilityProvider, filePicker));
        overrides.push_back(overrideWithValue(fileSelectorFacilityProvider, fileSelector));
        overrides.push_back(overrideWithValue(audioRecordingFacilityProvider, audio));
        overrides.push_back(overrideWithValue(urlLauncherFacilityProvider, urlLauncher));
        // Checkout pages and the quote e-mail open through the same launcher.
        overrides.push_back(overrideWithValue(billingUrlLauncherProvider, urlLauncher));
        overrides.push_back(overrideWithValue(billingScreenFactoryProvider, ScreenFactory(&makeBillingScreen)));
        overrides.push_back(overrideWithValue(helpUrlLauncherProvider, urlLauncher));
        // The workspace pages pushed from the vault keep the shell's sidebar.
        overrides.push_back(overrideWithValue(workspace::workspaceSidebarProvider,
                                              workspace::WorkspaceSidebarFactory([](ProviderContainer& c) -> QWidget* {
                                                  // The account is read each time a sidebar is made,
                                                  // not when the overrides are built, so the sidebar
                                                  // shows the user and the administrator flag of that
                                                  // moment.
                                                  const SidebarAccount account = sidebarAccount(c);
                                                  return new DesktopSidebar(c, DesktopSidebar::Workspaces, account.email,
                                                                            account.isAdministrator);
                                              })));
        return overrides;
    };
    // The bootstraps are only built here; `runStartup` runs them later, remote configuration at
    // step 6, App Check at step 7 and notifications at step 11, each guarded so that a failure
    // does not stop the run.
    deps.remoteConfig = makeRemoteConfigBootstrap(remoteConfig, deps.directories);
    deps.appCheck = makeDefaultAppCheck();
    deps.notifications = makeNotificationBootstrap(notifications);
    deps.view = view;
    // `QPointer` turns null when the window is destroyed, so a late `quit` does nothing instead of
    // touching a dead widget. With a null view, `quit` does nothing from the start.
    QPointer<QWidget> window = view != nullptr ? view->window() : nullptr;
    deps.quit = [window] {
        if (window) {
            window->close(); // the host ends the process with its last window
        }
    };
    // `deps` is a local that dies when this function returns, while the screens live on, so
    // whatever a screen needs later must be copied out of it during this call.
    const StartupResult result = runStartup(deps);
    switch (result.outcome) {
    case StartupOutcome::Application:
        return 0;
    case StartupOutcome::ErrorScreen:
        return 1;
    case StartupOutcome::NothingShown:
        return 2;
    }
    // Reached only if `outcome` holds a value outside the three enumerators; it is reported as
    // nothing shown.
    return 2;
}
