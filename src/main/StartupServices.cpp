#include "main/StartupServices.h"

#include "core/log/Console.h"
#include "core/net/AppCheckHelper.h"

namespace tw {
namespace {

class UnavailableRemoteConfig : public RemoteConfigBootstrap {
public:
    void configureAndActivate() override {
        consoleLine("[REMOTE CONFIG] Remote configuration is not available in this build; defaults apply.");
        throw ServiceUnavailableError("remote configuration is not available in this build");
    }
};

class DefaultAppCheck : public AppCheckBootstrap {
public:
    void activateSafe() override { net::AppCheckHelper::activateSafe(); }
};

class UnavailableNotifications : public NotificationBootstrap {
public:
    void init() override {
        consoleLine("[NOTIFICATION] Local notifications are not available in this build.");
        throw ServiceUnavailableError("local notifications are not available in this build");
    }
};

} // namespace

std::unique_ptr<RemoteConfigBootstrap> makeUnavailableRemoteConfig() {
    return std::make_unique<UnavailableRemoteConfig>();
}
std::unique_ptr<AppCheckBootstrap> makeDefaultAppCheck() { return std::make_unique<DefaultAppCheck>(); }
std::unique_ptr<NotificationBootstrap> makeUnavailableNotifications() {
    return std::make_unique<UnavailableNotifications>();
}

} // namespace tw
