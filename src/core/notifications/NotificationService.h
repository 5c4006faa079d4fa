#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace tw {
namespace platform {
class LocalNotificationsFacility;
}

// Local notifications: id 1 when an anchoring ends (shown in any state), id 2
// when a document is ready or failed (only while the application is not the
// active one). Process-wide; every call does nothing until init succeeded.
class NotificationService {
public:
    static constexpr int kAnchoringId = 1;
    static constexpr int kDocumentId = 2;

    // Throws when the facility is missing, unavailable or fails to initialise;
    // the service then stays silent for the run.
    static void init(platform::LocalNotificationsFacility* facility);
    static bool isInitialized();

    // A failure of the facility reaches the caller.
    static void showAnchoringDone(bool success, const QString& proofTitle);
    // A proof kept as a local draft (not anchored): id 1, its own texts.
    // A failure of the facility reaches the caller.
    static void showDraftSaved(const QString& proofTitle);
    // Never fails; a failure is a console line.
    static void showDocumentReady(bool success, const QString& title);

    // The application's lifecycle state: active means in the foreground with
    // focus; nothing while it is not known yet. Defaults to the GUI application's state.
    using StateSource = std::function<std::optional<bool>()>;
    static void setActiveStateSource(StateSource source);

    static void resetForTesting();
};

} // namespace tw
