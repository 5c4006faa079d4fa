/*
 * Runs the application's start-up inside a test, with temporary folders, an in-memory key store
 * and preferences, and a plain widget as the view. A test sets the rig's members first, then calls
 * run, or takes deps and replaces single dependencies before calling runStartup itself. What
 * happened is read back afterwards from the log file, the key store's items and the quit counter.
 */
#pragma once

#include "core/config/Environment.h"
#include "core/config/FirebaseOptions.h"
#include "core/log/DiagnosticLogger.h"
#include "core/platform/Facilities.h"
#include "core/secrets/SecretStore.h"
#include "main/Startup.h"

#include "support/TestSupport.h"

#include <fstream>
#include <sstream>

namespace tw::test {

// Folders under a temporary directory, as the host's facility lays them out.
class TempDirectories final : public platform::StandardDirectoriesFacility {
public:
    explicit TempDirectories(std::filesystem::path root) : root_(std::move(root)) {}
    bool isAvailable() const override { return true; }
    std::filesystem::path documentsDirectory() override { return make("documents"); }
    std::filesystem::path supportDirectory() override { return make("support"); }
    std::filesystem::path temporaryDirectory() override { return make("tmp"); }

private:
    // Creates the folder on each request, which does nothing if it exists, so a path handed out
    // can be written to directly.
    std::filesystem::path make(const char* name) {
        std::filesystem::create_directories(root_ / name);
        return root_ / name;
    }
    std::filesystem::path root_;
};

class CountingNotifications final : public NotificationBootstrap {
public:
    void init() override { ++calls; }
    int calls = 0;
};

// One start-up run against temporary folders, an in-memory key store and a view.
struct StartupRig {
    TempDir dir;
    // Built from dir, so it has to stay declared after it: members are initialised in the order of
    // their declaration.
    TempDirectories directories{dir.path()};
    platform::InMemoryPreferences preferences;
    InMemorySecretStore secrets;
    QWidget view;
    std::optional<std::string> envText;
    int quitCalls = 0;

    // The logger, the environment and the Firebase state belong to the process, so what an earlier
    // test left is cleared here. A second start on the same rig does not pass through here again.
    StartupRig() {
        DiagnosticLogger::resetForTesting();
        Environment::instance().resetForTesting();
        FirebaseApp::resetForTesting();
    }

    // Points at the rig's own members, so the rig must outlive whatever start-up builds. Calling
    // it again gives the same folders, preferences and key store, which is how a second start
    // finds the data of the first.
    StartupDependencies deps() {
        StartupDependencies d;
        d.directories = &directories;
        d.preferences = &preferences;
        d.secrets = &secrets;
        // Reads envText when called, so a test may set it up to the moment of the start.
        d.readEnvFile = [this] { return envText; };
        d.remoteConfig = makeUnavailableRemoteConfig();
        d.appCheck = makeDefaultAppCheck();
        d.notifications = std::make_unique<CountingNotifications>();
        d.view = &view;
        d.quit = [this] { ++quitCalls; };
        return d;
    }

    StartupResult run() {
        auto d = deps();
        return runStartup(d);
    }

    // Only names the folder, unlike the facility, so checking for a file does not create anything.
    std::filesystem::path documents() const { return dir / "documents"; }
    std::filesystem::path logFile() const { return dir / "support" / DiagnosticLogger::kFileName; }

    // The messages of the log, one per entry (continuation lines are dropped).
    std::vector<std::string> messages() const {
        std::ifstream in(logFile());
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) {
            // The first "] " ends the entry's bracketed head: "[head] CRITICAL UI ERROR: x" gives
            // "CRITICAL UI ERROR: x".
            const auto close = line.find("] ");
            if (!line.empty() && line.front() == '[' && close != std::string::npos) {
                out.push_back(line.substr(close + 2));
            }
        }
        return out;
    }

    // The "[STARTUP] n." numbers in the order they were logged ("4", "4b", …).
    std::vector<std::string> startupSteps() const {
        std::vector<std::string> out;
        for (const auto& m : messages()) {
            if (m.rfind("[STARTUP] ", 0) == 0) {
                // The prefix is 10 characters long. In "[STARTUP] 4b. text" the dot is at index
                // 12, so 12 - 10 = 2 characters are taken, "4b".
                out.push_back(m.substr(10, m.find('.', 10) - 10));
            }
        }
        return out;
    }

    // Matches the start of a message, so "CRITICAL" also finds "CRITICAL STARTUP ERROR: ".
    bool logged(const std::string& prefix) const {
        for (const auto& m : messages()) {
            if (m.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    }
};

} // namespace tw::test
