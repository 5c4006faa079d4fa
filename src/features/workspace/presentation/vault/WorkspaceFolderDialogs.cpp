/*
 * Builds the vault's dialogs for folders and proofs and passes each confirmed choice to the
 * WorkspaceNotifier. A dialog opens over the given screen, starts an asynchronous notifier
 * operation when confirmed, and a continuation on the returned future handles the outcome. The
 * screen is held through a QPointer, because it can go away while a dialog is open or an operation
 * runs. The options dialog closes itself before it leads on to the rename or delete dialog. Create
 * and rename keep the colour in a shared ColourText, which the picker writes and the confirming
 * lambda reads.
 */
#include "features/workspace/presentation/vault/WorkspaceFolderDialogs.h"

#include "core/async/Continuation.h"
#include "core/ui/AppTheme.h"
#include "core/ui/widgets/ModalCard.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "core/ui/widgets/ViverovColorPicker.h"
#include "features/workspace/state/WorkspaceNotifier.h"
#include "features/workspace/presentation/vault/WorkspaceDirectoryPickerSheet.h"
#include "features/workspace/presentation/vault/WorkspaceVaultRules.h"
#include "features/workspace/presentation/vault/WorkspaceVaultWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tw::workspace_vault {

namespace {

// Appends the title to the card's column at once, so it has to be called before whatever should
// stand below the title is added.
QLabel* dialogTitle(ModalCard* card, const QString& text, const char* objectName) {
    auto* title = new QLabel(text, card->card());
    title->setObjectName(QString::fromLatin1(objectName));
    title->setWordWrap(true);
    setRole(title, "subtitle");
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    card->cardLayout()->addWidget(title);
    return title;
}

// QColor::name() gives "#rrggbb" without alpha, so 0xFF1A1A1A enters the style sheet as "#1a1a1a".
// The disabled rule needs its own grey, since the fixed background would otherwise make a disabled
// button look active.
QPushButton* colouredButton(const QString& text, QRgb background, const char* objectName, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px;"
                                         " padding: 10px 18px; font-weight: 600; }"
                                         "QPushButton:disabled { background: #B8B8B8; }")
                              .arg(QColor::fromRgba(background).name()));
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    button->setMinimumHeight(44);
    return button;
}

// The leading stretch takes the free width, so buttons the caller adds afterwards gather at the
// trailing end in the order of adding.
QHBoxLayout* buttonRow(ModalCard* card) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    card->cardLayout()->addLayout(row);
    return row;
}

QLineEdit* nameField(ModalCard* card, const QString& text) {
    auto* field = new QLineEdit(text, card->card());
    field->setObjectName(QStringLiteral("folderNameField"));
    field->setPlaceholderText(vaultText("nom_du_dossier"));
    // Qt counts this limit in UTF-16 units and also cuts a longer text that is already in the
    // field.
    field->setMaxLength(120);
    card->cardLayout()->addWidget(field);
    // The focus request waits for the next turn of the event loop, when the caller has finished
    // building the dialog. With the field as context, the call is dropped if the field is
    // destroyed first.
    QTimer::singleShot(0, field, [field] { field->setFocus(); });
    return field;
}

// The colour text a dialog holds, changed by its picker.
struct ColourText {
    // Sent to the notifier as it stands; a change made in the picker arrives here as "#rrggbb"
    // from colourText.
    std::string text;
};

// `start` decides only what the picker shows. It passes through folderColour, so a malformed text
// shows the default colour while `colour` keeps the given text until the picker reports a change.
// The callback owns a share of `colour`, so the text outlives the function that opened the dialog.
void addPicker(ModalCard* card, const std::string& start, std::shared_ptr<ColourText> colour) {
    auto* picker = new ViverovColorPicker(folderColour(start), [colour](const QColor& c) { colour->text = colourText(c); },
                                          card->card());
    picker->setObjectName(QStringLiteral("folderColourPicker"));
    card->cardLayout()->addWidget(picker);
}

// The vault's dialogs: the page's background, `width` wide at most.
ModalCard::Look look(int width) {
    ModalCard::Look l;
    l.maxWidth = width;
    l.background = QColor::fromRgba(colours::kBackground);
    l.takeFocus = true;
    return l;
}

} // namespace

void showCreateDirectoryDialog(QWidget* screen, std::shared_ptr<WorkspaceNotifier> notifier) {
    ModalCard* card = ModalCard::open(screen, /*dismissible=*/true, "createDirectoryDialog", look(440));
    card->cardLayout()->setSpacing(14);
    dialogTitle(card, vaultText("creer_un_dossier_collaboratif"), "createDirectoryTitle");
    auto* field = nameField(card, QString());
    // The text starts at the default, so confirming without touching the picker still sends a
    // valid colour.
    auto colour = std::make_shared<ColourText>(ColourText{kDefaultColorHex});
    addPicker(card, colour->text, colour);
    auto* row = buttonRow(card);
    auto* cancel = makeButton(vaultText("annuler"), "text", "createDirectoryCancel", card->card());
    row->addWidget(cancel);
    auto* create = colouredButton(vaultText("creer"), colours::kGreen, "createDirectoryConfirm", card->card());
    row->addWidget(create);
    // The user can dismiss the card while the creation is running, so the continuation must find
    // out whether it still exists.
    QPointer<ModalCard> guard(card);
    QObject::connect(cancel, &QPushButton::clicked, card, &ModalCard::close);
    QPointer<QWidget> host(screen);
    // Serves both the button and the Enter key. The raw `field` and `create` pointers are children
    // of the card, and the connections below use the card as context, so the lambda is not called
    // through them once the card is destroyed. The shared_ptr keeps the notifier alive until the
    // operation has been answered.
    auto run = [guard, host, notifier, field, create, colour] {
        const QString name = field->text().trimmed();
        // A name of spaces alone trims to empty: nothing is sent and the dialog stays open for
        // another try.
        if (name.isEmpty() || !host) return;
        // Disabled only after the name check, because nothing enables the button again; from here
        // the continuation closes the card on success and on failure.
        create->setEnabled(false);
        // Read at confirmation, not at opening, so the new folder goes into the folder that is
        // active when the user confirms.
        const auto parent = notifier->state().activeDirectoryId;
        auto done = notifier->createWorkspaceDirectory(name.toStdString(), colour->text, parent);
        tw::then(host.data(), done, [guard, host, notifier, name](const QFuture<bool>& f) {
            if (guard) guard->close();
            // The cancelled state is tested first because a cancelled future may hold no result to
            // read. A cancelled creation is reported as a failure.
            const bool ok = !f.isCanceled() && f.result();
            if (ok) {
                showSnackBar(host, vaultText("dossier_cree_avec_succes", {{QStringLiteral("name"), name}}),
                             QColor::fromRgba(colours::kGreen));
            } else {
                // The reason comes from the notifier's state after the operation has ended, as the
                // future itself carries only true or false.
                const auto& message = notifier->state().errorMessage;
                const QString error = message ? QString::fromStdString(*message) : vaultText("erreur_inconnue");
                showSnackBar(host, vaultText("echec_de_la_creation", {{QStringLiteral("errorMsg"), error}}),
                             QColor::fromRgba(colours::kFailRed));
            }
        });
    };
    QObject::connect(create, &QPushButton::clicked, card, run);
    QObject::connect(field, &QLineEdit::returnPressed, card, run);
}

// `desktop` chooses the form: a titled card at most 320 wide, or a sheet at the bottom, at most
// 640 wide, with a drag handle instead of a title.
void showFolderOptions(QWidget* screen, std::shared_ptr<WorkspaceNotifier> notifier, bool desktop,
                       const std::string& folderId, const QString& displayName, const std::string& colorHex) {
    ModalCard* card = ModalCard::open(screen, /*dismissible=*/true, "folderOptionsDialog", look(desktop ? 320 : 640));
    card->cardLayout()->setSpacing(4);
    if (desktop) {
        dialogTitle(card, vaultText("options_du_dossier"), "folderOptionsTitle");
        card->cardLayout()->addWidget(makeDivider(card->card()));
    } else {
        card->cardLayout()->addWidget(makeDragHandle(card->card()), 0, Qt::AlignHCenter);
    }
    // Builds one clickable line and appends it to the card, so the order of the calls is the order
    // on screen. An empty subtitle adds no second label.
    auto entry = [card](VectorIcon::Shape icon, QRgb colour, const QString& title, const QString& subtitle,
                        bool red, const char* objectName) {
        auto* button = new ClickFrame(card->card());
        button->setObjectName(QString::fromLatin1(objectName));
        button->setCursor(Qt::PointingHandCursor);
        // The object name is used as the selector in both rules, so border and hover colour apply
        // to the frame itself and not to the labels inside it. Two entries must therefore not
        // share a name if they are to be styled apart.
        button->setStyleSheet(QStringLiteral("QFrame#%1 { border: none; background: transparent; border-radius: 8px; }"
                                             " QFrame#%1:hover { background: rgba(0,0,0,0.05); }")
                                  .arg(QString::fromLatin1(objectName)));
        auto* line = new QHBoxLayout(button);
        line->setContentsMargins(10, 8, 10, 8);
        line->setSpacing(12);
        line->addWidget(iconLabel(icon, 22, QColor::fromRgba(colour), button));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* t = new QLabel(title, button);
        t->setWordWrap(true);
        // Without this the label would take the mouse events itself, and a click on the text might
        // not reach the frame.
        t->setAttribute(Qt::WA_TransparentForMouseEvents);
        QFont tf = t->font();
        tf.setWeight(QFont::DemiBold);
        t->setFont(tf);
        if (red) t->setStyleSheet(QStringLiteral("color: #C53929;"));
        texts->addWidget(t);
        if (!subtitle.isEmpty()) {
            auto* s = new QLabel(subtitle, button);
            s->setWordWrap(true);
            s->setAttribute(Qt::WA_TransparentForMouseEvents);
            setRole(s, "caption");
            texts->addWidget(s);
        }
        line->addLayout(texts, 1);
        card->cardLayout()->addWidget(button);
        return button;
    };
    auto* rename = entry(VectorIcon::Shape::Tune, colours::kGreen, vaultText("renommer_le_dossier"), QString(), false,
                         "folderOptionRename");
    auto* remove = entry(VectorIcon::Shape::Delete, colours::kCardRed, vaultText("supprimer_le_dossier"),
                         vaultText("les_sous_dossiers_et_preuves"), true, "folderOptionDelete");
    QPointer<QWidget> host(screen);
    // Folder id, name and colour are captured as copies, since the caller's references may be gone
    // when the entry is clicked. The options card closes before the next dialog opens, so the two
    // are not stacked.
    QObject::connect(rename, &ClickFrame::clicked, card, [card, host, notifier, folderId, displayName, colorHex] {
        card->close();
        if (host) showRenameFolderDialog(host, notifier, folderId, displayName, colorHex);
    });
    QObject::connect(remove, &ClickFrame::clicked, card, [card, host, notifier, folderId, displayName] {
        card->close();
        if (host) confirmAndDeleteFolder(host, notifier, folderId, displayName);
    });
    // Done last, when the card already holds its entries.
    if (!desktop) card->placeAsBottomSheet();
}

void showRenameFolderDialog(QWidget* screen, std::shared_ptr<WorkspaceNotifier> notifier, const std::string& folderId,
                            const QString& displayName, const std::string& colorHex) {
    ModalCard* card = ModalCard::open(screen, /*dismissible=*/true, "renameFolderDialog", look(440));
    card->cardLayout()->setSpacing(14);
    dialogTitle(card, vaultText("configurer_le_dossier"), "renameFolderTitle");
    auto* field = nameField(card, displayName);
    // Starts from the stored text unchanged, so saving only a new name sends the same colour text
    // back, letter case included.
    auto colour = std::make_shared<ColourText>(ColourText{colorHex});
    addPicker(card, colorHex, colour);
    auto* row = buttonRow(card);
    auto* cancel = makeButton(vaultText("annuler"), "text", "renameFolderCancel", card->card());
    row->addWidget(cancel);
    auto* save = colouredButton(vaultText("enregistrer"), 0xFF1A1A1A, "renameFolderSave", card->card());
    row->addWidget(save);
    QObject::connect(cancel, &QPushButton::clicked, card, &ModalCard::close);
    QPointer<ModalCard> guard(card);
    QPointer<QWidget> host(screen);
    // Name and colour go out in a single update even when just one of them was edited. An empty
    // trimmed name sends nothing and keeps the dialog open.
    auto run = [guard, host, notifier, field, colour, folderId] {
        const QString name = field->text().trimmed();
        if (name.isEmpty() || !host) return;
        auto done = notifier->updateWorkspaceDirectory(folderId, colour->text, name.toStdString());
        tw::then(host.data(), done, [guard, host](const QFuture<bool>& f) {
            if (guard) guard->close();
            // Testing for cancellation first keeps result() from being read on a future that may
            // have none.
            if (!f.isCanceled() && f.result()) {
                showSnackBar(host, vaultText("dossier_mis_a_jour_avec"), QColor::fromRgba(colours::kGreen));
            }
        });
    };
    QObject::connect(save, &QPushButton::clicked, card, run);
    QObject::connect(field, &QLineEdit::returnPressed, card, run);
}

// Nothing is deleted until the confirm button is clicked; cancelling or dismissing the card leaves
// the notifier untouched.
void confirmAndDeleteFolder(QWidget* screen, std::shared_ptr<WorkspaceNotifier> notifier, const std::string& folderId,
                            const QString& displayName) {
    ModalCard* card = ModalCard::open(screen, /*dismissible=*/true, "deleteFolderDialog", look(400));
    card->cardLayout()->setSpacing(14);
    dialogTitle(card, vaultText("supprimer", {{QStringLiteral("currentName"), displayName}}), "deleteFolderTitle");
    auto* text = new QLabel(vaultText("etes_vous_sur_de_vouloir"), card->card());
    text->setObjectName(QStringLiteral("deleteFolderText"));
    text->setWordWrap(true);
    setRole(text, "body");
    card->cardLayout()->addWidget(text);
    auto* row = buttonRow(card);
    auto* cancel = makeButton(vaultText("annuler"), "text", "deleteFolderCancel", card->card());
    row->addWidget(cancel);
    auto* confirm = colouredButton(vaultText("supprimer_2"), colours::kCardRed, "deleteFolderConfirm", card->card());
    row->addWidget(confirm);
    QObject::connect(cancel, &QPushButton::clicked, card, &ModalCard::close);
    QPointer<QWidget> host(screen);
    // The card closes before the deletion starts, so the continuation needs no pointer to it. The
    // display name is captured for the notices, which then need not look up a folder that has just
    // been deleted.
    QObject::connect(confirm, &QPushButton::clicked, card, [card, host, notifier, folderId, displayName] {
        card->close();
        if (!host) return;
        auto done = notifier->deleteWorkspaceDirectory(folderId);
        tw::then(host.data(), done, [host, displayName](const QFuture<bool>& f) {
            if (!f.isCanceled() && f.result()) {
                showSnackBar(host, vaultText("dossier_supprime_ses_elements_ont", {{QStringLiteral("currentName"), displayName}}),
                             QColor::fromRgba(colours::kGreen));
            } else {
                showSnackBar(host, vaultText("echec_de_la_suppression", {{QStringLiteral("currentName"), displayName}}),
                             QColor::fromRgba(colours::kFailRed));
            }
        });
    });
}

// Works on a copy of the state taken at opening. The picker's lists, the present folder and the
// names in the notice thus belong to the same moment, even if the notifier's state changes while
// the sheet is open.
void showMoveBundleDialog(QWidget* screen, std::shared_ptr<WorkspaceNotifier> notifier, const std::string& bundleId) {
    if (!notifier) return;
    const WorkspaceState state = notifier->state();
    // Stays empty for a proof at the root and also for one without a decrypted entry, so the
    // picker treats both as lying at the root.
    std::optional<std::string> current;
    if (const auto it = state.decryptedBundles.find(bundleId); it != state.decryptedBundles.end()) {
        current = it->second.directoryId;
    }
    QPointer<QWidget> host(screen);
    WorkspaceDirectoryPickerSheet::open(
        screen, state.encryptedDirectories, state.decryptedDirectories, current,
        [host, notifier, bundleId, current, names = state.decryptedDirectories](std::optional<std::string> chosen) {
            // Two empty optionals compare equal, so choosing the root for a proof already at the
            // root moves nothing, just like choosing its present folder.
            if (!host || chosen == current) return;
            QString targetName = vaultText("la_racine");
            if (chosen) {
                const auto it = names.find(*chosen);
                // A folder can be chosen without a decrypted name; the notice then uses a general
                // word.
                targetName = it == names.end() ? QStringLiteral("Dossier") : QString::fromStdString(it->second.name);
            }
            auto done = notifier->moveWorkspaceBundle(bundleId, chosen);
            tw::then(host.data(), done, [host, targetName](const QFuture<bool>& f) {
                if (!f.isCanceled() && f.result()) {
                    showSnackBar(host, vaultText("preuve_deplacee_vers", {{QStringLiteral("targetName"), targetName}}),
                                 QColor::fromRgba(colours::kGreen));
                }
            });
        });
}

} // namespace tw::workspace_vault
