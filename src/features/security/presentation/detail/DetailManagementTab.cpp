// The management tab of the proof detail: title, description and folder of
// the record, the share into a workspace, and the deletion.
#include "features/security/presentation/detail/NotarisationBundleDetail.h"
#include "core/async/Continuation.h"

#include "core/async/Continuation.h"
#include "core/i18n/Translator.h"
#include "core/log/Console.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/AppTheme.h"
#include "core/ui/widgets/ElidedLabel.h"
#include "core/ui/widgets/ModalCard.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "features/file_management/presentation/FileManagementProviders.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/data/notarise/NotarisationProviders.h"
#include "features/security/presentation/detail/actions/DetailActions.h"
#include "features/security/presentation/detail/widgets/DetailWidgets.h"
#include "features/security/presentation/detail/actions/DetailWorkspaceShare.h"
#include "features/security/presentation/detail/rules/FolderTree.h"
#include "features/security/presentation/detail/widgets/LocalDirectoryPickerSheet.h"
#include "features/security/presentation/hub/folders/FolderColor.h"
#include "features/security/presentation/notarise/flow/NewNotarisationFlow.h"
#include "features/workspace/state/WorkspaceProviders.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tw {

namespace {


QLabel* fieldLabel(const QString& text, const char* objectName, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 13px;"));
    return label;
}

} // namespace

// Creates the widgets once; what depends on state_ or on the workspaces is left to
// renderManagement(), which the constructor reaches through render() after the tabs are built. The
// title and description fields are filled from record_ here and read back in
// saveMetadataChanges(). No render writes to them, so text being typed survives a redraw caused by
// a workspace or billing change.
QWidget* NotarisationBundleDetail::buildManagementTab() {
    const AppTheme& theme = currentTheme();
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("managementTab"));
    auto* column = new QVBoxLayout(tab);
    column->setContentsMargins(0, theme.metrics.gap, 4, theme.metrics.gap);
    column->setSpacing(8);

    column->addWidget(fieldLabel(detailText("titre"), "titleLabel", tab));
    title_ = new QLineEdit(QString::fromStdString(record_.title), tab);
    title_->setObjectName(QStringLiteral("titleField"));
    column->addWidget(title_);

    column->addWidget(fieldLabel(detailText("description"), "descriptionLabel", tab));
    description_ = new QPlainTextEdit(QString::fromStdString(record_.description), tab);
    description_->setObjectName(QStringLiteral("descriptionField"));
    description_->setTabChangesFocus(true);
    // At most two visible lines; longer text scrolls.
    description_->setFixedHeight(QFontMetrics(description_->font()).lineSpacing() * 2 + 22);
    column->addWidget(description_);

    column->addWidget(fieldLabel(detailText("emplacement_du_dossier_cible"), "folderLabel", tab));
    // The folder row is a button with its own layout of labels inside, so mouse and keyboard both
    // work on the row as a whole. renderManagement() also takes this pointer as the sign that the
    // tab exists.
    folderRow_ = new QPushButton(tab);
    folderRow_->setObjectName(QStringLiteral("folderRow"));
    folderRow_->setCursor(Qt::PointingHandCursor);
    folderRow_->setFixedHeight(62);
    folderRow_->setStyleSheet(QStringLiteral("QPushButton#folderRow { background: %1; border: 1px solid %2;"
                                             " border-radius: %3px; text-align: left; }")
                                  .arg(theme.surfaceContainer.name(), theme.outline.name())
                                  .arg(theme.metrics.radiusSmall));
    auto* row = new QHBoxLayout(folderRow_);
    row->setContentsMargins(14, 8, 10, 8);
    row->setSpacing(12);
    folderIcon_ = new QLabel(folderRow_);
    folderIcon_->setFixedSize(24, 24);
    folderIcon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(folderIcon_);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    folderName_ = new QLabel(folderRow_);
    folderName_->setObjectName(QStringLiteral("folderName"));
    folderName_->setAttribute(Qt::WA_TransparentForMouseEvents);
    folderName_->setStyleSheet(QStringLiteral("font-weight: 700; background: transparent; color: %1;").arg(theme.onSurface.name()));
    names->addWidget(folderName_);
    folderPath_ = new ElidedLabel(QString(), folderRow_);
    folderPath_->setObjectName(QStringLiteral("folderPath"));
    QFont small = folderPath_->font();
    small.setPixelSize(11);
    folderPath_->setFont(small);
    folderPath_->setColour(theme.onSurfaceVariant);
    names->addWidget(folderPath_);
    row->addLayout(names, 1);
    auto* chevron = makeIconLabel(VectorIcon::Shape::ChevronRight, 18, theme.onSurfaceVariant, folderRow_);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(chevron);
    connect(folderRow_, &QPushButton::clicked, this, [this] { showDirectoryPicker(); });
    column->addWidget(folderRow_);

    column->addSpacing(6);
    column->addWidget(makeDivider(tab));
    column->addWidget(fieldLabel(detailText("partager_dans_un_espace_collaboratif"), "shareHeading", tab));
    auto* note = new QLabel(detailText("chiffrement_de_bout_en_bout"), tab);
    note->setObjectName(QStringLiteral("shareNote"));
    note->setWordWrap(true);
    setRole(note, "caption");
    column->addWidget(note);
    // While the user has no workspace the block says why nothing is offered;
    // otherwise the picker lists them and a save shares into the chosen one.
    workspaceBlock_ = makeTintedCard(theme.onSurfaceVariant, "workspaceBlock", tab);
    auto* info = new QHBoxLayout(workspaceBlock_);
    info->setContentsMargins(12, 10, 12, 10);
    info->setSpacing(10);
    info->addWidget(makeIconLabel(VectorIcon::Shape::Info, 18, theme.onSurfaceVariant, workspaceBlock_), 0, Qt::AlignTop);
    info->addWidget(makeDetailText(detailText("aucun_workspace_disponible_creez_un"), theme.onSurfaceVariant, 12, false,
                                   "noWorkspace", workspaceBlock_),
                    1);
    column->addWidget(workspaceBlock_);
    workspacePicker_ = new QComboBox(tab);
    workspacePicker_->setObjectName(QStringLiteral("workspacePicker"));
    workspacePicker_->setPlaceholderText(detailText("selectionner_un_workspace"));
    workspacePicker_->setMinimumHeight(theme.metrics.controlHeight);
    workspacePicker_->setStyleSheet(
        QStringLiteral("QComboBox { background: %1; color: %2; border: 1px solid %3; border-radius: 12px;"
                       " padding: 6px 12px; font-size: 14px; } QComboBox::drop-down { border: none; width: 28px; }"
                       " QComboBox QAbstractItemView { background: %1; color: %2; selection-background-color: %4; }")
            .arg(theme.surface.name(), theme.onSurface.name(), theme.outline.name(), theme.surfaceContainer.name()));
    workspacePicker_->hide();
    // activated is emitted for a choice by the user and not for setCurrentIndex() or clear(), so
    // the updates in renderManagement() do not come back here as choices. An item without an id
    // leaves the previous choice in place.
    connect(workspacePicker_, &QComboBox::activated, this, [this](int index) {
        const auto id = workspacePicker_->itemData(index).toString();
        if (!id.isEmpty()) state_.selectedWorkspaceId = id.toStdString();
    });
    column->addWidget(workspacePicker_);
    // No member keeps the ring: renderManagement() finds it again by its object name, so the name
    // set here and the one searched there must stay equal.
    auto* loading = new ProgressRing(22, tab);
    loading->setObjectName(QStringLiteral("workspaceLoading"));
    column->addWidget(loading, 0, Qt::AlignHCenter);
    try {
        // Notifiers arrive in two ways: the callback connects one handed over later, and the code
        // after the call connects the one returned now. Both connections have the detail as
        // context, so Qt drops them when it is destroyed.
        auto workspaces = container_.watch<std::shared_ptr<WorkspaceNotifier>>(
            workspaceProvider, this, [this](const std::shared_ptr<WorkspaceNotifier>& n) {
                if (n) connect(n.get(), &WorkspaceNotifier::stateChanged, this, [this] { renderManagement(); });
                renderManagement();
            });
        if (workspaces) connect(workspaces.get(), &WorkspaceNotifier::stateChanged, this, [this] { renderManagement(); });
    } catch (const std::exception& e) {
        consoleLine(std::string("[EXPLORER] Workspaces unavailable: ") + e.what());
    }

    column->addSpacing(6);
    column->addWidget(makeDivider(tab));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    const QColor red(detail_colours::kRed);
    delete_ = makeButton(detailText("supprimer"), "text", "deleteButton", tab);
    delete_->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Delete, 18, red, 2.0)));
    delete_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %1; border-radius: 8px;"
                                          " padding: 10px 8px; } QPushButton:disabled { color: %2; border-color: %2; }")
                               .arg(red.name(), theme.outline.name()));
    delete_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(delete_, &QPushButton::clicked, this, [this] { deleteNotarisation(); });
    save_ = makeButton(detailText("enregistrer"), "primary", "saveButton", tab);
    save_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(save_, &QPushButton::clicked, this, [this] { saveMetadataChanges(); });
    delete_->setFixedHeight(theme.metrics.controlHeight);
    save_->setFixedHeight(theme.metrics.controlHeight);
    buttons->addWidget(delete_, 1);
    buttons->addWidget(save_, 1);
    column->addLayout(buttons);
    column->addStretch(1);
    return tab;
}

// Brings the tab in line with state_, directories_ and the workspace list. It is called from
// render(), from the workspace notifier and after a folder choice, so it must stay cheap to repeat
// and must not touch the two text fields. It returns at once while the tab has not been built.
void NotarisationBundleDetail::renderManagement() {
    if (!folderRow_) return;
    const AppTheme& theme = currentTheme();
    const auto& selected = state_.selectedDirectoryId;
    // A folder id is optional. With one, name, colour and path are looked up in directories_;
    // without one, the row shows the grey open folder and the name given for no id, and the path
    // line is hidden because there is none to show.
    if (selected) {
        const QColor colour = QColor::fromRgba(folderColorArgb(detailFolderColorHex(directories_, selected)));
        folderIcon_->setPixmap(VectorIcon::pixmap(VectorIcon::Shape::Folder, 24, colour, devicePixelRatioF()));
        folderName_->setText(detailFolderName(directories_, selected));
        folderPath_->setText(detailFolderPath(directories_, selected));
        folderPath_->show();
    } else {
        folderIcon_->setPixmap(VectorIcon::pixmap(VectorIcon::Shape::FolderOpen, 24, QColor(detail_colours::kRootGrey),
                                                  devicePixelRatioF()));
        folderName_->setText(detailFolderName(directories_, std::nullopt));
        folderPath_->hide();
    }
    bool loading = false;
    std::vector<std::pair<QString, QString>> entries; // id, label
    // A provider that throws leaves `loading` false and `entries` empty, which ends in the notice
    // block below instead of an endless ring.
    try {
        if (auto workspaces = container_.read(workspaceProvider)) {
            loading = workspaces->state().isLoading;
            // A workspace whose name has not been decrypted is still listed, under a translated
            // general label. The id stored with the item tells such entries apart, and when the
            // name arrives the label comparison below triggers a rebuild.
            for (const auto& w : workspaces->state().workspaces) {
                entries.emplace_back(QString::fromStdString(w.id),
                                     w.decryptedName ? QString::fromStdString(*w.decryptedName)
                                                     : translate("ui.workspace_model.workspace_chiffre"));
            }
        }
    } catch (const std::exception&) {
    }
    if (auto* ring = findChild<ProgressRing*>(QStringLiteral("workspaceLoading"))) ring->setVisible(loading);
    // Exactly one of the three is visible: the ring while loading, the notice when loading is over
    // with no entries, the picker otherwise.
    workspaceBlock_->setVisible(!loading && entries.empty());
    workspacePicker_->setVisible(!loading && !entries.empty());
    // The items are compared by id and label, in order, and rebuilt only on a difference, so a
    // redraw for an unrelated reason does not empty the list while the user has it open. `same`
    // starts as the comparison of the counts, so entries[i] stays in range: with 2 items and 3
    // entries the loop does not run at all.
    bool same = workspacePicker_->count() == static_cast<int>(entries.size());
    for (int i = 0; same && i < workspacePicker_->count(); ++i) {
        same = workspacePicker_->itemData(i).toString() == entries[i].first && workspacePicker_->itemText(i) == entries[i].second;
    }
    if (!same) {
        // clear() and the refill move the current index about; with signals blocked until the end
        // of this scope, nothing reacts to those in-between positions.
        const QSignalBlocker quiet(workspacePicker_);
        workspacePicker_->clear();
        const QIcon icon(VectorIcon::pixmap(VectorIcon::Shape::Folder, 18, theme.primary, devicePixelRatioF()));
        for (const auto& [id, label] : entries) workspacePicker_->addItem(icon, label, id);
    }
    // findData() gives -1 for an id that is not in the list, the same value as for no choice, and
    // index -1 makes the combo box show its placeholder. After a rebuild this step also restores
    // the user's choice, which clear() has dropped.
    const int chosen = state_.selectedWorkspaceId
                           ? workspacePicker_->findData(QString::fromStdString(*state_.selectedWorkspaceId))
                           : -1;
    if (workspacePicker_->currentIndex() != chosen) {
        const QSignalBlocker quiet(workspacePicker_);
        workspacePicker_->setCurrentIndex(chosen);
    }

    // Saving and deleting work on the same stored record, so either one disables both buttons. The
    // flags are cleared in the continuations, and a failure calls render() to enable the buttons
    // again.
    const bool busy = state_.isSaving || state_.isDeleting;
    delete_->setEnabled(!busy);
    save_->setEnabled(!busy);
    save_->setText(state_.isSaving ? detailText("enregistrement") : detailText("enregistrer"));
    save_->setIcon(state_.isSaving ? QIcon()
                                   : QIcon(VectorIcon::pixmap(VectorIcon::Shape::Save, 18, theme.onPrimary, 2.0)));
    setButtonBusy(save_, state_.isSaving);
}

// Hands the sheet the folders and the present choice. The answer changes state_ and the row, while
// the stored record keeps its old folder until saveMetadataChanges() runs.
void NotarisationBundleDetail::showDirectoryPicker() {
    LocalDirectoryPickerSheet::open(this, directories_, state_.selectedDirectoryId,
                                    [self = QPointer<NotarisationBundleDetail>(this)](std::optional<std::string> id) {
                                        // The sheet can answer after the detail is gone or on its
                                        // way out: the QPointer covers a destroyed widget, closed_
                                        // one that is closing but still exists.
                                        if (!self || self->closed_) return;
                                        self->state_.selectedDirectoryId = std::move(id);
                                        self->renderManagement();
                                    });
}

// Runs in two stages: the local record is updated first, then, if a workspace is chosen,
// shareSaved() takes over. isSaving stays true across both, so no second save or deletion can
// start in between. Success closes the detail; failure keeps it open with the typed text.
void NotarisationBundleDetail::saveMetadataChanges() {
    if (state_.isSaving || state_.isDeleting) return;
    state_.isSaving = true;
    render();
    // The values are copied out of the widgets here, and the update function below captures these
    // copies by value, so it depends on neither the widgets nor the detail. Surrounding blanks go:
    // " Contract 7 " is stored as "Contract 7".
    const std::string title = title_->text().trimmed().toStdString();
    const std::string description = description_->toPlainText().trimmed().toStdString();
    const std::optional<std::string> directoryId = state_.selectedDirectoryId;
    QFuture<std::optional<NotarisationModel>> saved;
    try {
        // The changed record reaches the cloud through the automatic synchronisation, started here if no screen did.
        (void)container_.read(fileManagementProvider);
        auto store = container_.read(notarisationRecordStoreProvider);
        if (!store) throw std::runtime_error("no local proof list");
        // Applied to the record as stored now: a time-stamp or anchoring that
        // arrived while the detail was open is kept.
        saved = store->updateLocalNotarisation(record_.fileHash, [=](const NotarisationModel& stored) {
            NotarisationModel::Changes changes;
            changes.title = title;
            changes.description = description;
            changes.directoryId = directoryId ? NullableUpdate<std::string>::to(*directoryId)
                                              : NullableUpdate<std::string>::none();
            return stored.copyWith(changes);
        });
    } catch (...) {
        // An exception thrown on the way is wrapped into a finished future, so the continuation
        // below is the single place that clears isSaving and reports such an error.
        saved = QtFuture::makeExceptionalFuture<std::optional<NotarisationModel>>(std::current_exception());
    }
    tw::then(this, saved, [this](QFuture<std::optional<NotarisationModel>> done) {
        if (closed_) return;
        try {
            // result() rethrows an exception stored in the future, which leads to the catch block.
            // An empty optional is a different failure: the update ended without a record to
            // return, and it is turned into an exception to share the same path.
            const auto saved = done.result();
            if (!saved) throw std::runtime_error(detailText("preuve_introuvable").toStdString());
            // The owner is told before the share is tried, because the local record has changed by
            // now whether or not the share succeeds.
            if (onChanged_) onChanged_();
            if (state_.selectedWorkspaceId) {
                shareSaved(*saved, *state_.selectedWorkspaceId);
                return;
            }
            state_.isSaving = false;
            showSnackBar(this, detailText("changements_enregistres_avec_succes"), SnackKind::Success);
            closeDetail();
        } catch (...) {
            const QString error = NewNotarisationFlow::errorText(std::current_exception());
            consoleLine("[EXPLORER] Saving the proof's details failed: " + error.toStdString());
            state_.isSaving = false;
            render();
            showSnackBar(this, detailText("erreur", {{QStringLiteral("e"), error}}), SnackKind::Error);
        }
    });
}

// Second stage of a save. It receives the record as stored, with the new title and folder, because
// record_ still holds the values from when the detail was opened.
void NotarisationBundleDetail::shareSaved(const NotarisationModel& saved, const std::string& workspaceId) {
    tw::then(this, shareProofIntoWorkspace(container_, saved, workspaceId), [this](bool shared) {
        if (closed_) return;
        state_.isSaving = false;
        if (!shared) {
            // the record itself is saved; the choice stays for a second try
            const QString error = QStringLiteral("Exception: ") + detailText("erreur_lors_du_partage_e2ee");
            consoleLine("[EXPLORER] Sharing the proof failed");
            render();
            showSnackBar(this, detailText("erreur", {{QStringLiteral("e"), error}}), SnackKind::Error);
            return;
        }
        showSnackBar(this, detailText("changements_enregistres_et_preuve_partag"), SnackKind::Success);
        closeDetail();
    });
}

// Opens the question and nothing more; the deletion starts in the handler of the confirm button,
// and closing the card in another way leaves the record as it is.
void NotarisationBundleDetail::deleteNotarisation() {
    if (state_.isSaving || state_.isDeleting) return;
    auto* dialog = ModalCard::open(this, true, "deleteProofDialog");
    auto* card = dialog->card();
    auto* title = new QLabel(detailText("supprimer_la_preuve"), card);
    title->setObjectName(QStringLiteral("deleteTitle"));
    title->setWordWrap(true);
    setRole(title, "subtitle");
    dialog->cardLayout()->addWidget(title);
    auto* text = new QLabel(detailText("cette_action_est_irreversible_le"), card);
    text->setObjectName(QStringLiteral("deleteText"));
    text->setWordWrap(true);
    setRole(text, "body");
    dialog->cardLayout()->addWidget(text);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* cancel = makeButton(detailText("annuler"), "text", "deleteCancel", card);
    auto* confirm = makeButton(detailText("supprimer"), "text", "deleteConfirm", card);
    confirm->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border-radius: 8px;"
                                          " padding: 8px 16px; font-weight: 700; }")
                               .arg(QColor(detail_colours::kRed).name()));
    actions->addWidget(cancel);
    actions->addWidget(confirm);
    dialog->cardLayout()->addLayout(actions);
    QPointer<ModalCard> guard(dialog);
    connect(cancel, &QPushButton::clicked, dialog, [guard] {
        if (guard) guard->close();
    });
    // This connection has the detail as context, not the card as for cancel, because the handler
    // works on the detail's members. The conditions are tested again: the detail may have closed
    // or a save may have started since the question was opened.
    connect(confirm, &QPushButton::clicked, this, [this, guard] {
        if (guard) guard->close();
        if (closed_ || state_.isSaving || state_.isDeleting) return;
        state_.isDeleting = true;
        render();
        tw::then(this, deleteProofFromDevice(container_, record_.fileHash), [this](QFuture<void> done) {
            if (closed_) return;
            state_.isDeleting = false;
            try {
                // The future is finished already, so this does not block; it is called to rethrow
                // the exception the deletion may have stored.
                done.waitForFinished();
            } catch (...) {
                const QString error = NewNotarisationFlow::errorText(std::current_exception());
                consoleLine("[EXPLORER] Deleting the proof failed: " + error.toStdString());
                render();
                showSnackBar(this, detailText("erreur", {{QStringLiteral("e"), error}}), SnackKind::Error);
                return;
            }
            if (onChanged_) onChanged_();
            showSnackBar(this, detailText("preuve_supprimee_du_coffre_fort"), SnackKind::Error);
            closeDetail();
        });
    });
}

} // namespace tw
