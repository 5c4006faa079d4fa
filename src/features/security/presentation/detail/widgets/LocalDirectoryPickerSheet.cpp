/*
 * Fits the shared folder picker to the proof detail: it supplies texts, icons and colours, and
 * answers the base class's requests for rows, paths and colours from its own folder list. open()
 * creates the modal sheet first, then the picker inside the sheet's card, and last attaches the
 * picker to the sheet together with the callback. The tree logic itself is in the FolderTree
 * functions, to which the overrides pass the list.
 */
#include "features/security/presentation/detail/widgets/LocalDirectoryPickerSheet.h"

#include "core/ui/widgets/ModalCard.h"
#include "features/security/presentation/detail/widgets/DetailWidgets.h"
#include "features/security/presentation/hub/folders/FolderColor.h"

#include <QLabel>
#include <QPushButton>

namespace tw {

namespace {

FolderPickerLook detailPickerLook() {
    // The lambda is needed because detailText has a second parameter; its default value is lost
    // when the function is passed as a pointer.
    FolderPickerLook look = FolderPickerLook::withTexts([](const char* key) { return detailText(key); });
    look.rootColour = QColor(detail_colours::kRootGrey);
    look.iconButton = [](VectorIcon::Shape shape, const QColor& colour, const QString& toolTip, const char* objectName,
                         QWidget* parent) { return makeIconButton(shape, colour, toolTip, objectName, parent); };
    look.iconLabel = [](VectorIcon::Shape shape, int size, const QColor& colour, QWidget* parent) {
        return makeIconLabel(shape, size, colour, parent);
    };
    return look;
}

} // namespace

// currentDirectoryId is copied into the base class and not moved, because the body reads it again.
LocalDirectoryPickerSheet::LocalDirectoryPickerSheet(std::vector<LocalDirectoryModel> directories,
                                                     std::optional<std::string> currentDirectoryId, QWidget* parent)
    : FolderPickerSheet(detailPickerLook(), currentDirectoryId, parent), directories_(std::move(directories)) {
    setObjectName(QStringLiteral("LocalDirectoryPickerSheet"));
    // This call belongs in the body: while the base constructor runs, directories_ does not exist
    // yet and virtual calls do not reach the overrides of this class.
    start(initiallyExpanded(directories_, currentDirectoryId));
}

LocalDirectoryPickerSheet* LocalDirectoryPickerSheet::open(QWidget* context, std::vector<LocalDirectoryModel> directories,
                                                           std::optional<std::string> currentDirectoryId,
                                                           Chosen chosen) {
    ModalCard* sheet = openSheet(context, "directoryPickerSheet");
    // The card is the picker's parent and deletes it, so callers must not delete the returned
    // pointer or use it after the sheet has gone.
    auto* picker = new LocalDirectoryPickerSheet(std::move(directories), std::move(currentDirectoryId), sheet->card());
    picker->attachTo(sheet, std::move(chosen));
    return picker;
}

std::vector<FolderPickerRow> LocalDirectoryPickerSheet::treeRows(const std::set<std::string>& expanded,
                                                                 const QString& query) const {
    return folderTreeRows(directories_, expanded, query);
}

QString LocalDirectoryPickerSheet::pathOf(const std::optional<std::string>& id) const {
    return pickerFolderPath(directories_, id);
}

QColor LocalDirectoryPickerSheet::colourOf(const std::string& colorHex) const {
    // fromRgba keeps the alpha part of the value, which the QColor constructor taking a QRgb would
    // ignore.
    return QColor::fromRgba(folderColorArgb(colorHex));
}

std::string LocalDirectoryPickerSheet::chosenColorHex(const std::string& id) const {
    const LocalDirectoryModel* chosen = findFolder(directories_, id);
    // A folder that is not in the list and one with an empty colour both get the default, so the
    // result is a usable text in either case.
    return chosen && !chosen->colorHex.empty() ? chosen->colorHex : LocalDirectoryModel::kDefaultColorHex;
}

} // namespace tw
