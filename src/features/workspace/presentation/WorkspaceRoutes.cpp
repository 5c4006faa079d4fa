#include "features/workspace/presentation/WorkspaceRoutes.h"

#include "core/i18n/Translator.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/SnackBar.h"
#include "features/shell/SidebarDestinations.h"
#include "features/workspace/WorkspaceProviders.h"
#include "features/workspace/presentation/details/WorkspaceProofDetailsSheet.h"

#include <QDateTime>
#include <QWidget>

namespace tw::workspace {

namespace {

constexpr int kDesktopWidth = 1024;
constexpr QRgb kRed = 0xFFC53929;

void pushTitled(QWidget* from, const char* objectName) {
    ProviderContainer* container = providerContainerOf(from);
    Navigator* navigator = Navigator::of(from);
    if (!container || !navigator) return;
    navigator->push(createPageRoute(new TitledPage(*container, QString::fromLatin1(objectName),
                                                   QStringLiteral("ui.desktop_sidebar.espaces_collaboratifs"))));
}

} // namespace

ProviderContainer* providerContainerOf(QWidget* from) {
    for (QWidget* w = from; w; w = w->parentWidget()) {
        if (auto* c = w->findChild<ProviderContainer*>(QString(), Qt::FindDirectChildrenOnly)) return c;
    }
    return nullptr;
}

void openWorkspaceVault(QWidget* from, const QString& workspaceId) {
    Q_UNUSED(workspaceId);
    pushTitled(from, "WorkspaceVaultScreen");
}

void openWorkspaceAdmin(QWidget* from, const QString& workspaceId) {
    Q_UNUSED(workspaceId);
    pushTitled(from, "WorkspaceAdminScreen");
}

void openWorkspaceProofDetails(QWidget* from, const QString& workspaceId, const QString& proofId) {
    ProviderContainer* container = providerContainerOf(from);
    if (!container) return;
    const std::shared_ptr<WorkspaceNotifier> notifier = container->read(workspaceProvider);
    const WorkspaceState& state = notifier->state();
    const auto bundle = state.decryptedBundles.find(proofId.toStdString());
    if (state.selectedWorkspaceId != workspaceId.toStdString() || bundle == state.decryptedBundles.end()) {
        showSnackBar(from, translate(QStringLiteral("ui.workspace_proof_details.preuve_introuvable")), QColor(kRed));
        return;
    }
    QDateTime sharedAt;
    for (const EncryptedWorkspaceBundle& encrypted : state.encryptedBundles) {
        if (encrypted.bundleId == bundle->first) sharedAt = QDateTime::fromMSecsSinceEpoch(encrypted.createdAt);
    }
    showWorkspaceProofDetails(*container, from, bundle->second, sharedAt, from->window()->width() >= kDesktopWidth);
}

} // namespace tw::workspace
