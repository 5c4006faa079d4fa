#pragma once

#include "features/security/presentation/detail/rules/FolderTree.h"

#include <QWidget>

#include <functional>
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

// The sheet in which the proof detail chooses the local folder of a proof: a
// searchable tree under a root row. It only reads the list it is given; the
// choice takes effect when the detail saves.
class LocalDirectoryPickerSheet : public QWidget {
    Q_OBJECT
public:
    using Chosen = std::function<void(std::optional<std::string>)>;

    LocalDirectoryPickerSheet(std::vector<LocalDirectoryModel> directories,
                              std::optional<std::string> currentDirectoryId, QWidget* parent = nullptr);

    // Opens as a bottom sheet 75 % of the window's height over the window of
    // `context`. `chosen` runs with the folder (none: the root) when the user
    // places the proof; closing the sheet any other way gives nothing.
    static LocalDirectoryPickerSheet* open(QWidget* context, std::vector<LocalDirectoryModel> directories,
                                           std::optional<std::string> currentDirectoryId, Chosen chosen);

    const std::optional<std::string>& selectedId() const { return selectedId_; }
    const std::set<std::string>& expandedIds() const { return expandedIds_; }
    const std::vector<FolderTreeRow>& rows() const { return rows_; }

    void select(std::optional<std::string> id);
    // Expands or collapses the row of that key ("root" for the root row).
    void toggle(const std::string& key);
    void setSearchQuery(const QString& query);

Q_SIGNALS:
    void placed(std::optional<std::string> id);
    void closeRequested();

private:
    void render();
    QWidget* buildRow(const FolderTreeRow& row, bool searching);

    std::vector<LocalDirectoryModel> directories_;
    std::optional<std::string> selectedId_;
    std::set<std::string> expandedIds_;
    QString searchQuery_;
    std::string turningKey_; // the row whose chevron turns at the next render
    std::vector<FolderTreeRow> rows_;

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
