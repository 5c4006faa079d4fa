#pragma once

#include "core/state/ProviderContainer.h"
#include "core/timing/Clock.h"
#include "features/workspace/data/WorkspaceModels.h"
#include "features/workspace/state/WorkspaceState.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace tw {

class AdaptiveLayout;
class ModalCard;
class WorkspaceNotifier;

// The administration page of the open workspace: invitation codes, members
// with their roles, the shared journal and, for the owner, the dissolution.
// Who may see it is decided again at every redraw from the live state.
class WorkspaceAdminScreen : public QWidget {
    Q_OBJECT
public:
    using SidebarFactory = std::function<QWidget*(ProviderContainer&)>;

    WorkspaceAdminScreen(ProviderContainer& container, QString workspaceId, SidebarFactory sidebar = {},
                         QWidget* parent = nullptr);
    ~WorkspaceAdminScreen() override;

    const QString& workspaceId() const { return workspaceId_; }
    // Redraws the body from the current workspace state.
    void render();

    // The dialogs, for the buttons and for tests.
    void openDissolveDialog();
    void openRevokeDialog(const WorkspaceMember& member);

private:
    struct State {
        bool busy = false;
        QDateTime chosenExpiry;
        std::optional<QString> code; // shown once, held only here
        bool dissolving = false;
    };

    // Everything the body is drawn from: a state change that alters none of
    // it (a listener's poll, the vault's proofs) leaves the page as it is, so
    // an open role menu or the scroll position stays.
    struct Shown {
        bool hasNotifier = false;
        std::string uid;
        bool loading = false;
        int access = 0;
        std::string name;
        std::vector<WorkspaceMember> members;
        std::vector<DecryptedAuditEntry> logs;
        bool busy = false;
        std::optional<QString> code;
        QDateTime chosenExpiry;
        std::vector<bool> chips;
        bool dissolving = false;
        bool operator==(const Shown&) const = default;
    };
    Shown shown() const;

    QWidget* buildFrame(bool desktop);
    QWidget* buildBody();
    QWidget* buildSections(const WorkspaceState& state, int access, const std::string& uid);
    QWidget* buildCodeSection();
    QWidget* buildMembersSection(const WorkspaceState& state, int access, const std::string& uid);
    QWidget* buildJournalSection(const WorkspaceState& state);
    QWidget* buildDangerSection();
    void generateCode();
    void chooseExpiry(std::chrono::seconds duration);
    void dissolve(const QString& name);
    void revoke(const WorkspaceMember& member);
    void closeDialogs();
    QDateTime now() const;
    std::string signedInUid() const;

    ProviderContainer& container_;
    QString workspaceId_;
    SidebarFactory sidebar_;
    std::shared_ptr<WorkspaceNotifier> notifier_;
    std::shared_ptr<Clock> clock_;
    State state_;
    QString loadError_; // the workspace state could not be read
    AdaptiveLayout* adaptive_ = nullptr;
    QPointer<QScrollArea> scroll_;
    QPointer<ModalCard> dialog_;
    std::optional<Shown> lastShown_;
};

} // namespace tw
