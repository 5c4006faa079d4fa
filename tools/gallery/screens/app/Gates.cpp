// The start-up and gate screens: src/main, src/core/security,
// src/features/maintenance, src/features/update.
#include "framework/Gallery.h"

#include "core/security/CompromisedDeviceScreen.h"
#include "core/timing/Clock.h"
#include "features/maintenance/MaintenanceScreen.h"
#include "features/update/ForceUpdateScreen.h"
#include "features/update/UpdateGate.h"
#include "main/SecureInitializationErrorScreen.h"

namespace tw::gallery {
namespace {

// The link is copied into the closure, which outlives the call. The opener ignores its URL and
// reports success, so pressing the button in the gallery starts no browser.
Builder forceUpdate(const QString& link) {
    return [=](Scene& scene) -> QWidget* {
        scene.override(overrideWithValue(updateUrlProvider, link));
        return new ForceUpdateScreen(scene.container(), [](const QUrl&) { return true; });
    };
}

// Error and stack are fixed texts, so both scenes built from this differ only in the
// alreadyRunning flag. The actions are left at their defaults.
Builder initialisationError(bool alreadyRunning) {
    return [=](Scene&) -> QWidget* {
        return new SecureInitializationErrorScreen(
            QStringLiteral("StoreLockedError: tarnwick_secure_vault.lock is held by process 4242"),
            QStringLiteral("#0 tw::EncryptedBox::open\n#1 tw::Startup::openStore\n#2 tw::Startup::run"), alreadyRunning,
            ErrorScreenActions{});
    };
}

// Each entry pairs a screen and a state name with a builder that makes a new widget for the scene
// it is given. Screens without variants are built by a lambda in place.
void install(Gallery& g) {
    g.add("maintenance_screen", "default", [](Scene& scene) -> QWidget* {
        // A clock that never moves: no refresh while the picture is taken.
        return new MaintenanceScreen(scene.container(), std::make_shared<ManualClock>());
    });
    g.add("force_update_screen", "with_link", forceUpdate(QStringLiteral("https://tarnwick.example/download")));
    g.add("force_update_screen", "without_link", forceUpdate(QString()));
    g.add("compromised_device_screen", "default", [](Scene&) -> QWidget* { return new CompromisedDeviceScreen([] {}); });
    g.add("secure_initialization_error_screen", "store_error", initialisationError(false));
    g.add("secure_initialization_error_screen", "already_running", initialisationError(true));
}

} // namespace
TW_GALLERY_SCREENS(gates, install);
} // namespace tw::gallery
