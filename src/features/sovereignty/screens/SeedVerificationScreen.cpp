/*
 * Runs a multiple-choice quiz about a phrase and leaves once the controller reports that it is
 * finished. The constructor moves the phrase into the controller, which supplies the quiz, and
 * builds a label and a row of chips for each asked position. A click goes to pick(), and render()
 * then sets the chips from the controller's selection, so the controller and not the button
 * decides what is chosen. submit() leads through the loading state either to an error on the
 * question page or to a queued pop to the bottom route.
 */
#include "features/sovereignty/screens/SeedVerificationScreen.h"

#include "core/i18n/Translator.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/VectorIcon.h"
#include "features/sovereignty/identity/SeedVerificationController.h"
#include "features/sovereignty/screens/IdentityWidgets.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tw {

namespace {

// The numbered arg() calls fill the lowest free places first, so their order has to follow the
// numbers: %1 and %2 together, then %3, then %4 and %5. The radius of 18 is half the minimum
// height of 36, which makes the ends round.
QString chipStyle(const AppTheme& theme) {
    return QStringLiteral("QPushButton { min-height: 36px; padding: 0 14px; border: 1px solid %1; border-radius: 18px;"
                          " background: white; color: %2; font-size: %3px; }"
                          " QPushButton:checked { background: %4; border-color: %4; color: %5; font-weight: 600; }"
                          " QPushButton:disabled { color: %1; }")
        .arg(theme.outline.name(), theme.onSurface.name())
        .arg(theme.type.body)
        .arg(theme.primary.name(), theme.onPrimary.name());
}

} // namespace

// The phrase is moved on, so this screen keeps no copy of it. The provider yields a factory, and
// calling it gives this quiz a random generator of its own.
SeedVerificationScreen::SeedVerificationScreen(ProviderContainer& container, std::string mnemonic, QWidget* parent)
    : QWidget(parent),
      controller_(std::make_unique<SeedVerificationController>(container, std::move(mnemonic),
                                                               container.read(quizRandomProvider)())) {
    setObjectName(QStringLiteral("SeedVerificationScreen"));
    const AppTheme& theme = currentTheme();

    // The bar stays while the rest gives way to the progress indicator.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The order of adding fixes the indexes render() relies on: 0 for the questions, 1 for the
    // progress ring.
    pages_ = new QStackedWidget(this);
    outer->addWidget(pages_);
    auto* questions = new QWidget(pages_);
    const ScreenColumn screen = makeScreenColumn(questions, theme.metrics.contentMaxWidth);
    pages_->addWidget(questions);
    auto* loading = new QWidget(pages_);
    loading->setObjectName(QStringLiteral("loading"));
    auto* loadingLayout = new QVBoxLayout(loading);
    auto* ring = new ProgressRing(40, loading);
    ring->setObjectName(QStringLiteral("progress"));
    loadingLayout->addWidget(ring, 0, Qt::AlignCenter);
    pages_->addWidget(loading);
    fillBackground(this, theme.surface);

    auto* back = makeBackButton(translate(QStringLiteral("sovereignty.identity.back")), this);
    connect(back, &QToolButton::clicked, this, [this] {
        if (Navigator* navigator = Navigator::of(this)) navigator->close(this);
    });
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(theme.metrics.gapSmall, theme.metrics.gapSmall, theme.metrics.gapSmall, 0);
    bar->addWidget(back, 0, Qt::AlignLeft);
    // Inserted at 0 to sit above the pages, which were added to the layout first.
    outer->insertLayout(0, bar);

    addText(screen.content, translate(QStringLiteral("sovereignty.verification.title")), "title", "title");
    addText(screen.content, translate(QStringLiteral("sovereignty.verification.subtitle")), "subtitle", "subtitle");
    error_ = new IdentityErrorBox(screen.column);
    screen.content->addWidget(error_);

    const QString style = chipStyle(theme);
    const SeedQuiz& quiz = controller_->quiz();
    // Positions count from 0 in the quiz and in chips_, but from 1 in texts and object names: p =
    // 4 asks for word 5 and names its row choices5.
    for (const int p : quiz.positions) {
        auto* label = new QLabel(translate(QStringLiteral("sovereignty.verification.word_label"),
                                           {{QStringLiteral("pos"), QString::number(p + 1)}}),
                                 screen.column);
        label->setObjectName(QStringLiteral("question%1").arg(p + 1));
        label->setWordWrap(true);
        setRole(label, "body");
        label->setStyleSheet(QStringLiteral("font-weight: 600;"));
        screen.content->addWidget(label);
        auto* row = new QWidget(screen.column);
        row->setObjectName(QStringLiteral("choices%1").arg(p + 1));
        auto* flow = new FlowLayout(row, theme.metrics.gapSmall);
        for (const std::string& word : quiz.choices.at(p)) {
            auto* chip = new QPushButton(QString::fromStdString(word), row);
            chip->setObjectName(QStringLiteral("chip%1_%2").arg(p + 1).arg(QString::fromStdString(word)));
            chip->setCheckable(true);
            chip->setCursor(Qt::PointingHandCursor);
            chip->setStyleSheet(style);
            // Position and word are captured by value, because the loop variables are gone by the
            // time of a click.
            connect(chip, &QPushButton::clicked, this, [this, p, word] {
                controller_->pick(p, word);
                render(); // a click toggles the chip itself; the state decides
            });
            flow->addWidget(chip);
            // Kept with its word so that render() and chip() can find the button without reading
            // its text.
            chips_[p].emplace_back(word, chip);
        }
        screen.content->addWidget(row);
    }
    screen.content->addSpacing(theme.metrics.gapSmall);
    finish_ = makeButton(translate(QStringLiteral("sovereignty.verification.button_finish")), "primary", "finishButton",
                         screen.column);
    finish_->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Check, 18, theme.onPrimary, devicePixelRatioF())));
    connect(finish_, &QPushButton::clicked, this, &SeedVerificationScreen::submit);
    screen.content->addWidget(finish_);
    screen.content->addStretch(1);

    connect(controller_.get(), &Notifier::stateChanged, this, &SeedVerificationScreen::render);
    // Draws the starting state, after chips_ and finish_ have been filled.
    render();
}

// Kept out of the header, where the controller type is incomplete and its unique_ptr could not be
// destroyed.
SeedVerificationScreen::~SeedVerificationScreen() = default;

// Gives null both for a position that is not asked and for a word that is not among its
// candidates.
QPushButton* SeedVerificationScreen::chip(int position, const std::string& word) const {
    const auto it = chips_.find(position);
    if (it == chips_.end()) return nullptr;
    for (const auto& [w, button] : it->second) {
        if (w == word) return button;
    }
    return nullptr;
}

void SeedVerificationScreen::submit() { controller_->submit(); }

void SeedVerificationScreen::render() {
    const SeedVerificationState& state = controller_->state();
    // The progress page also stays up after success, so the questions do not reappear in the
    // moment before the pop.
    pages_->setCurrentIndex(state.isLoading || state.finished ? 1 : 0);
    error_->setMessage(state.errorKey);
    for (const auto& [p, row] : chips_) {
        // setChecked() does not emit clicked, so this cannot loop back into pick(). When the
        // controller drops its picks, the same pass unchecks the chips.
        for (const auto& [word, button] : row) button->setChecked(controller_->isSelected(p, word));
    }
    finish_->setEnabled(controller_->canSubmit());
    if (state.finished && !leaving_) {
        // The flag outlives this call: further renders of the finished state must not queue a
        // second pop, which would act on whatever routes are there by then.
        leaving_ = true;
        // Popping deletes this screen and its controller, which is still
        // emitting: leave once the controller has returned.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The navigator is looked up when the call runs, and with this screen as context
                // the call is dropped if the screen has gone by then.
                if (Navigator* navigator = Navigator::of(this)) navigator->popToBottom();
            },
            Qt::QueuedConnection);
    }
}

} // namespace tw
