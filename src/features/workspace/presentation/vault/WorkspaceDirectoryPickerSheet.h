#pragma once

#include "features/workspace/presentation/vault/WorkspaceVaultRules.h"

#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tw {

class ElidedLabel;

// The sheet in which a member chooses the folder a shared proof moves to: a
// searchable tree of the workspace's folders under one root entry. It only
// chooses; the lists it is given are copies and do not change while it is open.
class WorkspaceDirectoryPickerSheet : public QWidget {
    Q_OBJECT
public:
    using Chosen = std::function<void(std::optional<std::string>)>;

    WorkspaceDirectoryPickerSheet(std::vector<TarnwickWorkspaceDirectory> directories,
                                  std::map<std::string, DecryptedWorkspaceDirectory> decryptedDirectories,
                                  std::optional<std::string> currentDirectoryId, QWidget* parent = nullptr);

    // Opens as a bottom sheet 75 % of the window's height over the window of
    // `context`; `chosen` runs with the folder (none: the root) when the user
    // places the proof; closing the sheet any other way gives nothing.
    static WorkspaceDirectoryPickerSheet* open(QWidget* context, std::vector<TarnwickWorkspaceDirectory> directories,
                                               std::map<std::string, DecryptedWorkspaceDirectory> decryptedDirectories,
                                               std::optional<std::string> currentDirectoryId, Chosen chosen);

    const std::optional<std::string>& selectedId() const { return selectedId_; }
    const std::set<std::string>& expandedIds() const { return expandedIds_; }
    const std::vector<workspace_vault::PickerRow>& rows() const { return rows_; }

    void select(std::optional<std::string> id);
    void toggle(const std::string& key);
    void setSearchQuery(const QString& query);

Q_SIGNALS:
    void placed(std::optional<std::string> id);
    void closeRequested();

private:
    workspace_vault::PickerInput input() const { return {&directories_, &decrypted_}; }
    void render();
    QWidget* buildRow(const workspace_vault::PickerRow& row, bool searching);

    std::vector<TarnwickWorkspaceDirectory> directories_;
    std::map<std::string, DecryptedWorkspaceDirectory> decrypted_;
    std::optional<std::string> selectedId_;
    std::set<std::string> expandedIds_;
    QString searchQuery_;
    std::string turningKey_;
    std::vector<workspace_vault::PickerRow> rows_;

    QLineEdit* search_ = nullptr;
    QPushButton* clear_ = nullptr;
    QWidget* scroll_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* footerIcon_ = nullptr;
    ElidedLabel* footerPath_ = nullptr;
};

} // namespace tw
