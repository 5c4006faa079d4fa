/*
 * Connects the sidebar's entries to the screens they open, and those screens back to the sidebar.
 * DesktopSidebar reads the table from sidebarDestinationsProvider and calls the factory at the
 * entry's index with its container. Most of these factories hand the new screen a sidebar factory
 * in turn, which builds a DesktopSidebar with that screen's entry selected and the account from
 * sidebarAccount. The index given there must be the one the screen has in defaults(), or the wrong
 * entry is highlighted and choosing it does nothing.
 */
#include "features/shell/SidebarDestinations.h"

#include "core/config/Environment.h"
#include "core/i18n/Translator.h"
#include "core/ui/AdaptiveLayout.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/ViverovColorPicker.h"
#include "features/admin/AdminAccess.h"
#include "features/admin/screens/AdminDashboardScreen.h"
#include "features/auth/AuthProviders.h"
#include "features/auth/session/SessionState.h"
#include "features/billing/screens/BillingScreen.h"
#include "features/referral/screens/ReferralScreen.h"
#include "features/help/presentation/HelpScreen.h"
#include "features/security/presentation/audit/AuditScreens.h"
#include "features/security/presentation/audit/verifier/HashVerifierScreen.h"
#include "features/security/presentation/hub/screens/NotarisationHubScreen.h"
#include "features/security/presentation/notarise/NewNotarisationScreen.h"
#include "features/security/presentation/vault/LocalVaultScreen.h"
#include "features/shell/DesktopSidebar.h"
#include "features/workspace/presentation/hub/WorkspaceHubScreen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace tw {
namespace {

// The hub with the screens it opens and the shell's own sidebar.
QWidget* hubScreen(ProviderContainer& container) {
    // Starts from the hub's own defaults and replaces three factories, so the others keep working
    // as they were.
    HubScreenFactories f = HubScreenFactories::defaults();
    f.newNotarisation = [](ProviderContainer& c) -> QWidget* { return new NewNotarisationScreen(c); };
    f.sidebar = [](ProviderContainer& c) -> QWidget* {
        // Read when the sidebar is built, not when the hub is, so each new sidebar shows the
        // account of that moment. The container comes in as an argument, which leaves the lambda
        // without captures.
        const SidebarAccount account = sidebarAccount(c);
        return new DesktopSidebar(c, DesktopSidebar::Hub, account.email, account.isAdministrator);
    };
    f.colourPicker = [](const QColor& initial, HubScreenFactories::ColourChanged changed, QWidget* parent) -> QWidget* {
        return new ViverovColorPicker(initial, std::move(changed), parent);
    };
    return new NotarisationHubScreen(container, std::move(f));
}

// The workspace hub; its create and join screens share its sidebar.
QWidget* workspaceHubScreen(ProviderContainer& container) {
    WorkspaceScreenFactories f;
    f.sidebar = [](ProviderContainer& c) -> QWidget* {
        const SidebarAccount account = sidebarAccount(c);
        return new DesktopSidebar(c, DesktopSidebar::Workspaces, account.email, account.isAdministrator);
    };
    return new WorkspaceHubScreen(container, std::move(f));
}

// The hash verifier's sidebar never offers the administration entry.
QWidget* hashVerifierScreen(ProviderContainer& container) {
    // With the flag fixed to false, this sidebar's navigate refuses the administration index too,
    // even for an administrator.
    return new HashVerifierScreen(container, [](ProviderContainer& c) -> QWidget* {
        return new DesktopSidebar(c, DesktopSidebar::HashVerifier, sidebarAccount(c).email, false);
    });
}

// The public audit: its sidebar never offers the administration entry.
QWidget* auditScreen(ProviderContainer& container) {
    return new AuditScreen(container, [](ProviderContainer& c) -> QWidget* {
        return new DesktopSidebar(c, DesktopSidebar::Audit, sidebarAccount(c).email, false);
    });
}

// The administration dashboard, with the sidebar of its wide layout.
QWidget* adminDashboardScreen(ProviderContainer& container) {
    // The dashboard supplies the e-mail itself, so sidebarAccount is not asked. The flag is fixed
    // to true because the sidebar draws its Administration entry, selected here, only with it.
    return new AdminDashboardScreen(container, [](ProviderContainer& c, const QString& email) -> QWidget* {
        return new DesktopSidebar(c, DesktopSidebar::Administration, email, true);
    });
}

} // namespace

QWidget* makeBillingScreen(ProviderContainer& container) {
    BillingScreenFactories f;
    f.sidebar = [](ProviderContainer& c) -> QWidget* {
        const SidebarAccount account = sidebarAccount(c);
        return new DesktopSidebar(c, DesktopSidebar::Billing, account.email, account.isAdministrator);
    };
    return new BillingScreen(container, std::move(f));
}

// The page is returned without a parent; the caller takes ownership by putting it in a layout or
// handing it on.
QWidget* makeTitledColumn(const QString& titleKey, bool withBack) {
    auto* page = new QWidget;
    ScreenColumn parts = makeScreenColumn(page, currentTheme().metrics.contentMaxWidth);
    if (withBack) {
        auto* back = makeBackButton(translate("ui.titled_page.retour"), page);
        // The parents are searched at click time because the page has none yet while it is being
        // built. Having `page` as context ends the connection together with it. Without a
        // TitledPage above, or without a Navigator, the click does nothing.
        QObject::connect(back, &QToolButton::clicked, page, [page] {
            // The titled page is the route; this column is inside it.
            for (QWidget* w = page; w != nullptr; w = w->parentWidget()) {
                if (auto* route = qobject_cast<TitledPage*>(w)) {
                    if (Navigator* navigator = Navigator::of(route)) navigator->close(route);
                    return;
                }
            }
        });
        parts.topBar->addWidget(back, 0, Qt::AlignLeft);
    }
    // This stretch and the equal one after the texts centre them vertically.
    parts.content->addStretch(1);
    addText(parts.content, translate(titleKey), "title", "title");
    addText(parts.content, translate("ui.titled_page.ecran_en_preparation"), "body", "notice");
    parts.content->addStretch(1);
    return page;
}

// Home keeps an empty factory, since navigate returns for it before looking anything up. Assigning
// by enumerator keeps each screen on its entry if the enum is reordered.
SidebarDestinations SidebarDestinations::defaults() {
    SidebarDestinations d;
    d.entries[DesktopSidebar::Hub] = hubScreen;
    d.entries[DesktopSidebar::Workspaces] = workspaceHubScreen;
    d.entries[DesktopSidebar::Audit] = auditScreen;
    d.entries[DesktopSidebar::HashVerifier] = hashVerifierScreen;
    d.entries[DesktopSidebar::Billing] = makeBillingScreen;
    d.entries[DesktopSidebar::Vault] = [](ProviderContainer& c) -> QWidget* { return new LocalVaultScreen(c); };
    d.entries[DesktopSidebar::Administration] = adminDashboardScreen;
    d.referral = [](ProviderContainer& c) -> QWidget* { return new ReferralScreen(c); };
    d.help = [](ProviderContainer& container) -> QWidget* { return new HelpScreen(container); };
    return d;
}

// The table is shared as const: sidebars can call its factories but not swap one in place.
const Provider<std::shared_ptr<const SidebarDestinations>> sidebarDestinationsProvider{
    "sidebarDestinationsProvider",
    [](Ref&) { return std::make_shared<const SidebarDestinations>(SidebarDestinations::defaults()); }};

// Takes the setting as text, so the matching rule can be applied without reading the environment.
bool isConfiguredAdministrator(const QString& email, const QString& setting) {
    return AdminAccess(setting, QString()).isAdministrator(email);
}

// Builds its AdminAccess from the environment at each call, whereas sidebarAccount asks
// adminAccessProvider.
bool isConfiguredAdministrator(const QString& email) { return AdminAccess::fromEnvironment().isAdministrator(email); }

SidebarAccount sidebarAccount(ProviderContainer& container) {
    SidebarAccount account;
    try {
        // Reading the provider or its state may throw; the e-mail then stays empty and the sidebar
        // shows the letter "U".
        const auto state = container.read(authStateProvider)->state();
        // A user may exist without an e-mail, so both are tested before the value is used.
        if (state.user && state.user->email) account.email = QString::fromStdString(*state.user->email);
    } catch (const std::exception&) {
        // No session installed (a screen shown on its own): nobody to show.
    }
    // Outside the try on purpose of scope: it also runs without a session, then with an empty
    // e-mail, and an exception from here reaches the caller.
    account.isAdministrator = container.read(adminAccessProvider)->isAdministrator(account.email);
    return account;
}

// `container` is captured by reference in the desktop builder and must outlive the page.
TitledPage::TitledPage(ProviderContainer& container, const QString& objectName, const QString& titleKey,
                       int sidebarEntry, QWidget* parent)
    : QWidget(parent) {
    setObjectName(objectName);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Pushed pages have a route to go back to; the sidebar's pages on the
    // desktop move through the sidebar instead.
    if (sidebarEntry == kNoEntry) {
        layout->addWidget(makeTitledColumn(titleKey, true));
        return;
    }
    // The first builder makes the column with a back arrow, the second the desktop row with the
    // sidebar. Title and entry are captured by value, so the builders do not depend on the
    // constructor's arguments still existing.
    auto* adaptive = new AdaptiveLayout(
        [titleKey] { return makeTitledColumn(titleKey, true); },
        [&container, titleKey, sidebarEntry] {
            auto* desktop = new QWidget;
            auto* row = new QHBoxLayout(desktop);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(0);
            // Decides the flag below: an administrator gets the entry on the Billing page but not
            // on Audit, while the Administration page shows it whatever the account, so that its
            // own entry can be highlighted.
            const SidebarAccount account = sidebarAccount(container);
            // The audit and hash verifier pages never show the administration entry.
            const bool admin = sidebarEntry == DesktopSidebar::Administration ||
                               (account.isAdministrator && sidebarEntry != DesktopSidebar::Audit &&
                                sidebarEntry != DesktopSidebar::HashVerifier);
            row->addWidget(new DesktopSidebar(container, sidebarEntry, account.email, admin, desktop));
            // Stretch 1 gives the column all the width beside the sidebar, which is fixed at 280.
            // It has no back arrow, as the sidebar does the moving.
            row->addWidget(makeTitledColumn(titleKey, false), 1);
            return desktop;
        },
        this);
    layout->addWidget(adaptive);
}

} // namespace tw
