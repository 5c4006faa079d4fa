/*
 * Builds the narrow form as one scrolling column. The constructor creates the import zone itself,
 * takes the other parts from the base class's make functions and stacks them in display order. It
 * then hands the scroll page to setBody(), so that the overlay covers the whole form, and renders
 * once. After that, renderOwn() keeps the import zone in step with the flow's file list and busy
 * flag and with the size in the budget it receives.
 */
#include "features/security/presentation/notarise/layouts/NewNotarisationMobileLayout.h"

#include "core/i18n/Translator.h"
#include "core/ui/AppTheme.h"
#include "core/ui/CentredColumn.h"
#include "features/security/presentation/notarise/flow/NewNotarisationFlow.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tw {
namespace {

// These entries are matched to the members of Texts by position. All of them are plain strings, so
// two swapped lines would still compile and show the wrong message.
const NewNotarisationLayout::Texts kTexts = {
    "ui.new_notarisation_mobile_layout.champ_requis",
    "ui.new_notarisation_mobile_layout.le_mot_de_passe_doit",
    "ui.new_notarisation_mobile_layout.solde_insuffisant_dispo_twk",
    "ui.new_notarisation_mobile_layout.espace_de_stockage_insuffisant_dans",
    "ui.new_notarisation_mobile_layout.recharger",
    "ui.new_notarisation_mobile_layout.enregistrer_comme_brouillon",
    "ui.new_notarisation_mobile_layout.mot_de_passe_du_coffre",
    "ui.new_notarisation_mobile_layout.cle_secrete_de_chiffrement_local",
    "ui.new_notarisation_mobile_layout.ex_constat_de_degat_des",
    "ui.new_notarisation_mobile_layout.details_complementaires_geolocalisation",
};

} // namespace

NewNotarisationMobileLayout::NewNotarisationMobileLayout(NewNotarisationFlow& flow,
                                                         std::shared_ptr<BillingController> billing, Actions actions,
                                                         QWidget* parent)
    : NewNotarisationLayout(flow, std::move(billing), kTexts, std::move(actions), AnchoringOverlay::Variant::Mobile,
                            parent) {
    setObjectName(QStringLiteral("NewNotarisationMobileLayout"));
    const AppTheme& theme = currentTheme();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* column = new QWidget;
    auto* content = new QVBoxLayout(column);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(theme.metrics.gap);
    zone_ = new ImportZone(false, column);
    // An empty std::function throws when called, hence the test before the call.
    connect(zone_, &ImportZone::clicked, this, [this] {
        if (actions_.pick) actions_.pick();
    });
    content->addWidget(zone_);
    content->addWidget(makeTitleField(column));
    content->addWidget(makeDescriptionField(3, column));
    content->addWidget(makeLabel(translate("notarisation.new.anchoring_type_label"), "anchoringLabel", column));
    content->addWidget(makeAnchoringChoice(false, column));
    content->addWidget(makePasswordField(column));
    content->addWidget(makeCostCard(column));
    const int pad = theme.metrics.gap + 4;
    QScrollArea* page = makeCentredScrollPage(column, theme.metrics.contentMaxWidth + 120, QMargins(pad, pad, pad, pad));
    page->setObjectName(QStringLiteral("mobileBody"));
    outer->addWidget(page);
    setBody(page);
    // This has to come last: renderOwn() dereferences zone_, and the call reaches this class's
    // override only because the base constructor has already finished.
    render();
}

void NewNotarisationMobileLayout::renderOwn(const NotarisationBudget& budget) {
    const auto& files = flow_.state().files;
    zone_->setEnabled(!flow_.state().busy);
    // With no file there is no size to show, so the detail line is hidden here; the show() at the
    // end brings it back once a file is picked.
    if (files.empty()) {
        zone_->text()->setText(translate("notarisation.new.select_file"));
        zone_->detail()->hide();
        return;
    }
    const QString what = files.size() == 1 ? fileNameOf(files.front())
                                           : QString::number(files.size()) + QStringLiteral(" fichiers");
    zone_->text()->setText(translate("notarisation.new.file_selected", {{QStringLiteral("0"), what}}));
    // The size is in units of 1048576 bytes with two decimals: 3670016 bytes / 1048576 = 3.5,
    // written "3.50".
    zone_->detail()->setText(translate("ui.new_notarisation_mobile_layout.taille_totale_mo",
                                       {{QStringLiteral("sizeMb"), fixed(budget.totalBytes / 1048576.0, 2)}}));
    zone_->detail()->show();
}

} // namespace tw
