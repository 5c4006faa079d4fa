#pragma once

#include "core/ui/folder_picker/FolderPickerRow.h"
#include "core/ui/widgets/VectorIcon.h"

#include <QColor>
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
class ModalCard;

// What a feature's picker shows in its own way: its texts and the icons of
// its family of screens.
struct FolderPickerLook {
    QString heading;
    QString close;
    QString searchPlaceholder;
    QString clear;
    QString noFolder;
    QString target;
    QString place;
    QString placeStyle; // the place button's own style sheet; empty: its role's
    QColor rootColour;  // the footer's icon while the root is chosen
    std::function<QPushButton*(VectorIcon::Shape, const QColor&, const QString& toolTip, const char* objectName,
                               QWidget* parent)>
        iconButton;
    std::function<QLabel*(VectorIcon::Shape, int size, const QColor&, QWidget* parent)> iconLabel;

    // The texts under the picker's keys of a feature's section: `text` gives
    // the translation of a key ("deplacer_vers", "fermer", ...).
    static FolderPickerLook withTexts(const std::function<QString(const char* key)>& text);
};

// The sheet in which the user chooses a folder: a searchable tree under a root
// row, the chosen folder's path and a button that places the item there. A
// feature gives the tree, the paths and the colours of its own folders.
class FolderPickerSheet : public QWidget {
    Q_OBJECT
public:
    using Chosen = std::function<void(std::optional<std::string>)>;

    const std::optional<std::string>& selectedId() const { return selectedId_; }
    const std::set<std::string>& expandedIds() const { return expandedIds_; }
    const std::vector<FolderPickerRow>& rows() const { return rows_; }

    void select(std::optional<std::string> id);
    // Expands or collapses the row of that key ("root" for the root row).
    void toggle(const std::string& key);
    void setSearchQuery(const QString& query);

Q_SIGNALS:
    void placed(std::optional<std::string> id);
    void closeRequested();

protected:
    FolderPickerSheet(FolderPickerLook look, std::optional<std::string> currentId, QWidget* parent);

    // The bottom sheet, 75 % of the window's height, a picker goes in.
    static ModalCard* openSheet(QWidget* context, const char* objectName);
    // Fills `sheet`; `chosen` runs with the folder (none: the root) when the
    // user places the item; closing the sheet any other way gives nothing.
    void attachTo(ModalCard* sheet, Chosen chosen);
    // Shows the tree; the subclass calls it once its folders are in place.
    void start(std::set<std::string> expandedIds);

    virtual std::vector<FolderPickerRow> treeRows(const std::set<std::string>& expanded, const QString& query) const = 0;
    virtual QString pathOf(const std::optional<std::string>& id) const = 0;
    virtual QColor colourOf(const std::string& colorHex) const = 0;
    // The colour text of the chosen folder (never called for the root).
    virtual std::string chosenColorHex(const std::string& id) const = 0;

private:
    void render();
    QWidget* buildRow(const FolderPickerRow& row, bool searching);

    FolderPickerLook look_;
    std::optional<std::string> selectedId_;
    std::set<std::string> expandedIds_;
    QString searchQuery_;
    std::string turningKey_; // the row whose chevron turns at the next render
    std::vector<FolderPickerRow> rows_;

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
