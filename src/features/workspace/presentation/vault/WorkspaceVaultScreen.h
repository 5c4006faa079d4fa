#pragma once

#include "core/state/ProviderContainer.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tw {

class WorkspaceNotifier;
struct WorkspaceState;

// The shared vault of the open workspace: statistics, a search over the
// proofs of every folder, the breadcrumb trail, the folders of the active
// folder and its proofs. Everything shown is the workspace state; the only
// change the screen makes itself, dialogs apart, is the active folder.
class WorkspaceVaultScreen : public QWidget {
    Q_OBJECT
public:
    using SidebarFactory = std::function<QWidget*(ProviderContainer&)>;
    // What the screen opens elsewhere (the routes by default; tests record).
    struct Actions {
        std::function<void(QWidget* from, const QString& workspaceId)> openAdmin;
        std::function<void(QWidget* from, const QString& workspaceId, const QString& bundleId)> openDetails;
    };

    WorkspaceVaultScreen(ProviderContainer& container, QString workspaceId, SidebarFactory sidebar = {},
                         Actions actions = {}, QWidget* parent = nullptr);
    ~WorkspaceVaultScreen() override;

    bool isDesktop() const { return desktop_; }
    QString searchQuery() const { return query_; }
    const QString& workspaceId() const { return workspaceId_; }

    // The screen's back action (mobile bar and denied page).
    void goBack();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class Page { Loading, Error, Denied, Vault };

    void bind();
    void buildChrome();
    void render();
    void renderVault(const WorkspaceState& state);
    void fillContent(const WorkspaceState& state);
    QWidget* buildStatsBanner(const WorkspaceState& state);
    QWidget* buildBreadcrumbs(const WorkspaceState& state);
    QWidget* buildFoldersSection(const WorkspaceState& state, bool canEdit);
    QWidget* buildBundlesSection(const WorkspaceState& state);
    QWidget* buildEmptyVault();
    QWidget* buildNoResultsFound();
    void openFolderOptions(const std::string& id);

    ProviderContainer& container_;
    QString workspaceId_;
    SidebarFactory sidebar_;
    Actions actions_;
    std::shared_ptr<WorkspaceNotifier> notifier_;
    std::optional<QString> providerError_;
    std::string uid_;
    QString query_;
    bool desktop_ = false;
    bool chromeBuilt_ = false;
    bool chromeDesktop_ = false;

    QHBoxLayout* root_ = nullptr;
    QWidget* sidebarWidget_ = nullptr;
    QWidget* appBar_ = nullptr;
    QLabel* roleLabel_ = nullptr;
    QPushButton* adminIcon_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QLabel* errorText_ = nullptr;
    QLabel* deniedText_ = nullptr;
    QWidget* vaultPage_ = nullptr;
    QVBoxLayout* bannerSlot_ = nullptr;
    QLineEdit* search_ = nullptr;
    QPushButton* clearSearch_ = nullptr;
    QPushButton* adminButton_ = nullptr;
    QPushButton* newFolder_ = nullptr;
    QVBoxLayout* crumbSlot_ = nullptr;
    QVBoxLayout* contentSlot_ = nullptr;
    QScrollArea* contentScroll_ = nullptr;
    // Cards are widgets: a view shows this many, and more on request.
    static constexpr int kCardPage = 60;
    int cardLimit_ = kCardPage;
    std::optional<std::string> shownFolder_;
    QString shownQuery_;
};

} // namespace tw
