/*
 * Lets the user unlock a proof with its password, then lists its files for preview and extraction.
 * The tab has two views, locked and opened, and render() picks one from state_. The work is asked
 * of the controller, and its signals come back to update state_ and call render(), or to show a
 * snack bar; decrypt() and extract() never change state_ themselves. A preview is different: the
 * tab reads the entry in the background from its own copy of the opened proof.
 */
#include "features/security/presentation/opening/ProofDecryptionTab.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/i18n/Translator.h"
#include "core/log/Console.h"
#include "core/platform/Facilities.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/AppTheme.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "core/ui/widgets/VectorIcon.h"
#include "features/security/presentation/opening/ProofOpeningDialogs.h"
#include "features/security/presentation/opening/ProofOpeningProviders.h"
#include "features/security/presentation/proof/ProofDecryptionController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tw {

namespace {

constexpr const char* kBundle = "ui.notarisation_bundle_detail.";
const QColor kSuccessPanel(0x55, 0x7A, 0x61);

// Puts the common prefix before a short key, so "previsualiser" is looked up as
// "ui.notarisation_bundle_detail.previsualiser".
QString bundleText(const char* key, const TranslationArgs& args = {}) {
    return translate(QString::fromLatin1(kBundle) + QString::fromLatin1(key), args);
}

// One of the tab's two views, a column added to `layout`.
QWidget* addView(QVBoxLayout* layout, QWidget* parent, const char* objectName) {
    // The view's layout must remain a QVBoxLayout: the constructor gets it back with a
    // static_cast, which checks nothing at run time.
    auto* view = new QWidget(parent);
    view->setObjectName(QString::fromLatin1(objectName));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(currentTheme().metrics.gap);
    layout->addWidget(view);
    return view;
}

} // namespace

// Builds both views, connects the controls and the controller's signals, then copies the
// controller's current state and renders. The widgets have to exist before that first render(),
// which uses both buttons and both views.
ProofDecryptionTab::ProofDecryptionTab(ProviderContainer& container, ProofDecryptionController& controller,
                                       QWidget* parent)
    : QWidget(parent), container_(container), controller_(&controller) {
    setObjectName(QStringLiteral("proofDecryptionTab"));
    const AppTheme& theme = currentTheme();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(theme.metrics.gap, theme.metrics.gap, theme.metrics.gap, theme.metrics.gap);
    layout->setSpacing(theme.metrics.gap);

    const bool vault = controller.record().anchoringType == AnchoringType::proofOnly;
    addText(layout, translate(vault ? "notarisation.hub.decrypt_title_vault" : "notarisation.hub.decrypt_title_arweave"),
            "subtitle", "proofDecryptTitle");
    addText(layout, translate("notarisation.hub.decrypt_desc"), "caption", "proofDecryptDescription");

    // Before: the password and the decrypt button.
    lockedView_ = addView(layout, content, "proofDecryptLockedView");
    QWidget* locked = lockedView_;
    auto* lockedLayout = static_cast<QVBoxLayout*>(locked->layout());
    password_ = new QLineEdit(locked);
    password_->setObjectName(QStringLiteral("proofPasswordField"));
    password_->setEchoMode(QLineEdit::Password);
    password_->setPlaceholderText(translate("notarisation.hub.decrypt_hint"));
    password_->setMinimumHeight(theme.metrics.controlHeight);
    lockedLayout->addWidget(password_);
    decryptButton_ = std::make_unique<BusyButton>(translate("notarisation.hub.decrypt_button"), "proofDecryptButton", locked);
    lockedLayout->addWidget(decryptButton_->button());

    // After: the green panel with the files, then the extraction.
    openedView_ = addView(layout, content, "proofDecryptedView");
    QWidget* opened = openedView_;
    auto* openedLayout = static_cast<QVBoxLayout*>(opened->layout());
    fileList_ = new QFrame(opened);
    fileList_->setObjectName(QStringLiteral("proofDecryptedFileList"));
    // The name selector keeps the border off the labels inside, which are QFrames too. The
    // background is the panel colour with an alpha of 24 out of 255, written with the alpha first:
    // "#18557a61".
    fileList_->setStyleSheet(QStringLiteral("#proofDecryptedFileList { border: 1px solid %1; border-radius: %2px; "
                                            "background: %3; }")
                                 .arg(kSuccessPanel.name())
                                 .arg(theme.metrics.radius)
                                 .arg(QColor(kSuccessPanel.red(), kSuccessPanel.green(), kSuccessPanel.blue(), 24)
                                          .name(QColor::HexArgb)));
    fileRows_ = new QVBoxLayout(fileList_);
    fileRows_->setContentsMargins(theme.metrics.gap, theme.metrics.gap, theme.metrics.gap, theme.metrics.gap);
    fileRows_->setSpacing(theme.metrics.gapSmall);
    auto* banner = new QHBoxLayout();
    banner->setSpacing(theme.metrics.gapSmall);
    banner->addWidget(new VectorIcon(VectorIcon::Shape::LockOpen, 22, kSuccessPanel, fileList_), 0, Qt::AlignTop);
    auto* success = new QLabel(bundleText("archive_dechiffree_avec_succes"), fileList_);
    success->setObjectName(QStringLiteral("proofDecryptedBanner"));
    success->setWordWrap(true);
    success->setStyleSheet(QStringLiteral("color: %1; font-weight: 600; background: transparent;").arg(kSuccessPanel.name()));
    banner->addWidget(success, 1);
    // The banner must stay the first item of this layout, because renderFiles() clears everything
    // from index 1 onwards.
    fileRows_->addLayout(banner);
    openedLayout->addWidget(fileList_);
    extractButton_ = std::make_unique<BusyButton>(bundleText("extraire_les_fichiers"), "proofExtractButton", opened);
    openedLayout->addWidget(extractButton_->button());
    layout->addStretch(1);

    connect(decryptButton_->button(), &QPushButton::clicked, this, &ProofDecryptionTab::decrypt);
    // Enter and the button lead to the same slot, which ignores a second request while a
    // decryption is running.
    connect(password_, &QLineEdit::returnPressed, this, &ProofDecryptionTab::decrypt);
    connect(extractButton_->button(), &QPushButton::clicked, this, &ProofDecryptionTab::extract);

    connect(&controller, &ProofDecryptionController::decryptingChanged, this, [this](bool busy) {
        state_.decrypting = busy;
        render();
    });
    // Clearing filesShown_ before render() forces the rows to be rebuilt, so that a new decryption
    // does not leave the names of an earlier one on screen.
    connect(&controller, &ProofDecryptionController::decrypted, this, [this] {
        state_.decrypted = true;
        filesShown_ = false;
        render();
    });
    // A failure only shows the message. state_.decrypted is not touched, so the password field
    // stays in view with its text for another try.
    connect(&controller, &ProofDecryptionController::decryptionFailed, this, [this](const QString& error) {
        showSnackBar(this, bundleText("mot_de_passe_ou_cle", {{QStringLiteral("e"), error}}), SnackKind::Error);
    });
    connect(&controller, &ProofDecryptionController::extractingChanged, this, [this](bool busy) {
        state_.extracting = busy;
        render();
    });
    connect(&controller, &ProofDecryptionController::extracted, this, [this](int written) {
        showSnackBar(this, bundleText("extraction_reussie_fichier_s_enregistre", {{QStringLiteral("savedCount"), QString::number(written)}}),
                     SnackKind::Success);
    });
    connect(&controller, &ProofDecryptionController::extractionFailed, this, [this](const QString& error) {
        // The controller's own refusal is already the whole message.
        const QString empty = bundleText("aucun_fichier_dechiffre_a_extraire");
        showSnackBar(this, error == empty ? error : bundleText("erreur_lors_de_l_extraction", {{QStringLiteral("e"), error}}),
                     SnackKind::Error);
    });

    // The controller may have started or finished work before this tab existed, and signals sent
    // then are not repeated, so its state is read once here.
    state_.decrypting = controller.isDecrypting();
    state_.decrypted = controller.isDecrypted();
    state_.extracting = controller.isExtracting();
    render();
}

ProofDecryptionTab::~ProofDecryptionTab() = default;

// Can be called at any state change. The rows are rebuilt only when filesShown_ is false, so a
// change of the busy flags leaves them alone, and they are filled before the opened view becomes
// visible.
void ProofDecryptionTab::render() {
    decryptButton_->setBusy(state_.decrypting);
    extractButton_->setBusy(state_.extracting);
    if (state_.decrypted && !filesShown_) renderFiles();
    lockedView_->setVisible(!state_.decrypted);
    openedView_->setVisible(state_.decrypted);
}

void ProofDecryptionTab::renderFiles() {
    // Set before the proof is looked up: if there is none, the list stays empty until the next
    // decrypted signal clears the flag again.
    filesShown_ = true;
    const AppTheme& theme = currentTheme();
    // Taking an item moves the following ones down, so index 1 is the next row each time until
    // only the banner remains.
    while (fileRows_->count() > 1) {
        QLayoutItem* item = fileRows_->takeAt(1);
        // Deleting a layout does not delete the widgets it arranged, since they belong to
        // fileList_. Without this inner loop the old icons, names and buttons would stay on the
        // panel.
        if (QLayout* row = item->layout()) {
            while (QLayoutItem* child = row->takeAt(0)) {
                delete child->widget();
                delete child;
            }
        }
        delete item;
    }
    const OpenedProof* opened = controller_ ? controller_->opened() : nullptr;
    if (!opened) return;
    for (const std::string& entry : opened->names()) {
        const QString name = QString::fromStdString(entry);
        auto* row = new QHBoxLayout();
        row->setSpacing(theme.metrics.gapSmall);
        row->addWidget(new VectorIcon(VectorIcon::Shape::File, 18, theme.onSurfaceVariant, fileList_));
        auto* label = new EntryNameLabel(name, fileList_);
        label->setObjectName(QStringLiteral("proofDecryptedFile"));
        label->setStyleSheet(QStringLiteral("background: transparent;"));
        row->addWidget(label, 1);
        // Names the controller has no preview for get a row without an eye button.
        if (ProofDecryptionController::hasPreview(name)) {
            auto* button = new QToolButton(fileList_);
            button->setObjectName(QStringLiteral("proofPreviewButton"));
            button->setProperty("entryName", name);
            button->setToolTip(bundleText("previsualiser"));
            // The pixmap is drawn for the screen's pixel ratio, so the icon stays sharp on
            // high-density displays.
            button->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Eye, 20, theme.primary, devicePixelRatioF())));
            setRole(button, "icon");
            // The name is captured by value because the click comes long after this loop's
            // variable is gone.
            connect(button, &QToolButton::clicked, this, [this, name] { preview(name); });
            row->addWidget(button);
        }
        fileRows_->addLayout(row);
    }
}

// The busy flag is set by the controller's decryptingChanged signal, so it is that signal which
// closes this door to repeated clicks.
void ProofDecryptionTab::decrypt() {
    if (!controller_ || state_.decrypting) return;
    // Used as typed: blanks at its ends are part of the password.
    controller_->decrypt(password_->text());
}

// Goes through its checks in order: no extraction already running, a decrypted proof, an available
// folder dialog, then a chosen folder. Only after these does the controller get a real
// destination, and its result comes back through extracted or extractionFailed.
void ProofDecryptionTab::extract() {
    if (!controller_ || state_.extracting) return;
    // The controller is still called, with an empty path, so that the refusal and its wording come
    // from one place and reach the user through the extractionFailed handler.
    if (!controller_->isDecrypted()) {
        controller_->extractTo(QString());
        return;
    }
    auto* selector = container_.read(fileSelectorFacilityProvider);
    if (selector == nullptr || !selector->isAvailable()) {
        showSnackBar(this, bundleText("erreur_lors_de_l_extraction", {{QStringLiteral("e"), translate("proof_open.no_folder_dialog")}}),
                     SnackKind::Error);
        return;
    }
    std::optional<QString> folder;
    // A dialog that throws is reported like a failed extraction instead of letting the exception
    // escape from a Qt slot.
    try {
        folder = selector->chooseDirectory(this, bundleText("choisir_le_dossier_d_extraction"));
    } catch (const std::exception& e) {
        showSnackBar(this, bundleText("erreur_lors_de_l_extraction", {{QStringLiteral("e"), QString::fromUtf8(e.what())}}),
                     SnackKind::Error);
        return;
    }
    // No folder or an empty path counts as a cancelled choice and ends without a message. The
    // controller is tested again because events may be processed while the dialog is open, and it
    // may have gone in the meantime.
    if (!folder || folder->isEmpty() || !controller_) return;
    controller_->extractTo(*folder);
}

void ProofDecryptionTab::preview(const QString& name) {
    const OpenedProof* opened = controller_ ? controller_->opened() : nullptr;
    // The proof may have changed since the row was built, so the name is looked up again before
    // any work starts.
    if (!opened || !opened->contains(name.toStdString())) return;
    struct Outcome {
        QByteArray bytes;
        QString error;
    };
    // The task owns copies of the proof and the entry name, so it does not depend on the
    // controller's pointer staying valid and touches no widget from the background. The second
    // function receives the outcome and opens the preview.
    tw::then(this, runInBackground([proof = *opened, entry = name.toStdString()] {
        Outcome outcome;
        try {
            const Bytes bytes = proof.readSync(entry);
            // QByteArray copies the data here, which is needed because the local buffer is
            // destroyed at the end of the try block.
            outcome.bytes = QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
        } catch (const std::exception& e) {
            outcome.error = QString::fromUtf8(e.what());
        }
        return outcome;
    }), [this, name](const Outcome& outcome) {
        // An empty error text stands for success. A failed preview is written to the console only
        // and opens nothing, unlike a failed extraction, which shows a snack bar.
        if (!outcome.error.isEmpty()) {
            consoleLine((QStringLiteral("[VAULT DEBUG] preview of ") + name + QStringLiteral(" failed: ") +
                         outcome.error)
                            .toStdString());
            return;
        }
        showPdfPreview(this, name, outcome.bytes);
    });
}

} // namespace tw
