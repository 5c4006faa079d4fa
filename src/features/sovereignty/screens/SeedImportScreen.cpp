/*
 * Takes a phrase typed or pasted by the user, mirrors it as numbered word cells and asks the
 * controller to restore it. Each edit goes to the controller as the full text; its stateChanged
 * signal then leads to render(), which reads the state back into the error box, the word count,
 * the cells and the restore button. The widgets hold no state of their own beyond shownWords_,
 * which spares needless rebuilding of the cells, and leaving_, which makes the exit happen once. A
 * finished restore shows a message and pops to the bottom route from the event loop.
 */
#include "features/sovereignty/screens/SeedImportScreen.h"

#include "core/i18n/Translator.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "core/ui/widgets/VectorIcon.h"
#include "features/sovereignty/identity/SeedImportController.h"
#include "features/sovereignty/screens/IdentityWidgets.h"

#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>

namespace tw {

namespace {

// Used both for the equal column stretch and for turning a word index into row and column, so the
// two stay in step.
constexpr int kGridColumns = 3;
constexpr int kVisibleLines = 3;

} // namespace

PhraseInput::PhraseInput(QWidget* parent) : QPlainTextEdit(parent) {}

// Qt calls this for copy, cut and drag alike, so an empty object here keeps the phrase out of all
// three. The caller takes ownership, hence a new object each time.
QMimeData* PhraseInput::createMimeDataFromSelection() const { return new QMimeData; }

void PhraseInput::keyPressEvent(QKeyEvent* event) {
    // Stops both shortcuts before the base class sees them. Otherwise it would replace the user's
    // clipboard with the empty object made above, and Cut would also delete the selected words.
    // Accepting the event keeps it from travelling on to the parent widget.
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut)) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// Replaces Qt's standard menu, which offers Copy and Cut, with one that has paste and select all.
// The menu can live on the stack because exec() blocks until it closes.
void PhraseInput::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* paste = menu.addAction(translate(QStringLiteral("sovereignty.recovery.paste")), this, &QPlainTextEdit::paste);
    paste->setEnabled(canPaste() && !isReadOnly());
    menu.addAction(translate(QStringLiteral("sovereignty.recovery.select_all")), this, &QPlainTextEdit::selectAll);
    menu.exec(event->globalPos());
}

SeedImportScreen::SeedImportScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), controller_(std::make_unique<SeedImportController>(container)) {
    setObjectName(QStringLiteral("SeedImportScreen"));
    const AppTheme& theme = currentTheme();
    const ScreenColumn screen = makeScreenColumn(this, theme.metrics.contentMaxWidth);

    auto* back = makeBackButton(translate(QStringLiteral("sovereignty.identity.back")), this);
    connect(back, &QToolButton::clicked, this, [this] {
        if (Navigator* navigator = Navigator::of(this)) navigator->close(this);
    });
    screen.topBar->addWidget(back, 0, Qt::AlignLeft);

    addText(screen.content, translate(QStringLiteral("sovereignty.recovery.title")), "title", "title");
    addText(screen.content, translate(QStringLiteral("sovereignty.recovery.subtitle")), "subtitle", "subtitle");
    error_ = new IdentityErrorBox(screen.column);
    screen.content->addWidget(error_);

    auto* label = new QLabel(translate(QStringLiteral("sovereignty.recovery.input_label")), screen.column);
    label->setObjectName(QStringLiteral("inputLabel"));
    label->setWordWrap(true);
    setRole(label, "body");
    label->setStyleSheet(QStringLiteral("font-weight: 600;"));
    screen.content->addWidget(label);
    input_ = new PhraseInput(screen.column);
    input_->setObjectName(QStringLiteral("phraseInput"));
    input_->setPlaceholderText(translate(QStringLiteral("sovereignty.recovery.input_placeholder")));
    // Tab moves on to the next control instead of putting a tab character into the phrase.
    input_->setTabChangesFocus(true);
    input_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: white; border: 1px solid %1; border-radius: %2px;"
                                         " padding: 6px; font-size: %3px; } QPlainTextEdit:focus { border: 2px solid %4; }")
                              .arg(theme.outline.name())
                              .arg(theme.metrics.radiusSmall)
                              .arg(theme.type.body)
                              .arg(theme.seed.name()));
    const int lineHeight = input_->fontMetrics().lineSpacing();
    // Room for three lines plus, above and below, 6 px of padding, 2 px of border and the document
    // margin. The border counts at its focused width, so the text is not squeezed when it grows
    // from 1 to 2 px. With a line height of 20 and a margin of 4 this gives 60 + 12 + 4 + 8 = 84.
    // The padding and border figures must follow the style sheet above.
    input_->setFixedHeight(lineHeight * kVisibleLines + 2 * 6 + 2 * 2 + 2 * static_cast<int>(input_->document()->documentMargin()));
    connect(input_, &QPlainTextEdit::textChanged, this, &SeedImportScreen::onTextChanged);
    screen.content->addWidget(input_);
    label->setBuddy(input_);

    auto* countRow = new QHBoxLayout;
    countRow->setSpacing(6);
    count_ = new QLabel(screen.column);
    count_->setObjectName(QStringLiteral("wordCount"));
    countRow->addWidget(count_);
    countCheck_ = new VectorIcon(VectorIcon::Shape::Check, 16, QColor(kIdentityGreen), screen.column);
    countCheck_->setObjectName(QStringLiteral("countComplete"));
    countRow->addWidget(countCheck_);
    countInfo_ = new VectorIcon(VectorIcon::Shape::Info, 16, theme.onSurfaceVariant, screen.column);
    countInfo_->setObjectName(QStringLiteral("countIncomplete"));
    countRow->addWidget(countInfo_);
    countRow->addStretch(1);
    screen.content->addLayout(countRow);

    words_ = new QWidget(screen.column);
    words_->setObjectName(QStringLiteral("wordGrid"));
    grid_ = new QGridLayout(words_);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(theme.metrics.gapSmall);
    for (int c = 0; c < kGridColumns; ++c) grid_->setColumnStretch(c, 1);
    screen.content->addWidget(words_);
    // Shares its text key with the subtitle of the setup screen, so a new wording there shows up
    // here too.
    emptyHint_ = addText(screen.content, translate(QStringLiteral("sovereignty.setup.subtitle")), "caption", "emptyHint");
    emptyHint_->setStyleSheet(QStringLiteral("font-style: italic;"));

    auto* actions = new QWidget(screen.column);
    auto* actionsLayout = new QVBoxLayout(actions);
    actionsLayout->setContentsMargins(0, theme.metrics.gapSmall, 0, 0);
    restore_ = makeButton(translate(QStringLiteral("sovereignty.recovery.button_restore")), "primary", "restoreButton", actions);
    restore_->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Restore, 18, theme.onPrimary, devicePixelRatioF())));
    connect(restore_, &QPushButton::clicked, this, &SeedImportScreen::restore);
    actionsLayout->addWidget(restore_);
    checking_ = new QWidget(actions);
    checking_->setObjectName(QStringLiteral("checking"));
    auto* checkingRow = new QHBoxLayout(checking_);
    checkingRow->setContentsMargins(0, 0, 0, 0);
    checkingRow->addStretch(1);
    checkingRow->addWidget(new ProgressRing(20, checking_));
    auto* checkingText = new QLabel(translate(QStringLiteral("sovereignty.identity.checking")), checking_);
    setRole(checkingText, "body");
    checkingRow->addWidget(checkingText);
    checkingRow->addStretch(1);
    checking_->setMinimumHeight(theme.metrics.controlHeight);
    actionsLayout->addWidget(checking_);
    screen.content->addWidget(actions);
    screen.content->addStretch(1);

    connect(controller_.get(), &Notifier::stateChanged, this, &SeedImportScreen::render);
    // The signal reports changes only, so the first state has to be drawn by hand. This comes last
    // because render() uses nearly all the widgets made above without null checks.
    render();
}

// Defined here, where SeedImportController is a complete type: the header only declares it, and
// unique_ptr cannot delete an incomplete type.
SeedImportScreen::~SeedImportScreen() = default;

void SeedImportScreen::onTextChanged() { controller_->setText(input_->toPlainText().toStdString()); }

void SeedImportScreen::restore() {
    // Asked again although the button is disabled in that case, because restore() is public and
    // can be called without the button.
    if (controller_->canRestore()) controller_->restore();
}

void SeedImportScreen::renderWords() {
    const auto& entered = controller_->state().enteredWords;
    // At least a full phrase of cells, and more when too many words were entered. If kWordCount is
    // 12, 5 words give 12 cells with 7 blank, and 14 words give 14 cells.
    const std::size_t cells = std::max<std::size_t>(SeedImportController::kWordCount, entered.size());
    // takeAt() hands over the layout item but not its widget, so both are deleted. With the item
    // alone gone, the old cells would stay visible as children of words_. It returns null once the
    // grid is empty, which ends the loop.
    while (QLayoutItem* item = grid_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (std::size_t i = 0; i < cells; ++i) {
        const QString word = i < entered.size() ? QString::fromStdString(entered[i]) : QString();
        // Surplus words are marked red. With a kWordCount of 12 that starts at index 12, the
        // thirteenth word.
        const QColor accent = i >= SeedImportController::kWordCount ? QColor(kIdentityWarningRed) : QColor();
        // Index 7 goes to row 2, column 1.
        grid_->addWidget(new PhraseWordCell(static_cast<int>(i), word, accent, words_), static_cast<int>(i) / kGridColumns,
                         static_cast<int>(i) % kGridColumns);
    }
    words_->setVisible(!entered.empty());
    emptyHint_->setVisible(entered.empty());
}

void SeedImportScreen::render() {
    const SeedImportState& state = controller_->state();
    const AppTheme& theme = currentTheme();
    error_->setMessage(state.errorKey);

    const std::size_t n = state.enteredWords.size();
    // Judges the number of words alone; a green count does not say that the phrase is valid.
    const bool complete = n == SeedImportController::kWordCount;
    count_->setText(translate(QStringLiteral("sovereignty.recovery.word_count"), {{QStringLiteral("count"), QString::number(n)}}));
    count_->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: %3;")
                              .arg((complete ? QColor(kIdentityGreen) : theme.onSurfaceVariant).name())
                              .arg(theme.type.caption + 1)
                              .arg(complete ? 600 : 400));
    countCheck_->setVisible(complete);
    // With no words neither icon shows, and the empty hint speaks for itself.
    countInfo_->setVisible(n > 0 && !complete);
    // The cells are rebuilt only when the words change, not on every state change of a restore.
    if (!shownWords_ || *shownWords_ != state.enteredWords) {
        renderWords();
        // shownWords_ starts unset rather than empty, so the first render builds the grid and sets
        // its visibility even when there are no words.
        shownWords_ = state.enteredWords;
    }

    // A finished restore still counts as busy here, so the button does not flash back before the
    // screen is popped.
    restore_->setVisible(!state.isLoading && !state.restored);
    checking_->setVisible(state.isLoading || state.restored);
    restore_->setEnabled(controller_->canRestore());

    if (state.restored && !leaving_) {
        // Set before anything else happens, so that a further render in the restored state shows
        // no second message and queues no second pop.
        leaving_ = true;
        showSnackBar(this, translate(QString::fromLatin1(SeedImportController::kSuccessMessage)), QColor(kIdentityGreen));
        // Popping deletes this screen and its controller, which is still emitting.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Runs from the event loop with this screen as context; if the screen is destroyed
                // before that, Qt drops the call.
                if (Navigator* navigator = Navigator::of(this)) navigator->popToBottom();
            },
            Qt::QueuedConnection);
    }
}

} // namespace tw
