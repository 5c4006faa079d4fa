/*
 * Builds the panels that create, rename, move and delete folders, and starts the matching write on
 * the shared folder tree. A panel is opened over the context widget, its buttons start an
 * asynchronous call on folders, and a continuation closes the panel with 1 or reports the
 * exception through showHubFailure. Cancelling closes with 0. The desktop flag picks the
 * translation section and log prefix. A HubFolderDialogs value may be a temporary that is gone
 * before the user clicks, so the handlers work on copies of its members and never on this.
 */
#include "features/security/presentation/hub/screens/HubFolderDialogs.h"

#include "core/async/Continuation.h"
#include "core/i18n/Translator.h"
#include "core/log/Console.h"
#include "core/ui/AppTheme.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "features/security/presentation/hub/folders/FolderColor.h"
#include "features/security/presentation/hub/folders/HubFolders.h"
#include "features/security/presentation/hub/screens/HubScreenFactories.h"
#include "features/security/presentation/hub/screens/HubWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tw {

namespace {

constexpr int kDialogWidth = 440;

QLabel* dialogTitle(ModalCard* panel, const QString& text) {
    auto* title = new QLabel(text, panel->card());
    title->setObjectName(QStringLiteral("dialogTitle"));
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    panel->cardLayout()->addWidget(title);
    return title;
}

// The leading stretch pushes whatever the caller adds afterwards to the right edge, in the order
// it is added.
QHBoxLayout* buttonRow(ModalCard* panel) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    panel->cardLayout()->addLayout(row);
    return row;
}

// A row of the move and options panels: an icon and one or two lines.
QPushButton* entryButton(QWidget* parent, const char* objectName, HubIcon icon, const QColor& iconColour,
                         const QString& text, const QColor& textColour, const QString& detail = {}) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 8px; background: transparent; text-align: left; }"
                                         " QPushButton:hover { background: %1; }")
                              .arg(currentTheme().surfaceContainer.name()));
    // The content is a layout of child widgets inside the button, not the button's own text and
    // icon. QPushButton does not count such children in its size hint, which is why a minimum
    // height is set at the end.
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(8, 8, 8, 8);
    row->addWidget(new HubIconWidget(icon, 20, iconColour, button));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto* label = new QLabel(text, button);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 14px; font-weight: 600;").arg(textColour.name()));
    // Without this the label would be the widget under the mouse; letting events through keeps the
    // whole row clickable as one button. The detail line needs the same.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    lines->addWidget(label);
    if (!detail.isEmpty()) {
        auto* small = new QLabel(detail, button);
        small->setWordWrap(true);
        setRole(small, "caption");
        small->setAttribute(Qt::WA_TransparentForMouseEvents);
        lines->addWidget(small);
    }
    row->addLayout(lines, 1);
    // One line of text gets 40 pixels, a row with a detail line under it 58.
    const int height = detail.isEmpty() ? 40 : 58;
    button->setMinimumHeight(height);
    return button;
}

// The create and rename dialog of either layout.
void openEditor(const HubFolderDialogs& d, const std::optional<LocalDirectoryModel>& existing,
                const std::optional<std::string>& parentId) {
    auto* overlay = openHubPanel(d.context, HubPanelPlacement::Centre, kDialogWidth,
                                        existing ? "renameFolderDialog" : "createFolderDialog");
    QWidget* panel = overlay->card();
    // A new folder has one title in both layouts. For an existing folder the wide layout speaks of
    // renaming, while the narrow one uses its folder options title.
    const char* titleKey = !existing ? "nouveau_dossier" : (d.desktop ? "renommer_le_dossier" : "options_du_dossier");
    dialogTitle(overlay, d.text(titleKey));

    auto* name = new QLineEdit(existing ? QString::fromStdString(existing->name) : QString(), panel);
    name->setObjectName(QStringLiteral("folderNameField"));
    name->setPlaceholderText(d.text("nom_du_dossier"));
    name->setMinimumHeight(40);
    overlay->cardLayout()->addWidget(name);

    auto* colourLabel = new QLabel(d.text("couleur_du_dossier"), panel);
    setRole(colourLabel, "caption");
    overlay->cardLayout()->addWidget(colourLabel);
    // Whatever the choice reports is kept in the one stored form.
    auto colour = std::make_shared<std::string>(existing ? existing->colorHex : LocalDirectoryModel::kDefaultColorHex);
    // The picker's callback and submit share this one string, which outlives openEditor because
    // both lambdas hold the pointer. Submit therefore reads the last colour picked, or the
    // starting colour if none was.
    QWidget* picker = d.factories->colourPicker(QColor::fromRgba(folderColorArgb(*colour)),
                                                [colour](const QColor& c) { *colour = folderColorHex(c.rgba()); }, panel);
    overlay->cardLayout()->addWidget(picker);

    auto* row = buttonRow(overlay);
    auto* cancel = makeButton(d.text("annuler"), "text", "cancelButton", panel);
    auto* confirm = makeButton(d.text(existing ? "confirmer" : "creer"), "primary", "confirmButton", panel);
    confirm->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->addWidget(cancel);
    row->addWidget(confirm);
    QObject::connect(cancel, &QPushButton::clicked, overlay, [overlay] { overlay->close(0); });

    const auto folders = d.folders;
    const QPointer<QWidget> context = d.context;
    const bool desktop = d.desktop;
    // Captures by value, since the locals of openEditor are gone when the user clicks. The copied
    // widget pointers belong to the panel, and the connections below use overlay as their context,
    // so they end with it.
    const auto submit = [=] {
        const std::string typed = name->text().trimmed().toStdString();
        if (typed.empty() || !confirm->isEnabled()) return; // a blank name does nothing; the dialog stays
        // The disabled button also marks a write in progress: the check above reads it, so
        // pressing Return again in the name field cannot start a second write.
        confirm->setEnabled(false);
        QFuture<bool> done;
        if (existing) {
            done = folders->rename(existing->id, typed, *colour);
        } else {
            // Brings the result of create to the same QFuture<bool> type that rename returns, so
            // that one continuation serves both.
            done = folders->create(typed, *colour, parentId).then([](const std::optional<LocalDirectoryModel>& f) {
                return f.has_value();
            });
        }
        // One continuation: it reads the outcome and closes or reports.
        tw::then(overlay, done, [overlay, confirm, context, desktop](QFuture<bool> finished) {
            // Waiting on the finished future is what rethrows an exception stored by the write.
            // Without it a failed write would look like a success and close the dialog.
            try {
                finished.waitForFinished();
                overlay->close(1);
            } catch (const std::exception& e) {
                // Makes a retry possible with the typed name and chosen colour still in place.
                confirm->setEnabled(true);
                // The layout may have been destroyed while the write ran; the QPointer is then
                // null and the message is shown over the panel instead.
                showHubFailure(context ? context.data() : overlay, desktop, e);
            }
        });
    };
    QObject::connect(confirm, &QPushButton::clicked, overlay, submit);
    QObject::connect(name, &QLineEdit::returnPressed, overlay, submit);
    name->setFocus();
}

} // namespace

// The same key is looked up in a different section for each layout: "annuler" becomes
// "ui.notarisation_hub_desktop_layout.annuler" when desktop is set. A key used by both layouts
// must exist in both sections.
QString HubFolderDialogs::text(const char* key) const {
    return translate(QString::fromLatin1(desktop ? "ui.notarisation_hub_desktop_layout." : "ui.notarisation_hub_screen.") +
                     QString::fromLatin1(key));
}

void showHubFailure(QWidget* context, bool desktop, const std::exception& error) {
    consoleLine(std::string(desktop ? "[HUB-DESKTOP] " : "[EXPLORER] ") + "Folder operation failed: " + error.what());
    showSnackBar(context,
                 translate(desktop ? "ui.notarisation_hub_desktop_layout.erreur" : "ui.notarisation_hub_screen.erreur",
                           {{QStringLiteral("e"), QString::fromUtf8(error.what())}}),
                 SnackKind::Error);
}

// An empty first optional is what puts openEditor in create mode; parentId then decides where the
// folder goes.
void HubFolderDialogs::create(const std::optional<std::string>& parentId) const { openEditor(*this, std::nullopt, parentId); }

void HubFolderDialogs::rename(const LocalDirectoryModel& folder) const { openEditor(*this, folder, folder.parentId); }

// Lists the root and then the permitted parents; a click on a row starts the move at once, with no
// confirm button. The panel stays open until the write ends, and after a failure another target
// can be picked.
void HubFolderDialogs::move(const LocalDirectoryModel& folder) const {
    auto* overlay = openHubPanel(context, HubPanelPlacement::Centre, kDialogWidth, "moveFolderDialog");
    QWidget* panel = overlay->card();
    dialogTitle(overlay, text("deplacer_le_dossier"));

    auto* scroll = new QScrollArea(panel);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    const AppTheme& theme = currentTheme();
    // Copied into locals because naming a member inside a [=] lambda would capture this, which may
    // no longer exist when a row is clicked.
    const auto foldersCopy = folders;
    const QPointer<QWidget> ctx = context;
    const bool wide = desktop;
    const std::string id = folder.id;
    // An empty target means the root. The id of the folder being moved is fixed when the panel
    // opens.
    const auto choose = [=](std::optional<std::string> target) {
        tw::then(overlay, foldersCopy->move(id, target), [overlay, ctx, wide](QFuture<bool> finished) {
            try {
                finished.waitForFinished();
                overlay->close(1);
            } catch (const std::exception& e) {
                showHubFailure(ctx ? ctx.data() : overlay, wide, e);
            }
        });
    };
    auto* root = entryButton(list, "moveToRoot", HubIcon::ArrowUp, theme.onSurfaceVariant, text("racine_root"), theme.onSurface);
    QObject::connect(root, &QPushButton::clicked, overlay, [choose] { choose(std::nullopt); });
    rows->addWidget(root);
    for (const auto& parent : folders->eligibleParents(folder.id)) {
        auto* entry = entryButton(list, "moveToFolder", HubIcon::Folder, QColor::fromRgba(folderColorArgb(parent.colorHex)),
                                  QString::fromStdString(parent.name), theme.onSurface);
        entry->setProperty("folderId", QString::fromStdString(parent.id));
        // The id is copied into the lambda because parent refers to an element of a list that is
        // gone once the loop ends.
        QObject::connect(entry, &QPushButton::clicked, overlay, [choose, target = parent.id] { choose(target); });
        rows->addWidget(entry);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    // Measured after the rows are added. A list 200 pixels high gets a minimum of 204; from 316
    // upwards the minimum stays at 320 and the rest is reached by scrolling.
    scroll->setMinimumHeight(std::min(320, list->sizeHint().height() + 4));
    overlay->cardLayout()->addWidget(scroll, 1);

    auto* row = buttonRow(overlay);
    auto* cancel = makeButton(text("annuler"), "text", "cancelButton", panel);
    row->addWidget(cancel);
    QObject::connect(cancel, &QPushButton::clicked, overlay, [overlay] { overlay->close(0); });
}

void HubFolderDialogs::options(const LocalDirectoryModel& folder) const {
    auto* overlay = openHubPanel(context, HubPanelPlacement::Centre, kDialogWidth, "folderOptionsDialog");
    QWidget* panel = overlay->card();
    dialogTitle(overlay, text("options_du_dossier"));
    auto* rename = entryButton(panel, "renameEntry", HubIcon::Pencil, QColor(hub_colours::kArchiveGreen),
                               text("renommer_le_dossier"), currentTheme().onSurface);
    auto* remove = entryButton(panel, "deleteEntry", HubIcon::Bin, QColor(hub_colours::kDeleteRed), text("supprimer_le_dossier"),
                               QColor(hub_colours::kDeleteRed), text("les_preuves_seront_deplacees_vers"));
    overlay->cardLayout()->addWidget(rename);
    overlay->cardLayout()->addWidget(remove);
    // The whole struct is copied, so that the next dialog can be opened from a click long after
    // this call has returned.
    const HubFolderDialogs self = *this;
    QObject::connect(rename, &QPushButton::clicked, overlay, [overlay, self, folder] {
        // This panel is told to close before the next one opens, so the user does not come back to
        // the options after renaming or deleting.
        overlay->close(0);
        self.rename(folder);
    });
    QObject::connect(remove, &QPushButton::clicked, overlay, [overlay, self, folder] {
        overlay->close(0);
        self.confirmDelete(folder);
    });
}

void HubFolderDialogs::confirmDelete(const LocalDirectoryModel& folder) const {
    auto* overlay = openHubPanel(context, HubPanelPlacement::Centre, kDialogWidth, "deleteFolderDialog");
    QWidget* panel = overlay->card();
    // Calls translate directly because the title takes the folder's name as a parameter, which
    // text() cannot pass.
    dialogTitle(overlay, translate("ui.notarisation_hub_desktop_layout.supprimer",
                                   {{QStringLiteral("name"), QString::fromStdString(folder.name)}}));
    auto* body = new QLabel(text("les_preuves_de_ce_dossier"), panel);
    body->setWordWrap(true);
    setRole(body, "body");
    overlay->cardLayout()->addWidget(body);
    auto* row = buttonRow(overlay);
    auto* cancel = makeButton(text("annuler"), "text", "cancelButton", panel);
    auto* confirm = makeButton(text("supprimer_2"), "text", "confirmButton", panel);
    confirm->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(hub_colours::kDeleteRed).name()));
    row->addWidget(cancel);
    row->addWidget(confirm);
    QObject::connect(cancel, &QPushButton::clicked, overlay, [overlay] { overlay->close(0); });
    QObject::connect(confirm, &QPushButton::clicked, overlay, [overlay] { overlay->close(1); });
    const HubFolderDialogs self = *this;
    // The deletion hangs on the closed signal and not on the button, so it starts only once the
    // panel has closed with 1. Another result, such as the 0 of the cancel button, leaves the
    // folder alone.
    QObject::connect(overlay, &ModalCard::closed, overlay, [self, folder](int result) {
        if (result == 1) self.remove(folder);
    });
}

void HubFolderDialogs::remove(const LocalDirectoryModel& folder) const {
    const QPointer<QWidget> ctx = context;
    const bool wide = desktop;
    // No panel is open at this point, so the continuation hangs on the layout itself. Success
    // shows nothing here; a failure is reported only while the layout still exists, as there is no
    // overlay to fall back on.
    tw::then(context, folders->remove(folder.id), [ctx, wide](QFuture<void> finished) {
        try {
            finished.waitForFinished();
        } catch (const std::exception& e) {
            if (ctx) showHubFailure(ctx, wide, e);
        }
    });
}

} // namespace tw
