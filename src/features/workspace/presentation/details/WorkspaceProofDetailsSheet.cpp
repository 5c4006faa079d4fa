/*
 * Shows one shared proof in a modal card or a draggable sheet: its details, its key, its anchoring
 * record and the files of its archive. The constructor builds the fixed parts once with build and
 * then starts downloadAndDecrypt; render afterwards redraws the parts that depend on state_,
 * namely the key field and the files card. Downloading, looking for existing files and writing run
 * in the background on copies or shared data, and their continuations update state_ and the page.
 * Extraction goes from the folder choice to a check for existing files, then to a confirmation if
 * there are some, and last to the writing.
 */
#include "features/workspace/presentation/details/WorkspaceProofDetailsSheet.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/firebase/CurrentUser.h"
#include "core/firebase/firestore/FirestoreProviders.h"
#include "core/i18n/Translator.h"
#include "core/net/HttpClient.h"
#include "core/platform/Facilities.h"
#include "core/ui/AppTheme.h"
#include "core/ui/widgets/feedback/CopyWithFeedback.h"
#include "core/ui/widgets/ElidedLabel.h"
#include "core/ui/widgets/layout/FlowLayout.h"
#include "core/ui/widgets/ModalCard.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "core/ui/widgets/VectorIcon.h"
#include "core/log/UncaughtErrors.h"
#include "features/security/data/notarise/NotarisationProviders.h"
#include "features/security/data/pqc/PqcService.h"
#include "features/security/presentation/opening/ProofOpeningProviders.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>


namespace tw {

namespace {

// Used for both the modal card and the scrolled body, so that the two join without a visible edge.
constexpr QRgb kSheetBackground = 0xFFF5F5F0;
constexpr QRgb kRed = 0xFFC53929;
constexpr QRgb kGreen = 0xFF557A61;
constexpr QRgb kDarkButton = 0xFF1A1A2E;
constexpr int kDialogWidth = 640;
// Keeps the confirmation short when many files would be replaced; the remaining names are given as
// a number.
constexpr int kNamesShownInConfirmation = 8;

// Looks a key up in the vault screen's group of texts; the keys that belong to this sheet alone go
// through own.
QString t(const char* key, TranslationArgs args = {}) {
    return translate(QStringLiteral("ui.workspace_vault_screen.") + QString::fromLatin1(key), args);
}
// A value set inside a translated text keeps its own direction (a name with
// brackets inside an Arabic sentence).
QString isolated(const QString& value) { return QChar(0x202A) + value + QChar(0x202C); }
QString own(const char* key, TranslationArgs args = {}) {
    return translate(QStringLiteral("ui.workspace_proof_details.") + QString::fromLatin1(key), args);
}

// The button has no text, so the tip also serves as its accessible name. The icon is drawn for the
// parent's pixel ratio, which is why a parent is required.
QToolButton* iconButton(VectorIcon::Shape shape, const QColor& colour, const QString& tip, const char* name,
                        QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(QIcon(VectorIcon::pixmap(shape, 20, colour, parent->devicePixelRatioF())));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setCursor(Qt::PointingHandCursor);
    setRole(button, "icon");
    return button;
}

// As tall as its content, within what the card is given.
class FitScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // The stock size hint of a scroll area is capped whatever it contains. Reporting the full
    // height of the content lets a short proof get a short card, and scrolling starts only when
    // the card cannot give that height.
    QSize sizeHint() const override {
        const QSize inner = widget() ? widget()->sizeHint() : QSize();
        return {QScrollArea::sizeHint().width(), inner.height() + 2 * frameWidth()};
    }
};

} // namespace

// Gives the sheet a plain function instead of the downloader, so another opener can be put in its
// place. The function blocks and belongs on a worker; it shares ownership of the downloader, which
// therefore lives as long as any copy of the function.
const Provider<WorkspaceProofOpener> workspaceProofOpenerProvider{
    "workspaceProofOpenerProvider", [](Ref& ref) -> WorkspaceProofOpener {
        std::shared_ptr<CurrentUser> user = ref.watch(firestoreUserProvider);
        // Only the vault branch of fetchSync asks for a user, so an archive held on the gateway
        // can still be opened with nobody signed in.
        if (!user) user = std::make_shared<FixedCurrentUser>(); // nobody signed in
        auto downloader = std::make_shared<WorkspaceProofDownloader>(WorkspaceProofDownloader::Collaborators{
            ref.watch(notarisationHttpClientProvider), ref.watch(proofBackendRequestsProvider), std::move(user),
            ref.watch(proofTemporaryDirectoryProvider)});
        return [downloader](const std::optional<nlohmann::ordered_json>& map, const std::string& password,
                            const std::shared_ptr<net::CancelToken>& cancel) {
            return openWorkspaceProofSync(*downloader, map, password, cancel);
        };
    }};

WorkspaceProofDetailsSheet::WorkspaceProofDetailsSheet(ProviderContainer& container, DecryptedWorkspaceBundle bundle,
                                                       QDateTime sharedAt, bool isDialog, QWidget* parent)
    : QWidget(parent), container_(container), bundle_(std::move(bundle)), sharedAt_(std::move(sharedAt)),
      isDialog_(isDialog) {
    setObjectName(QStringLiteral("workspaceProofDetailsSheet"));
    // The card behind paints the background, rounded.
    build();
    // Must come after build: it calls render, which writes into the key field, the reveal button
    // and the files card that build creates. It also does the first drawing of those parts.
    downloadAndDecrypt();
}

WorkspaceProofDetailsSheet::~WorkspaceProofDetailsSheet() {
    // A download still running is stopped; its result is dropped anyway.
    if (cancel_) cancel_->cancel();
}

// Adds a bold heading and a white card to the body and returns the card. Callers cast the card's
// layout to QVBoxLayout, so it must stay of that type.
QWidget* WorkspaceProofDetailsSheet::section(QVBoxLayout* body, const QString& title, const char* objectName) {
    const AppTheme& theme = currentTheme();
    auto* heading = new QLabel(title);
    heading->setWordWrap(true);
    setRole(heading, "subtitle");
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    body->addWidget(heading);
    auto* card = new QFrame;
    card->setObjectName(QString::fromLatin1(objectName));
    card->setAttribute(Qt::WA_StyledBackground);
    // The object name is also the style selector: the rule then covers the card itself and not the
    // labels inside it. Two cards with the same name would share the rule's target, so each
    // section passes its own.
    card->setStyleSheet(QStringLiteral("#%1 { background: white; border-radius: %2px; }")
                            .arg(QString::fromLatin1(objectName))
                            .arg(theme.metrics.radius));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(theme.metrics.gap, theme.metrics.gap, theme.metrics.gap, theme.metrics.gap);
    layout->setSpacing(theme.metrics.gapSmall);
    body->addWidget(card);
    return card;
}

void WorkspaceProofDetailsSheet::addMetaRow(QVBoxLayout* card, const QString& label, const QString& value) {
    // The row and its labels start without a parent; adding the row to the card's layout at the
    // end gives the labels to the card.
    auto* row = new QHBoxLayout;
    auto* name = new QLabel(label);
    name->setWordWrap(true);
    setRole(name, "caption");
    auto* shown = new QLabel(value);
    shown->setWordWrap(true);
    // Against the card's far edge whatever the script of the value.
    const bool rtl = QGuiApplication::layoutDirection() == Qt::RightToLeft;
    // Qt mirrors left and right by itself in a right-to-left layout. AlignAbsolute turns that off,
    // so the side is chosen here: right in a French window, left in an Arabic one.
    shown->setAlignment((rtl ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignAbsolute | Qt::AlignVCenter);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setRole(shown, "body");
    // The stretch factors share the width as 2 to 3, so a long value wraps before it squeezes its
    // label.
    row->addWidget(name, 2);
    row->addWidget(shown, 3);
    card->addLayout(row);
}

// The button takes objectName and the value label takes the same name with "Value" added:
// workspaceProofCopyHash goes with workspaceProofCopyHashValue.
void WorkspaceProofDetailsSheet::addCopyRow(QVBoxLayout* card, const QString& label, const QString& value,
                                            const char* objectName) {
    const AppTheme& theme = currentTheme();
    auto* row = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new QLabel(label);
    name->setWordWrap(true);
    setRole(name, "caption");
    // Only the display is shortened when space runs out; the copy button works from the full
    // value.
    auto* shown = new ElidedLabel(value);
    shown->setObjectName(QString::fromLatin1(objectName) + QStringLiteral("Value"));
    shown->setLayoutDirection(Qt::LeftToRight); // hashes and keys keep their order
    QFont mono(QStringLiteral("Fira Code"));
    mono.setPixelSize(theme.type.caption);
    shown->setFont(mono);
    texts->addWidget(name);
    texts->addWidget(shown);
    row->addLayout(texts, 1);
    auto* copy = iconButton(VectorIcon::Shape::Copy, theme.onSurfaceVariant, own("copier"), objectName, this);
    // Value and label are captured by copy, because the click comes long after the references
    // passed in have ended.
    connect(copy, &QToolButton::clicked, this, [this, value, label] {
        logUncaught(copyWithFeedback(this, value, t("copie", {{QStringLiteral("label"), label}})));
    });
    row->addWidget(copy, 0, Qt::AlignVCenter);
    card->addLayout(row);
}

// Runs once. It leaves the key field without text and the files card without rows, since both
// depend on state_ and are filled by render.
void WorkspaceProofDetailsSheet::build() {
    const AppTheme& theme = currentTheme();
    auto* root = new QVBoxLayout(this);
    // Below the body, room for the card's rounded corners.
    root->setContentsMargins(0, theme.metrics.gapSmall, 0, isDialog_ ? theme.metrics.radius : 0);
    root->setSpacing(theme.metrics.gapSmall);

    // A dialog has no grip. showWorkspaceProofDetails tests for one before it wires up the
    // dragging.
    if (!isDialog_) {
        // The handle's strip resizes the sheet between half and nearly all the window.
        grip_ = new QWidget(this);
        grip_->setObjectName(QStringLiteral("workspaceProofGrip"));
        auto* gripLayout = new QVBoxLayout(grip_);
        gripLayout->setContentsMargins(0, 4, 0, 4);
        gripLayout->addWidget(makeDragHandle(grip_), 0, Qt::AlignHCenter);
        root->addWidget(grip_);
    }

    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(theme.metrics.gapLarge, theme.metrics.gapSmall, theme.metrics.gap, 0);
    header->setSpacing(theme.metrics.gap);
    header->addWidget(new VectorIcon(VectorIcon::Shape::Shield, 32, theme.seed, this), 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new ElidedLabel(QString::fromStdString(bundle_.title), this);
    title->setObjectName(QStringLiteral("workspaceProofTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPixelSize(theme.type.subtitle + 3);
    title->setFont(bold);
    titles->addWidget(title);
    // The fallback is a fixed French word placed into the translated sentence, used when the
    // bundle carries no author address.
    const QString author = bundle_.authorEmail ? QString::fromStdString(*bundle_.authorEmail) : QStringLiteral("Collaborateur");
    auto* by = new QLabel(t("depose_par", {{QStringLiteral("value"), author}}), this);
    by->setObjectName(QStringLiteral("workspaceProofAuthor"));
    by->setWordWrap(true);
    setRole(by, "caption");
    titles->addWidget(by);
    header->addLayout(titles, 1);
    auto* close = iconButton(VectorIcon::Shape::Close, theme.onSurface, own("fermer"), "workspaceProofClose", this);
    // The sheet does not know the modal it sits in; it only signals, and showWorkspaceProofDetails
    // does the closing.
    connect(close, &QToolButton::clicked, this, &WorkspaceProofDetailsSheet::closeRequested);
    header->addWidget(close, 0, Qt::AlignTop);
    root->addLayout(header);

    // Body.
    auto* scroll = new FitScrollArea(this);
    scroll->setObjectName(QStringLiteral("workspaceProofScroll"));
    // The body follows the width of the view, which makes the wrapping labels wrap instead of
    // running out of sight, as there is no horizontal bar.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("workspaceProofBody"));
    content->setAttribute(Qt::WA_StyledBackground);
    content->setStyleSheet(QStringLiteral("#workspaceProofBody { background: %1; }").arg(QColor(kSheetBackground).name()));
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(theme.metrics.gapLarge, theme.metrics.gapSmall, theme.metrics.gapLarge, theme.metrics.gapLarge);
    body->setSpacing(theme.metrics.gapSmall);
    scroll->setWidget(content);
    // The scroll area takes the remaining height, so the header and its close button stay in view
    // while the body scrolls.
    root->addWidget(scroll, 1);

    // Details.
    {
        auto* card = section(body, t("details_de_la_preuve_2"), "workspaceProofDetailsCard");
        auto* layout = static_cast<QVBoxLayout*>(card->layout());
        if (!bundle_.description.empty()) {
            auto* description = new QLabel(QString::fromStdString(bundle_.description));
            description->setWordWrap(true);
            setRole(description, "body");
            layout->addWidget(description);
        }
        addMetaRow(layout, t("date_de_partage"), sharedAt_.toString(QStringLiteral("dd/MM/yyyy HH:mm")));
        // Without tags no chip container is added, which would otherwise leave an extra gap in the
        // card.
        if (!bundle_.tags.empty()) {
            auto* chips = new QWidget;
            auto* flow = new FlowLayout(chips, 6);
            flow->setContentsMargins(0, 0, 0, 0);
            for (const std::string& tag : bundle_.tags) {
                auto* chip = new QLabel(QString::fromStdString(tag));
                chip->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px; padding: 2px 10px; font-size: %2px;")
                                        .arg(theme.surfaceContainer.name())
                                        .arg(theme.type.caption));
                flow->addWidget(chip);
            }
            layout->addWidget(chips);
        }
    }

    // The shared key.
    {
        auto* card = section(body, t("confidentialite_e2ee_zero_trust"), "workspaceProofKeyCard");
        auto* layout = static_cast<QVBoxLayout*>(card->layout());
        auto* keyTitle = new QLabel(t("cle_secrete_de_dechiffrement"));
        keyTitle->setWordWrap(true);
        setRole(keyTitle, "body");
        QFont strong = keyTitle->font();
        strong.setBold(true);
        keyTitle->setFont(strong);
        layout->addWidget(keyTitle);
        auto* note = new QLabel(t("cette_cle_a_ete_partagee"));
        note->setWordWrap(true);
        setRole(note, "caption");
        layout->addWidget(note);
        auto* row = new QHBoxLayout;
        keyText_ = new QLabel;
        keyText_->setObjectName(QStringLiteral("workspaceProofKey"));
        keyText_->setLayoutDirection(Qt::LeftToRight);
        keyText_->setWordWrap(true);
        keyText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QFont mono(QStringLiteral("Fira Code"));
        mono.setBold(true);
        mono.setPixelSize(theme.type.body + 1);
        keyText_->setFont(mono);
        keyText_->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(kRed).name()));
        row->addWidget(keyText_, 1);
        reveal_ = iconButton(VectorIcon::Shape::Eye, theme.onSurfaceVariant, t("reveler_la_cle"), "workspaceProofReveal", this);
        // Flips the display only. The whole of render runs, so the files card is rebuilt as well.
        connect(reveal_, &QToolButton::clicked, this, [this] {
            state_.showKey = !state_.showKey;
            render();
        });
        row->addWidget(reveal_);
        auto* copy = iconButton(VectorIcon::Shape::Copy, theme.onSurfaceVariant, t("copier_la_cle"), "workspaceProofCopyKey", this);
        // Reads the key from the bundle, not from the label, so copying works while the key is
        // masked.
        connect(copy, &QToolButton::clicked, this, [this] {
            logUncaught(copyWithFeedback(this, QString::fromStdString(bundle_.filePassword.value_or(std::string())),
                                         t("cle_secrete_copiee_avec_succes")));
        });
        row->addWidget(copy);
        layout->addLayout(row);
    }

    // Anchoring.
    if (const std::optional<NotarisationModel> record = shownWorkspaceRecord(bundle_.notarisationMap)) {
        auto* card = section(body, t("ancrage_cryptographique_blockchain"), "workspaceProofAnchoringCard");
        auto* layout = static_cast<QVBoxLayout*>(card->layout());
        addMetaRow(layout, t("nom_du_fichier_original"), QString::fromStdString(record->fileName));
        addMetaRow(layout, t("type_de_preuve"), workspaceProofType(record->fileName));
        addMetaRow(layout, t("poids_du_document"), workspaceFileSizeText(record->fileSize));
        // Two texts cover the type: whatever is not proofOnly reads as a full archive.
        addMetaRow(layout, t("type_d_ancrage"),
                   t(record->anchoringType == AnchoringType::proofOnly ? "preuve_uniquement" : "archive_complete"));
        // Any status other than anchored or pending falls through to the failed text.
        addMetaRow(layout, t("statut_de_notarisation"),
                   t(record->status == NotarisationStatus::anchored  ? "ancre"
                     : record->status == NotarisationStatus::pending ? "en_attente"
                                                                     : "echoue"));
        // The timestamp counts milliseconds since the epoch and is shown in the local time zone of
        // the viewer.
        addMetaRow(layout, t("date_de_notarisation"),
                   QDateTime::fromMSecsSinceEpoch(record->timestamp).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
        if (!record->pqcAlgorithm.empty()) {
            addMetaRow(layout, t("algorithme_post_quantique"), QString::fromStdString(record->pqcAlgorithm));
        }
        layout->addWidget(makeDivider(card));
        addCopyRow(layout, t("empreinte_sha_256"), QString::fromStdString(record->fileHash), "workspaceProofCopyHash");
        // The algorithm's name is wrapped in direction marks, so that its brackets and digits keep
        // their order inside a right-to-left sentence. The argument names must match the
        // placeholders of the translated texts.
        addCopyRow(layout, t("signature", {{QStringLiteral("pqcAlgorithm"), isolated(QString::fromStdString(record->pqcAlgorithm))}}),
                   QString::fromStdString(record->signature), "workspaceProofCopySignature");
        addCopyRow(layout,
                   t("cle_publique", {{QStringLiteral("PqcService"),
                                       isolated(QString::fromStdString(PqcService::displayName(record->pqcAlgorithm)))}}),
                   QString::fromStdString(record->publicKey), "workspaceProofCopyPublicKey");
        // A proof kept only in the vault may have no transaction, and then gets no row. The value
        // is shown as written, since shownWorkspaceRecord does not validate it.
        if (record->txid && !record->txid->empty()) {
            addCopyRow(layout, t("transaction_id_blockchain_arweave"), QString::fromStdString(*record->txid),
                       "workspaceProofCopyTxid");
        }
    }

    // Files.
    filesCard_ = section(body, t("fichiers_de_la_preuve"), "workspaceProofFilesCard");
    filesLayout_ = static_cast<QVBoxLayout*>(filesCard_->layout());
    // Takes up spare height, so the cards stay together at the top when the sheet is taller than
    // its content.
    body->addStretch(1);
}

// Can be called at any moment after build. The files card shows exactly one of three things,
// tested in this order: loading, error, file list. A new attempt therefore hides an old error or
// list while it runs.
void WorkspaceProofDetailsSheet::render() {
    const AppTheme& theme = currentTheme();
    // The mask has sixteen dots whatever the key, so its length does not show. A bundle without a
    // key reveals "N/A".
    keyText_->setText(state_.showKey ? QString::fromStdString(bundle_.filePassword.value_or(std::string("N/A")))
                                     : QString(16, QChar(0x2022)));
    QFont font = keyText_->font();
    // The wider spacing is for the dots; it must return to 0 for the key, as the same label and
    // font serve both.
    font.setLetterSpacing(QFont::AbsoluteSpacing, state_.showKey ? 0 : 4);
    keyText_->setFont(font);
    const QString tip = state_.showKey ? t("masquer_la_cle") : t("reveler_la_cle");
    reveal_->setToolTip(tip);
    reveal_->setAccessibleName(tip);
    reveal_->setIcon(QIcon(VectorIcon::pixmap(state_.showKey ? VectorIcon::Shape::KeyOff : VectorIcon::Shape::Eye, 20,
                                              theme.onSurfaceVariant, devicePixelRatioF())));

    // The file list card is rebuilt whole for each state.
    auto drop = [](QWidget* w) {
        w->hide();
        w->setObjectName(QString()); // no longer found by name while it waits for deletion
        // Deletion is put off because render may be running from a click on a button of this very
        // card: retry calls downloadAndDecrypt, which calls render while the button is still
        // emitting its signal.
        w->deleteLater();
    };
    // takeAt passes ownership of the layout item, and deleting that item does not delete its
    // widget, so both are handled. The clearing goes one level deep, which fits the header and
    // file rows built further on; a layout nested deeper would leave its widgets behind.
    while (QLayoutItem* item = filesLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) drop(w);
        if (QLayout* l = item->layout()) {
            while (QLayoutItem* inner = l->takeAt(0)) {
                if (QWidget* w = inner->widget()) drop(w);
                delete inner;
            }
        }
        delete item;
    }
    if (state_.isLoading) {
        auto* ring = new ProgressRing(32, filesCard_);
        filesLayout_->addWidget(ring, 0, Qt::AlignHCenter);
        return;
    }
    if (state_.errorMessage) {
        auto* title = new QLabel(t("erreur_de_recuperation"), filesCard_);
        title->setObjectName(QStringLiteral("workspaceProofErrorTitle"));
        title->setWordWrap(true);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        title->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(kRed).name()));
        filesLayout_->addWidget(title);
        auto* message = new QLabel(*state_.errorMessage, filesCard_);
        message->setObjectName(QStringLiteral("workspaceProofError"));
        message->setWordWrap(true);
        message->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(kRed).name()));
        filesLayout_->addWidget(message);
        auto* retry = makeButton(t("reessayer"), "text", "workspaceProofRetry", filesCard_);
        retry->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Restore, 18, theme.primary, devicePixelRatioF())));
        // The same entry point serves the first attempt and the retry. With no key in the bundle,
        // a retry comes straight back to the same message.
        connect(retry, &QPushButton::clicked, this, &WorkspaceProofDetailsSheet::downloadAndDecrypt);
        filesLayout_->addWidget(retry, 0, Qt::AlignLeading);
        return;
    }
    auto* head = new QHBoxLayout;
    auto* label = new QLabel(t("contenu_de_l_archive_chiffree"), filesCard_);
    label->setWordWrap(true);
    setRole(label, "caption");
    head->addWidget(label, 1);
    // Counts the names as listed, repeats included. An archive holding a.txt twice shows 2 here,
    // while its contents hold a single a.txt to write.
    auto* badge = new QLabel(t("fichier_s", {{QStringLiteral("length"), QString::number(state_.fileNames.size())}}), filesCard_);
    badge->setObjectName(QStringLiteral("workspaceProofCount"));
    badge->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 10px; padding: 2px 10px;"
                                        " font-size: %2px; font-weight: bold;")
                             .arg(QColor(kGreen).name())
                             .arg(theme.type.caption));
    head->addWidget(badge, 0, Qt::AlignVCenter);
    filesLayout_->addLayout(head);
    for (std::size_t i = 0; i < state_.fileNames.size(); ++i) {
        // Separators go between rows only: three files get two dividers.
        if (i > 0) filesLayout_->addWidget(makeDivider(filesCard_));
        auto* row = new QHBoxLayout;
        row->addWidget(new VectorIcon(VectorIcon::Shape::File, 18, theme.onSurfaceVariant, filesCard_));
        auto* name = new ElidedLabel(QString::fromStdString(state_.fileNames[i]), filesCard_);
        name->setObjectName(QStringLiteral("workspaceProofFile"));
        row->addWidget(name, 1);
        filesLayout_->addLayout(row);
    }
    auto* extract = makeButton(t("extraire_et_enregistrer_les_fichiers"), "primary", "workspaceProofExtract", filesCard_);
    extract->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }").arg(QColor(kDarkButton).name()));
    extract->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Download, 18, Qt::white, devicePixelRatioF())));
    connect(extract, &QPushButton::clicked, this, &WorkspaceProofDetailsSheet::extractAllFiles);
    filesLayout_->addWidget(extract);
}

// Starts one attempt and ends in render whatever the outcome. The loading flag turns away a second
// call while an attempt is running.
void WorkspaceProofDetailsSheet::downloadAndDecrypt() {
    if (state_.isLoading) return;
    // Without a key the archive could not be decrypted, so nothing is downloaded.
    if (!bundle_.filePassword || bundle_.filePassword->empty()) {
        state_.errorMessage = t("cle_de_dechiffrement_e2ee_manquante");
        render();
        return;
    }
    state_.isLoading = true;
    state_.errorMessage.reset();
    // Drawn before the work starts, so that the ring replaces an old error and its retry button at
    // once.
    render();
    if (cancel_) cancel_->cancel();
    // Each attempt has its own token, so cancelling an earlier one cannot stop the new one.
    cancel_ = std::make_shared<net::CancelToken>();
    const WorkspaceProofOpener opener = container_.read(workspaceProofOpenerProvider);
    tw::then(this,
             runInBackground([opener, map = bundle_.notarisationMap, password = *bundle_.filePassword, cancel = cancel_] {
                 return opener(map, password, cancel);
             }),
             [this](WorkspaceProofOpening opening) {
                 state_.isLoading = false;
                 // Failures arrive as a value, not as an exception, so the loading flag has
                 // already been cleared here. The text is translated at this point, on the sheet's
                 // side.
                 if (opening.failure) {
                     state_.errorMessage = opening.failure->text();
                 } else {
                     // Keeps the checked ciphertext file alive with the sheet; replacing or
                     // releasing this reference lets the file be removed.
                     download_ = std::move(opening.download);
                     state_.fileNames = std::move(opening.entries.names);
                     // Shared and const, so the background steps of the extraction can read the
                     // bytes without copying them and keep them alive if the sheet closes.
                     state_.fileContents =
                         std::make_shared<const WorkspaceProofContents>(std::move(opening.entries.contents));
                 }
                 render();
             });
}

// First half of the extraction: picks a folder and looks for files already there. The extract
// button exists only once an opening has succeeded, so fileContents is set by then.
void WorkspaceProofDetailsSheet::extractAllFiles() {
    if (state_.extracting) return;
    if (state_.fileContents->empty()) {
        showSnackBar(this, t("aucun_fichier_chiffre_a_extraire"), QColor(kRed));
        return;
    }
    auto* selector = container_.read(fileSelectorFacilityProvider);
    // Covers both a platform without a folder dialog and one whose dialog cannot be used now; the
    // user gets the same message.
    if (selector == nullptr || !selector->isAvailable()) {
        showSnackBar(this, t("erreur_d_extraction", {{QStringLiteral("e"), translate("proof_open.no_folder_dialog")}}),
                     QColor(kRed));
        return;
    }
    // The dialog runs its own loop, in which this sheet may go.
    QPointer<WorkspaceProofDetailsSheet> self(this);
    std::optional<QString> folder;
    try {
        folder = selector->chooseDirectory(this, t("choisir_le_dossier_d_extraction"));
    } catch (const std::exception& e) {
        // An error can also surface after the sheet has gone, so the pointer is tested before
        // `this` is used.
        if (self) showSnackBar(this, t("erreur_d_extraction", {{QStringLiteral("e"), QString::fromUtf8(e.what())}}), QColor(kRed));
        return;
    }
    // self comes first, as nothing of the sheet may be read once it is null. No folder chosen ends
    // the action without a message.
    if (!self || !folder || folder->isEmpty()) return;
    // Set only once a folder is known, so the early returns before it have nothing to undo. It
    // stays set through the check, the question and the writing.
    state_.extracting = true;
    tw::then(this,
             runInBackground([path = std::filesystem::path(folder->toStdString()), contents = state_.fileContents] {
                 // The lookup touches the disk, so it runs in the background, and it only reads:
                 // nothing is written before the user has agreed to replacements.
                 return existingExtractionTargets(path, *contents);
             }),
             [this, chosen = *folder](const std::vector<std::string>& existing) {
                 if (existing.empty()) {
                     writeInto(chosen);
                 } else {
                     askBeforeReplacing(chosen, existing);
                 }
             });
}

// Asks once for all the files concerned. Cancelling ends the extraction, while accepting goes on
// to writeInto with the same folder.
void WorkspaceProofDetailsSheet::askBeforeReplacing(const QString& folder, const std::vector<std::string>& existing) {
    const AppTheme& theme = currentTheme();
    ModalCard* modal = ModalCard::open(this, false, "workspaceProofReplace");
    auto* layout = modal->cardLayout();
    auto* title = new QLabel(own("remplacer_les_fichiers"), modal->card());
    title->setWordWrap(true);
    setRole(title, "title");
    layout->addWidget(title);
    auto* message = new QLabel(own("fichiers_existants", {{QStringLiteral("count"), QString::number(existing.size())}}),
                               modal->card());
    message->setWordWrap(true);
    setRole(message, "body");
    layout->addWidget(message);
    QStringList names;
    // With 11 existing files, 8 names are listed and a last line counts the other 3; with exactly
    // 8 there is no such line.
    for (std::size_t i = 0; i < existing.size() && i < kNamesShownInConfirmation; ++i) {
        names << QStringLiteral("• ") + QString::fromStdString(existing[i]);
    }
    if (existing.size() > kNamesShownInConfirmation) {
        names << own("et_n_autres", {{QStringLiteral("count"), QString::number(existing.size() - kNamesShownInConfirmation)}});
    }
    auto* list = new QLabel(names.join(QLatin1Char('\n')), modal->card());
    list->setObjectName(QStringLiteral("workspaceProofReplaceNames"));
    list->setWordWrap(true);
    // The names come from an archive made by another member. Left to guess, the label could read a
    // name containing tags as rich text and show something else.
    list->setTextFormat(Qt::PlainText);
    setRole(list, "caption");
    layout->addWidget(list);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(theme.metrics.gapSmall);
    auto* cancel = makeButton(own("annuler"), "text", "workspaceProofReplaceCancel", modal->card());
    auto* accept = makeButton(own("remplacer"), "primary", "workspaceProofReplaceAccept", modal->card());
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(accept);
    layout->addLayout(buttons);
    // The modal can be gone before a handler runs; the guard then reads null and the close is
    // skipped.
    QPointer<ModalCard> guard(modal);
    connect(cancel, &QPushButton::clicked, this, [this, guard] {
        // A refusal writes nothing at all.
        state_.extracting = false;
        if (guard) guard->close();
        showSnackBar(this, own("extraction_annulee"), SnackKind::Plain);
    });
    connect(accept, &QPushButton::clicked, this, [this, guard, folder] {
        if (guard) guard->close();
        // The extracting flag is still set here; writeInto clears it when the writing ends.
        writeInto(folder);
    });
}

// Last step, reached directly when nothing would be replaced or after the user has accepted.
// Expects the extracting flag to be set and clears it at the end.
void WorkspaceProofDetailsSheet::writeInto(const QString& folder) {
    // Carries either the number of files written or an error text from the worker to the sheet.
    struct Outcome {
        int written = 0;
        std::optional<QString> error;
    };
    tw::then(this,
             runInBackground([path = std::filesystem::path(folder.toStdString()), contents = state_.fileContents] {
                 Outcome outcome;
                 try {
                     outcome.written = extractWorkspaceEntries(path, *contents).written;
                 } catch (const std::exception& e) {
                     outcome.error = QString::fromUtf8(e.what());
                 }
                 return outcome;
             }),
             [this](const Outcome& outcome) {
                 // Cleared before the outcome is looked at, so the user can try again after an
                 // error as well as after a success.
                 state_.extracting = false;
                 if (outcome.error) {
                     showSnackBar(this, t("erreur_d_extraction", {{QStringLiteral("e"), *outcome.error}}), QColor(kRed));
                     return;
                 }
                 showSnackBar(this, t("extraction_reussie_fichier_s_extrait",
                                      {{QStringLiteral("savedCount"), QString::number(outcome.written)}}),
                              QColor(kGreen));
             });
}

// Opens the modal first, because the sheet needs its card as parent. Creating the sheet already
// starts the download, so the caller has nothing more to trigger.
ModalCard* showWorkspaceProofDetails(ProviderContainer& container, QWidget* from, DecryptedWorkspaceBundle bundle,
                                     QDateTime sharedAt, bool isDialog) {
    ModalCard::Look look;
    // The sheet sets its own margins; padding on the card would add to them and inset the scrolled
    // body.
    look.padding = QMargins();
    look.background = QColor(kSheetBackground);
    look.takeFocus = true;
    // Only the centred dialog is capped in width; the bottom sheet is opened with the full width
    // of the window.
    if (isDialog) look.maxWidth = kDialogWidth;
    ModalCard* modal = isDialog ? ModalCard::open(from, true, "workspaceProofDetails", look)
                                : ModalCard::openSheet(from, WorkspaceProofDetailsSheet::kOpenFraction,
                                                       from->window()->width(), "workspaceProofDetails", look);
    auto* sheet = new WorkspaceProofDetailsSheet(container, std::move(bundle), std::move(sharedAt), isDialog, modal->card());
    modal->cardLayout()->addWidget(sheet);
    // Present only in the sheet form. The two fractions bound how far dragging can shrink or grow
    // it.
    if (sheet->grip()) {
        modal->setDragGrip(sheet->grip(), WorkspaceProofDetailsSheet::kMinFraction,
                           WorkspaceProofDetailsSheet::kMaxFraction);
    }
    QPointer<ModalCard> guard(modal);
    // The modal is the context of the connection, so the link ends with it.
    QObject::connect(sheet, &WorkspaceProofDetailsSheet::closeRequested, modal, [guard] {
        if (guard) guard->close();
    });
    return modal;
}

} // namespace tw
