#pragma once

#include "core/state/ProviderContainer.h"
#include "main/StartupServices.h"

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tw {

class EncryptedBox;
class SecretStore;
namespace platform {
class PreferencesFacility;
class StandardDirectoriesFacility;
} // namespace platform

// What start-up needs from the platform, handed in by the entry point (or a test).
struct StartupDependencies {
    platform::StandardDirectoriesFacility* directories = nullptr;
    platform::PreferencesFacility* preferences = nullptr;
    SecretStore* secrets = nullptr;
    // The text of the `.env` file; nothing when it is missing or unreadable.
    std::function<std::optional<std::string>()> readEnvFile;
    std::unique_ptr<RemoteConfigBootstrap> remoteConfig;
    std::unique_ptr<AppCheckBootstrap> appCheck;
    std::unique_ptr<NotificationBootstrap> notifications;
    // The view the visible tree is installed in.
    QWidget* view = nullptr;
    // Ends the run (the host closes its window).
    std::function<void()> quit;
    // The session's root overrides (the authentication client and what goes
    // with it), made once the environment is loaded; failing shows the error
    // screen. Nothing: no session (tests of start-up alone).
    std::function<std::vector<ProviderOverride>(SecretStore& secrets)> sessionOverrides;
    // Asks the user to confirm the wipe of the error screen; null for the real dialog.
    std::function<bool(QWidget* parent)> confirmWipe;
};

enum class StartupOutcome { Application, ErrorScreen, NothingShown };

struct StartupResult {
    StartupOutcome outcome = StartupOutcome::NothingShown;
    std::string error;
    bool storeLockedByAnotherProcess = false;
    std::shared_ptr<EncryptedBox> box;
    QPointer<QWidget> root;
};

inline constexpr const char* kSecureBoxName = "tarnwick_secure_vault";

// The `.env` text: the file named by TARNWICK_ENV_FILE when set, else `.env`
// beside the program. Nothing when it is missing, empty or unreadable.
std::optional<std::string> readDefaultEnvFile();

// Runs the start-up sequence on the UI thread, writing its numbered lines to
// the diagnostic log, and installs the application or the error screen in
// `deps.view`.
StartupResult runStartup(StartupDependencies& deps);

} // namespace tw
