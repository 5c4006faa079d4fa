/*
 * Builds the two-pane wide screen for starting a notarisation and refreshes the parts that its
 * base class doesn't handle. The constructor creates the fixed widgets once, taking the form
 * fields, anchoring choice and cost card from the base's make helpers, then draws the first state.
 * After that, a change in the flow or in billing runs the base's render(), which computes a budget
 * and passes it to renderOwn() here. renderOwn() updates the import zone and quota, while
 * renderFiles() rebuilds the file rows when the list or busy flag has changed. Clicks leave
 * through the pick and remove callbacks.
 */
#include "features/security/presentation/notarise/layouts/NewNotarisationDesktopLayout.h"

#include "core/i18n/Translator.h"
#include "core/ui/AppTheme.h"
#include "features/security/presentation/notarise/flow/NewNotarisationFlow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <system_error>

namespace tw {
namespace {

// These are translation keys, not display text; the base passes them to translate() when it builds
// a field or shows an error. They are matched by position, so their order has to follow the
// members of Texts. Swapping two still compiles but puts the wrong text on a control.
const NewNotarisationLayout::Texts kTexts = {
    "ui.new_notarisation_desktop_layout.champ_requis",
    "ui.new_notarisation_desktop_layout.le_mot_de_passe_doit",
    "ui.new_notarisation_desktop_layout.solde_insuffisant_dispo_twk",
    "ui.new_notarisation_desktop_layout.espace_de_stockage_insuffisant_dans",
    "ui.new_notarisation_desktop_layout.recharger",
    "ui.new_notarisation_desktop_layout.enregistrer_comme_brouillon",
    "ui.new_notarisation_desktop_layout.mot_de_passe_du_coffre",
    "ui.new_notarisation_desktop_layout.cle_secrete_de_chiffrement_local",
    "ui.new_notarisation_desktop_layout.ex_constat_de_degat_des",
    "ui.new_notarisation_desktop_layout.details_complementaires_geolocalisation",
};

constexpr QRgb kPane = 0xFF17181B;

// One line, ending in an ellipsis when the name is longer than its room.
class ElidedLabel : public QLabel {
public:
    // The Ignored horizontal policy makes the layout disregard the text's own width. Without it a
    // long name would demand its full width from the row, and each shortened text would change
    // that demand again. The tooltip keeps the whole name readable.
    ElidedLabel(QString full, QWidget* parent) : QLabel(parent), full_(std::move(full)) {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setToolTip(full_);
        setText(full_);
    }
    const QString& fullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // Elides from full_ rather than from the text on show, so a shortened name regains its
        // letters when the label widens.
        setText(fontMetrics().elidedText(full_, Qt::ElideRight, width()));
    }

private:
    QString full_;
};

// The fixed 20 by 20 matches the logical size of the pixmaps from strokeIcon(), which are 40
// pixels wide at a device ratio of 2.
QLabel* iconLabel(const char* what, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(strokeIcon(what, colour));
    label->setFixedSize(20, 20);
    return label;
}

} // namespace

// The base constructor connects the state signals but draws nothing, so this one has to build its
// widgets and then render. The billing and actions arguments have been moved from by the time the
// body runs, which is why it reads the actions_ member instead.
NewNotarisationDesktopLayout::NewNotarisationDesktopLayout(NewNotarisationFlow& flow,
                                                           std::shared_ptr<BillingController> billing, Actions actions,
                                                           RemoveFile remove, QWidget* parent)
    : NewNotarisationLayout(flow, std::move(billing), kTexts, std::move(actions), AnchoringOverlay::Variant::Desktop,
                            parent),
      remove_(std::move(remove)) {
    setObjectName(QStringLiteral("NewNotarisationDesktopLayout"));
    const AppTheme& theme = currentTheme();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("desktopBody"));
    outer->addWidget(body);
    // render() parents the busy overlay to this widget and creates no overlay while there is no
    // body, so this has to come before the render() at the end.
    setBody(body);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // Form pane.
    auto* scroll = new QScrollArea(body);
    scroll->setObjectName(QStringLiteral("formPane"));
    // The form follows the width of the viewport. With the horizontal bar off, long labels wrap
    // and file names are elided instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* form = new QWidget;
    auto* content = new QVBoxLayout(form);
    const int pad = theme.metrics.pagePadding + 8;
    content->setContentsMargins(pad, pad, pad, pad);
    content->setSpacing(theme.metrics.gap);
    auto* heading = new QLabel(translate("ui.new_notarisation_desktop_layout.selection_et_import_de_documents"), form);
    heading->setObjectName(QStringLiteral("formHeading"));
    heading->setWordWrap(true);
    heading->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700;"));
    content->addWidget(heading);
    zone_ = new ImportZone(true, form);
    connect(zone_, &ImportZone::clicked, this, [this] {
        // Tested at click time, because calling an empty std::function throws.
        if (actions_.pick) actions_.pick();
    });
    content->addWidget(zone_);
    filesHeader_ = makeLabel(QString(), "filesHeader", form);
    content->addWidget(filesHeader_);
    fileRows_ = new QWidget(form);
    fileRows_->setObjectName(QStringLiteral("fileRows"));
    auto* rowsLayout = new QVBoxLayout(fileRows_);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(6);
    content->addWidget(fileRows_);
    content->addWidget(makeTitleField(form));
    content->addWidget(makeDescriptionField(4, form));
    content->addWidget(makePasswordField(form));
    content->addStretch(1);
    // The scroll area takes ownership of form here, which is why form was created without a
    // parent.
    scroll->setWidget(form);
    // Stretch 6 against 4 for the settings pane: a row 1000 wide splits into about 600 and 400, as
    // far as minimum sizes allow.
    row->addWidget(scroll, 6);

    // Settings pane.
    auto* pane = new QFrame(body);
    pane->setObjectName(QStringLiteral("settingsPane"));
    // The object name in the selector keeps the background on the pane itself. QLabel derives from
    // QFrame, so a bare QFrame rule would also paint the labels inside.
    pane->setStyleSheet(QStringLiteral("QFrame#settingsPane { background: %1; }").arg(QColor::fromRgba(kPane).name()));
    auto* settings = new QVBoxLayout(pane);
    settings->setContentsMargins(pad, pad, pad, pad);
    settings->setSpacing(theme.metrics.gap);
    auto* settingsHeading = makeLabel(translate("ui.new_notarisation_desktop_layout.parametres_d_ancrage"),
                                      "settingsHeading", pane, true);
    settingsHeading->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700; color: #f2f2f2;"));
    settings->addWidget(settingsHeading);
    settings->addWidget(makeLabel(translate("notarisation.new.anchoring_type_label"), "anchoringLabel", pane, true));
    settings->addWidget(makeAnchoringChoice(true, pane));

    quota_ = new QWidget(pane);
    quota_->setObjectName(QStringLiteral("quotaSection"));
    auto* quotaLayout = new QVBoxLayout(quota_);
    quotaLayout->setContentsMargins(0, theme.metrics.gapSmall, 0, 0);
    quotaLayout->setSpacing(theme.metrics.gapSmall);
    quotaLayout->addWidget(makeLabel(translate("ui.new_notarisation_desktop_layout.espace_de_stockage_coffre_fort"),
                                     "quotaLabel", quota_, true));
    auto* quotaCard = new QFrame(quota_);
    quotaCard->setObjectName(QStringLiteral("quotaCard"));
    quotaCard->setStyleSheet(QStringLiteral("QFrame#quotaCard { background: #26272b; border-radius: %1px; }")
                                 .arg(theme.metrics.radius));
    auto* cardLayout = new QVBoxLayout(quotaCard);
    cardLayout->setContentsMargins(theme.metrics.gap, theme.metrics.gap - 4, theme.metrics.gap, theme.metrics.gap - 4);
    cardLayout->setSpacing(theme.metrics.gapSmall);
    auto* quotaRow = new QHBoxLayout;
    auto* used = new QLabel(translate("ui.new_notarisation_desktop_layout.quota_utilise"), quotaCard);
    used->setObjectName(QStringLiteral("quotaUsedLabel"));
    used->setStyleSheet(QStringLiteral("color: #cfcfcf; font-size: 13px;"));
    quotaRow->addWidget(used, 1);
    quotaText_ = new QLabel(quotaCard);
    quotaText_->setObjectName(QStringLiteral("quotaText"));
    quotaText_->setStyleSheet(QStringLiteral("color: #f2f2f2; font-weight: 600; font-size: 13px;"));
    quotaRow->addWidget(quotaText_, 0, Qt::AlignRight);
    cardLayout->addLayout(quotaRow);
    quotaBar_ = new QProgressBar(quotaCard);
    quotaBar_->setObjectName(QStringLiteral("quotaBar"));
    // The bar counts in thousandths, so it can move in steps of 0.1 %. renderOwn() scales the
    // ratio by the same 1000, and the two must change together.
    quotaBar_->setRange(0, 1000);
    quotaBar_->setTextVisible(false);
    quotaBar_->setFixedHeight(6);
    quotaBar_->setStyleSheet(QStringLiteral("QProgressBar { background: #3a3b3f; border: none; border-radius: 3px; }"
                                            "QProgressBar::chunk { background: %1; border-radius: 3px; }")
                                 .arg(QColor::fromRgba(kGold).name()));
    cardLayout->addWidget(quotaBar_);
    projection_ = new QWidget(quotaCard);
    auto* projectionRow = new QHBoxLayout(projection_);
    projectionRow->setContentsMargins(0, 0, 0, 0);
    projectionRow->addWidget(iconLabel("trend", QColor::fromRgba(kGold), projection_));
    projectionText_ = new QLabel(projection_);
    projectionText_->setObjectName(QStringLiteral("projectionText"));
    projectionText_->setWordWrap(true);
    projectionText_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(QColor::fromRgba(kGold).name()));
    projectionRow->addWidget(projectionText_, 1);
    cardLayout->addWidget(projection_);
    quotaLayout->addWidget(quotaCard);
    settings->addWidget(quota_);
    // Absorbs the spare height, so the cost card stays at the foot of the pane even when the quota
    // section is hidden.
    settings->addStretch(1);
    settings->addWidget(makeCostCard(pane));
    row->addWidget(pane, 4);
    // Comes last because renderOwn() uses zone_, fileRows_, quotaText_ and the rest without null
    // checks. Inside this constructor the virtual call already reaches this class's renderOwn(),
    // which it would not do from the base constructor.
    render();
}

// Rebuilds the rows from scratch instead of patching them, so that each remove button's captured
// index matches the current list.
void NewNotarisationDesktopLayout::renderFiles() {
    const auto& files = flow_.state().files;
    const bool busy = flow_.state().busy;
    // render() also runs for changes that have nothing to do with files. This check spares those
    // runs the rebuilding of widgets and a disk query per file. The row count is compared too, so
    // a layout out of step with the list is rebuilt.
    if (files == shownFiles_ && busy == shownBusy_ && fileRows_->layout()->count() == static_cast<int>(files.size())) {
        return;
    }
    shownFiles_ = files;
    shownBusy_ = busy;
    QLayout* rows = fileRows_->layout();
    // takeAt() hands over the layout item but not its widget, so both are deleted, the widget
    // first because it is reached through the item.
    while (QLayoutItem* item = rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const AppTheme& theme = currentTheme();
    for (int i = 0; i < static_cast<int>(files.size()); ++i) {
        auto* line = new QFrame(fileRows_);
        line->setObjectName(QStringLiteral("fileRow"));
        line->setStyleSheet(QStringLiteral("QFrame#fileRow { background: white; border: 1px solid %1; border-radius: %2px; }")
                                .arg(theme.outline.lighter(140).name())
                                .arg(theme.metrics.radiusSmall));
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(12, 6, 6, 6);
        layout->setSpacing(10);
        layout->addWidget(iconLabel("file", QColor::fromRgba(kGold), line));
        const QString fileName = fileNameOf(files[i]);
        auto* name = new ElidedLabel(fileName, line);
        name->setObjectName(QStringLiteral("fileName"));
        layout->addWidget(name, 1);
        std::error_code error;
        // The error_code overload doesn't throw when a file has vanished or can't be read; the row
        // then shows 0.00. Otherwise bytes are divided by 1024 * 1024, so 1572864 bytes shows as
        // 1.50.
        const auto length = std::filesystem::file_size(files[i], error);
        auto* size = new QLabel(translate("ui.new_notarisation_desktop_layout.mo",
                                          {{QStringLiteral("size"), fixed(error ? 0.0 : length / 1048576.0, 2)}}),
                                line);
        size->setObjectName(QStringLiteral("fileSize"));
        setRole(size, "caption");
        layout->addWidget(size);
        auto* removeButton = new QToolButton(line);
        removeButton->setObjectName(QStringLiteral("removeFile"));
        removeButton->setIcon(QIcon(strokeIcon("close", theme.onSurfaceVariant)));
        removeButton->setIconSize(QSize(16, 16));
        removeButton->setFixedSize(32, 32);
        removeButton->setCursor(Qt::PointingHandCursor);
        removeButton->setAccessibleName(fileName);
        setRole(removeButton, "icon");
        removeButton->setEnabled(!busy);
        // The index is captured by value at build time. It stays right because a changed list
        // replaces the rows and their connections.
        connect(removeButton, &QToolButton::clicked, this, [this, i] {
            if (remove_) remove_(i);
        });
        layout->addWidget(removeButton);
        rows->addWidget(line);
        // A child added to a parent that is already visible starts out hidden, so the row is shown
        // explicitly.
        line->show();
    }
}

// Called by the base's render() with the budget of that same pass, so the quota figures and the
// cost card agree.
void NewNotarisationDesktopLayout::renderOwn(const NotarisationBudget& budget) {
    const auto& files = flow_.state().files;
    // Disabling the zone also stops its clicked signal and cools its hover effect, so no files are
    // picked while the flow is busy.
    zone_->setEnabled(!flow_.state().busy);
    zone_->text()->setText(
        files.empty() ? translate("ui.new_notarisation_desktop_layout.cliquez_pour_importer_vos_fichiers")
                      : translate("ui.new_notarisation_desktop_layout.fichier_s_importe_s",
                                  {{QStringLiteral("length"), QString::number(files.size())}}));
    zone_->detail()->setText(translate("ui.new_notarisation_desktop_layout.formats_acceptes_pdf_docx_images"));
    filesHeader_->setVisible(!files.empty());
    filesHeader_->setText(translate("ui.new_notarisation_desktop_layout.fichiers_inclus_dans_l_ancrage",
                                    {{QStringLiteral("length"), QString::number(files.size())}}));
    fileRows_->setVisible(!files.empty());
    renderFiles();

    // Without billing data the whole section is hidden and its old texts are left as they are,
    // since nobody can see them.
    quota_->setVisible(budget.hasBilling);
    if (budget.hasBilling) {
        quotaText_->setText(fixed(budget.storageUsed / 1048576.0, 1) + QStringLiteral(" Mo / ") +
                            fixed(budget.storageLimit / 1048576.0, 0) + QStringLiteral(" Mo"));
        // The clamp keeps the value inside the bar's range: a ratio of 0.4567 gives 456, and 1.3
        // gives a full bar at 1000.
        quotaBar_->setValue(static_cast<int>(std::clamp(budget.usedRatio, 0.0, 1.0) * 1000));
        // The projection appears just for a full archive with at least one file; with proofOnly or
        // an empty list it is hidden.
        const bool project = !files.empty() && flow_.state().anchoringType == AnchoringType::fullArchive;
        projection_->setVisible(project);
        // Unlike the bar, this figure is not clamped, so a ratio of 1.204 reads 120.4 and shows by
        // how much the limit would be passed.
        projectionText_->setText(translate("ui.new_notarisation_desktop_layout.projete_apres_ancrage",
                                           {{QStringLiteral("toStringAsFixed"), fixed(budget.projectedRatio * 100, 1)}}));
    }
}

} // namespace tw
