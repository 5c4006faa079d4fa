/*
 * Shows one notarisation record in three tabs: the proof itself, decryption and management. The
 * constructor builds the widgets once, and render() then brings them in line with state_, the
 * balance and the ProofOpening object, whose change signal leads back to it. Anchoring and token
 * export set a flag in state_, render, run asynchronously and clear the flag in a continuation on
 * the detail. closeDetail() sets closed_, which these continuations test before touching anything.
 * record_ is not updated here; the owner learns of a change through onChanged_.
 */
#include "features/security/presentation/detail/NotarisationBundleDetail.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/crypto/Encoding.h"
#include "core/i18n/Translator.h"
#include "core/log/Console.h"
#include "core/platform/Facilities.h"
#include "core/state/ProviderContainer.h"
#include "core/timing/Clock.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/feedback/CopyWithFeedback.h"
#include "core/ui/widgets/ElidedLabel.h"
#include "core/ui/widgets/ModalCard.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "features/billing/BillingController.h"
#include "features/billing/BillingProviders.h"
#include "features/security/data/notarise/NotarisationProviders.h"
#include "features/security/data/notarise/NotarisationRepository.h"
#include "features/security/data/assurance/AssuranceDisplay.h"
#include "features/security/data/pqc/PqcService.h"
#include "features/security/presentation/detail/actions/DetailActions.h"
#include "features/security/presentation/detail/rules/DetailRules.h"
#include "features/security/presentation/detail/widgets/DetailWidgets.h"
#include "features/security/presentation/hub/NotarisationHubModel.h"
#include "features/security/presentation/hub/records/HubRules.h"
#include "features/security/presentation/notarise/flow/NewNotarisationFlow.h"
#include "features/security/presentation/notarise/NotariseProviders.h"
#include "features/security/presentation/opening/ProofOpening.h"
#include "features/security/presentation/providers/CreditCost.h"
#include "features/security/presentation/widgets/AssuranceLevelBadge.h"

#include <QBuffer>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPdfDocument>
#include <QPdfView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include <chrono>

namespace tw {

namespace {


// Milliseconds since the epoch from the clock in hubClockProvider, which lets the container decide
// what time it is. If that provider throws, the system time is used, so a draft shows its
// countdown in that case too.
std::int64_t nowMsOf(ProviderContainer& container) {
    try {
        const auto now = container.read(hubClockProvider)->now();
        return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    } catch (const std::exception&) {
        return QDateTime::currentMSecsSinceEpoch();
    }
}

QPushButton* fullWidthButton(const QString& text, VectorIcon::Shape icon, const QColor& iconColour, const char* role,
                             const char* objectName, QWidget* parent) {
    auto* button = makeButton(text, role, objectName, parent);
    button->setIcon(QIcon(VectorIcon::pixmap(icon, 18, iconColour, 2.0)));
    button->setIconSize(QSize(18, 18));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

} // namespace

// The record and the folders are taken by value and moved in, so the detail works on its own
// copies. Three steps have a fixed order: opening_ must exist before the decryption tab asks it
// for its widget, the pages before the signals that call render(), and render() comes last to fill
// what the builders left empty.
NotarisationBundleDetail::NotarisationBundleDetail(ProviderContainer& container, NotarisationModel record,
                                                   std::vector<LocalDirectoryModel> directories, Changed onChanged,
                                                   Close close, QWidget* parent)
    : QWidget(parent), container_(container), record_(std::move(record)), directories_(std::move(directories)),
      onChanged_(std::move(onChanged)), close_(std::move(close)) {
    setObjectName(QStringLiteral("NotarisationBundleDetail"));
    // Starting from the stored folder means that a save without a new folder choice writes the
    // same folder back.
    state_.selectedDirectoryId = record_.directoryId;
    opening_ = new ProofOpening(container_, record_, this);
    const AppTheme& theme = currentTheme();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(theme.metrics.gapLarge, theme.metrics.gapSmall + 4, theme.metrics.gapLarge,
                               theme.metrics.gapLarge);
    layout->setSpacing(theme.metrics.gapSmall);

    layout->addWidget(makeDragHandle(this), 0, Qt::AlignHCenter);

    auto* title = new QLabel(QString::fromStdString(record_.title), this);
    title->setObjectName(QStringLiteral("detailTitle"));
    title->setWordWrap(true);
    setRole(title, "title");
    layout->addWidget(title);

    // The stored time is in milliseconds since the epoch. It is shown in the local time zone, with
    // the month name in the language of the application rather than that of the system.
    const QDateTime notarisedAt = QDateTime::fromMSecsSinceEpoch(record_.timestamp).toLocalTime();
    const QString dateStr = QLocale(Translator::instance().language())
                                .toString(notarisedAt, QStringLiteral("dd MMMM yyyy HH:mm"));
    auto* date = new QLabel(detailText("notarise_le", {{QStringLiteral("dateStr"), dateStr}}), this);
    date->setObjectName(QStringLiteral("detailDate"));
    date->setWordWrap(true);
    setRole(date, "caption");
    layout->addWidget(date);

    tabBar_ = new QTabBar(this);
    tabBar_->setObjectName(QStringLiteral("detailTabs"));
    tabBar_->setExpanding(true);
    tabBar_->setDrawBase(true);
    tabBar_->setElideMode(Qt::ElideNone);
    tabBar_->setUsesScrollButtons(false);
    tabBar_->addTab(detailText("preuve"));
    tabBar_->addTab(detailText("dechiffrer"));
    tabBar_->addTab(detailText("gestion"));
    tabBar_->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 8px 6px; min-width: 60px; border: none;"
                                          " border-bottom: 2px solid transparent; background: transparent; }"
                                          "QTabBar::tab:selected { color: %1; font-weight: 700;"
                                          " border-bottom: 2px solid %1; }")
                               .arg(theme.seed.name()));
    layout->addWidget(tabBar_);

    tabs_ = new QStackedWidget(this);
    tabs_->setObjectName(QStringLiteral("detailTabViews"));
    // A fixed height for the pages keeps the detail the same size when the tab changes; longer
    // content scrolls inside its page.
    tabs_->setFixedHeight(kTabsHeight);
    // Decided once: which block the proof tab gets does not change while the detail is open, since
    // a successful anchoring closes it.
    const bool draft = isDraft(record_);
    // The pages must be added in the order of the tab texts above, and that order must match the
    // Tab values: currentChanged passes the bar's index straight to the stack, and selectTab()
    // uses the enum value as an index.
    tabs_->addWidget(scrolling(buildProofTab(draft)));
    tabs_->addWidget(scrolling(opening_->createDecryptionTab(nullptr)));
    tabs_->addWidget(scrolling(buildManagementTab()));
    layout->addWidget(tabs_);
    layout->addStretch(1);
    connect(tabBar_, &QTabBar::currentChanged, tabs_, &QStackedWidget::setCurrentIndex);

    connect(opening_, &ProofOpening::stateChanged, this, [this] { render(); });
    // The certificate cache is per language: look again when the language changes.
    connect(&Translator::instance(), &Translator::languageChanged, opening_, [this] { opening_->checkPdfCache(); });
    // The callback connects a billing controller delivered later; the read() below connects the
    // one present now. Either way a change of the balance reaches render(), which decides whether
    // a draft can be anchored.
    container_.watch<std::shared_ptr<BillingController>>(billingControllerProvider, this, [this](const std::shared_ptr<BillingController>& billing) {
        if (billing) connect(billing.get(), &BillingController::stateChanged, this, [this] { render(); });
        render();
    });
    if (auto billing = container_.read(billingControllerProvider)) {
        connect(billing.get(), &BillingController::stateChanged, this, [this] { render(); });
    }
    // Asked for after stateChanged is connected, so that an answer announced through the signal
    // redraws the certificate button.
    opening_->checkPdfCache();
    render();
}

NotarisationBundleDetail::~NotarisationBundleDetail() = default;

// Only the bar is moved; the stack follows through currentChanged, so the two do not drift apart.
void NotarisationBundleDetail::selectTab(Tab tab) { tabBar_->setCurrentIndex(tab); }

// The area takes over `content`, which is why the tab builders create their outer widget without a
// parent. Resizable content with no horizontal bar makes the page follow the viewport's width, so
// labels wrap instead of being cut.
QWidget* NotarisationBundleDetail::scrolling(QWidget* content) {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always there: a bar that appears after the width was chosen would cover
    // the right edge of word-wrapped content.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(currentTheme().outline.name()));
    scroll->setWidget(content);
    // setWidget() switches the automatic background fill of the content on, so turning it off has
    // to come after that call; otherwise the page would paint over the surface behind it.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroll;
}

// Gives the credits used for the cost check. Example: the controller reports 4.2 and the value is
// remembered; during a reload it has no info but is loading, so 4.2 is returned again; if the load
// ends without info, the memory is cleared and creditsForCostCheck() answers directly. That way
// the finalise button keeps its state during a reload.
double NotarisationBundleDetail::balance() {
    try {
        if (auto billing = container_.read(billingControllerProvider)) {
            // While the figures reload, the previous ones still count.
            if (billing->hasInfo()) {
                lastBalance_ = billing->creditsForCostCheck();
            } else if (!billing->isLoading()) {
                lastBalance_.reset();
            }
            if (lastBalance_) return *lastBalance_;
            return billing->creditsForCostCheck();
        }
    } catch (const std::exception&) {
    }
    // Reached when there is no billing controller or reading it throws; the cost is then compared
    // with this fixed amount.
    return 10.0;
}

// ---------------------------------------------------------------------------
// Proof tab

QWidget* NotarisationBundleDetail::buildProofTab(bool isDraft) {
    // The blocks depend on what the record holds when the tab is built; nothing here is refreshed
    // later except the buttons and the balance text, which render() updates through their members.
    const AppTheme& theme = currentTheme();
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("proofTab"));
    auto* column = new QVBoxLayout(tab);
    column->setContentsMargins(0, theme.metrics.gap, 4, theme.metrics.gap);
    column->setSpacing(12);

    column->addWidget(buildStatusCard(isDraft));

    const QString fileHash = QString::fromStdString(record_.fileHash);
    // The callback holds its own copy of the text, because it runs long after this function has
    // returned.
    column->addWidget(buildCryptoField("fingerprintField", detailText("empreinte_de_controle_unique_sha"), fileHash, {},
                                       [this, fileHash] { copyToClipboard(fileHash, detailText("empreinte_sha_256_copiee")); }));

    // A record without a transaction id yields an empty text and no link, and buildCryptoField()
    // then shows the "not applicable" text without a link button.
    const QString txid = QString::fromStdString(record_.txid.value_or(std::string()));
    const QString txLink = txid.isEmpty() ? QString() : publicTransactionLink(txid.toStdString());
    column->addWidget(buildCryptoField("transactionField", detailText("id_transaction_de_l_ancrage"), txid, txLink,
                                       [this, txid] { copyToClipboard(txid, detailText("txid_de_transaction_copie")); }));

    auto* assurance = new AssuranceLevelBadge(AssuranceDisplay::of(record_), tab);
    column->addWidget(assurance);

    // The status is optional: an absent one compares unequal to "ok", so the badge appears for
    // exactly that value and for nothing else.
    if (record_.timestampStatus == std::optional<std::string>("ok")) column->addWidget(buildTimestampBadge());
    if (NotarisationRepository::awaitingQualifiedTimestamp(record_)) column->addWidget(buildCatchUpNotice());

    // The presence of the addendum id counts here, not its content, so an empty id still has to be
    // kept from producing a link to the bare gateway.
    if (record_.timestampAddendumTxid) {
        auto* done = new QLabel(translate("timestamp_catch_up.done"), tab);
        done->setObjectName(QStringLiteral("catchUpDone"));
        done->setWordWrap(true);
        setRole(done, "body");
        column->addWidget(done);
        const QString addendum = QString::fromStdString(*record_.timestampAddendumTxid);
        column->addWidget(buildCryptoField(
            "addendumField", translate("timestamp_catch_up.addendum_label"), addendum,
            addendum.isEmpty() ? QString() : publicTransactionLink(addendum.toStdString()),
            [this, addendum] { copyToClipboard(addendum, translate("timestamp_catch_up.addendum_label")); }));
    }

    const QString signature = QString::fromStdString(record_.signature);
    column->addWidget(buildCryptoField(
        "signatureField",
        detailText("signature_post_quantique",
          {{QStringLiteral("PqcService"), QString::fromStdString(PqcService::displayName(record_.pqcAlgorithm))}}),
        signature, {}, [this, signature] { copyToClipboard(signature, detailText("signature_pqc_copiee")); }));

    // One of two blocks is created. render() tells them apart by finalise_ and pdf_, which are set
    // by the matching builder alone.
    column->addWidget(isDraft ? buildDraftCost() : buildAnchoredActions());
    column->addStretch(1);
    return tab;
}

// A draft gets the warning look and a third line with the time left; an anchored record has no
// such deadline, so the line is left out.
QWidget* NotarisationBundleDetail::buildStatusCard(bool isDraft) {
    const QColor colour(isDraft ? detail_colours::kRed : detail_colours::kGreen);
    auto* card = makeTintedCard(colour, "statusCard");
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    row->addWidget(makeIconLabel(isDraft ? VectorIcon::Shape::Warning : VectorIcon::Shape::Verified, 26, colour, card),
                   0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(makeDetailText(isDraft ? detailText("statut_brouillon_local") : detailText("statut_ancrage_certifie_blockchain"),
                                    colour, 14, true, "statusTitle", card));
    texts->addWidget(makeDetailText(isDraft ? detailText("attention_cette_preuve_est_stockee")
                                            : detailText("preuve_ancree_de_facon_permanente"),
                                    currentTheme().onSurfaceVariant, 12, false, "statusText", card));
    if (isDraft) {
        // Computed once per build: nothing refreshes it on a timer.
        texts->addWidget(makeDetailText(draftCountdownText(record_, nowMsOf(container_)), QColor(detail_colours::kRed),
                                        13, true, "draftCountdown", card));
    }
    row->addLayout(texts, 1);
    return card;
}

// A field counts as linked when it has both a value and a link. That adds the link button and sets
// the value bold in the accent colour; otherwise it is grey. The fingerprint passes {} as link and
// so stays grey, while a record with a transaction id gets the link look.
QWidget* NotarisationBundleDetail::buildCryptoField(const char* name, const QString& label, const QString& value,
                                                    const QString& linkUrl, std::function<void()> onCopy) {
    const AppTheme& theme = currentTheme();
    auto* card = new QFrame;
    card->setObjectName(QString::fromLatin1(name));
    setRole(card, "panel");
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 10, 10, 12);
    column->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->setSpacing(4);
    auto* caption = new QLabel(label, card);
    caption->setObjectName(QStringLiteral("fieldLabel"));
    caption->setWordWrap(true);
    setRole(caption, "caption");
    top->addWidget(caption, 1);
    const bool linked = !linkUrl.isEmpty() && !value.isEmpty();
    if (linked) {
        auto* link = makeIconButton(VectorIcon::Shape::Link, theme.seed, detailText("lien_public_copie", {{QStringLiteral("linkUrl"), linkUrl}}),
                                    "linkButton", card);
        // The link is copied, never opened.
        connect(link, &QPushButton::clicked, this,
                [this, linkUrl] { copyToClipboard(linkUrl, detailText("lien_public_copie", {{QStringLiteral("linkUrl"), linkUrl}})); });
        top->addWidget(link);
    }
    auto* copy = makeIconButton(VectorIcon::Shape::Copy, theme.onSurfaceVariant, label, "copyButton", card);
    connect(copy, &QPushButton::clicked, this, [onCopy = std::move(onCopy)] { onCopy(); });
    top->addWidget(copy);
    column->addLayout(top);
    // The label may shorten a long value to the width of the card; the copy button is unaffected,
    // since onCopy brings the full text with it.
    auto* shown = new ElidedLabel(value.isEmpty() ? detailText("non_applicable") : value, card);
    shown->setObjectName(QStringLiteral("fieldValue"));
    QFont mono = theme.monospace;
    mono.setPixelSize(13);
    mono.setBold(linked);
    shown->setFont(mono);
    shown->setColour(linked ? theme.seed : QColor(detail_colours::kValueGrey));
    column->addWidget(shown);
    return card;
}

// Built for records whose time-stamp status is "ok". timestampBadgeFacts() takes the record and
// the configured qualified provider name, and its result selects the chip, the description and the
// optional lines; the provider line comes from the record itself.
QWidget* NotarisationBundleDetail::buildTimestampBadge() {
    const AppTheme& theme = currentTheme();
    const TimestampBadgeFacts facts = timestampBadgeFacts(record_, container_.read(qualifiedTsaProviderNameProvider));
    const bool qualified = facts.qualified;
    auto* card = makeTintedCard(theme.seed, "timestampBadge");
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);

    auto* chip = new QLabel(qualified ? detailText("horodatage_qualifie_eidas") : detailText("horodatage_rfc_3161"), card);
    chip->setObjectName(QStringLiteral("timestampChip"));
    // darker(115) divides the brightness by 1.15, so a value of 230 becomes 200, which leaves more
    // contrast to the white text.
    chip->setStyleSheet(QStringLiteral("color: white; background: %1; border-radius: 8px; padding: 2px 8px;"
                                       " font-size: 11px; font-weight: 700;")
                            .arg(theme.seed.darker(115).name()));
    column->addWidget(chip, 0, Qt::AlignLeft);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(makeIconLabel(VectorIcon::Shape::Verified, 22, theme.seed, card), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(makeDetailText(timestampProviderLine(record_.tsaProvider), theme.onSurface, 13, true,
                                    "timestampProvider", card));
    if (!facts.date.isEmpty()) texts->addWidget(makeDetailText(facts.date, theme.onSurface, 12, false, "timestampDate", card));
    if (facts.mismatch) {
        // As on the certificate: a token of something else vouches for nothing here.
        texts->addWidget(makeDetailText(translate("ui.proof_timestamp_check.jeton_ne_correspond_pas"),
                                        QColor(detail_colours::kAmber), 12, true, "timestampMismatch", card));
    }
    texts->addWidget(makeDetailText(qualified ? detailText("horodatage_qualifie_rfc_3161_articles")
                                              : detailText("horodatage_rfc_3161_standard_non"),
                                    theme.onSurfaceVariant, 12, false, "timestampDescription", card));
    row->addLayout(texts, 1);
    column->addLayout(row);

    // Both buttons depend on optional fields, so a badge can have neither, one or both.
    // exportToken_ is set only when a token is stored, and render() tests it for that reason.
    if (record_.tsCertificatePdfB64) {
        auto* viewer = makeButton(detailText("voir_certificat_eidas_pdf"), "text", "certificateButton", card);
        viewer->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Pdf, 18, theme.seed, 2.0)));
        connect(viewer, &QPushButton::clicked, this, [this] { showCertificate(); });
        column->addWidget(viewer, 0, Qt::AlignLeft);
    }
    if (record_.tsSignatureB64) {
        exportToken_ = makeButton(detailText("exporter_jeton_tsr"), "text", "exportTokenButton", card);
        exportToken_->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Download, 18, theme.seed, 2.0)));
        exportToken_->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 8px;"
                                                   " padding: 6px 12px; }")
                                        .arg(theme.seed.name()));
        connect(exportToken_, &QPushButton::clicked, this, [this] { exportTimestampToken(); });
        column->addWidget(exportToken_, 0, Qt::AlignLeft);
    }
    return card;
}

// A fixed notice without an action of its own. It can stand next to the badge, because
// buildProofTab() tests the two conditions separately.
QWidget* NotarisationBundleDetail::buildCatchUpNotice() {
    const QColor amber(detail_colours::kAmber);
    auto* card = makeTintedCard(amber, "catchUpNotice");
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    row->addWidget(makeIconLabel(VectorIcon::Shape::Hourglass, 22, amber, card), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(makeDetailText(translate("timestamp_catch_up.pending_title"), amber, 13, true, "catchUpTitle", card));
    texts->addWidget(makeDetailText(translate("timestamp_catch_up.pending_desc"), currentTheme().onSurfaceVariant, 12,
                                    false, "catchUpText", card));
    row->addLayout(texts, 1);
    return card;
}

// The cost is written once, since the file size of the record does not change. Balance text,
// recharge button and finalise button are completed in render(), as they follow the balance and
// the running state.
QWidget* NotarisationBundleDetail::buildDraftCost() {
    const AppTheme& theme = currentTheme();
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* card = new QFrame(box);
    card->setObjectName(QStringLiteral("costCard"));
    setRole(card, "panel");
    auto* inner = new QVBoxLayout(card);
    inner->setContentsMargins(14, 12, 14, 12);
    inner->setSpacing(6);
    auto* top = new QHBoxLayout;
    auto* label = makeDetailText(detailText("cout_d_ancrage_blockchain"), theme.onSurface, 13, true, "costLabel", card);
    top->addWidget(label, 1);
    auto* cost = makeDetailText(anchoringCostText(record_.fileSize), theme.seed, 14, true, "costValue", card);
    cost->setWordWrap(false);
    top->addWidget(cost, 0, Qt::AlignRight | Qt::AlignTop);
    inner->addLayout(top);
    auto* balanceRow = new QHBoxLayout;
    balanceRow->setSpacing(6);
    balanceText_ = makeDetailText({}, theme.onSurfaceVariant, 12, false, "balanceText", card);
    balanceRow->addWidget(balanceText_, 1);
    recharge_ = makeButton(detailText("recharger"), "text", "rechargeButton", card);
    connect(recharge_, &QPushButton::clicked, this, [this] {
        // Factory and navigator are looked up at the click, not when the tab is built, so the
        // detail can be created before it sits in a navigator. If either is missing, a log line is
        // the only effect.
        const ScreenFactory factory = container_.read(billingScreenFactoryProvider);
        Navigator* navigator = Navigator::of(this);
        if (!factory || !navigator) {
            consoleLine("[EXPLORER] No billing screen to open");
            return;
        }
        navigator->push(createPageRoute(factory(container_)));
    });
    balanceRow->addWidget(recharge_, 0, Qt::AlignVCenter);
    inner->addLayout(balanceRow);
    column->addWidget(card);

    finalise_ = fullWidthButton(detailText("finaliser_l_ancrage_blockchain"), VectorIcon::Shape::CloudUpload, theme.onPrimary,
                                "primary", "finaliseButton", box);
    connect(finalise_, &QPushButton::clicked, this, [this] { finaliseDraft(); });
    column->addWidget(finalise_);
    return box;
}

// The buttons hold no logic: each passes its click to opening_, whose stateChanged signal leads to
// render(), where the texts and busy states are set.
QWidget* NotarisationBundleDetail::buildAnchoredActions() {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(10);
    const QColor onPrimary = currentTheme().onPrimary;
    pdf_ = fullWidthButton(detailText("generer_certificat_pdf"), VectorIcon::Shape::Pdf, onPrimary, "primary", "pdfButton", box);
    connect(pdf_, &QPushButton::clicked, this, [this] { opening_->generateProofPdf(this); });
    pcap_ = fullWidthButton(translate("pcap_export.button"), VectorIcon::Shape::ShieldCheck, onPrimary, "primary",
                            "pcapButton", box);
    connect(pcap_, &QPushButton::clicked, this, [this] { opening_->showPcapExportSheet(this); });
    download_ = fullWidthButton(detailText("telecharger_l_archive_chiffree"), VectorIcon::Shape::Download, onPrimary, "primary",
                                "downloadButton", box);
    connect(download_, &QPushButton::clicked, this, [this] { opening_->downloadEncryptedArchive(this); });
    column->addWidget(pdf_);
    column->addWidget(pcap_);
    column->addWidget(download_);
    return box;
}

// ---------------------------------------------------------------------------

void NotarisationBundleDetail::render() {
    // Can be repeated as often as needed, as it carries the present state into widgets that
    // already exist. finalise_ and pdf_ show which block the proof tab has.
    const AppTheme& theme = currentTheme();
    if (finalise_) {
        const double credits = balance();
        const double cost = creditCostForBytes(record_.fileSize);
        // An exact match is enough. The unrounded numbers are compared, so with a cost of 2.0 a
        // balance of 1.999 is too little although it is shown as "2.00".
        const bool enough = credits >= cost;
        const TranslationArgs args{{QStringLiteral("userCredits"), creditsText(credits)}};
        balanceText_->setText(enough ? detailText("votre_solde_twk", args) : detailText("solde_insuffisant_dispo_twk", args));
        balanceText_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; background: transparent; border: none;")
                                        .arg((enough ? theme.onSurfaceVariant : QColor(detail_colours::kRed)).name()));
        recharge_->setVisible(!enough);
        finalise_->setEnabled(enough && !state_.isAnchoring);
        finalise_->setText(state_.isAnchoring ? detailText("ancrage_en_cours") : detailText("finaliser_l_ancrage_blockchain"));
        finalise_->setIcon(state_.isAnchoring ? QIcon()
                                              : QIcon(VectorIcon::pixmap(VectorIcon::Shape::CloudUpload, 18,
                                                                         theme.onPrimary, 2.0)));
        setButtonBusy(finalise_, state_.isAnchoring);
    }
    if (pdf_) {
        // The click is the same in both cases, generateProofPdf(); only text and icon tell whether
        // a certificate is already cached.
        const bool cached = opening_->isPdfCached();
        pdf_->setText(cached ? detailText("voir_le_certificat_pdf") : detailText("generer_certificat_pdf"));
        pdf_->setIcon(QIcon(VectorIcon::pixmap(cached ? VectorIcon::Shape::Eye : VectorIcon::Shape::Pdf, 18,
                                               theme.onPrimary, 2.0)));
        const bool exporting = opening_->isExportingPcap();
        pcap_->setEnabled(!exporting);
        pcap_->setIcon(exporting ? QIcon()
                                 : QIcon(VectorIcon::pixmap(VectorIcon::Shape::ShieldCheck, 18, theme.onPrimary, 2.0)));
        setButtonBusy(pcap_, exporting);
        const bool downloading = opening_->isDownloading();
        download_->setEnabled(!downloading);
        download_->setText(downloading ? detailText("telechargement_en_cours") : detailText("telecharger_l_archive_chiffree"));
        download_->setIcon(downloading
                               ? QIcon()
                               : QIcon(VectorIcon::pixmap(VectorIcon::Shape::Download, 18, theme.onPrimary, 2.0)));
        setButtonBusy(download_, downloading);
    }
    if (exportToken_) exportToken_->setEnabled(!state_.isExportingToken);
    // The management tab is always redrawn with the rest, because its buttons depend on flags in
    // the same state_.
    renderManagement();
}

// copyWithFeedback() receives the message as well, and a failure caught here is written to the log
// alone. The continuation captures nothing of the detail, so it needs no test of closed_.
void NotarisationBundleDetail::copyToClipboard(const QString& text, const QString& message) {
    tw::then(this, copyWithFeedback(this, text, message), [](QFuture<void> done) {
        try {
            done.waitForFinished();
        } catch (const std::exception& e) {
            consoleLine(std::string("[EXPLORER] Copy failed: ") + e.what());
        }
    });
}

// closed_ is set before the owner's callback runs, so a continuation that arrives during or after
// closing finds it true. finaliseDraft() still uses the detail after this call, so close_ must not
// delete it at once.
void NotarisationBundleDetail::closeDetail() {
    closed_ = true;
    if (close_) close_();
}

// ---------------------------------------------------------------------------
// Finalisation of a draft

void NotarisationBundleDetail::finaliseDraft() {
    if (state_.isAnchoring || !isDraft(record_)) return;
    state_.isAnchoring = true;
    render();
    // Failures before and during the anchoring end up in the same future: the catch block wraps a
    // thrown exception, and the continuation reports both kinds and clears the flag.
    QFuture<NotarisationModel> run;
    try {
        auto repository = container_.read(notarisationRepositoryProvider);
        if (!repository) throw std::runtime_error("no notarisation engine");
        // Bound to the user signed in now; the engine lives until its call ends.
        auto bound = repository->actingForCurrentUser();
        // The added then() returns the record unchanged. Its purpose is the captured `bound`,
        // which stays referenced until the future completes; an exception skips the lambda and
        // reaches the handler below.
        run = bound->anchorDraft(record_).then(QtFuture::Launch::Sync, [bound](NotarisationModel m) { return m; });
    } catch (...) {
        run = QtFuture::makeExceptionalFuture<NotarisationModel>(std::current_exception());
    }
    tw::then(this, run, [this](QFuture<NotarisationModel> done) {
        if (closed_) return;
        try {
            // result() rethrows a stored exception, so nothing after this line runs for a failed
            // anchoring and the success dialog cannot appear.
            const NotarisationModel anchored = done.result();
            if (onChanged_) onChanged_();
            state_.isAnchoring = false;
            closeDetail();
            // The returned record is passed on because record_ is still the draft as it was when
            // the detail opened.
            showResumptionSuccessDialog(anchored);
        } catch (...) {
            // The draft stays open and record_ unchanged, so after render() the user can press the
            // button again.
            const QString error = NewNotarisationFlow::errorText(std::current_exception());
            consoleLine("[EXPLORER] Draft anchoring failed: " + error.toStdString());
            state_.isAnchoring = false;
            render();
            showSnackBar(this, detailText("erreur_d_ancrage", {{QStringLiteral("e"), error}}), SnackKind::Error);
        }
    });
}

void NotarisationBundleDetail::showResumptionSuccessDialog(const NotarisationModel& anchored) {
    const AppTheme& theme = currentTheme();
    auto* dialog = ModalCard::open(this, false, "resumptionSuccessDialog");
    auto* card = dialog->card();
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(makeIconLabel(VectorIcon::Shape::CheckCircle, 26, QColor(detail_colours::kGreen), card));
    auto* title = new QLabel(detailText("ancrage_reussi"), card);
    title->setObjectName(QStringLiteral("successTitle"));
    title->setWordWrap(true);
    setRole(title, "subtitle");
    head->addWidget(title, 1);
    dialog->cardLayout()->addLayout(head);
    auto* body = new QLabel(
        detailText("votre_preuve_est_desormais_ancree",
          {{QStringLiteral("PqcService"), QString::fromStdString(PqcService::displayName(anchored.pqcAlgorithm))}}),
        card);
    body->setObjectName(QStringLiteral("successText"));
    body->setWordWrap(true);
    setRole(body, "body");
    dialog->cardLayout()->addWidget(body);
    auto* box = makeTintedCard(QColor(detail_colours::kGreen), "successTxidBox", card);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(12, 10, 12, 10);
    auto* txid = makeDetailText(detailText("id_transaction_arweave", {{QStringLiteral("txid"),
                                                              QString::fromStdString(anchored.txid.value_or(""))}}),
                                theme.onSurface, 12, false, "successTxid", box);
    // Mouse selection lets the user copy the id by hand, as this dialog has no copy button.
    txid->setTextInteractionFlags(Qt::TextSelectableByMouse);
    txid->setWordWrap(true);
    // A transaction id has no space to break at.
    txid->setText(txid->text().replace(QStringLiteral(": "), QStringLiteral(":\n")));
    boxLayout->addWidget(txid);
    dialog->cardLayout()->addWidget(box);
    auto* ok = makeButton(detailText("super"), "text", "successOk", card);
    QPointer<ModalCard> guard(dialog);
    // Context and guard both belong to the card, so the button works without touching the detail,
    // which is already closed.
    connect(ok, &QPushButton::clicked, dialog, [guard] {
        if (guard) guard->close();
    });
    dialog->cardLayout()->addWidget(ok, 0, Qt::AlignRight);
}

// ---------------------------------------------------------------------------
// Time-stamp token and certificate

void NotarisationBundleDetail::exportTimestampToken() {
    // The steps run from cheap to costly: the token is decoded as a check before the user is asked
    // for a file, and a dismissed dialog ends the export without a message.
    if (!record_.tsSignatureB64 || state_.isExportingToken) return;
    const auto failed = [this](const QString& error) {
        showSnackBar(this, detailText("erreur_export_tsr", {{QStringLiteral("e"), error}}), SnackKind::Plain);
    };
    if (!base64Decode(*record_.tsSignatureB64)) {
        failed(QStringLiteral("invalid base64"));
        return;
    }
    platform::FileSelectorFacility* selector = container_.read(fileSelectorFacilityProvider);
    if (!selector) {
        failed(detailText("aucune_boite_d_enregistrement"));
        return;
    }
    // No share sheet on this platform: the token is saved where the user chooses.
    std::optional<QString> target;
    try {
        target = selector->chooseSaveFile(this, detailText("jeton_d_horodatage_eidas_tarnwick"),
                                          timestampTokenFileName(record_.fileHash), {QStringLiteral("RFC 3161 (*.tsr)")});
    } catch (const std::exception& e) {
        failed(QString::fromUtf8(e.what()));
        return;
    }
    if (!target || target->isEmpty()) return;
    // Resolved here, before the background work starts, so the worker gets plain values and does
    // not read the container.
    std::filesystem::path privateDir;
    try {
        privateDir = container_.read(notarisationDocumentsDirectoryProvider);
    } catch (const std::exception& e) {
        failed(QString::fromUtf8(e.what()));
        return;
    }
    // Set only after the last early return, so no path leaves the export button disabled without a
    // running export.
    state_.isExportingToken = true;
    render();
    const std::string token = *record_.tsSignatureB64;
    const std::filesystem::path path = target->toStdString();
    // The worker captures copies and not the detail, which may be destroyed before it ends. It
    // reports by text: an empty string is success, otherwise the message of the exception, which
    // is caught here rather than carried by the future.
    tw::then(this, runInBackground([token, privateDir, path]() -> QString {
        try {
            writeTimestampToken(token, privateDir, path);
            return {};
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
    }), [this, failed, shownPath = *target](const QString& error) {
        // A closed detail gives no feedback, though the file may have been written.
        if (closed_) return;
        state_.isExportingToken = false;
        render();
        if (!error.isEmpty()) {
            failed(error);
            return;
        }
        showSnackBar(this, detailText("jeton_enregistre", {{QStringLiteral("path"), shownPath}}), SnackKind::Success);
    });
}

// Decodes the certificate stored in the record and shows it in a sheet of its own. Decoding comes
// first, so data that is not base64 does not leave an empty sheet on the screen.
void NotarisationBundleDetail::showCertificate() {
    if (!record_.tsCertificatePdfB64) return;
    const auto bytes = base64Decode(*record_.tsCertificatePdfB64);
    if (!bytes) return; // not base64: nothing visible happens
    auto* sheet = ModalCard::openSheet(this, 0.9, 100000, "certificateSheet");
    auto* card = sheet->card();
    sheet->cardLayout()->addSpacing(10);
    sheet->cardLayout()->addWidget(makeDragHandle(card), 0, Qt::AlignHCenter);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(20, 8, 12, 8);
    auto* title = new QLabel(detailText("certificat_eidas_pades_t"), card);
    title->setObjectName(QStringLiteral("certificateTitle"));
    title->setWordWrap(true);
    setRole(title, "subtitle");
    head->addWidget(title, 1);
    auto* close = makeIconButton(VectorIcon::Shape::Close, currentTheme().onSurface, detailText("fermer"), "certificateClose", card);
    QPointer<ModalCard> guard(sheet);
    connect(close, &QPushButton::clicked, sheet, [guard] {
        if (guard) guard->close();
    });
    head->addWidget(close);
    sheet->cardLayout()->addLayout(head);
    sheet->cardLayout()->addWidget(makeDivider(card));

    // load() needs a device that is open for reading, and the document goes on reading from it.
    // Buffer and document therefore belong to the sheet and are freed with it. setData() gets a
    // QByteArray that copies the bytes, so `bytes` may end with this function.
    auto* buffer = new QBuffer(sheet);
    buffer->setData(QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size())));
    buffer->open(QIODevice::ReadOnly);
    auto* document = new QPdfDocument(sheet);
    document->load(buffer);
    auto* view = new QPdfView(card);
    view->setObjectName(QStringLiteral("certificateView"));
    view->setPageMode(QPdfView::PageMode::MultiPage);
    view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    view->setDocument(document);
    sheet->cardLayout()->addWidget(view, 1);
}

} // namespace tw
