/*
 * Presents the end of a run in a fixed-width modal dialog, built once from the record, which is
 * not kept afterwards. One flag, draft_, decides the title, the accent colour, the explanation and
 * what stands in the txid row. The button does no more than emit donePressed(), and reject() is
 * disabled in the header, so the code that opens the dialog has to listen for that signal and
 * close it.
 */
#include "features/security/presentation/notarise/overlays/NotarisationResultDialog.h"

#include "core/i18n/Translator.h"
#include "core/ui/AppTheme.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/VectorIcon.h"
#include "features/security/data/pqc/PqcService.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw {
namespace {

// One line of monospace text, cut with an ellipsis at the dialog's width.
QLabel* monoLine(const QString& text, const QString& style, const char* name, int width, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setToolTip(text);
    // The label itself may hold only a shortened text, so the whole value stays readable from this
    // property and from the tooltip.
    label->setProperty("fullText", text);
    // This is a copy, so the pixel size set next does not alter the theme's font. The same copy is
    // used to measure the text for the cut.
    QFont font = currentTheme().monospace;
    font.setPixelSize(12);
    label->setFont(font);
    label->setStyleSheet(style);
    label->setText(QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// A missing txid and an empty one both mean a draft. In the other case the optional is known to
// hold a value, which the txid row below relies on when it dereferences it.
NotarisationResultDialog::NotarisationResultDialog(const NotarisationModel& record, QWidget* parent)
    : QDialog(parent), draft_(!record.txid || record.txid->empty()) {
    setObjectName(QStringLiteral("notarisationResultDialog"));
    setModal(true);
    setWindowTitle(translate(draft_ ? "ui.new_notarisation_screen.brouillon_enregistre" : "notarisation.new.success_title"));
    const AppTheme& theme = currentTheme();
    // At most 408 wide, and never wider than the window it opens over.
    const int available = parent ? parent->window()->width() - 2 * theme.metrics.gap : 408;
    // With a gap of 16, a window 360 wide gives 328 and one 1000 wide is capped at 408. A window
    // 300 wide would give 268, which is raised to the minimum of 280.
    const int outerWidth = std::clamp(available, 280, 408);
    // The width left for content between the dialog's side margins. With a large gap of 24, an
    // outer width of 408 leaves 360.
    const int kWidth = outerWidth - 2 * theme.metrics.gapLarge;
    setFixedWidth(outerWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(theme.metrics.gapLarge, theme.metrics.gapLarge, theme.metrics.gapLarge, theme.metrics.gap);
    layout->setSpacing(theme.metrics.gap);

    auto* titleRow = new QHBoxLayout;
    const QColor accent = QColor::fromRgba(draft_ ? kGold : kGreen);
    auto* icon = new VectorIcon(VectorIcon::Shape::CheckCircle, 28, accent, this);
    icon->setObjectName(QStringLiteral("resultIcon"));
    icon->setProperty("accent", accent);
    titleRow->addWidget(icon, 0, Qt::AlignTop);
    auto* title = new QLabel(windowTitle(), this);
    title->setObjectName(QStringLiteral("resultTitle"));
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    titleRow->addWidget(title, 1);
    layout->addLayout(titleRow);

    const QString text =
        draft_ ? translate("ui.new_notarisation_screen.votre_preuve_a_ete_chiffree",
                           {{QStringLiteral("PqcService"),
                             QString::fromStdString(PqcService::displayName(record.pqcAlgorithm))}})
               : translate("notarisation.new.success_desc");
    auto* body = new QLabel(text, this);
    body->setObjectName(QStringLiteral("resultText"));
    body->setWordWrap(true);
    setRole(body, "body");
    layout->addWidget(body);

    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("resultBox"));
    setRole(box, "panel");
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(12, 10, 12, 10);
    boxLayout->setSpacing(4);
    // Takes off the box's own left and right margins of 12 each, so 360 becomes 336. The hash and
    // the txid are cut to this width, so the two margins and this 24 have to change together.
    const int inner = kWidth - 24;
    auto* hashLabel = new QLabel(translate("notarisation.hub.file_hash"), box);
    setRole(hashLabel, "caption");
    boxLayout->addWidget(hashLabel);
    boxLayout->addWidget(monoLine(QString::fromStdString(record.fileHash), QStringLiteral("color: %1;").arg(theme.onSurface.name()),
                                  "resultHash", inner, box));
    auto* txLabel = new QLabel(translate("notarisation.hub.txid"), box);
    setRole(txLabel, "caption");
    boxLayout->addSpacing(4);
    boxLayout->addWidget(txLabel);
    // The draft's sentence may wrap over several lines, whereas a real txid is kept on one line
    // and cut like the hash.
    if (draft_) {
        auto* none = new QLabel(translate("ui.new_notarisation_screen.non_disponible_brouillon_local"), box);
        none->setObjectName(QStringLiteral("resultTxid"));
        none->setWordWrap(true);
        none->setStyleSheet(QStringLiteral("color: #8a8a8a; font-size: 12px;"));
        boxLayout->addWidget(none);
    } else {
        boxLayout->addWidget(monoLine(QString::fromStdString(*record.txid),
                                      QStringLiteral("color: %1; font-weight: 700;").arg(QColor::fromRgba(kGold).name()),
                                      "resultTxid", inner, box));
    }
    layout->addWidget(box);

    done_ = makeButton(translate("notarisation.new.button_done"), "primary", "doneButton", this);
    // One signal is forwarded to another here; the click neither accepts nor hides the dialog.
    connect(done_, &QPushButton::clicked, this, &NotarisationResultDialog::donePressed);
    layout->addWidget(done_);
}

} // namespace tw
