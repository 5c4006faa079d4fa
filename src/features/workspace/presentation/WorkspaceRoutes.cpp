#include "features/workspace/presentation/WorkspaceRoutes.h"

#include "core/log/Console.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/Navigator.h"
#include "features/shell/DesktopSidebar.h"
#include "features/shell/SidebarDestinations.h"
#include "features/workspace/presentation/admin/WorkspaceAdminScreen.h"

#include <QWidget>

namespace tw::workspace {

namespace {

// The provider container of the tree that holds `from`: the one its root
// (the application, a test's host) owns.
ProviderContainer* containerOf(QWidget* from) {
    for (QWidget* w = from; w != nullptr; w = w->parentWidget()) {
        if (auto* c = w->findChild<ProviderContainer*>(QString(), Qt::FindDirectChildrenOnly)) return c;
    }
    return nullptr;
}

void push(QWidget* from, const std::function<QWidget*(ProviderContainer&)>& make) {
    Navigator* nav = Navigator::of(from);
    ProviderContainer* container = containerOf(from);
    if (nav == nullptr || container == nullptr) {
        consoleLine("[WORKSPACE_PROVIDER] no navigator or container to open a workspace page");
        return;
    }
    nav->push(createPageRoute(make(*container)));
}

QWidget* workspaceSidebar(ProviderContainer& c) {
    const SidebarAccount account = sidebarAccount(c);
    return new DesktopSidebar(c, DesktopSidebar::Workspaces, account.email, account.isAdministrator);
}

} // namespace

void openWorkspaceVault(QWidget* from, const QString& workspaceId) {
    Q_UNUSED(workspaceId);
    push(from, [](ProviderContainer& c) -> QWidget* {
        return new TitledPage(c, QStringLiteral("WorkspaceVaultScreen"), QStringLiteral("ui.desktop_sidebar.espaces_collaboratifs"));
    });
}

void openWorkspaceAdmin(QWidget* from, const QString& workspaceId) {
    push(from, [workspaceId](ProviderContainer& c) -> QWidget* {
        return new WorkspaceAdminScreen(c, workspaceId, &workspaceSidebar);
    });
}

void openWorkspaceProofDetails(QWidget* from, const QString& workspaceId, const QString& proofId) {
    Q_UNUSED(workspaceId);
    Q_UNUSED(proofId);
    push(from, [](ProviderContainer& c) -> QWidget* {
        return new TitledPage(c, QStringLiteral("WorkspaceProofDetails"), QStringLiteral("ui.desktop_sidebar.espaces_collaboratifs"));
    });
}

} // namespace tw::workspace
