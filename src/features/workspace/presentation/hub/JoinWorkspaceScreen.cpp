/*
 * Takes an invitation code in four short fields, joins the workspace it belongs to, selects that
 * workspace and then replaces this page with its vault. Typing goes through segmentChanged(),
 * which redraws and moves the focus on, while join() reads the fields through groups() and runs
 * the two asynchronous steps in turn. busy_ and error_ hold the page's state, and render() is
 * where they reach the widgets. A failed join clears busy_ so the user can try again; a successful
 * one leaves it set until the page is replaced.
 */
#include "features/workspace/presentation/hub/JoinWorkspaceScreen.h"

#include "core/async/Continuation.h"
#include "core/i18n/Translator.h"
#include "core/ui/AppTheme.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "features/workspace/state/WorkspaceProviders.h"
#include "features/workspace/presentation/WorkspaceRoutes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw {
namespace {

constexpr int kContentMaxWidth = 560;
constexpr int kSegmentWidth = 68;
constexpr QRgb kBadgeBlue = 0xFF1565C0;

} // namespace

JoinWorkspaceScreen::JoinWorkspaceScreen(ProviderContainer& container, WorkspaceScreenFactories factories,
                                         QWidget* parent)
    : WorkspaceFormFrame(container, std::move(factories), kContentMaxWidth, parent) {
    setObjectName(QStringLiteral("JoinWorkspaceScreen"));
    setTitle(translate("ui.join_workspace_screen.rejoindre_un_workspace"));
    const AppTheme& theme = currentTheme();
    QVBoxLayout* column = content();

    auto* badge = new QFrame(this);
    badge->setObjectName(QStringLiteral("joinBadge"));
    badge->setFixedSize(88, 88);
    const QColor blue = QColor::fromRgba(kBadgeBlue);
    // kBadgeBlue gives 21, 101, 192, drawn here at 12 percent opacity. The radius is half of the
    // 88 pixel side, which makes the badge a circle.
    badge->setStyleSheet(QStringLiteral("#joinBadge { background: rgba(%1, %2, %3, 0.12); border-radius: 44px; }")
                             .arg(blue.red())
                             .arg(blue.green())
                             .arg(blue.blue()));
    auto* badgeLayout = new QVBoxLayout(badge);
    badgeLayout->addWidget(new VectorIcon(VectorIcon::Shape::People, 44, blue, badge), 0, Qt::AlignCenter);
    column->addWidget(badge, 0, Qt::AlignHCenter);
    addText(column, translate("ui.join_workspace_screen.entrez_votre_code_d_invitation"), "title", "joinTitle");
    addText(column, translate("ui.join_workspace_screen.obtenez_ce_code_aupres_du"), "subtitle", "joinSubtitle");

    // The code reads left to right in every language.
    auto* codeRow = new QWidget(this);
    codeRow->setObjectName(QStringLiteral("codeRow"));
    codeRow->setLayoutDirection(Qt::LeftToRight);
    auto* row = new QHBoxLayout(codeRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addStretch(1);
    QFont mono = theme.monospace;
    mono.setPixelSize(18);
    mono.setBold(true);
    mono.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    // Four fields with three dashes between them. The dashes are labels, so they are never part of
    // what groups() returns.
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            auto* dash = new QLabel(QStringLiteral("-"), codeRow);
            dash->setStyleSheet(QStringLiteral("color: %1; font-size: 20px;").arg(theme.onSurfaceVariant.name()));
            row->addWidget(dash);
        }
        auto* field = new QLineEdit(codeRow);
        field->setObjectName(QStringLiteral("codeField%1").arg(i));
        field->setFixedSize(kSegmentWidth, theme.metrics.codeBoxHeight);
        field->setAlignment(Qt::AlignCenter);
        field->setMaxLength(4); // a longer paste keeps its first four characters
        field->setFont(mono);
        // These are hints for on-screen keyboards. They do not change the text, so lower-case
        // letters can still arrive in the fields.
        field->setInputMethodHints(Qt::ImhPreferUppercase | Qt::ImhNoPredictiveText);
        field->setStyleSheet(QStringLiteral("QLineEdit { background: white; border: 1px solid %1; border-radius: 10px; padding: 0; }"
                                            "QLineEdit:focus { border: 2px solid %2; }")
                                 .arg(theme.outline.name(), theme.seed.name()));
        // i is captured by value, since each field must report its own position. The slot reads
        // all four entries of fields_, which is why no text may be set in a field before the loop
        // has ended.
        connect(field, &QLineEdit::textChanged, this, [this, i] { segmentChanged(i); });
        row->addWidget(field);
        fields_[static_cast<std::size_t>(i)] = field;
    }
    row->addStretch(1);
    column->addWidget(codeRow);

    errorPanel_ = makeNoticePanel(VectorIcon::Shape::ErrorCircle, theme.error, QString(), "errorPanel", this);
    // The label is found by the name panelText inside the panel, and render() writes to it without
    // a null check, so that name has to match the one makeNoticePanel() gives.
    errorText_ = errorPanel_->findChild<QLabel*>(QStringLiteral("panelText"));
    column->addWidget(errorPanel_);
    column->addWidget(makeNoticePanel(VectorIcon::Shape::Lock, theme.seed,
                                      translate("ui.join_workspace_screen.la_workspace_master_key_sera"), "infoPanel",
                                      this));
    joinButton_ = makeBusyButton(translate("ui.join_workspace_screen.rejoindre_le_workspace"), "joinButton", ring_, this);
    connect(joinButton_, &QPushButton::clicked, this, &JoinWorkspaceScreen::join);
    column->addWidget(joinButton_);
    column->addStretch(1);
    // Draws the starting state: no error panel, no ring, and a button that is disabled because the
    // fields are empty.
    render();
}

// Copies the texts in field order, left to right, exactly as typed; no trimming or change of case
// happens here.
CodeGroups JoinWorkspaceScreen::groups() const {
    CodeGroups g;
    for (std::size_t i = 0; i < fields_.size(); ++i) g[i] = fields_[i]->text();
    return g;
}

// The button needs both an idle page and a complete code, so it follows each keystroke. The error
// text is replaced only when there is one, as the panel is hidden otherwise.
void JoinWorkspaceScreen::render() {
    errorPanel_->setVisible(error_.has_value());
    if (error_) errorText_->setText(*error_);
    joinButton_->setEnabled(!busy_ && isCodeComplete(groups()));
    joinButton_->setText(busy_ ? QString() : translate("ui.join_workspace_screen.rejoindre_le_workspace"));
    ring_->setVisible(busy_);
}

// The focus moves on only when a group reaches four characters: the fourth symbol in field 1 leads
// to field 2, while field 3 has no successor. An error from an earlier attempt stays visible
// during typing, until join() clears it.
void JoinWorkspaceScreen::segmentChanged(int index) {
    render();
    if (index < 3 && fields_[static_cast<std::size_t>(index)]->text().size() == 4) {
        fields_[static_cast<std::size_t>(index) + 1]->setFocus(Qt::OtherFocusReason);
    }
}

void JoinWorkspaceScreen::join() {
    if (busy_) return;
    const CodeGroups g = groups();
    // render() already disables the button for an incomplete code, so this is a second guard for
    // the same rule, and it answers with a message.
    if (!isCodeComplete(g)) {
        error_ = translate("ui.join_workspace_screen.veuillez_entrer_le_code_d");
        render();
        return;
    }
    // Busy goes up and the old error goes away before the operation starts, so the page never
    // shows a stale message beside the ring.
    busy_ = true;
    error_.reset();
    render();
    const auto ops = container_.read(workspaceScreenOpsProvider);
    // ops is captured as well because the continuation calls select() on it once the join has
    // succeeded.
    tw::then(this, ops->join(container_, fullCode(g).toStdString()),
             [this, ops](const QFuture<std::optional<std::string>>& f) {
                 std::optional<std::string> id;
                 // A failed or abandoned operation counts as no result.
                 try {
                     // result() is asked only when a result exists and may still rethrow a stored
                     // exception. Either failure leaves id empty, just like an operation that
                     // returned nothing.
                     if (f.resultCount() > 0) id = f.result();
                 } catch (...) {
                     id.reset();
                 }
                 if (!id) {
                     const auto& message = container_.read(workspaceProvider)->state().errorMessage;
                     // The reason comes from the workspace notifier's state; without one the text
                     // says that the code is invalid or expired.
                     error_ = message ? QString::fromStdString(*message)
                                      : translate("ui.join_workspace_screen.code_invalide_ou_expire");
                     busy_ = false;
                     render();
                     return;
                 }
                 // The inner continuation runs after this one has returned and id is gone, so it
                 // carries its own copy of the identifier.
                 const QString workspaceId = QString::fromStdString(*id);
                 // The vault shows the opening's outcome; busy until this page is gone.
                 tw::then(this, ops->select(container_, *id),
                          [this, workspaceId](const QFuture<void>&) { workspace::replaceWithWorkspaceVault(this, workspaceId); });
             });
}

} // namespace tw
