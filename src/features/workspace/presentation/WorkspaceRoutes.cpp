#include "features/workspace/presentation/WorkspaceRoutes.h"

#include "core/log/Console.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/AdaptiveLayout.h"
#include "core/ui/Navigator.h"
#include "features/shell/DesktopSidebar.h"
#include "features/shell/SidebarDestinations.h"
#include "features/workspace/presentation/vault/WorkspaceVaultScreen.h"

namespace tw::workspace {

namespace {

void push(QWidget* from, QWidget* page) {
    Navigator* nav = Navigator::of(from);
    if (!nav) {
        delete page;
        consoleLine("[WORKSPACE_ROUTES] no navigator above the calling page");
        return;
    }
    const bool desktop = AdaptiveLayout::isDesktopWidth(from->window()->width());
    nav->push(desktop ? createDesktopRoute(page) : createPageRoute(page));
}

} // namespace

ProviderContainer* providerContainerFor(QWidget* from) {
    for (QWidget* w = from; w; w = w->parentWidget()) {
        if (auto* named = qobject_cast<ProviderContainer*>(w->property("twProviderContainer").value<QObject*>())) {
            return named;
        }
        if (auto* child = w->findChild<ProviderContainer*>(QString(), Qt::FindDirectChildrenOnly)) return child;
    }
    return nullptr;
}

QWidget* makeWorkspaceVaultScreen(ProviderContainer& container, const QString& workspaceId) {
    WorkspaceVaultScreen::Actions actions;
    actions.openAdmin = [](QWidget* from, const QString& id) { openWorkspaceAdmin(from, id); };
    actions.openDetails = [](QWidget* from, const QString& id, const QString& proof) {
        openWorkspaceProofDetails(from, id, proof);
    };
    return new WorkspaceVaultScreen(
        container, workspaceId,
        [](ProviderContainer& c) -> QWidget* {
            const SidebarAccount account = sidebarAccount(c);
            return new DesktopSidebar(c, DesktopSidebar::Workspaces, account.email, account.isAdministrator);
        },
        std::move(actions));
}

void openWorkspaceVault(QWidget* from, const QString& workspaceId) {
    ProviderContainer* container = providerContainerFor(from);
    if (!container) {
        consoleLine("[WORKSPACE_ROUTES] no provider container for the vault");
        return;
    }
    push(from, makeWorkspaceVaultScreen(*container, workspaceId));
}

void openWorkspaceAdmin(QWidget* from, const QString& /*workspaceId*/) {
    ProviderContainer* container = providerContainerFor(from);
    if (!container) return;
    push(from, new TitledPage(*container, QStringLiteral("WorkspaceAdminScreen"),
                              QStringLiteral("ui.workspace_vault_screen.administration")));
}

void openWorkspaceProofDetails(QWidget* from, const QString& /*workspaceId*/, const QString& /*proofId*/) {
    ProviderContainer* container = providerContainerFor(from);
    if (!container) return;
    push(from, new TitledPage(*container, QStringLiteral("WorkspaceProofDetails"),
                              QStringLiteral("ui.workspace_vault_screen.details_de_la_preuve")));
}

} // namespace tw::workspace
