/*
 * Builds the billing page as Qt widgets in two shapes, a phone column and a desktop page with two
 * columns. The constructors at the end call the free functions above them, which turn a
 * BillingInfo into cards and wire clicks to the callbacks in BillingActions. The card builders
 * append their offer and cancel buttons to a local vector, which the constructor registers with
 * the BillingLayout base once the tree exists. From then on setProcessing switches those buttons
 * and the flag that their click handlers read. It has to run after registration, since it reaches
 * only registered buttons.
 */
#include "features/billing/screens/BillingLayouts.h"

#include "core/i18n/Translator.h"
#include "core/ui/widgets/feedback/CopyWithFeedback.h"
#include "core/ui/widgets/ElidedLabel.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/VectorIcon.h"
#include "features/billing/BillingFormat.h"
#include "features/billing/screens/BillingParts.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace tw {

using namespace billing_ui;

namespace {

// Passed down through most builders; it picks the translation group as well as sizes, wrapping and
// arrangement.
enum class Kind { Mobile, Desktop };

constexpr std::int64_t kPeriodMs = 2592000000LL; // 30 days

// The fixed texts of the offers, never translated.
const QString kInstantPrice = QStringLiteral("29 €");
const QString kComfortPrice = QStringLiteral("49 €");
const QString kComfortPeriod = QStringLiteral("/ mois");
const QString kSubscribe = QStringLiteral("S'abonner");
const QString kComfortStorage = QStringLiteral("5.0 Go");
// Used on desktop only; the mobile card shows a translated text for the same case.
const QString kFullArchiveDesktop = QStringLiteral("Preuve & Fichier");
const QString kNotAvailable = QStringLiteral("N/A");
// Keeps a figure and its unit in reading order inside right-to-left text.
const QString kLrm = QString(QChar(0x200E));

// Joins the layout's prefix and the suffix into one key: Kind::Mobile with "solde_actuel" gives
// "ui.billing_mobile_layout.solde_actuel". A suffix used for both kinds therefore needs an entry
// in both groups.
QString layoutText(Kind kind, const char* suffix, const TranslationArgs& args = {}) {
    const QString prefix = kind == Kind::Mobile ? QStringLiteral("ui.billing_mobile_layout.")
                                                : QStringLiteral("ui.billing_desktop_layout.");
    return translate(prefix + QLatin1String(suffix), args);
}

// name() yields "#rrggbb" without alpha, the form the style sheets and rich text below insert.
QString gold() { return QColor::fromRgba(kGold).name(); }

// The balance in large white figures with "TWK" in gold on the same baseline.
QLabel* balanceFigure(double credits, int px, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("balanceValue"));
    label->setTextFormat(Qt::RichText);
    // The placeholders are filled in number order: px, then the amount and the gold colour
    // together, then half of px. With px 34 the figure is 34 px high and the unit 17 px; with 38
    // they are 38 and 19. Reordering the arg calls would put values in the wrong places.
    label->setText(QStringLiteral("<span style=\"color:#FFFFFF; font-size:%1px; font-weight:800;\">%2</span>"
                                  "<span style=\"color:%3; font-size:%4px; font-weight:700;\">&nbsp;TWK</span>")
                       .arg(px)
                       .arg(formatFixed(credits, 2), gold())
                       .arg(px / 2));
    label->setStyleSheet(QStringLiteral("background: transparent;"));
    // Keeps the unit to the right of the figure even when the interface runs right to left.
    label->setLayoutDirection(Qt::LeftToRight);
    return label;
}

// Shared by both balance cards. The desktop version has a thicker bar and an extra caption under
// it.
QWidget* storageBlock(Kind kind, const BillingProfile& profile, QWidget* parent) {
    auto* block = new QWidget(parent);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const StorageFigures f = storageFigures(profile.storageUsedBytes, profile.storageLimitBytes);
    column->addWidget(text(layoutText(kind, "coffre_fort_cloud"), 13, kDimWhite, true, "storageTitle", block));
    // The spaces in the limit become no-break spaces so that a line wrap cannot part the number
    // from its unit, and the leading mark keeps the two in order in right-to-left text.
    column->addWidget(text(layoutText(kind, "mo", {{QStringLiteral("sizeUsedMb"), f.usedMb}, {QStringLiteral("limitGbStr"), kLrm + QString(f.limitText).replace(QLatin1Char(' '), QChar(0x00A0))}}),
                           14, kGold, true, "storageLine", block));
    column->addWidget(new StorageBar(f.fraction, kind == Kind::Mobile ? 6 : 8, block));
    if (kind == Kind::Desktop) {
        column->addWidget(text(layoutText(kind, "utilise_pour_stocker_vos_fichiers"), 12, kDimWhite, false, "storageCaption", block));
    }
    return block;
}

// Stacks the balance above the storage block with a horizontal line between them, where the
// desktop card sets the two side by side.
QWidget* mobileBalanceCard(const BillingProfile& profile, QWidget* parent) {
    QFrame* card = panel(kDark, kDark, 0, 20, "balanceCard", parent);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    auto* top = new QHBoxLayout;
    auto* figures = new QVBoxLayout;
    figures->setSpacing(4);
    figures->addWidget(text(layoutText(Kind::Mobile, "solde_actuel"), 13, kDimWhite, false, "balanceLabel", card));
    figures->addWidget(balanceFigure(profile.credits, 34, card));
    // The stretch gives the figures the spare width and pushes the icon to the far edge.
    top->addLayout(figures, 1);
    top->addWidget(new VectorIcon(VectorIcon::Shape::CreditCard, 32, QColor::fromRgba(kGold), card), 0, Qt::AlignTop);
    column->addLayout(top);
    auto* divider = new QFrame(card);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: #33FFFFFF;"));
    column->addWidget(divider);
    column->addWidget(storageBlock(Kind::Mobile, profile, card));
    return card;
}

// Balance and storage have the same stretch, so they share the width on either side of the
// vertical line.
QWidget* desktopBalanceCard(const BillingProfile& profile, QWidget* parent) {
    QFrame* card = panel(kDark, kDark, 0, 20, "balanceCard", parent);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(28, 26, 28, 26);
    row->setSpacing(24);
    auto* figures = new QVBoxLayout;
    figures->setSpacing(6);
    figures->addWidget(text(layoutText(Kind::Desktop, "solde_actuel"), 13, kDimWhite, false, "balanceLabel", card));
    figures->addWidget(balanceFigure(profile.credits, 38, card));
    // Takes up the spare height, so the balance stays at the top when the storage block beside it
    // is taller.
    figures->addStretch(1);
    row->addLayout(figures, 1);
    auto* divider = new QFrame(card);
    divider->setFixedWidth(1);
    divider->setStyleSheet(QStringLiteral("background: #33FFFFFF;"));
    row->addWidget(divider);
    row->addWidget(storageBlock(Kind::Desktop, profile, card), 1);
    return card;
}

// One row of the offer table. Price, period and button text each come either as a fixed text or as
// a translation key: when the fixed text is empty, offerCard reads the key, so the key must then
// be set. The char pointers must refer to string literals, because click handlers keep packId
// after the Offer itself is gone.
struct Offer {
    const char* objectName;
    bool recommended;
    const char* title;
    const char* subtitle;
    QString price;      // empty: the key below
    const char* priceKey;
    QString period;     // empty: the key below
    const char* periodKey;
    const char* description;
    QString buttonText; // empty: the key below
    const char* buttonKey;
    // A null here sends the click to contactSales instead of buyPack.
    const char* packId; // none: the quote e-mail
    const char* packNameKey;
};

// The order here is the order on screen. Values are matched to the fields of Offer by position, so
// a new field in the struct has to be added at the same place in each row. The Pro row has no
// fixed price, so it shows the text of "sur_devis", and no packId, so its button leads to
// contactSales.
std::vector<Offer> offers() {
    return {
        {"offerInstant", false, "offre_instant", "a_l_acte_sans_engagement", kInstantPrice, nullptr, {}, "par_depot",
         "inclut_1_twk_1_depot", {}, "acheter_a_l_acte", "instant", "offre_instant_2"},
        {"offerComfort", true, "offre_confort", "abonnement_grand_public", kComfortPrice, nullptr, kComfortPeriod, nullptr,
         "3_credits_twk_par_mois", kSubscribe, nullptr, "confort", "abonnement_confort"},
        {"offerPro", false, "offre_pro_legal", "abonnement_professionnel", {}, "sur_devis", {}, "sur_mesure",
         "pour_les_entreprises_et_professionnels", {}, "nous_contacter", nullptr, nullptr},
    };
}

QWidget* badge(const QString& label, QWidget* parent) {
    auto* b = text(label, 11, 0xFFFFFFFF, true, "recommendedBadge", parent, false);
    // Appends to the sheet that text() has set rather than replacing it, so the font and colour
    // survive. This works while that sheet is a plain list of declarations.
    b->setStyleSheet(b->styleSheet() + QStringLiteral("background: %1; border-radius: 8px; padding: 3px 8px;").arg(gold()));
    // A Maximum width policy keeps the badge from growing past its text when the layout has room
    // to spare.
    b->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return b;
}

// Builds one offer and appends its button to buttons, so that the constructor can register it. The
// layout pointer serves the click handler, which asks it for the busy state.
QWidget* offerCard(Kind kind, const Offer& offer, const BillingActions& actions, BillingLayout* layout,
                   std::vector<QAbstractButton*>& buttons, QWidget* parent) {
    // The recommended offer stands out by a gold border of 2 px instead of a 1 px one in the
    // ordinary border colour.
    QFrame* card = panel(0xFFFFFFFF, offer.recommended ? kGold : kBorder, offer.recommended ? 2 : 1, 16,
                         offer.objectName, parent);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(8);
    // A fixed price gets the left-to-right mark so that "29 €" keeps its order in right-to-left
    // text; a translated price is used as it is.
    const QString price = offer.price.isEmpty() ? layoutText(kind, offer.priceKey) : kLrm + offer.price;
    const QString period = offer.period.isEmpty() ? layoutText(kind, offer.periodKey) : offer.period;
    if (offer.recommended) column->addWidget(badge(layoutText(kind, "recommande"), card), 0, Qt::AlignLeading);
    // On mobile a card has the full width, so names and price stand side by side. On desktop three
    // cards share a row, so everything is stacked and long texts are limited by eliding or
    // clamping labels.
    if (kind == Kind::Mobile) {
        auto* top = new QHBoxLayout;
        top->setSpacing(10);
        auto* names = new QVBoxLayout;
        names->setSpacing(2);
        names->addWidget(text(layoutText(kind, offer.title), 17, kDark, true, "offerTitle", card));
        names->addWidget(text(layoutText(kind, offer.subtitle), 12, kGrey, false, "offerSubtitle", card));
        top->addLayout(names, 1);
        auto* prices = new QVBoxLayout;
        prices->setSpacing(0);
        auto* priceLabel = text(price, 20, kGold, true, "offerPrice", card, false);
        priceLabel->setAlignment(Qt::AlignTrailing);
        prices->addWidget(priceLabel, 0, Qt::AlignTrailing);
        auto* periodLabel = text(period, 11, kGrey, false, "offerPeriod", card, false);
        prices->addWidget(periodLabel, 0, Qt::AlignTrailing);
        // No stretch here, while the names have 1: the price column keeps the width it needs and
        // the names get the rest.
        top->addLayout(prices);
        column->addLayout(top);
        column->addWidget(text(layoutText(kind, offer.description), 13, 0xFF424242, false, "offerDescription", card));
    } else {
        // The 2 is the line limit for the title; the description below is given 3.
        column->addWidget(new ClampedText(layoutText(kind, offer.title), 17, QColor::fromRgba(kDark), true, 2, card));
        auto* subtitle = new ElidedLabel(layoutText(kind, offer.subtitle), card);
        subtitle->setObjectName(QStringLiteral("offerSubtitle"));
        subtitle->setColour(QColor::fromRgba(kGrey));
        column->addWidget(subtitle);
        auto* priceLabel = new ElidedLabel(price, card);
        priceLabel->setObjectName(QStringLiteral("offerPrice"));
        QFont f = priceLabel->font();
        f.setPixelSize(24);
        f.setBold(true);
        priceLabel->setFont(f);
        priceLabel->setColour(QColor::fromRgba(kGold));
        column->addWidget(priceLabel);
        auto* periodLabel = new ElidedLabel(period, card);
        periodLabel->setObjectName(QStringLiteral("offerPeriod"));
        periodLabel->setColour(QColor::fromRgba(kGrey));
        column->addWidget(periodLabel);
        column->addWidget(new ClampedText(layoutText(kind, offer.description), 13, QColor(0x42, 0x42, 0x42), false, 3, card));
        // Absorbs the height left over in a shorter card, so the buttons of the three cards line
        // up along the bottom.
        column->addStretch(1);
    }
    const QString label = offer.buttonText.isEmpty() ? layoutText(kind, offer.buttonKey) : offer.buttonText;
    // The button's object name is the card's plus "Button", as in "offerInstantButton". The
    // QByteArray is a temporary that lives only until this statement ends, so the pointer is valid
    // just for the call.
    auto* button = filledButton(label, offer.recommended ? kGold : kDark, kind == Kind::Mobile ? 46 : 44,
                                (QByteArray(offer.objectName) + "Button").constData(), card);
    // Zero removes any explicit minimum width, leaving the button's own size hint to set how far a
    // card in the row can shrink.
    if (kind == Kind::Desktop) button->setMinimumWidth(0);
    column->addWidget(button);
    buttons.push_back(button);
    // Copied out because offer refers to an element of a temporary vector, gone once the loop in
    // offersSection ends. The pointer stays valid as it refers to a string literal.
    const char* packId = offer.packId;
    const QString packName = offer.packNameKey != nullptr ? layoutText(kind, offer.packNameKey) : QString();
    // The handler keeps its own copy of the actions and texts. With layout as context object, Qt
    // drops the connection when the layout is destroyed, so the captured pointer is not used after
    // that.
    QObject::connect(button, &QPushButton::clicked, layout, [actions, packId, packName, layout] {
        // A second guard besides the disabled state: even if a button were left enabled, no
        // purchase or contact would start while the screen is busy.
        if (layout->isProcessing()) return;
        if (packId != nullptr) {
            // Each callback may be left empty; calling an empty std::function would throw, hence
            // the test.
            if (actions.buyPack) actions.buyPack(QString::fromLatin1(packId), packName);
        } else if (actions.contactSales) {
            actions.contactSales();
        }
    });
    return card;
}

// Mobile adds the cards straight to the section's column, desktop puts them in a row. Each card
// appends its button to the caller's vector, in the order of offers().
QWidget* offersSection(Kind kind, const BillingActions& actions, BillingLayout* layout,
                       std::vector<QAbstractButton*>& buttons, QWidget* parent) {
    auto* section = new QWidget(parent);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(text(layoutText(kind, "nos_formules_tarnwick"), 20, kDark, true, "offersTitle", section));
    column->addWidget(text(layoutText(kind, "selectionnez_l_offre_adaptee_a"), 13, kGrey, false, "offersSubtitle", section));
    if (kind == Kind::Mobile) {
        for (const Offer& offer : offers()) column->addWidget(offerCard(kind, offer, actions, layout, buttons, section));
    } else {
        auto* row = new QHBoxLayout;
        row->setSpacing(14);
        // The same stretch for each card shares the width of the row evenly between them. The
        // vector returned by offers() lives until the loop ends, so the reference is valid inside
        // it.
        for (const Offer& offer : offers()) row->addWidget(offerCard(kind, offer, actions, layout, buttons, section), 1);
        column->addLayout(row);
    }
    return section;
}

// A row of the subscription card: symbol, label, value (and what follows it).
class DetailRow : public QWidget {
public:
    // An empty onTap makes a plain row. A trailing widget may be null; otherwise the layout makes
    // it a child of this row, whatever parent it was created with.
    DetailRow(VectorIcon::Shape shape, const QString& label, const QString& value, const char* objectName,
              std::function<void()> onTap, QWidget* trailing, QWidget* parent)
        : QWidget(parent), onTap_(std::move(onTap)) {
        setObjectName(QString::fromLatin1(objectName));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(10);
        row->addWidget(new VectorIcon(shape, 16, QColor::fromRgba(kGold), this), 0, Qt::AlignVCenter);
        row->addWidget(text(label, 13, kDimWhite, false, "rowLabel", this), 1);
        auto* v = text(value, 13, 0xFFFFFFFF, true, "rowValue", this, false);
        // Dates and references keep their left-to-right order in a right-to-left interface.
        v->setLayoutDirection(Qt::LeftToRight);
        row->addWidget(v, 0, Qt::AlignVCenter);
        if (trailing != nullptr) row->addWidget(trailing, 0, Qt::AlignVCenter);
        // Tests the member, because the parameter onTap has already been moved from. The hand
        // cursor appears only on rows that react.
        if (onTap_) setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A release counts only inside the row, so dragging off before letting go cancels the tap.
        // The base handler still runs afterwards, so the callback must not delete the row.
        if (onTap_ && rect().contains(event->position().toPoint())) onTap_();
        QWidget::mouseReleaseEvent(event);
    }

private:
    std::function<void()> onTap_;
};

// Describes the current plan. Callers add it only when the profile has a plan. A running
// subscription ends in a renewal notice with a cancel button, a cancelled one in the date until
// which it stays active.
QWidget* subscriptionCard(Kind kind, const BillingProfile& profile, const BillingActions& actions, BillingLayout* layout,
                          std::vector<QAbstractButton*>& buttons, QWidget* parent) {
    // Any plan other than "pro" is shown with the Comfort texts and storage, including a value
    // this code does not know.
    const bool pro = profile.plan == std::optional<std::string>("pro");
    const bool cancelled = profile.cancelAtPeriodEnd;
    // Without the backend's dates nothing is made up: "N/A".
    const QString start = profile.subscriptionStart ? billingDate(*profile.subscriptionStart) : kNotAvailable;
    // Serves three places: the next credits, the next payment and, after a cancellation, the
    // footer's end date. Without a date that footer too reads "N/A".
    const QString next = profile.subscriptionPeriodEnd ? billingDate(*profile.subscriptionPeriodEnd) : kNotAvailable;

    QFrame* card = panel(kDark, kDark, 0, 20, "subscriptionCard", parent);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 18, 20, 14);
    column->setSpacing(10);

    auto* status = new QHBoxLayout;
    status->setSpacing(8);
    auto* dot = new QFrame(card);
    dot->setObjectName(QStringLiteral("statusDot"));
    // The radius of 4 set below is half of this side, which makes the square a circle.
    dot->setFixedSize(8, 8);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;")
                           .arg(QColor::fromRgba(cancelled ? kOrange : kActiveGreen).name()));
    status->addWidget(dot, 0, Qt::AlignVCenter);
    // Two flags give four texts. A cancelled Pro plan, for example, takes
    // "abonnement_pro_resilie", while a running Comfort plan takes "abonnement_actif".
    const char* statusKey = pro ? (cancelled ? "abonnement_pro_resilie" : "abonnement_professionnel_2")
                                : (cancelled ? "abonnement_confort_resilie" : "abonnement_actif");
    status->addWidget(text(layoutText(kind, statusKey), 13, 0xFFFFFFFF, true, "subscriptionStatus", card), 1);
    auto* planBadge = text(layoutText(kind, pro ? "pro_legal" : "confort"), 11, kDark, true, "planBadge", card, false);
    planBadge->setStyleSheet(planBadge->styleSheet() + QStringLiteral("background: %1; border-radius: 8px; padding: 3px 8px;").arg(gold()));
    status->addWidget(planBadge, 0, Qt::AlignVCenter);
    column->addLayout(status);
    column->addWidget(text(layoutText(kind, pro ? "acces_illimite_avec_allocations_et" : "formule_confort_mensuelle_incluant_3"),
                           12, kDimWhite, false, "planDescription", card));

    // Replaces both upcoming dates once the plan is cancelled, since neither credits nor a payment
    // will follow; the end date then appears only in the footer.
    const QString disabled = layoutText(kind, "desactive");
    column->addWidget(new DetailRow(VectorIcon::Shape::Check, layoutText(kind, "date_de_souscription"), start, "rowStart", {},
                                    nullptr, card));
    column->addWidget(new DetailRow(VectorIcon::Shape::Restore, layoutText(kind, "prochain_ajout_de_credits"),
                                    cancelled ? disabled : next, "rowNextCredits", {}, nullptr, card));
    column->addWidget(new DetailRow(VectorIcon::Shape::Hourglass, layoutText(kind, "prochaine_echeance"), cancelled ? disabled : next,
                                    "rowNextPayment", {}, nullptr, card));
    // Both stay empty when the profile has no subscription id, and the reference row then shows
    // neither copy icon nor hand cursor.
    std::function<void()> copy;
    QWidget* copyIcon = nullptr;
    if (profile.subscriptionId) {
        const QString id = QString::fromStdString(*profile.subscriptionId);
        const QString message = layoutText(kind, "reference_copiee_avec_succes");
        // Copies the full id, not the text produced by shortReference for the row. The card is
        // safe to capture because the row holding this callback is its child and is destroyed with
        // it.
        copy = [card, id, message] { (void)copyWithFeedback(card, id, message); };
        copyIcon = new VectorIcon(VectorIcon::Shape::Copy, 16, QColor::fromRgba(kGold), card);
    }
    column->addWidget(new DetailRow(VectorIcon::Shape::Link, layoutText(kind, "reference_d_abonnement"),
                                    shortReference(profile.subscriptionId), "rowReference", copy, copyIcon, card));
    column->addWidget(new DetailRow(VectorIcon::Shape::CloudUpload, layoutText(kind, "stockage_vault_inclus"),
                                    pro ? layoutText(kind, "illimite") : kComfortStorage, "rowStorage", {}, nullptr, card));

    auto* divider = new QFrame(card);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: #26FFFFFF;"));
    column->addWidget(divider);
    if (cancelled) {
        column->addWidget(text(layoutText(kind, "resilie_actif_jusqu_au", {{QStringLiteral("date"), next}}), 13, kOrange, true,
                               "cancelledFooter", card));
    } else {
        auto* footer = new QHBoxLayout;
        footer->addWidget(text(layoutText(kind, "votre_formule_est_renouvelee_automatique"), 12, kDimWhite, false, "renewalNotice", card), 1);
        auto* cancel = textButton(layoutText(kind, "resilier"), kRedAccent, "cancelSubscriptionButton", card);
        cancel->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Close, 16, QColor::fromRgba(kRedAccent), 2.0)));
        footer->addWidget(cancel, 0, Qt::AlignVCenter);
        column->addLayout(footer);
        // Only a running plan has this button. Registering it lets setProcessing disable it
        // together with the offer buttons.
        buttons.push_back(cancel);
        QObject::connect(cancel, &QPushButton::clicked, layout, [actions, card, layout] {
            // Hands the card to the screen along with the request. The button is a child of the
            // card, so the card still exists whenever the click arrives.
            if (!layout->isProcessing() && actions.cancelSubscription) actions.cancelSubscription(card);
        });
    }
    return card;
}

QWidget* emptyText(const QString& value, QWidget* parent) {
    auto* label = text(value, 13, kGrey, false, "emptyHistory", parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// One use of credits: title and details on the left, cost on the right. The title is elided, so a
// long one cannot push the cost out of the card.
QWidget* consumptionCard(Kind kind, const ConsumptionLog& log, QWidget* parent) {
    QFrame* card = panel(0xFFFFFFFF, kBorder, 1, 12, "consumptionCard", parent);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    auto* title = new ElidedLabel(QString::fromStdString(log.title), card);
    title->setObjectName(QStringLiteral("consumptionTitle"));
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    title->setColour(QColor::fromRgba(kDark));
    left->addWidget(title);
    // Only the exact value "fullArchive" counts as a full archive; any other is shown as proof
    // only.
    const QString kindText = log.anchoringType == "fullArchive"
                                 ? (kind == Kind::Mobile ? layoutText(kind, "archive_complete") : kFullArchiveDesktop)
                                 : layoutText(kind, "preuve_seule");
    left->addWidget(text(billingDateTime(log.timestamp) + QStringLiteral(" • ") + kindText, 11, kGrey, false,
                         "consumptionDetails", card));
    row->addLayout(left, 1);
    // The minus sign is added here, so log.cost is expected as a positive amount. Mobile asks for
    // two decimals and desktop for one: a cost of 1.5 reads "-1.50 TWK" or "-1.5 TWK".
    const QString cost = QStringLiteral("-") + formatFixed(log.cost, kind == Kind::Mobile ? 2 : 1) + QStringLiteral(" TWK");
    auto* costLabel = text(cost, 13, kind == Kind::Mobile ? kRedAccent : kGrey, true, "consumptionCost", card, false);
    // In right-to-left text the minus sign could otherwise move to the other end of the figure.
    costLabel->setLayoutDirection(Qt::LeftToRight);
    row->addWidget(costLabel, 0, Qt::AlignVCenter);
    return card;
}

// Takes no Kind, as a purchase looks the same in both layouts.
QWidget* purchaseCard(const PurchaseLog& log, QWidget* parent) {
    QFrame* card = panel(0xFFFFFFFF, kBorder, 1, 12, "purchaseCard", parent);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 14, 10);
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    // Credits are shown without decimals, the amount paid with two. The leading mark keeps the
    // plus sign in front of the number in right-to-left text.
    left->addWidget(text(kLrm + QStringLiteral("+") + formatFixed(log.creditsAdded, 0) + QStringLiteral(" TWK"), 14,
                         kPurchaseGreen, true, "purchaseCredits", card, false));
    left->addWidget(text(billingDateTime(log.timestamp), 11, kGrey, false, "purchaseDate", card, false));
    row->addLayout(left, 1);
    row->addWidget(text(kLrm + formatFixed(log.amountPaidEur, 2) + QStringLiteral(" €"), 14, kDark, true, "purchaseAmount", card, false),
                   0, Qt::AlignVCenter);
    return card;
}

// Returns one page of the history: a scrolling list, or a centred message when there are no cards.
// Both carry the same object name, so the page can be found by it either way. The cards must come
// without a parent, as the list takes them over.
QWidget* historyList(Kind kind, const std::vector<QWidget*>& cards, const QString& empty, const char* objectName,
                     QWidget* parent) {
    if (cards.empty()) {
        auto* holder = new QWidget(parent);
        holder->setObjectName(QString::fromLatin1(objectName));
        auto* l = new QVBoxLayout(holder);
        l->addWidget(emptyText(empty, holder), 0, Qt::AlignCenter);
        for (QWidget* c : cards) delete c;
        return holder;
    }
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(QString::fromLatin1(objectName));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The desktop list shows its scroll bar at all times, and the 8 px right margin set below
    // keeps the cards clear of it.
    scroll->setVerticalScrollBarPolicy(kind == Kind::Desktop ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* inner = new QWidget;
    inner->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 4, kind == Kind::Desktop ? 8 : 0, 4);
    column->setSpacing(8);
    for (QWidget* c : cards) {
        // The card had no owner until now; from here on it is destroyed with the list.
        c->setParent(inner);
        column->addWidget(c);
    }
    // Without this, a few cards would be spread over the fixed height instead of gathering at the
    // top.
    column->addStretch(1);
    // The scroll area takes ownership of inner. Qt asks for the layout to be in place before this
    // call, otherwise the content may not show.
    scroll->setWidget(inner);
    return scroll;
}

// Holds both histories behind two tabs. Both lists are built at once, so changing tabs only
// switches the page.
QWidget* historySection(Kind kind, const BillingInfo& info, int tab, const BillingActions& actions, QWidget* parent) {
    QFrame* box = panel(0xFFFFFFFF, kBorder, 1, 16, "historyPanel", parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(14, 10, 14, 14);
    column->setSpacing(8);
    auto* bar = new QTabBar(box);
    bar->setObjectName(QStringLiteral("historyTabs"));
    bar->setExpanding(true);
    bar->setDrawBase(false);
    // The tab order must match the order in which pages are added below, because the tab index is
    // used directly as the page index.
    bar->addTab(layoutText(kind, "consommations"));
    bar->addTab(layoutText(kind, "historique_d_achats"));
    bar->setStyleSheet(QStringLiteral("QTabBar::tab { background: transparent; color: #757575; padding: 10px 12px;"
                                      " font-size: 13px; font-weight: 600; border: none; border-bottom: 2px solid transparent; }"
                                      "QTabBar::tab:selected { color: #1A1A1A; border-bottom: 2px solid %1; }")
                           .arg(gold()));
    column->addWidget(bar);
    auto* pages = new QStackedWidget(box);
    // A fixed height makes a long history scroll inside its own list rather than lengthen the
    // whole page.
    pages->setFixedHeight(kind == Kind::Mobile ? 300 : 320);
    std::vector<QWidget*> consumptions;
    // Created without a parent, these cards belong to nobody until historyList adopts them.
    for (const ConsumptionLog& log : info.consumptions) consumptions.push_back(consumptionCard(kind, log, nullptr));
    std::vector<QWidget*> purchases;
    for (const PurchaseLog& log : info.purchases) purchases.push_back(purchaseCard(log, nullptr));
    pages->addWidget(historyList(kind, consumptions,
                                 layoutText(kind, kind == Kind::Mobile ? "aucune_notarisation_effectuee_pour_le" : "aucune_notarisation_effectuee"),
                                 "consumptionsList", pages));
    pages->addWidget(historyList(kind, purchases,
                                 layoutText(kind, kind == Kind::Mobile ? "aucun_achat_enregistre_pour_le" : "aucun_achat_enregistre"),
                                 "purchasesList", pages));
    column->addWidget(pages);
    // Only 1 selects the purchases; any other value, such as 2 or -1, falls back to the
    // consumptions.
    bar->setCurrentIndex(tab == 1 ? 1 : 0);
    // Set by hand because the signal is not connected yet. Connecting only afterwards means that
    // restoring the tab does not call tabChanged, which thus reports only later changes.
    pages->setCurrentIndex(bar->currentIndex());
    QObject::connect(bar, &QTabBar::currentChanged, pages, [pages, actions](int index) {
        pages->setCurrentIndex(index);
        if (actions.tabChanged) actions.tabChanged(index);
    });
    return box;
}

// Returns the scroll area for the caller to place and passes back, through content, the layout to
// fill. The caller reaches the widget that should own the cards with content->parentWidget().
QScrollArea* scrollingColumn(QWidget* parent, QVBoxLayout*& content, int margin) {
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("billingScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* inner = new QWidget;
    inner->setObjectName(QStringLiteral("billingContent"));
    // The selector limits the transparency to this one widget; a bare rule would also apply to the
    // cards inside it.
    inner->setStyleSheet(QStringLiteral("QWidget#billingContent { background: transparent; }"));
    content = new QVBoxLayout(inner);
    // The top margin is half of the others: 18 gives 9 and 32 gives 16.
    content->setContentsMargins(margin, margin / 2, margin, margin);
    content->setSpacing(18);
    scroll->setWidget(inner);
    return scroll;
}

} // namespace

// Changes the flag and the buttons together, so the click handlers and the visible state agree.
// Back button, history tabs and reference row are not registered and stay usable meanwhile.
void BillingLayout::setProcessing(bool processing) {
    processing_ = processing;
    for (const auto& button : actionButtons_) {
        // A QPointer turns null when its button is destroyed, so a button that has gone is
        // skipped.
        if (button) button->setEnabled(!processing);
    }
}

// Stacks balance, subscription, offers and history in one scrolling column under a bar that stays
// in place.
BillingMobileLayout::BillingMobileLayout(const BillingInfo& info, int tab, bool processing, BillingActions actions,
                                         std::function<void()> back, QWidget* parent)
    : BillingLayout(parent) {
    setObjectName(QStringLiteral("billingMobileLayout"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, 16, 4);
    auto* backButton = makeBackButton(translate(QStringLiteral("ui.titled_page.retour")), this);
    connect(backButton, &QToolButton::clicked, this, [back] {
        if (back) back();
    });
    bar->addWidget(backButton);
    bar->addWidget(text(layoutText(Kind::Mobile, "credits_stockage"), 18, kDark, true, "title", this), 1);
    page->addLayout(bar);
    // Filled in by scrollingColumn on the next line, and not valid before that.
    QVBoxLayout* content = nullptr;
    page->addWidget(scrollingColumn(this, content, 18), 1);
    QWidget* inner = content->parentWidget();
    // The card builders are free functions and cannot call the protected addActionButton, so they
    // collect the buttons here for the constructor to register.
    std::vector<QAbstractButton*> buttons;
    content->addWidget(mobileBalanceCard(info.profile, inner));
    // Without a plan there is no subscription card, and the offers follow the balance directly.
    if (info.profile.plan) content->addWidget(subscriptionCard(Kind::Mobile, info.profile, actions, this, buttons, inner));
    content->addWidget(offersSection(Kind::Mobile, actions, this, buttons, inner));
    content->addWidget(historySection(Kind::Mobile, info, tab, actions, inner));
    content->addStretch(1);
    for (QAbstractButton* b : buttons) addActionButton(b);
    // Must stay last: a button registered after this call would remain enabled on a screen that
    // opens busy.
    setProcessing(processing);
}

// Places the optional sidebar beside a scrolling page made of a header and two columns: balance
// and offers on the left, subscription and history on the right.
BillingDesktopLayout::BillingDesktopLayout(const BillingInfo& info, int tab, bool processing, BillingActions actions,
                                           const QString& userEmail, QWidget* sidebar, QWidget* parent)
    : BillingLayout(parent) {
    setObjectName(QStringLiteral("billingDesktopLayout"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (sidebar != nullptr) {
        // The layout takes ownership, so the caller must not delete the sidebar itself. With a
        // null sidebar the page takes the full width.
        sidebar->setParent(this);
        row->addWidget(sidebar);
    }
    QVBoxLayout* content = nullptr;
    row->addWidget(scrollingColumn(this, content, 32), 1);
    QWidget* inner = content->parentWidget();

    // Header: title and subtitle; the e-mail chip on the other side.
    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(text(layoutText(Kind::Desktop, "abonnements_ressources"), 26, kDark, true, "title", inner));
    titles->addWidget(text(layoutText(Kind::Desktop, "gerez_vos_credits_de_preuve"), 14, kGrey, false, "billingSubtitle", inner));
    header->addLayout(titles, 1);
    QFrame* chip = panel(0xFFFFFFFF, kBorder, 1, 18, "emailChip", inner);
    chip->setMaximumWidth(420);
    auto* chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(12, 8, 14, 8);
    chipRow->setSpacing(8);
    chipRow->addWidget(new VectorIcon(VectorIcon::Shape::Verified, 16, QColor::fromRgba(kGold), chip));
    auto* email = new ElidedLabel(userEmail, chip);
    email->setObjectName(QStringLiteral("userEmail"));
    email->setColour(QColor::fromRgba(kDark));
    // Asks for the full width of the address plus 4 px, up to 360: a text 200 px wide gets 204,
    // one of 400 gets 360 and is elided. With 12 and 14 px margins, the 16 px icon and the 8 px
    // gap, the widest case needs about 410 px and fits under the chip's limit of 420.
    email->setMinimumWidth(std::min(email->fontMetrics().horizontalAdvance(userEmail) + 4, 360));
    chipRow->addWidget(email, 1);
    // A hidden widget takes no room in the layout, so without an address the titles get the whole
    // header.
    chip->setVisible(!userEmail.isEmpty());
    header->addWidget(chip, 0, Qt::AlignTop);
    content->addLayout(header);

    std::vector<QAbstractButton*> buttons;
    auto* columns = new QHBoxLayout;
    columns->setSpacing(24);
    auto* left = new QVBoxLayout;
    left->setSpacing(20);
    left->addWidget(desktopBalanceCard(info.profile, inner));
    left->addWidget(offersSection(Kind::Desktop, actions, this, buttons, inner));
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->setSpacing(20);
    // Without a plan the history moves up to the top of the right column.
    if (info.profile.plan) right->addWidget(subscriptionCard(Kind::Desktop, info.profile, actions, this, buttons, inner));
    right->addWidget(historySection(Kind::Desktop, info, tab, actions, inner));
    right->addStretch(1);
    // The columns share the width 3 to 2: of 1000 px, less the gap of 24, about 586 go to the left
    // and 390 to the right, as long as the contents can shrink that far.
    columns->addLayout(left, 3);
    columns->addLayout(right, 2);
    content->addLayout(columns);
    content->addStretch(1);
    for (QAbstractButton* b : buttons) addActionButton(b);
    // As in the mobile layout, this follows the registration so that the initial busy state
    // reaches each button.
    setProcessing(processing);
}

} // namespace tw
