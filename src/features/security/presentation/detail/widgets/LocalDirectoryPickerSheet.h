#pragma once

#include "core/ui/folder_picker/FolderPickerSheet.h"
#include "features/security/presentation/detail/rules/FolderTree.h"

#include <optional>
#include <string>
#include <vector>

namespace tw {

// The sheet in which the proof detail chooses the local folder of a proof: a
// searchable tree under a root row. It only reads the list it is given; the
// choice takes effect when the detail saves.
class LocalDirectoryPickerSheet : public FolderPickerSheet {
    Q_OBJECT
public:
    LocalDirectoryPickerSheet(std::vector<LocalDirectoryModel> directories,
                              std::optional<std::string> currentDirectoryId, QWidget* parent = nullptr);

    // Opens as a bottom sheet 75 % of the window's height over the window of
    // `context`. `chosen` runs with the folder (none: the root) when the user
    // places the proof; closing the sheet any other way gives nothing.
    static LocalDirectoryPickerSheet* open(QWidget* context, std::vector<LocalDirectoryModel> directories,
                                           std::optional<std::string> currentDirectoryId, Chosen chosen);

protected:
    std::vector<FolderPickerRow> treeRows(const std::set<std::string>& expanded, const QString& query) const override;
    QString pathOf(const std::optional<std::string>& id) const override;
    QColor colourOf(const std::string& colorHex) const override;
    std::string chosenColorHex(const std::string& id) const override;

private:
    std::vector<LocalDirectoryModel> directories_;
};

} // namespace tw
