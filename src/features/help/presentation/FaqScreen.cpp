/*
 * Shows the FAQ as a column of cards that open on a click, with states for loading, failure and an
 * empty list. FaqScreen listens to the provider's future and to language changes, and both lead to
 * render, which replaces the body to match the state. retry and refresh only invalidate the
 * provider; the screen changes when the new state comes back through render. Each FaqCard holds
 * its own open or closed state, which is lost when the list is rebuilt.
 */
#include "features/help/presentation/FaqScreen.h"

#include "core/i18n/Translator.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/AppTheme.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "features/help/data/FaqRepository.h"
#include "core/ui/widgets/VectorIcon.h"
#include "features/help/presentation/HelpParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tw {
namespace {

constexpr int kMaxWidth = 760;
constexpr int kCardGap = 12;
constexpr int kExpandIcon = 22;

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Texts from the cloud: never read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    return label;
}

// The message of the empty and failed states, with an optional button.
QWidget* message(const QString& text, const char* objectName, QPushButton* button) {
    // Made without a parent; adding it to the column in render gives it one.
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    addText(layout, text, "subtitle", objectName);
    // The layout reparents the button to the box, so both are deleted together.
    if (button != nullptr) layout->addWidget(button, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return box;
}

} // namespace

FaqCard::FaqCard(const FaqEntry& entry, const std::string& language, QWidget* parent) : QFrame(parent) {
    const AppTheme& theme = currentTheme();
    setObjectName(QStringLiteral("faqCard"));
    // Qt style sheets write the namespace separator `::` as `--`. Naming the class keeps the
    // border off the labels inside, which would inherit a rule without a selector.
    setStyleSheet(QStringLiteral("tw--FaqCard { background: %1; border: 1px solid %2; border-radius: %3px; }")
                      .arg(QColor(kHelpCardBackground).name(), theme.outline.name())
                      .arg(theme.metrics.radius));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The header alone takes the click; the answer lies outside it, so selecting its text does not
    // close the card.
    header_ = new HelpClickable(this);
    header_->setObjectName(QStringLiteral("faqHeader"));
    header_->setStyleSheet(QStringLiteral("tw--HelpClickable { border: none; background: transparent; }"
                                          "tw--HelpClickable:focus { background: %1; border-radius: %2px; }")
                               .arg(theme.surfaceContainer.name())
                               .arg(theme.metrics.radius));
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(theme.metrics.gap, theme.metrics.gap - 4, theme.metrics.gap, theme.metrics.gap - 4);
    row->setSpacing(theme.metrics.gapSmall);
    question_ = plainLabel(QString::fromStdString(entry.question(language)), header_);
    question_->setObjectName(QStringLiteral("faqQuestion"));
    // Lets a click on the question text reach the header, which would otherwise see clicks only
    // beside the label.
    question_->setAttribute(Qt::WA_TransparentForMouseEvents);
    question_->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: 600; color: %2;")
                                 .arg(theme.type.body + 1)
                                 .arg(theme.onSurface.name()));
    // The stretch gives the question the spare width and keeps the icon at the far end.
    row->addWidget(question_, 1);
    icon_ = new VectorIcon(VectorIcon::Shape::ExpandMore, kExpandIcon, theme.onSurfaceVariant, header_);
    icon_->setObjectName(QStringLiteral("faqExpandIcon"));
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    // The header is a plain frame with no text of its own, so a screen reader needs the question
    // as its name.
    header_->setAccessibleName(question_->text());
    layout->addWidget(header_);

    answer_ = plainLabel(QString::fromStdString(entry.answer(language)), this);
    answer_->setObjectName(QStringLiteral("faqAnswer"));
    answer_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    answer_->setContentsMargins(theme.metrics.gap, 0, theme.metrics.gap, theme.metrics.gap);
    setRole(answer_, "body");
    // Matches the initial expanded_ of false and the ExpandMore icon set above.
    answer_->setVisible(false);
    layout->addWidget(answer_);

    connect(header_, &HelpClickable::activated, this, [this] { setExpanded(!expanded_); });
}

// Keeps the flag, the answer's visibility and the icon in step, so open or close a card through
// this method and not by touching one of them. Open gives ExpandLess in gold, closed gives
// ExpandMore in the muted theme colour. Calling it with the present value just sets the same
// things again.
void FaqCard::setExpanded(bool expanded) {
    expanded_ = expanded;
    answer_->setVisible(expanded);
    const AppTheme& theme = currentTheme();
    icon_->setShape(expanded ? VectorIcon::Shape::ExpandLess : VectorIcon::Shape::ExpandMore,
                    expanded ? QColor(kHelpGold) : theme.onSurfaceVariant);
}

FaqScreen::FaqScreen(ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
    setObjectName(QStringLiteral("FaqScreen"));
    const AppTheme& theme = currentTheme();
    const ScreenColumn screen = makeHelpColumn(this, kMaxWidth);
    const HelpTitleBar bar = addHelpTitleBar(screen, this, translate("support.faq.title"));
    // Kept so that render can translate the title again.
    title_ = bar.title;
    refreshing_ = new ProgressRing(20, this);
    refreshing_->setObjectName(QStringLiteral("refreshIndicator"));
    refreshing_->hide();
    bar.trailing->addWidget(refreshing_, 0, Qt::AlignVCenter);
    refreshButton_ = new QToolButton(this);
    refreshButton_->setObjectName(QStringLiteral("refreshButton"));
    refreshButton_->setIcon(VectorIcon::icon(VectorIcon::Shape::Refresh, 22, theme.onSurface));
    refreshButton_->setIconSize(QSize(22, 22));
    refreshButton_->setFixedSize(40, 40);
    refreshButton_->setCursor(Qt::PointingHandCursor);
    refreshButton_->setToolTip(translate("support.faq.refresh"));
    refreshButton_->setAccessibleName(translate("support.faq.refresh"));
    setRole(refreshButton_, "icon");
    connect(refreshButton_, &QToolButton::clicked, this, &FaqScreen::refresh);
    bar.trailing->addWidget(refreshButton_, 0, Qt::AlignVCenter);
    column_ = screen;

    // Must exist before the first render, which reads its state.
    faq_ = std::make_unique<FutureProviderValue<std::vector<FaqEntry>>>(container_, faqProvider);
    connect(faq_.get(), &Notifier::stateChanged, this, &FaqScreen::render);
    connect(&Translator::instance(), &Translator::languageChanged, this, &FaqScreen::render);
    // Draws the state as it stands now; the connections above only bring later changes.
    render();
}

// Unlike refresh, this does not test for a load in progress; its button is built only for the
// error state.
void FaqScreen::retry() { container_.invalidate(faqProvider); }

void FaqScreen::refresh() {
    // A load already running is left to finish instead of being started over.
    if (faq_->state().isLoading()) return;
    container_.invalidate(faqProvider);
}

// Rebuilds the body from the state. Loading without a list to keep comes first, then an error,
// then a missing or empty value, and last the cards. The order matters: an error is shown even if
// the state still holds an older value.
void FaqScreen::render() {
    const AsyncValue<std::vector<FaqEntry>>& state = faq_->state();
    title_->setText(translate("support.faq.title"));
    refreshButton_->setToolTip(translate("support.faq.refresh"));
    // A refresh keeps the list shown with the indicator in the bar; a retry
    // after a failure (nothing to keep) shows the centred indicator.
    const bool keepsList = state.isLoading() && state.hasValue() && !state.hasError();
    // Loading with an earlier value and no error gives true; a first load, or a reload after an
    // error, gives false and the large ring.
    refreshing_->setVisible(keepsList);
    refreshButton_->setEnabled(!state.isLoading());
    // Leaving the body alone keeps open cards open while the refresh runs. If the earlier value
    // was an empty list, the body is not `faqList`, so the code goes on and builds the empty
    // message again.
    if (keepsList && body_ != nullptr && body_->objectName() == QLatin1String("faqList")) return;

    // Deleting the widget also takes it out of the column's layout and destroys its children,
    // cards and buttons included.
    delete body_;
    body_ = nullptr;
    if (state.isLoading() && !keepsList) {
        body_ = new QWidget;
        body_->setObjectName(QStringLiteral("faqLoading"));
        auto* layout = new QVBoxLayout(body_);
        layout->addStretch(1);
        auto* ring = new ProgressRing(36, body_);
        ring->setObjectName(QStringLiteral("loadingIndicator"));
        layout->addWidget(ring, 0, Qt::AlignHCenter);
        layout->addStretch(1);
    } else if (state.hasError()) {
        auto* retry = makeButton(translate("support.faq.retry"), "text", "retryButton", nullptr);
        connect(retry, &QPushButton::clicked, this, &FaqScreen::retry);
        body_ = message(translate("support.faq.error"), "errorMessage", retry);
        body_->setObjectName(QStringLiteral("faqError"));
    } else if (!state.hasValue() || state.value()->empty()) {
        body_ = message(translate("support.faq.empty"), "emptyMessage", nullptr);
        body_->setObjectName(QStringLiteral("faqEmpty"));
    } else {
        body_ = new QWidget;
        body_->setObjectName(QStringLiteral("faqList"));
        auto* list = new QVBoxLayout(body_);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(kCardGap);
        // The language is read at each rebuild, so a language change gives every card new texts.
        const std::string language = Translator::instance().language().toStdString();
        for (const FaqEntry& entry : *state.value()) list->addWidget(new FaqCard(entry, language, body_));
        // Takes the spare height, so a few cards stay together at the top instead of spreading
        // out.
        list->addStretch(1);
    }
    // Messages and the loading ring are centred; the list starts at the top. The object name set
    // in the branches above decides this, so renaming `faqList` means changing both tests.
    centreHelpColumn(column_, body_->objectName() != QLatin1String("faqList"));
    column_.content->addWidget(body_, 1);
}

} // namespace tw
