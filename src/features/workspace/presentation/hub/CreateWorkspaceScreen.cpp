/*
 * Gathers a workspace name, an optional description and an invitation expiry on a form page, then
 * swaps that page for one showing the code that creation returned. User actions change state_ and
 * call render(), which copies it onto the form's widgets, while the typed texts stay in their
 * fields until create() reads them. create() hands the values to the workspace operations, and its
 * continuation either stores the code and calls showSuccess() or reports an error and leaves the
 * form usable. The change of page goes one way: with a code stored, create() returns at once and
 * render() only updates the title.
 */
#include "features/workspace/presentation/hub/CreateWorkspaceScreen.h"

#include "core/async/Continuation.h"
#include "core/i18n/Translator.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/layout/FlowLayout.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "features/workspace/state/WorkspaceProviders.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tw {
namespace {

// These values are laid out as alpha, red, green, blue, so the leading FF means opaque.
// QColor::name() drops the alpha: kGold reaches a style sheet as #d4af37.
constexpr QRgb kGold = 0xFFD4AF37;
constexpr QRgb kGoldFill = 0xFFFBF5E1;
constexpr QRgb kChipBorder = 0xFFD0D4DC;
constexpr QRgb kGreen = 0xFF2E7D32;
constexpr QRgb kWarning = 0xFFE65100;
constexpr QRgb kCodePanel = 0xFF1E2230;
constexpr int kContentMaxWidth = 600;

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 600;"));
    return label;
}

// An option with isKey set carries a translation key in its label; without it the label is UTF-8
// text shown as it is. U+2068 opens a directional isolate and U+2069 closes it, so both must stay
// in place.
QString chipText(const InviteExpiryOption& option) {
    // The fixed French labels keep their own order in a right-to-left page.
    return option.isKey ? translate(option.label) : QChar(0x2068) + QString::fromUtf8(option.label) + QChar(0x2069);
}

} // namespace

CreateWorkspaceScreen::CreateWorkspaceScreen(ProviderContainer& container, WorkspaceScreenFactories factories,
                                             QWidget* parent)
    : WorkspaceFormFrame(container, std::move(factories), kContentMaxWidth, parent) {
    setObjectName(QStringLiteral("CreateWorkspaceScreen"));
    const AppTheme& theme = currentTheme();
    // The default is 604800 seconds from now, that is 7 days of 86400 seconds. It is set before
    // the first render(), which compares it with the options, and it gives create() an expiry even
    // when no chip is clicked.
    state_.expiry = now().addSecs(604800);

    pages_ = new QStackedWidget(this);
    content()->addWidget(pages_);

    // The form.
    auto* form = new QWidget(pages_);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme.metrics.gap);
    column->addWidget(makeSectionHeader(VectorIcon::Shape::People,
                                        translate("ui.create_workspace_screen.identite_du_workspace"),
                                        translate("ui.create_workspace_screen.ces_informations_seront_chiffrees_e2ee"),
                                        form));
    column->addWidget(fieldLabel(translate("ui.create_workspace_screen.nom_du_workspace"), form));
    name_ = new QLineEdit(form);
    name_->setObjectName(QStringLiteral("nameField"));
    name_->setPlaceholderText(translate("ui.create_workspace_screen.ex_cabinet_juridique_brelvoy"));
    name_->setMinimumHeight(theme.metrics.controlHeight);
    column->addWidget(name_);
    nameError_ = new QLabel(translate("ui.create_workspace_screen.le_nom_est_requis"), form);
    nameError_->setObjectName(QStringLiteral("nameError"));
    nameError_->setTextFormat(Qt::PlainText);
    nameError_->setWordWrap(true);
    nameError_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(theme.error.name()));
    column->addWidget(nameError_);
    column->addWidget(fieldLabel(translate("ui.create_workspace_screen.description_optionnel"), form));
    description_ = new QPlainTextEdit(form);
    description_->setObjectName(QStringLiteral("descriptionField"));
    description_->setPlaceholderText(translate("ui.create_workspace_screen.ex_preuves_du_dossier_tosquel"));
    description_->setTabChangesFocus(true);
    // Room for three lines plus 20 pixels for frame and margins: with a line spacing of 16 the
    // field is 68 pixels high. Longer text scrolls inside it.
    description_->setFixedHeight(QFontMetrics(description_->font()).lineSpacing() * 3 + 20);
    column->addWidget(description_);
    column->addSpacing(theme.metrics.gapSmall);
    column->addWidget(makeSectionHeader(VectorIcon::Shape::Hourglass,
                                        translate("ui.create_workspace_screen.expiration_du_code_d_invitation"),
                                        translate("ui.create_workspace_screen.le_code_d_invitation_sera"), form));
    auto* chipBox = new QWidget(form);
    auto* flow = new FlowLayout(chipBox, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    int index = 0;
    for (const auto& option : inviteExpiryOptions()) {
        auto* chip = new QPushButton(chipText(option), chipBox);
        chip->setObjectName(QStringLiteral("expiryChip%1").arg(index));
        chip->setCursor(Qt::PointingHandCursor);
        // The index is captured by value because the loop goes on changing it. The same number is
        // the option's place in inviteExpiryOptions(), the chip's place in chips_ and the suffix
        // of its object name, so the three must keep one order.
        connect(chip, &QPushButton::clicked, this, [this, index] { chooseExpiry(index); });
        flow->addWidget(chip);
        chips_.push_back(chip);
        ++index;
    }
    column->addWidget(chipBox);
    column->addWidget(makeNoticePanel(VectorIcon::Shape::Shield, theme.seed,
                                      translate("ui.create_workspace_screen.le_nom_la_description_et"), "infoPanel",
                                      form));
    // ring_ receives its widget from this call, and render() uses it unchecked, so the button has
    // to be made before the first render().
    createButton_ = makeBusyButton(translate("ui.create_workspace_screen.creer_le_workspace"), "createButton", ring_, form);
    connect(createButton_, &QPushButton::clicked, this, &CreateWorkspaceScreen::create);
    column->addWidget(createButton_);
    column->addStretch(1);
    pages_->addWidget(form);

    // Typing redraws, so a chip whose moment has passed stops showing as chosen.
    connect(name_, &QLineEdit::textChanged, this, &CreateWorkspaceScreen::render);
    connect(description_, &QPlainTextEdit::textChanged, this, &CreateWorkspaceScreen::render);
    // The first draw comes last because render() touches the error label, the chips, the button
    // and the ring without null checks. It also hides the name error, which was created with its
    // text already set.
    render();
}

// The expiry and the test for the chosen chip both take their time from this one clock. Mixing in
// the system clock would let them disagree whenever the provider supplies another time.
QDateTime CreateWorkspaceScreen::now() const {
    return toDateTime(container_.read(workspaceClockProvider)->now());
}

// Safe to call repeatedly: it derives the look from state_ and the clock and changes neither.
void CreateWorkspaceScreen::render() {
    setTitle(translate(state_.code ? "ui.create_workspace_screen.workspace_cree"
                                   : "ui.create_workspace_screen.nouveau_workspace"));
    // The success page covers the form from here on, so the form's widgets keep the look of their
    // last draw.
    if (state_.code) return;
    nameError_->setVisible(state_.nameError);
    // The choice is kept as a moment, not as an index, so the matching chip is worked out again at
    // each draw. With no match no chip is highlighted, yet state_.expiry stays in force and is
    // still what create() sends.
    const std::optional<int> selected = selectedExpiryOption(state_.expiry, now());
    for (int i = 0; i < static_cast<int>(chips_.size()); ++i) {
        const bool on = selected && *selected == i;
        QPushButton* chip = chips_[static_cast<std::size_t>(i)];
        chip->setProperty("selected", on);
        // The first arg() fills the border width and the next fills the colour, and the last call
        // fills the remaining places. A chosen chip gets a 2px border in #d4af37 on #fbf5e1 with
        // bold text; the others get 1px in #d0d4dc on white, and an empty string in the last
        // place.
        chip->setStyleSheet(QStringLiteral("QPushButton { min-height: 34px; padding: 0 14px; border-radius: 17px; "
                                           "font-size: 13px; border: %1px solid %2; background: %3; color: %4; %5 }")
                                .arg(on ? 2 : 1)
                                .arg(QColor::fromRgba(on ? kGold : kChipBorder).name(),
                                     on ? QColor::fromRgba(kGoldFill).name() : QStringLiteral("white"),
                                     currentTheme().onSurface.name(),
                                     on ? QStringLiteral("font-weight: 700;") : QString()));
    }
    // While busy the button is disabled and its caption emptied, so the ring shows in place of the
    // text.
    createButton_->setEnabled(!state_.busy);
    createButton_->setText(state_.busy ? QString() : translate("ui.create_workspace_screen.creer_le_workspace"));
    ring_->setVisible(state_.busy);
}

// The option must be a valid index, as no range check is made here. The duration is added as
// seconds to the time of the click, so clicking the same chip a minute later moves the expiry a
// minute later too.
void CreateWorkspaceScreen::chooseExpiry(int option) {
    state_.expiry = now().addSecs(inviteExpiryOptions()[static_cast<std::size_t>(option)].duration.count());
    render();
}

void CreateWorkspaceScreen::create() {
    if (state_.busy || state_.code) return;
    // Trimming comes before the test, so a name made only of spaces counts as empty. The error
    // flag changes only here: typing redraws the form, but the message stays until the next press
    // of the button.
    const QString name = name_->text().trimmed();
    state_.nameError = name.isEmpty();
    if (state_.nameError) {
        render();
        return;
    }
    const QString description = description_->toPlainText().trimmed();
    // Busy is set and drawn before the operation starts, so a second click meets the guard at the
    // top instead of founding a second workspace.
    state_.busy = true;
    render();
    const auto ops = container_.read(workspaceScreenOpsProvider);
    // A blank description is sent as nullopt, not as an empty string, so the operation can tell
    // that none was given.
    QFuture<std::optional<std::string>> done =
        ops->create(container_, name.toStdString(),
                    description.isEmpty() ? std::nullopt : std::optional<std::string>(description.toStdString()),
                    state_.expiry);
    tw::then(this, done, [this](const QFuture<std::optional<std::string>>& f) {
        state_.busy = false;
        std::optional<std::string> code;
        // A failed or abandoned operation counts as no result.
        try {
            // result() needs at least one result, hence the count first; it can also rethrow an
            // exception stored in the future. An absent result, an exception and an empty optional
            // therefore all end with code unset and take the error branch.
            if (f.resultCount() > 0) code = f.result();
        } catch (...) {
            code.reset();
        }
        if (code) {
            // The code must be stored before showSuccess(), which dereferences it without a check.
            state_.code = QString::fromStdString(*code);
            showSuccess();
        } else {
            // The operation itself only yields an empty value on failure, so the reason is looked
            // up in the workspace notifier's state, with a general message when none is set there.
            const auto& error = container_.read(workspaceProvider)->state().errorMessage;
            showSnackBar(this,
                         error ? QString::fromStdString(*error)
                               : translate("ui.create_workspace_screen.erreur_lors_de_la_creation"),
                         SnackKind::Error);
        }
        // This one call serves both outcomes: after a success it changes the title, after a
        // failure it enables the button again and hides the ring.
        render();
    });
}

// Requires state_.code. The page is built on demand, and since create() refuses to run once a code
// exists, it is built once.
void CreateWorkspaceScreen::showSuccess() {
    const AppTheme& theme = currentTheme();
    success_ = new QWidget(pages_);
    success_->setObjectName(QStringLiteral("successView"));
    auto* column = new QVBoxLayout(success_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme.metrics.gap);
    auto* badge = new QFrame(success_);
    badge->setObjectName(QStringLiteral("successBadge"));
    badge->setFixedSize(80, 80);
    const QColor green = QColor::fromRgba(kGreen);
    // The tint is written as rgba() because name() would lose the transparency; kGreen gives 46,
    // 125, 50. A radius of 40 on an 80 pixel square makes a circle, and the #successBadge selector
    // keeps the style off the icon inside.
    badge->setStyleSheet(QStringLiteral("#successBadge { background: rgba(%1, %2, %3, 0.14); border-radius: 40px; }")
                             .arg(green.red())
                             .arg(green.green())
                             .arg(green.blue()));
    auto* badgeLayout = new QVBoxLayout(badge);
    badgeLayout->addWidget(new VectorIcon(VectorIcon::Shape::Check, 44, green, badge), 0, Qt::AlignCenter);
    column->addWidget(badge, 0, Qt::AlignHCenter);
    addText(column, translate("ui.create_workspace_screen.workspace_cree_avec_succes"), "title", "successTitle");
    column->addWidget(makeSectionHeader(VectorIcon::Shape::Lock, translate("ui.create_workspace_screen.code_d_invitation"),
                                        translate("ui.create_workspace_screen.partagez_ce_code_avec_vos"), success_));
    auto* panel = new QFrame(success_);
    panel->setObjectName(QStringLiteral("codePanel"));
    panel->setStyleSheet(QStringLiteral("#codePanel { background: %1; border-radius: 12px; }")
                             .arg(QColor::fromRgba(kCodePanel).name()));
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(16, 20, 16, 20);
    // Plain text shows the code character for character, and the forced left-to-right direction
    // below keeps its groups in order on a right-to-left page.
    auto* code = new QLabel(*state_.code, panel);
    code->setObjectName(QStringLiteral("inviteCode"));
    code->setTextFormat(Qt::PlainText);
    code->setAlignment(Qt::AlignCenter);
    code->setLayoutDirection(Qt::LeftToRight);
    // A copy, so the size, weight and spacing set here do not alter the theme's own font.
    QFont mono = theme.monospace;
    mono.setPixelSize(20);
    mono.setBold(true);
    mono.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    code->setFont(mono);
    code->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    panelLayout->addWidget(code);
    column->addWidget(panel);
    // The date is taken in local time, which can be another day than in UTC: 23:30 UTC on the 1st
    // is the 2nd at UTC+2. Day and month are passed without a leading zero, and their order is
    // left to the translation.
    const QDate day = state_.expiry.toLocalTime().date();
    addText(column,
            translate("ui.create_workspace_screen.expire_le", {{QStringLiteral("day"), QString::number(day.day())},
                                                               {QStringLiteral("month"), QString::number(day.month())},
                                                               {QStringLiteral("year"), QString::number(day.year())}}),
            "caption", "expiryText");
    column->addWidget(makeNoticePanel(VectorIcon::Shape::Warning, QColor::fromRgba(kWarning),
                                      translate("ui.create_workspace_screen.notez_ce_code_maintenant_il"), "warningPanel",
                                      success_));
    auto* close = makeButton(translate("ui.create_workspace_screen.fermer"), "primary", "closeButton", success_);
    connect(close, &QPushButton::clicked, this, [this] {
        // Without a navigator above this page the click does nothing.
        if (Navigator* navigator = Navigator::of(this)) navigator->close(this);
    });
    column->addWidget(close);
    column->addStretch(1);
    pages_->addWidget(success_);
    // Adding a page to a stack that already shows one does not switch to it, so the change is
    // explicit.
    pages_->setCurrentWidget(success_);
}

} // namespace tw
