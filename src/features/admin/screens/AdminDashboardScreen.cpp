/*
 * Gates the admin area behind one of five views: loading, error, denied, code entry or the
 * dashboard itself. A change of auth state, an accepted code and a lock all go through rebuild(),
 * which asks chooseAdminGateView which view applies and swaps widgets only when the current one
 * can't be reused. It then calls render(), which writes changing values into the widgets already
 * in place. What must survive a swap, such as the typed code and the unlocked flag, is kept in
 * state_ and not in the widgets, so any view can be thrown away and built again from it.
 */
#include "features/admin/screens/AdminDashboardScreen.h"

#include "core/i18n/Translator.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/ModalCard.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "core/ui/widgets/VectorIcon.h"
#include "features/admin/screens/AdminWidgets.h"
#include "features/auth/AuthProviders.h"
#include "features/auth/session/SessionState.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tw {

using admin_ui::adminText;

AdminDashboardScreen::AdminDashboardScreen(ProviderContainer& container, SidebarFactory sidebar, QWidget* parent)
    : QWidget(parent), container_(container), sidebar_(std::move(sidebar)) {
    setObjectName(QStringLiteral("AdminDashboardScreen"));
    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    root_->setSpacing(0);
    // A throw from the provider is kept as text in authError_, so the screen still gets built and
    // the rebuild() below shows the error view. The value returned by watch is followed here, and
    // the callback handles later replacements of the notifier.
    try {
        auto first = container_.watch<std::shared_ptr<AuthStateNotifier>>(
            authStateProvider, this, [this](const std::shared_ptr<AuthStateNotifier>& next) {
                followAuth(next);
                rebuild();
            });
        followAuth(first);
    } catch (const std::exception& e) {
        authError_ = QString::fromUtf8(e.what());
    }
    rebuild();
}

AdminDashboardScreen::~AdminDashboardScreen() {
    // The panel lives on the window; it never outlives the rows it edits.
    if (panel_) panel_->close();
}

// Moves the stateChanged connection to a new notifier. The old one must be disconnected before
// auth_ is overwritten, otherwise its signals would go on triggering rebuilds. Clearing authError_
// matters too: with a null notifier and no error text, rebuild() treats the state as loading, not
// as failed.
void AdminDashboardScreen::followAuth(const std::shared_ptr<AuthStateNotifier>& notifier) {
    if (auth_) disconnect(auth_.get(), nullptr, this, nullptr);
    auth_ = notifier;
    authError_.clear();
    if (auth_) connect(auth_.get(), &Notifier::stateChanged, this, &AdminDashboardScreen::rebuild);
}

std::vector<std::size_t> AdminDashboardScreen::filteredAndSortedUsers() const {
    // The tw:: prefix is needed because this member hides the free function of the same name;
    // without it the two-argument call would not compile.
    return tw::filteredAndSortedUsers(state_.users, state_.query);
}

// Recomputes the gate from scratch, so it can be called after any change to auth_ or state_. With
// no notifier, an error text selects between failed and loading.
void AdminDashboardScreen::rebuild() {
    bool loading = false;
    // Cleared on each pass, so a signed-out user or one with no email leaves it empty instead of
    // keeping the previous address.
    email_.clear();
    if (auth_) {
        const AuthStateValue& s = auth_->state();
        loading = s.loading;
        if (s.user && s.user->email) email_ = QString::fromStdString(*s.user->email);
    } else if (authError_.isEmpty()) {
        loading = true;
    }
    const auto access = container_.read(adminAccessProvider);
    const AdminGateView next = chooseAdminGateView(loading, !authError_.isEmpty(), email_, *access, state_.isUnlocked);
    // Reusing the widgets keeps focus and cursor position while the user types. Two views have
    // text fixed when they are built: the error page contains authError_, so it is always remade,
    // and the code page contains the email. If the account changes from a@x to b@x while the code
    // page is up, codeEmail_ no longer matches and the page is built again.
    const bool same = current_ && next == view_ && next != AdminGateView::Error &&
                      (next != AdminGateView::Code || codeEmail_ == email_);
    view_ = next;
    if (same) {
        render();
        return;
    }
    if (panel_) panel_->close();
    if (current_) {
        // The old view may be the one whose button asked for this change.
        current_->hide();
        // Deletion waits for the event loop, so the old view is still a child for a moment; hiding
        // it first keeps it from taking room in root_ beside the new one.
        current_->deleteLater();
    }
    // These refer to widgets inside the view being discarded. They are reset before the new view
    // is built, because the code builder fills its own three in again and the other views must not
    // leave stale pointers behind.
    content_ = {};
    codeField_ = nullptr;
    validatorLine_ = nullptr;
    codeErrorLine_ = nullptr;
    QWidget* built = nullptr;
    switch (next) {
    case AdminGateView::Loading: built = buildLoadingScreen(); break;
    case AdminGateView::Error: built = buildErrorScreen(); break;
    case AdminGateView::Denied: built = buildAccessDeniedScreen(); break;
    case AdminGateView::Code:
        codeEmail_ = email_;
        built = buildZeroTrustVerificationScreen(email_);
        break;
    case AdminGateView::Content: built = buildDashboardContent(); break;
    }
    current_ = built;
    root_->addWidget(built);
    // The builders leave changing parts unset, such as which message lines of the code page are
    // visible, so a new view needs this pass as well.
    render();
}

void AdminDashboardScreen::render() {
    if (view_ == AdminGateView::Code) renderCode();
    if (view_ == AdminGateView::Content) renderUsers();
}

// Leaves through the Navigator that holds this screen, and does nothing if there is none. It hides
// QWidget::close, so the back buttons connected to it go through navigation.
void AdminDashboardScreen::close() {
    if (Navigator* navigator = Navigator::of(this)) navigator->close(this);
}

QWidget* AdminDashboardScreen::buildLoadingScreen() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("adminLoadingScreen"));
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new ProgressRing(40, page), 0, Qt::AlignCenter);
    return page;
}

QWidget* AdminDashboardScreen::buildErrorScreen() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("adminErrorScreen"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(currentTheme().metrics.pagePadding, 0, currentTheme().metrics.pagePadding, 0);
    layout->addStretch(1);
    addText(layout, adminText("erreur", {{QStringLiteral("err"), authError_}}), "body", "errorText");
    layout->addStretch(1);
    return page;
}

QWidget* AdminDashboardScreen::buildAccessDeniedScreen() {
    const AppTheme& theme = currentTheme();
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("adminDeniedScreen"));
    fillBackground(page, QColor::fromRgba(admin_ui::kDeniedBackground));
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(theme.metrics.pagePadding, theme.metrics.pagePadding, theme.metrics.pagePadding,
                              theme.metrics.pagePadding);
    auto* column = new QWidget(page);
    column->setMaximumWidth(theme.metrics.contentMaxWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(theme.metrics.gap);
    layout->addWidget(new VectorIcon(VectorIcon::Shape::AdminPanel, 80, theme.error, column), 0, Qt::AlignHCenter);
    layout->addSpacing(theme.metrics.gapSmall);
    QLabel* heading = addText(layout, adminText("acces_strictement_reserve"), "title", "deniedHeading");
    heading->setStyleSheet(QStringLiteral("color: white;"));
    QLabel* explanation = addText(layout, adminText("cette_zone_est_hautement_securisee"), "body", "deniedExplanation");
    explanation->setStyleSheet(QStringLiteral("color: #B8B8C4;"));
    layout->addSpacing(theme.metrics.gap);
    auto* back = makeButton(adminText("retour_au_cockpit"), "primary", "backToCockpitButton", column);
    // QColor::name() gives #RRGGBB, so any alpha in the two constants is dropped here.
    back->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; }")
                            .arg(QColor::fromRgba(admin_ui::kGold).name(), QColor::fromRgba(admin_ui::kInk).name()));
    connect(back, &QPushButton::clicked, this, &AdminDashboardScreen::close);
    layout->addWidget(back);
    // The 1:100:1 stretches give the column nearly all the width until its maximum is reached, and
    // the sides then share the rest. In a row 1020 pixels wide the column would get 1000 and each
    // side 10, unless the maximum is lower.
    auto* centring = new QHBoxLayout;
    centring->addStretch(1);
    centring->addWidget(column, 100);
    centring->addStretch(1);
    outer->addStretch(1);
    outer->addLayout(centring);
    outer->addStretch(1);
    return page;
}

QWidget* AdminDashboardScreen::buildZeroTrustVerificationScreen(const QString& email) {
    const AppTheme& theme = currentTheme();
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("adminCodeScreen"));
    const ScreenColumn screen = makeScreenColumn(page, theme.metrics.contentMaxWidth);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(theme.metrics.gapSmall);
    auto* back = makeBackButton(adminText("retour"), page);
    back->setObjectName(QStringLiteral("backButton"));
    connect(back, &QToolButton::clicked, this, &AdminDashboardScreen::close);
    bar->addWidget(back, 0);
    auto* title = new QLabel(adminText("re_verification_admin"), page);
    title->setObjectName(QStringLiteral("appBarTitle"));
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 700;"));
    bar->addWidget(title, 1);
    screen.topBar->addLayout(bar);

    // One part of stretch here and two at the end place the form above the middle: of 300 spare
    // pixels, 100 go above and 200 below.
    screen.content->addStretch(1);
    screen.content->addWidget(new VectorIcon(VectorIcon::Shape::ShieldCheck, theme.metrics.iconLarge, theme.seed, screen.column),
                              0, Qt::AlignHCenter);
    addText(screen.content, adminText("validation_double_facteur"), "title", "heading");
    addText(screen.content, adminText("identifie_en_tant_que_pour", {{QStringLiteral("email"), email}}), "subtitle",
            "identity");
    screen.content->addSpacing(theme.metrics.gapSmall);

    auto* field = new QLineEdit(screen.column);
    field->setObjectName(QStringLiteral("codeField"));
    field->setEchoMode(QLineEdit::Password);
    // Input hints only steer on-screen keyboards and don't reject other characters, so the text
    // still has to pass the check in confirmCode().
    field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    field->setAlignment(Qt::AlignCenter);
    field->setPlaceholderText(QStringLiteral("••••••"));
    field->setAccessibleName(adminText("validation_double_facteur"));
    setRole(field, "codeBox");
    // Set before textChanged is connected, so restoring the code after a rebuild doesn't run the
    // handler. The handler only stores the text and doesn't render, so messages stay as they are
    // while the user types.
    field->setText(state_.code);
    connect(field, &QLineEdit::textChanged, this, [this](const QString& text) { state_.code = text; });
    connect(field, &QLineEdit::returnPressed, this, &AdminDashboardScreen::confirmCode);
    screen.content->addWidget(field);
    codeField_ = field;

    validatorLine_ = addText(screen.content, QString(), "error", "codeValidatorMessage");
    // The wording is fixed here and renderCode() only toggles its visibility, whereas the
    // validator line above gets both text and visibility there.
    codeErrorLine_ = addText(screen.content, adminText("code_d_authentification_incorrect_veuill"), "error", "codeErrorLine");

    auto* confirm = makeButton(adminText("confirmer_l_identite"), "primary", "confirmButton", screen.column);
    connect(confirm, &QPushButton::clicked, this, &AdminDashboardScreen::confirmCode);
    screen.content->addWidget(confirm);
    auto* backup = makeButton(adminText("obtenir_un_code_de_secours"), "text", "backupCodeButton", screen.column);
    connect(backup, &QPushButton::clicked, this, [this] {
        // No backup code can be issued by this application: say so, change nothing.
        showSnackBar(this, adminText("code_de_secours_indisponible"), QColor::fromRgba(admin_ui::kGold));
    });
    screen.content->addWidget(backup, 0, Qt::AlignHCenter);
    screen.content->addStretch(2);
    return page;
}

void AdminDashboardScreen::renderCode() {
    if (!codeField_) return;
    // Setting the text moves the cursor to the end and drops the undo history, so it is done only
    // when the field and state_.code differ.
    if (codeField_->text() != state_.code) codeField_->setText(state_.code);
    validatorLine_->setVisible(!state_.validationKey.isEmpty());
    validatorLine_->setText(state_.validationKey.isEmpty() ? QString() : translate(state_.validationKey));
    codeErrorLine_->setVisible(state_.codeError);
}

// Checks in two stages. A non-empty key from adminCodeValidationKey names the message to show and
// ends the attempt before the access object is asked. Past that, acceptsCode decides between
// unlocking and the error line.
void AdminDashboardScreen::confirmCode() {
    state_.validationKey = adminCodeValidationKey(state_.code);
    if (!state_.validationKey.isEmpty()) {
        render();
        return;
    }
    if (container_.read(adminAccessProvider)->acceptsCode(state_.code)) {
        state_.isUnlocked = true;
        state_.codeError = false;
        // A full rebuild is needed because the unlocked flag feeds the choice of view. The failure
        // paths only call render(), which keeps the field and what was typed.
        rebuild();
        return;
    }
    state_.codeError = true;
    render();
}

void AdminDashboardScreen::lock() {
    state_.isUnlocked = false;
    state_.code.clear();
    state_.validationKey.clear();
    rebuild();
}

} // namespace tw
