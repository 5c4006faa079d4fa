// The home dashboards: src/features/home/screens.
#include "framework/Fakes.h"
#include "framework/Gallery.h"

#include "core/secrets/SecretStore.h"
#include "features/admin/AdminAccess.h"
#include "features/auth/AuthProviders.h"
#include "features/billing/BillingProviders.h"
#include "features/home/screens/HomeScreen.h"
#include "features/sovereignty/identity/IdentityProviders.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace tw::gallery {
namespace {

// Serves both as the address given to AdminAccess and as the signed-in email of the administrator
// scene; that scene depends on the two being equal.
constexpr const char* kAdministrator = "direction@tarnwick.example";

// Filled with designated initialisers, so the order of the fields is binding for the calls in
// install(). The defaults make the complete dashboard, and each scene changes only what it is
// about.
struct HomeSetup {
    const char* email = "camille.durand@example.fr"; // none: signed out
    int status = 200;
    bool hold = false;
    // The timestamps are fixed, 100,000,000 ms (almost 28 hours) apart, so the deposits keep their
    // dates from run to run.
    std::string body = R"({"profile":{"credits":12.5,"storageUsedBytes":1572864,"storageLimitBytes":5368709120},
        "consumptions":[
         {"title":"Contrat de prestation signé – version finale du 12 mars","anchoringType":"fullArchive","cost":1.25,"timestamp":1765000000000},
         {"title":"Photos du dégât des eaux","anchoringType":"proofOnly","cost":1,"timestamp":1764900000000},
         {"title":"Facture fournisseur 2026-118","anchoringType":"proofOnly","cost":2.5,"timestamp":1764800000000}]})";
    std::optional<IdentityBindingStatus> identity = IdentityBindingStatus::matches;
    bool identityPending = false;
    std::function<void(QWidget*)> act;
};

// Replaces what the dashboard reads: sign-in, administrator address, billing over HTTP, start-up
// actions, secret store and identity status. The fakes are made inside the closure, so scenes
// share no state.
Builder home(HomeSetup setup) {
    return [setup](Scene& scene) -> QWidget* {
        auto auth = std::make_shared<FakeFirebaseAuth>();
        // With no email the fake keeps its initial user, which is the signed-out case.
        if (setup.email != nullptr) auth->user = firebase::AuthUser{"gallery-user", std::string(setup.email), true, {}};
        scene.override(overrideWithValue(firebaseAuthProvider, std::shared_ptr<firebase::FirebaseAuth>(auth)));
        scene.override(overrideWithValue(adminAccessProvider, std::make_shared<const AdminAccess>(
                                                                  QString::fromLatin1(kAdministrator), QString())));
        auto http = std::make_shared<FakeHttpClient>();
        http->status = setup.status;
        http->body = setup.body;
        http->holdReply = setup.hold;
        scene.override(billingOverHttp(http));
        // The scene shows the billing state it was given: no start-of-home work.
        scene.override(overrideWithValue(homeActionsProvider, std::make_shared<const HomeActions>()));
        auto keys = std::make_shared<InMemorySecretStore>();
        // The provider gets a bare pointer and owns nothing; the store lives on through the shared
        // pointer captured by atEnd below.
        scene.override(overrideWithValue(credentialStoreProvider, static_cast<SecretStore*>(keys.get())));
        const auto identity = setup.identity;
        const bool pending = setup.identityPending;
        auto promise = std::make_shared<QPromise<std::optional<IdentityBindingStatus>>>();
        scene.override(overrideWith(identityBindingStatusProvider, [identity, pending, promise](Ref&) {
            // A started promise without a result keeps the identity check running for as long as
            // the scene is shown. In the other scenes the status is ready at once.
            if (pending) {
                promise->start();
                return promise->future();
            }
            return QtFuture::makeReadyFuture(identity);
        }));
        // keys and promise are not used in the body but must stay in the capture list: it keeps
        // them alive until the scene ends.
        scene.atEnd([auth, http, keys, promise] {
            auth->hold->release();
            http->hold->release();
        });
        if (setup.act) scene.afterShown(setup.act);
        return new HomeScreen(scene.container());
    };
}

void scrollDown(QWidget* screen) {
    // Pending layout work has to run first, since the scroll bar's maximum is only right once the
    // content has its size.
    QCoreApplication::processEvents();
    for (auto* area : screen->findChildren<QScrollArea*>()) {
        // Only these two areas are moved to their end; other scroll areas inside the screen keep
        // their position.
        if (area->objectName() == QLatin1String("homeScroll") || area->objectName() == QLatin1String("dashboardScroll"))
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    }
}

void install(Gallery& g) {
    g.add("home_screen", "data", home({}));
    g.add("home_screen", "data_scrolled", home({.act = scrollDown}));
    g.add("home_screen", "billing_loading", home({.hold = true}));
    g.add("home_screen", "billing_error", home({.status = 500, .act = scrollDown}));
    g.add("home_screen", "no_figures", home({.body = R"({})"}));
    // Both the used bytes and the limit are 0, so the storage share has no limit to divide by, and
    // the reply has no consumptions key.
    g.add("home_screen", "no_deposits_limit_zero",
          home({.body = R"({"profile":{"credits":12,"storageUsedBytes":0,"storageLimitBytes":0}})", .act = scrollDown}));
    g.add("home_screen", "administrator", home({.email = kAdministrator, .act = scrollDown}));
    g.add("home_screen", "identity_checking", home({.identityPending = true}));
    g.add("home_screen", "identity_unbound", home({.identity = IdentityBindingStatus::unbound}));
    g.add("home_screen", "identity_mismatch", home({.identity = IdentityBindingStatus::mismatch}));
    g.add("home_screen", "signed_out", home({.email = nullptr}));
}

} // namespace
} // namespace tw::gallery

TW_GALLERY_SCREENS(home, tw::gallery::install);
