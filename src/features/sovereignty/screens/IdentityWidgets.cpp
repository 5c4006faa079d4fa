/*
 * Supplies the parts that identity screens share: providers for phrase and quiz randomness, an
 * error box, a numbered word cell and a choice dialog. The dialog is built in two steps:
 * openChoiceDialog() creates it with an empty answer row, then addChoiceAnswer() finds that row by
 * its object name and adds one button per call. The row is measured again after each button and on
 * each resize, so it changes direction when the answers no longer fit.
 */
#include "features/sovereignty/screens/IdentityWidgets.h"

#include "core/i18n/Translator.h"
#include "core/ui/AppTheme.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/VectorIcon.h"
#include "features/sovereignty/SovereignIdentityService.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw {

// Provides the function and not its result, so reading the provider creates no phrase; each call
// of the function makes one.
const Provider<std::function<std::string()>> phraseGeneratorProvider{
    "phraseGeneratorProvider", [](Ref&) { return std::function<std::string()>(&SovereignIdentityService::generateMnemonic); }};

// One level more than the phrase provider: the value is a factory, and each call of it returns a
// newly seeded generator.
const Provider<std::function<QuizRandom()>> quizRandomProvider{
    "quizRandomProvider", [](Ref&) { return std::function<QuizRandom()>(&defaultQuizRandom); }};

// Turns a 0-based index into a 1-based label of at least two digits: 0 gives "01" and 11 gives
// "12".
QString phrasePositionLabel(int index) { return QStringLiteral("%1").arg(index + 1, 2, 10, QLatin1Char('0')); }

IdentityErrorBox::IdentityErrorBox(QWidget* parent) : QFrame(parent) {
    const AppTheme& theme = currentTheme();
    setObjectName(QStringLiteral("errorBox"));
    setStyleSheet(QStringLiteral("QFrame#errorBox { background: %1; border-radius: %2px; }")
                      .arg(QColor(kIdentityPaleRed).name())
                      .arg(theme.metrics.radiusSmall));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(theme.metrics.gap, theme.metrics.gapSmall + 4, theme.metrics.gap, theme.metrics.gapSmall + 4);
    row->setSpacing(theme.metrics.gapSmall + 4);
    row->addWidget(new VectorIcon(VectorIcon::Shape::ErrorCircle, 20, QColor(kIdentityWarningRed), this), 0, Qt::AlignTop);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("errorText"));
    text_->setWordWrap(true);
    text_->setTextFormat(Qt::PlainText);
    text_->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;").arg(QColor(kIdentityWarningRed).name()).arg(theme.type.body));
    row->addWidget(text_, 1);
    // Hidden until setMessage() receives a key.
    hide();
}

// Presence of the key decides, not its content. Without one the text is emptied as well, so text()
// does not return an old message.
void IdentityErrorBox::setMessage(const std::optional<std::string>& key) {
    text_->setText(key ? translate(QString::fromStdString(*key)) : QString());
    setVisible(key.has_value());
}

QString IdentityErrorBox::text() const { return text_->text(); }

// An empty word leaves the cell transparent instead of white. An invalid accent means no accent:
// border, number and word then each fall back to their own theme colour.
PhraseWordCell::PhraseWordCell(int index, const QString& word, QColor accent, QWidget* parent) : QFrame(parent) {
    const AppTheme& theme = currentTheme();
    // Set before the style sheet, whose selector is built from objectName(); index 0 gives
    // wordCell1.
    setObjectName(QStringLiteral("wordCell%1").arg(index + 1));
    const QString ground = word.isEmpty() ? QStringLiteral("transparent") : QStringLiteral("white");
    setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
                      .arg(objectName(), ground, accent.isValid() ? accent.name() : theme.outline.name())
                      .arg(theme.metrics.radiusSmall));
    setMinimumHeight(40);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(theme.metrics.gapSmall + 2, 6, theme.metrics.gapSmall + 2, 6);
    row->setSpacing(theme.metrics.gapSmall);
    auto* number = new QLabel(phrasePositionLabel(index), this);
    number->setObjectName(QStringLiteral("position"));
    number->setStyleSheet(QStringLiteral("color: %1; font-family: \"%2\"; font-size: %3px;")
                              .arg((accent.isValid() ? accent : theme.onSurfaceVariant).name(), theme.monospace.family())
                              .arg(theme.type.caption));
    row->addWidget(number);
    auto* text = new QLabel(word, this);
    text->setObjectName(QStringLiteral("word"));
    text->setTextFormat(Qt::PlainText);
    // Keeps the word from being selected with the mouse or keyboard and copied from the label.
    text->setTextInteractionFlags(Qt::NoTextInteraction);
    text->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: 600;")
                            .arg((accent.isValid() ? accent : theme.onSurface).name())
                            .arg(theme.type.body));
    row->addWidget(text, 1);
}

namespace {

// Answers side by side when they fit, one under the other on a narrow window.
void fitAnswers(ModalCard* dialog, QBoxLayout* row) {
    const QMargins margins = dialog->cardLayout()->contentsMargins();
    // The room for the answers is the dialog's width less a gap on both sides, capped at the
    // content maximum, less the card's own margins.
    const int available =
        std::min(dialog->width() - 2 * currentTheme().metrics.gapLarge, currentTheme().metrics.contentMaxWidth) -
        margins.left() - margins.right();
    int needed = 0;
    for (int i = 0; i < row->count(); ++i) {
        // The leading stretch has no widget and is skipped. Hints of 120 and 100 with a spacing of
        // 8 need 236, so 230 available pixels stack the buttons.
        if (QWidget* w = row->itemAt(i)->widget()) needed += w->sizeHint().width() + row->spacing();
    }
    // Stacking runs from bottom to top, so the answer added last, rightmost in a row, ends up on
    // top.
    row->setDirection(needed > available ? QBoxLayout::BottomToTop : QBoxLayout::LeftToRight);
}

// Measures the row again whenever the dialog is resized. It is a child of the dialog and dies with
// it, so the two plain pointers need no clean-up of their own.
class AnswerRowFitter final : public QObject {
public:
    AnswerRowFitter(ModalCard* dialog, QBoxLayout* row) : QObject(dialog), dialog_(dialog), row_(row) {
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == dialog_ && event->type() == QEvent::Resize) fitAnswers(dialog_, row_);
        // The event is passed on, not consumed, so the dialog still handles its own resize.
        return QObject::eventFilter(watched, event);
    }

private:
    ModalCard* dialog_;
    QBoxLayout* row_;
};

} // namespace

ModalCard* openChoiceDialog(QWidget* context, const QString& title, const QString& body) {
    const AppTheme& theme = currentTheme();
    ModalCard::Look look;
    look.radius = theme.metrics.radius;
    look.background = QColor(Qt::white);
    look.scrim = QColor(0, 0, 0, 0x66);
    look.takeFocus = true;
    look.widthFromContent = true;
    auto* dialog = ModalCard::open(context, true, "choiceDialog", look);
    QFrame* card = dialog->card();
    QVBoxLayout* layout = dialog->cardLayout();
    auto* heading = new QLabel(title, card);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setWordWrap(true);
    heading->setTextFormat(Qt::PlainText);
    heading->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: 700;").arg(theme.type.subtitle + 3));
    layout->addWidget(heading);
    auto* text = new QLabel(body, card);
    text->setObjectName(QStringLiteral("dialogBody"));
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    setRole(text, "body");
    layout->addWidget(text);
    auto* answers = new QHBoxLayout;
    // addChoiceAnswer() looks the row up by this name, so the two must stay equal.
    answers->setObjectName(QStringLiteral("choiceAnswers"));
    answers->setSpacing(theme.metrics.gapSmall);
    // The stretch comes first and pushes the answers to the right edge.
    answers->addStretch(1);
    layout->addLayout(answers);
    new AnswerRowFitter(dialog, answers);
    return dialog;
}

// Needs a dialog from openChoiceDialog(), since the row is used without a null check. A click
// closes the dialog with the given answer.
QPushButton* addChoiceAnswer(ModalCard* dialog, const QString& text, const char* role, int answer,
                             const char* objectName, std::optional<QColor> colour) {
    auto* answers = dialog->card()->findChild<QHBoxLayout*>(QStringLiteral("choiceAnswers"));
    auto* button = makeButton(text, role, objectName, dialog->card());
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (qstrcmp(role, "primary") == 0) button->setStyleSheet(QStringLiteral("padding: 0 18px;"));
    // A style sheet replaces the one set before, so a primary button with a colour loses the
    // padding from the line above.
    if (colour) button->setStyleSheet(QStringLiteral("color: %1;").arg(colour->name()));
    QObject::connect(button, &QPushButton::clicked, dialog, [dialog, answer] { dialog->close(answer); });
    answers->addWidget(button);
    // Measured after each added button, because the new one may be what no longer fits.
    fitAnswers(dialog, answers);
    return button;
}

} // namespace tw
