/*
 * Builds the workspace pages and hands them to the navigator above the widget that asked. A
 * request looks up the provider container from `from`, constructs a parentless page with it,
 * records the container on that page and passes the page to push(), which either gives it to the
 * navigator or destroys it. The record must be made before the page starts a route of its own,
 * because that route finds its container by walking up from the page's widgets. Proof details take
 * another path: they read the notifier's state and are shown over the window without push().
 */
#include "features/workspace/presentation/WorkspaceRoutes.h"

#include "core/i18n/Translator.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "features/workspace/state/WorkspaceProviders.h"
#include "features/workspace/presentation/vault/WorkspaceVaultScreen.h"
#include "features/workspace/presentation/admin/WorkspaceAdminScreen.h"
#include "features/workspace/presentation/details/WorkspaceProofDetailsSheet.h"

#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariant>

namespace tw::workspace {

// The default value is an empty std::function, which throws std::bad_function_call when invoked,
// so whoever receives it has to test it first.
const Provider<WorkspaceSidebarFactory> workspaceSidebarProvider{"workspaceSidebarProvider",
                                                                [](Ref&) { return WorkspaceSidebarFactory{}; }};

namespace {

// attachContainer() writes this dynamic property and containerOf() reads it; both must use the
// same name.
constexpr const char* kContainerProperty = "tw_workspace_container";
constexpr int kDesktopWidth = 1024;
constexpr QRgb kRed = 0xFFC53929;

// Stands for a workspace screen that is not built yet: the workspace's name
// (plain text, another member chose it), a short notice and a way back.
QWidget* placeholderPage(ProviderContainer* container, const QString& objectName, const QString& workspaceId) {
    auto* page = new QWidget;
    page->setObjectName(objectName);
    page->setProperty("workspaceId", workspaceId);
    ScreenColumn parts = makeScreenColumn(page, currentTheme().metrics.contentMaxWidth);
    auto* back = makeBackButton(translate("ui.titled_page.retour"), page);
    back->setObjectName(QStringLiteral("placeholderBack"));
    // The navigator is looked up at the click because the page has no parent while it is being
    // built. Passing `page` as the context object ends the connection when the page is destroyed.
    QObject::connect(back, &QToolButton::clicked, page, [page] {
        if (Navigator* navigator = Navigator::of(page)) navigator->close(page);
    });
    parts.topBar->addWidget(back, 0, Qt::AlignLeft);
    // The id remains the title when there is no container or no listed workspace matches.
    QString title = workspaceId;
    if (container != nullptr) {
        attachContainer(page, *container);
        const auto notifier = container->read(workspaceProvider);
        for (const auto& w : notifier->state().workspaces) {
            if (QString::fromStdString(w.id) == workspaceId) title = QString::fromStdString(w.name());
        }
    }
    parts.content->addStretch(1);
    addText(parts.content, title, "title", "placeholderTitle");
    addText(parts.content, translate("ui.titled_page.ecran_en_preparation"), "body", "notice");
    parts.content->addStretch(1);
    return page;
}

// Takes charge of `page`, which has no parent yet. Callers build the page before this check, so
// without a navigator it must be deleted here or it would leak.
void push(QWidget* from, QWidget* page, bool replace) {
    Navigator* navigator = Navigator::of(from);
    if (navigator == nullptr) {
        delete page;
        return;
    }
    if (replace) {
        navigator->pushReplacement(createPageRoute(page));
    } else {
        navigator->push(createPageRoute(page));
    }
}

QWidget* vaultPage(QWidget* from, const QString& workspaceId) {
    ProviderContainer* container = containerOf(from);
    // without a container there is no state to show: the titled page stands in
    if (container == nullptr) return placeholderPage(nullptr, QStringLiteral("WorkspaceVaultScreen"), workspaceId);
    return makeWorkspaceVaultScreen(*container, workspaceId);
}

} // namespace

// Stores a bare pointer without ownership, so the container must outlive the screen.
void attachContainer(QWidget* screen, ProviderContainer& container) {
    screen->setProperty(kContainerProperty, QVariant::fromValue(static_cast<void*>(&container)));
}

// Makes two full passes up the parents. A recorded container wins even when it sits higher than a
// widget that has a container as a direct child; the second pass runs only if no widget on the way
// up has the property. Returns null when both fail, or for a null widget.
ProviderContainer* containerOf(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        const QVariant v = w->property(kContainerProperty);
        // The value was stored as void*, so it has to be read back as void* before the cast;
        // asking the variant for another pointer type would not return it.
        if (v.isValid()) return static_cast<ProviderContainer*>(v.value<void*>());
    }
    // else the one the tree's root owns, as the application's root does
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (auto* c = w->findChild<ProviderContainer*>(QString(), Qt::FindDirectChildrenOnly)) return c;
    }
    return nullptr;
}

QWidget* makeWorkspaceVaultScreen(ProviderContainer& container, const QString& workspaceId) {
    WorkspaceVaultScreen::Actions actions;
    // The actions capture nothing and find the container again through the `from` they receive,
    // which works because the container is attached to the screen below.
    actions.openAdmin = [](QWidget* from, const QString& id) { openWorkspaceAdmin(from, id); };
    actions.openDetails = [](QWidget* from, const QString& id, const QString& proof) {
        openWorkspaceProofDetails(from, id, proof);
    };
    auto* screen = new WorkspaceVaultScreen(container, workspaceId, container.read(workspaceSidebarProvider),
                                            std::move(actions));
    attachContainer(screen, container);
    return screen;
}

// The page is built before push() looks for a navigator, so vaultPage() runs even when nothing can
// be shown.
void openWorkspaceVault(QWidget* from, const QString& workspaceId) { push(from, vaultPage(from, workspaceId), false); }

void replaceWithWorkspaceVault(QWidget* from, const QString& workspaceId) {
    push(from, vaultPage(from, workspaceId), true);
}

void openWorkspaceAdmin(QWidget* from, const QString& workspaceId) {
    ProviderContainer* container = containerOf(from);
    if (container == nullptr) return; // nothing to build the page with
    auto* screen = new WorkspaceAdminScreen(*container, workspaceId, container->read(workspaceSidebarProvider));
    attachContainer(screen, *container);
    push(from, screen, false);
}

void openWorkspaceProofDetails(QWidget* from, const QString& workspaceId, const QString& proofId) {
    ProviderContainer* container = containerOf(from);
    // Else the application's own container, a child of the root above `from`.
    for (QWidget* w = from; container == nullptr && w != nullptr; w = w->parentWidget()) {
        container = w->findChild<ProviderContainer*>(QString(), Qt::FindDirectChildrenOnly);
    }
    if (container == nullptr) return;
    // Holding the shared pointer for the whole function keeps the notifier alive while `state` and
    // the iterator `bundle` are in use.
    const std::shared_ptr<WorkspaceNotifier> notifier = container->read(workspaceProvider);
    const WorkspaceState& state = notifier->state();
    const auto bundle = state.decryptedBundles.find(proofId.toStdString());
    // Finding the proof id is not enough: the decrypted bundles are those of the selected
    // workspace, so a request naming another workspace is turned down as well.
    if (state.selectedWorkspaceId != workspaceId.toStdString() || bundle == state.decryptedBundles.end()) {
        showSnackBar(from, translate(QStringLiteral("ui.workspace_proof_details.preuve_introuvable")), QColor(kRed));
        return;
    }
    // Stays an invalid QDateTime when no encrypted bundle has this id; createdAt is read as
    // milliseconds since the epoch.
    QDateTime sharedAt;
    for (const EncryptedWorkspaceBundle& encrypted : state.encryptedBundles) {
        if (encrypted.bundleId == bundle->first) sharedAt = QDateTime::fromMSecsSinceEpoch(encrypted.createdAt);
    }
    // Measures the top-level window, not `from`, which may be a narrow widget in a wide window:
    // 1024 passes true, 1023 false.
    showWorkspaceProofDetails(*container, from, bundle->second, sharedAt, from->window()->width() >= kDesktopWidth);
}

} // namespace tw::workspace
