/*
 * Offers the two ways to an identity, a new phrase or an existing one, and guards the first with a
 * check for an identity the account already has. generate() starts that check and continues when
 * its answer arrives: a failed check shows an error, a free account goes to the phrase screen, and
 * an existing identity leads to a dialog. From there the user can import, or declare the phrase
 * lost and confirm this in a second dialog. Each path that leaves this screen ends in open(),
 * which takes charge of the new widget.
 */
#include "features/sovereignty/screens/SovereignSetupScreen.h"

#include "core/async/Continuation.h"
#include "core/i18n/Translator.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "core/ui/widgets/VectorIcon.h"
#include "features/sovereignty/identity/IdentitySetupController.h"
#include "features/sovereignty/screens/IdentityWidgets.h"
#include "features/sovereignty/screens/SeedGenerationScreen.h"
#include "features/sovereignty/screens/SeedImportScreen.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw {

namespace {

constexpr QRgb kAmber = 0xFFB7791F;
constexpr QRgb kAmberGround = 0xFFFFF8E6;

// The radius of 48 is half of the fixed 96 px side, which turns the square frame into a circle;
// change the two together.
QWidget* emblem(QWidget* parent) {
    const AppTheme& theme = currentTheme();
    auto* disc = new QFrame(parent);
    disc->setObjectName(QStringLiteral("emblem"));
    disc->setFixedSize(96, 96);
    // Tied to the object name because style sheets reach child widgets too. The name set above
    // must match, or the disc loses its look.
    disc->setStyleSheet(QStringLiteral("QFrame#emblem { background: white; border-radius: 48px; border: 1px solid %1; }")
                            .arg(theme.outline.name()));
    auto* layout = new QVBoxLayout(disc);
    layout->addWidget(new VectorIcon(VectorIcon::Shape::Shield, 52, theme.primary, disc), 0, Qt::AlignCenter);
    return disc;
}

QWidget* warningCard(QWidget* parent) {
    const AppTheme& theme = currentTheme();
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("warningCard"));
    // QLabel derives from QFrame, so without the object name in the selector this rule would draw
    // a box around both labels of the card as well.
    card->setStyleSheet(QStringLiteral("QFrame#warningCard { background: %1; border: 1px solid %2; border-radius: %3px; }")
                            .arg(QColor(kAmberGround).name(), QColor(kAmber).name())
                            .arg(theme.metrics.radius));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(theme.metrics.gap, theme.metrics.gap, theme.metrics.gap, theme.metrics.gap);
    layout->setSpacing(theme.metrics.gapSmall);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(theme.metrics.gapSmall);
    heading->addWidget(new VectorIcon(VectorIcon::Shape::Warning, 22, QColor(kAmber), card));
    auto* title = new QLabel(translate(QStringLiteral("sovereignty.setup.warning_title")), card);
    title->setObjectName(QStringLiteral("warningTitle"));
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("color: %1; font-weight: 700; font-size: %2px; border: none;")
                             .arg(QColor(kAmber).name())
                             .arg(theme.type.body + 1));
    heading->addWidget(title, 1);
    layout->addLayout(heading);
    auto* body = new QLabel(translate(QStringLiteral("sovereignty.setup.warning_body")), card);
    body->setObjectName(QStringLiteral("warningBody"));
    body->setWordWrap(true);
    // Shows the translation literally; otherwise QLabel guesses the format and may read markup in
    // it.
    body->setTextFormat(Qt::PlainText);
    body->setStyleSheet(QStringLiteral("border: none;"));
    setRole(body, "body");
    layout->addWidget(body);
    return card;
}

} // namespace

SovereignSetupScreen::SovereignSetupScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(&container), controller_(std::make_unique<IdentitySetupController>(container)) {
    setObjectName(QStringLiteral("SovereignSetupScreen"));
    const AppTheme& theme = currentTheme();
    const ScreenColumn screen = makeScreenColumn(this, theme.metrics.contentMaxWidth);

    screen.content->addWidget(emblem(screen.column), 0, Qt::AlignHCenter);
    addText(screen.content, translate(QStringLiteral("sovereignty.setup.title")), "title", "title");
    addText(screen.content, translate(QStringLiteral("sovereignty.setup.subtitle")), "subtitle", "subtitle");
    screen.content->addWidget(warningCard(screen.column));
    screen.content->addSpacing(theme.metrics.gapSmall);

    continue_ = makeButton(translate(QStringLiteral("sovereignty.setup.button_continue")), "primary", "continueButton",
                           screen.column);
    // The arrow after the text, whichever way the language reads.
    continue_->setLayoutDirection(QGuiApplication::isRightToLeft() ? Qt::LeftToRight : Qt::RightToLeft);
    continue_->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::ArrowForward, 18, theme.onPrimary, devicePixelRatioF())));
    // The button starts the check and not the phrase screen itself, so a new phrase is not offered
    // before the answer is known.
    connect(continue_, &QPushButton::clicked, this, &SovereignSetupScreen::generate);
    screen.content->addWidget(continue_);

    auto* import = makeButton(translate(QStringLiteral("sovereignty.setup.button_import")), "outlined", "importButton",
                              screen.column);
    import->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    import->setStyleSheet(QStringLiteral("QPushButton { min-height: %1px; border: 1px solid %2; border-radius: %3px;"
                                         " background: transparent; color: %4; font-size: %5px; font-weight: 600; }"
                                         " QPushButton:hover { background: %6; }")
                              .arg(theme.metrics.controlHeight)
                              .arg(theme.primary.name())
                              .arg(theme.metrics.radius)
                              .arg(theme.primary.name())
                              .arg(theme.type.button)
                              .arg(theme.surfaceContainer.name()));
    import->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Download, 18, theme.primary, devicePixelRatioF())));
    connect(import, &QPushButton::clicked, this, &SovereignSetupScreen::openImport);
    screen.content->addWidget(import);
    screen.content->addStretch(1);

    connect(controller_.get(), &Notifier::stateChanged, this, &SovereignSetupScreen::render);
    // Sets the button from the initial state, as no signal has arrived yet.
    render();
}

// The controller type is complete here, which the unique_ptr member needs for its deletion.
SovereignSetupScreen::~SovereignSetupScreen() = default;

bool SovereignSetupScreen::isLoading() const { return controller_->state().isLoading; }

void SovereignSetupScreen::render() { continue_->setEnabled(!controller_->state().isLoading); }

void SovereignSetupScreen::generate() {
    // A second call during a running check would add another continuation, and with it a second
    // dialog or screen.
    if (isLoading()) return;
    // The answer has three cases: no value when the check could not tell, true for an existing
    // identity, false for none. The screen is passed as the continuation's context because the
    // lambda works on its members.
    tw::then(this, controller_->checkExistingIdentity(), [this](const std::optional<bool>& owned) {
        render();
        // An unknown answer must not pass for false: that would offer a new phrase to an account
        // that may already have one. The user stays here and can try again.
        if (!owned) {
            showSnackBar(this, translate(QStringLiteral("sovereignty.identity.error_unverified")), SnackKind::Error);
        } else if (*owned) {
            askAboutExistingIdentity();
        } else if (container_) {
            open(new SeedGenerationScreen(*container_));
        }
    });
    // Shows the loading state as soon as the check has been started. It reads the controller's
    // current state, so the button is also right if the check is already over.
    render();
}

// Goes ahead without the check in generate(), since importing creates no new phrase.
void SovereignSetupScreen::openImport() {
    if (container_) open(new SeedImportScreen(*container_));
}

// Asks what to do about an identity that exists already. Neither answer creates anything at once:
// one opens the import, the other asks a second time.
void SovereignSetupScreen::askAboutExistingIdentity() {
    auto* dialog = openChoiceDialog(this, translate(QStringLiteral("sovereignty.identity.existing_title")),
                                    translate(QStringLiteral("sovereignty.identity.existing_body")));
    addChoiceAnswer(dialog, translate(QStringLiteral("sovereignty.identity.lost_phrase")), "text", PhraseLost, "lostPhraseButton");
    addChoiceAnswer(dialog, translate(QStringLiteral("sovereignty.identity.existing_import")), "primary", ImportPhrase,
                      "existingImportButton");
    // A dismissed dialog reports 0, which matches neither branch and leaves the user on this
    // screen.
    connect(dialog, &ModalCard::closed, this, [this](int answer) {
        if (answer == ImportPhrase) {
            openImport();
        } else if (answer == PhraseLost) {
            confirmLostPhrase();
        }
    });
}

// The second question before a new phrase is made in spite of an existing identity. A yes opens
// the phrase screen directly; going back through generate() would find the same identity and ask
// again.
void SovereignSetupScreen::confirmLostPhrase() {
    // Both values are above 0, which is kept for dismissal. Being compile-time constants, they can
    // be used in the lambda without a capture, even though it runs after this method has returned.
    constexpr int kConfirmed = 1;
    constexpr int kCancelled = 2;
    auto* dialog = openChoiceDialog(this, translate(QStringLiteral("sovereignty.identity.lost_confirm_title")),
                                    translate(QStringLiteral("sovereignty.identity.lost_confirm_body")));
    addChoiceAnswer(dialog, translate(QStringLiteral("sovereignty.identity.cancel")), "text", kCancelled, "cancelButton");
    addChoiceAnswer(dialog, translate(QStringLiteral("sovereignty.identity.lost_confirm_action")), "text", kConfirmed,
                      "confirmLostButton", currentTheme().error);
    connect(dialog, &ModalCard::closed, this, [this](int answer) {
        // Tests for the one agreeing answer, so Cancel (2) and dismissal (0) both end without
        // effect. The container is tested as well, because the dialog may stay open for a long
        // time.
        if (answer == kConfirmed && container_) open(new SeedGenerationScreen(*container_));
    });
}

// Takes over a screen that was made without a parent. Callers must not use the pointer afterwards,
// since it may already be deleted.
void SovereignSetupScreen::open(QWidget* screen) {
    Navigator* navigator = Navigator::of(this);
    if (!navigator) {
        // Without a navigator nothing else would own the widget, so it is deleted here instead of
        // leaking.
        delete screen;
        return;
    }
    navigator->push(createPageRoute(screen));
}

} // namespace tw
