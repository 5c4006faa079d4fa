#include "features/web_constat/presentation/WebConstatPresentationProviders.h"

#include "features/auth/session/AuthController.h"
#include "features/auth/AuthProviders.h"
#include "features/sovereignty/SovereigntyProviders.h"
#include "features/web_constat/data/WebConstatProviders.h"
#include "features/web_constat/data/WebConstatService.h"
#include "features/web_constat/presentation/WebConstatHubNotifier.h"
#include "features/web_constat/presentation/WebConstatNotifier.h"

#include <QPointer>

#include <optional>
#include <string>

namespace tw {

void wireWebConstatNotifier(Ref& ref, const std::shared_ptr<WebConstatNotifier>& notifier) {
    QPointer<ProviderContainer> container(&ref.container());
    // Every sealing puts its record at the head of the list, also when the
    // screen that started it is gone.
    QObject::connect(notifier.get(), &WebConstatNotifier::recordSaved, notifier.get(), [container] {
        if (container && container->isBuilt(webConstatHubProvider)) container->read(webConstatHubProvider)->refresh();
    });
    // A change of signed-in user starts the wizard over.
    if (ref.container().isOverridden(firebaseAuthProvider)) {
        const CurrentUidSource uidSource = ref.read(currentUidSourceProvider);
        const auto controller = ref.read(authControllerProvider);
        auto last = std::make_shared<std::optional<std::string>>(uidSource ? uidSource() : std::nullopt);
        QObject::connect(
            controller.get(), &Notifier::stateChanged, notifier.get(),
            [container, uidSource, last, raw = notifier.get()] {
                const auto uid = uidSource ? uidSource() : std::nullopt;
                if (uid == *last) return;
                *last = uid;
                raw->resetForNewUser();
                if (container && container->isBuilt(webConstatHubProvider)) {
                    container->read(webConstatHubProvider)->refresh();
                }
            },
            Qt::QueuedConnection);
    }
}

const Provider<std::shared_ptr<WebConstatNotifier>> webConstatProvider{
    "webConstatProvider", [](Ref& ref) {
        // Read once: the wizard keeps its service for its whole life.
        auto notifier = std::make_shared<WebConstatNotifier>(
            WebConstatNotifier::engineOf(ref.read(webConstatServiceProvider)));
        wireWebConstatNotifier(ref, notifier);
        return notifier;
    }};

const Provider<std::shared_ptr<WebConstatHubNotifier>> webConstatHubProvider{
    "webConstatHubProvider", [](Ref& ref) {
        std::shared_ptr<WebConstatService> service = ref.read(webConstatServiceProvider);
        return std::make_shared<WebConstatHubNotifier>([service] { return service->getLocalConstats(); });
    }};

// Discarded at each change of user: the capture list is one user's, and no
// screen may show it to the next before a read of its own.
const PerUserState webConstatHubIsPerUser{webConstatHubProvider};

} // namespace tw
