/*
 * Fits the generic folder picker to the workspace vault by supplying its texts, colours and data.
 * The row and path methods keep no state of their own: they pass the picker's input, with the
 * expanded set, query or id they are given, to shared helper functions. Callers come in through
 * open(), which creates the sheet, places the picker in its card and hands over the callback.
 */
#include "features/workspace/presentation/vault/WorkspaceDirectoryPickerSheet.h"

#include "core/ui/widgets/ModalCard.h"
#include "features/workspace/presentation/vault/WorkspaceVaultWidgets.h"

#include <QLabel>
#include <QPushButton>

namespace tw {

namespace {

using namespace workspace_vault;

FolderPickerLook vaultPickerLook() {
    FolderPickerLook look = FolderPickerLook::withTexts([](const char* key) { return vaultText(key); });
    look.placeStyle = QStringLiteral("QPushButton { background: #557A61; color: white; border: none; border-radius: 12px;"
                                     " padding: 12px; font-weight: 600; }");
    look.rootColour = QColor(0xFF888888);
    look.iconButton = [](VectorIcon::Shape shape, const QColor& colour, const QString& toolTip, const char* objectName,
                         QWidget* parent) { return iconButton(shape, 20, colour, toolTip, objectName, parent); };
    look.iconLabel = [](VectorIcon::Shape shape, int size, const QColor& colour, QWidget* parent) {
        auto* label = new QLabel(parent);
        label->setFixedSize(size, size);
        label->setPixmap(VectorIcon::pixmap(shape, size, colour, 2.0));
        return label;
    };
    return look;
}

} // namespace

WorkspaceDirectoryPickerSheet::WorkspaceDirectoryPickerSheet(
    std::vector<TarnwickWorkspaceDirectory> directories, std::map<std::string, DecryptedWorkspaceDirectory> decryptedDirectories,
    std::optional<std::string> currentDirectoryId, QWidget* parent)
    : FolderPickerSheet(vaultPickerLook(), currentDirectoryId, parent), directories_(std::move(directories)),
      decrypted_(std::move(decryptedDirectories)) {
    setObjectName(QStringLiteral("WorkspaceDirectoryPickerSheet"));
    // Comes last, once both collections are stored, and from this constructor rather than the base
    // one, where virtual calls would not yet reach this class. The id is copied to the base, not
    // moved, because it is read again here.
    start(pickerInitiallyExpanded(input(), currentDirectoryId));
}

WorkspaceDirectoryPickerSheet* WorkspaceDirectoryPickerSheet::open(
    QWidget* context, std::vector<TarnwickWorkspaceDirectory> directories,
    std::map<std::string, DecryptedWorkspaceDirectory> decryptedDirectories, std::optional<std::string> currentDirectoryId,
    Chosen chosen) {
    ModalCard* sheet = openSheet(context, "workspaceDirectoryPickerSheet");
    // The card becomes the picker's parent and so deletes it; the pointer returned below is for
    // use while the card lives, not for the caller to delete.
    auto* picker = new WorkspaceDirectoryPickerSheet(std::move(directories), std::move(decryptedDirectories),
                                                     std::move(currentDirectoryId), sheet->card());
    picker->attachTo(sheet, std::move(chosen));
    return picker;
}

std::vector<FolderPickerRow> WorkspaceDirectoryPickerSheet::treeRows(const std::set<std::string>& expanded,
                                                                     const QString& query) const {
    return pickerRows(input(), expanded, query);
}

QString WorkspaceDirectoryPickerSheet::pathOf(const std::optional<std::string>& id) const {
    return pickerPath(input(), id);
}

QColor WorkspaceDirectoryPickerSheet::colourOf(const std::string& colorHex) const { return folderColour(colorHex); }

// A directory without a decrypted entry gets the default colour, so an unknown id is not an error
// here.
std::string WorkspaceDirectoryPickerSheet::chosenColorHex(const std::string& id) const {
    const auto it = decrypted_.find(id);
    return it != decrypted_.end() ? it->second.colorHex : std::string(kDefaultColorHex);
}

} // namespace tw
