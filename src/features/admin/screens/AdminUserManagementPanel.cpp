/*
 * Builds an adjustment sheet with four slider rows, a cancel button and an apply button. Moving a
 * slider converts its integer position through the row's scale into a field, then render()
 * rewrites the value labels from the fields. The fields, not the sliders, are what apply passes to
 * the callback, so a value lying between two divisions survives as long as its slider stays put.
 * That depends on addSliderRow() positioning a slider before the constructor connects it.
 */
#include "features/admin/screens/AdminUserManagementPanel.h"
#include "core/format/Decimal.h"

#include "core/i18n/Translator.h"
#include "core/ui/AppTheme.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "features/admin/screens/AdminWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace tw {
namespace {
// Keys are bare names; adminText() puts the dashboard's prefix before them, so `annuler` is looked
// up as `ui.admin_dashboard_screen.annuler`.
QString panelText(const char* key, const TranslationArgs& args = {}) { return admin_ui::adminText(key, args); }
} // namespace

// Copies what it needs from the user, so the reference has to stay valid only until the
// constructor returns. The vertical layout is installed first because addSliderRow() fetches it
// back through layout().
AdminUserManagementPanel::AdminUserManagementPanel(const AdminUserItem& user, Apply onApply, QWidget* parent)
    : QWidget(parent), onApply_(std::move(onApply)), credits_(user.credits), monthlyQuota_(user.monthlyCreditsQuota),
      price_(user.customPriceEur), storageLimit_(user.storageLimitMb) {
    setObjectName(QStringLiteral("AdminUserManagementPanel"));
    const AppTheme& theme = currentTheme();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(theme.metrics.gapLarge, theme.metrics.gapSmall, theme.metrics.gapLarge, theme.metrics.gapLarge);
    layout->setSpacing(theme.metrics.gapSmall);
    layout->addWidget(makeDragHandle(this), 0, Qt::AlignHCenter);

    auto* title = new QLabel(panelText("ajustement_des_formules"), this);
    title->setObjectName(QStringLiteral("panelTitle"));
    title->setWordWrap(true);
    // name() gives the colour without its alpha, here #1a1a2e for kInk.
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700; color: %1;").arg(QColor::fromRgba(admin_ui::kInk).name()));
    layout->addWidget(title);
    auto* email = new QLabel(user.email, this);
    email->setObjectName(QStringLiteral("panelEmail"));
    email->setWordWrap(true);
    // Left to itself QLabel guesses the format, and an address containing tags could be drawn as
    // rich text.
    email->setTextFormat(Qt::PlainText);
    setRole(email, "caption");
    layout->addWidget(email);
    layout->addWidget(makeDivider(this));

    // The slider comes back already positioned, and only then is valueChanged connected. Connected
    // earlier, the initial setValue() could write the snapped value over credits_, and apply would
    // alter an account nobody had adjusted. The other three rows depend on the same order.
    QSlider* credits = addSliderRow("solde_de_credits_actuel", "creditsSlider", admin_ui::kBlue, kCreditsScale,
                                    user.credits, &creditsValue_);
    connect(credits, &QSlider::valueChanged, this, [this](int position) {
        credits_ = kCreditsScale.valueAt(position);
        render();
    });
    QSlider* quota = addSliderRow("allocation_mensuelle_recurrente", "monthlyQuotaSlider", admin_ui::kGreen,
                                  kMonthlyQuotaScale, user.monthlyCreditsQuota, &quotaValue_);
    connect(quota, &QSlider::valueChanged, this, [this](int position) {
        // The quota is a whole number: the cast cuts off any fraction the scale gives instead of
        // rounding it.
        monthlyQuota_ = static_cast<int>(kMonthlyQuotaScale.valueAt(position));
        render();
    });
    QSlider* price = addSliderRow("tarif_mensuel_negocie", "priceSlider", admin_ui::kGold, kPriceScale,
                                  user.customPriceEur, &priceValue_);
    connect(price, &QSlider::valueChanged, this, [this](int position) {
        price_ = kPriceScale.valueAt(position);
        render();
    });
    QSlider* storage = addSliderRow("quota_de_stockage_cloud", "storageLimitSlider", admin_ui::kTerracotta,
                                    kStorageLimitScale, user.storageLimitMb, &storageValue_);
    connect(storage, &QSlider::valueChanged, this, [this](int position) {
        storageLimit_ = kStorageLimitScale.valueAt(position);
        render();
    });

    layout->addSpacing(theme.metrics.gapSmall);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(theme.metrics.gap);
    auto* cancel = makeButton(panelText("annuler"), "primary", "cancelButton", this);
    cancel->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; }")
                              .arg(QColor::fromRgba(admin_ui::kInk).name(), theme.outline.name()));
    auto* apply = makeButton(panelText("appliquer"), "primary", "applyButton", this);
    apply->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }").arg(QColor::fromRgba(admin_ui::kInk).name()));
    buttons->addWidget(cancel, 1);
    buttons->addWidget(apply, 1);
    layout->addLayout(buttons);
    // Signal to signal: onApply_ is not involved, so the edited copies go unused.
    connect(cancel, &QPushButton::clicked, this, &AdminUserManagementPanel::finished);
    // The callback runs before finished(), so the values are handed over before a listener reacts
    // by closing the panel. The test matters because calling an empty std::function throws.
    connect(apply, &QPushButton::clicked, this, [this] {
        if (onApply_) onApply_(credits_, monthlyQuota_, price_, storageLimit_);
        Q_EMIT finished();
    });
    // Fills the value labels for the first time. It needs all four rows in place, since the label
    // pointers are null until addSliderRow() sets them.
    render();
}

// Adds a line with caption and value and a slider beneath it, stores the value label through
// valueLabel and returns the slider unconnected. The value label stays empty until render().
QSlider* AdminUserManagementPanel::addSliderRow(const char* labelKey, const char* objectName, QRgb colour,
                                                const AdminSliderScale& scale, double value, QLabel** valueLabel) {
    auto* outer = qobject_cast<QVBoxLayout*>(layout());
    auto* row = new QHBoxLayout;
    row->setSpacing(currentTheme().metrics.gapSmall);
    auto* label = new QLabel(panelText(labelKey), this);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 14px;"));
    row->addWidget(label, 1);
    auto* shown = new QLabel(this);
    // `priceSlider` gives the label the name `priceValue`. A name without `Slider` in it would
    // leave both widgets with the same object name.
    shown->setObjectName(QString::fromLatin1(objectName).replace(QStringLiteral("Slider"), QStringLiteral("Value")));
    shown->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 14px; color: %1;").arg(QColor::fromRgba(colour).name()));
    shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(shown, 0);
    outer->addLayout(row);
    *valueLabel = shown;

    auto* slider = new QSlider(Qt::Horizontal, this);
    slider->setObjectName(QString::fromLatin1(objectName));
    // A slider has no text of its own, so the caption names it for assistive tools.
    slider->setAccessibleName(label->text());
    // Positions count divisions, both ends included: a scale of 100 divisions has 101 positions.
    slider->setRange(0, scale.divisions);
    slider->setSingleStep(1);
    // Qt's default page step is 10; with 1, a page key also moves by a single division.
    slider->setPageStep(1);
    // Shows the row's value; the field changes only when the slider is moved.
    slider->setValue(scale.positionOf(value));
    // The -7px margin centres the 18px handle on the 4px groove: (18 - 4) / 2 = 7.
    slider->setStyleSheet(QStringLiteral("QSlider::groove:horizontal { height: 4px; background: %2; border-radius: 2px; }"
                                         "QSlider::sub-page:horizontal { background: %1; border-radius: 2px; }"
                                         "QSlider::add-page:horizontal { background: %2; border-radius: 2px; }"
                                         "QSlider::handle:horizontal { background: %1; width: 18px; height: 18px;"
                                         " margin: -7px 0; border-radius: 9px; }")
                              .arg(QColor::fromRgba(colour).name(), QColor::fromRgba(admin_ui::kTrack).name()));
    outer->addWidget(slider);
    return slider;
}

// Rewrites all four labels whichever slider moved. The shortening is for display alone: credits of
// 12.34 show one decimal while credits_ stays 12.34.
void AdminUserManagementPanel::render() {
    creditsValue_->setText(formatFixed(credits_, 1) + QStringLiteral(" TWK"));
    quotaValue_->setText(panelText("twk_mois", {{QStringLiteral("monthlyQuota"), QString::number(monthlyQuota_)}}));
    priceValue_->setText(panelText("mois", {{QStringLiteral("price"), formatFixed(price_, 2)}}));
    // The stored limit is divided by 1000, not 1024: 2500 shows as 2.5.
    storageValue_->setText(
        panelText("go", {{QStringLiteral("toStringAsFixed"), formatFixed(storageLimit_ / 1000.0, 1)}}));
}

} // namespace tw
