#include "features/sovereignty/screens/IdentityWidgets.h"

#include "core/i18n/Translator.h"
#include "core/ui/AppTheme.h"
#include "core/ui/widgets/ScreenParts.h"
#include "core/ui/widgets/VectorIcon.h"
#include "features/sovereignty/SovereignIdentityService.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw {

const Provider<std::function<std::string()>> phraseGeneratorProvider{
    "phraseGeneratorProvider", [](Ref&) { return std::function<std::string()>(&SovereignIdentityService::generateMnemonic); }};

const Provider<std::function<QuizRandom()>> quizRandomProvider{
    "quizRandomProvider", [](Ref&) { return std::function<QuizRandom()>(&defaultQuizRandom); }};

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
    hide();
}

void IdentityErrorBox::setMessage(const std::optional<std::string>& key) {
    text_->setText(key ? translate(QString::fromStdString(*key)) : QString());
    setVisible(key.has_value());
}

QString IdentityErrorBox::text() const { return text_->text(); }

PhraseWordCell::PhraseWordCell(int index, const QString& word, QColor accent, QWidget* parent) : QFrame(parent) {
    const AppTheme& theme = currentTheme();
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
    text->setTextInteractionFlags(Qt::NoTextInteraction);
    text->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: 600;")
                            .arg((accent.isValid() ? accent : theme.onSurface).name())
                            .arg(theme.type.body));
    row->addWidget(text, 1);
}

ChoiceDialog::ChoiceDialog(const QString& title, const QString& body, QWidget* context)
    : QWidget(context->window()) {
    const AppTheme& theme = currentTheme();
    setObjectName(QStringLiteral("choiceDialog"));
    setFocusPolicy(Qt::StrongFocus);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(theme.metrics.gapLarge, theme.metrics.gapLarge, theme.metrics.gapLarge, theme.metrics.gapLarge);
    card_ = new QFrame(this);
    card_->setObjectName(QStringLiteral("dialogCard"));
    card_->setMaximumWidth(theme.metrics.contentMaxWidth);
    card_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    card_->setStyleSheet(QStringLiteral("QFrame#dialogCard { background: white; border-radius: %1px; }").arg(theme.metrics.radius));
    outer->addWidget(card_, 0, Qt::AlignCenter);
    auto* layout = new QVBoxLayout(card_);
    layout->setContentsMargins(theme.metrics.gapLarge, theme.metrics.gapLarge, theme.metrics.gapLarge, theme.metrics.gap);
    layout->setSpacing(theme.metrics.gap);
    auto* heading = new QLabel(title, card_);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setWordWrap(true);
    heading->setTextFormat(Qt::PlainText);
    heading->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: 700;").arg(theme.type.subtitle + 3));
    layout->addWidget(heading);
    auto* text = new QLabel(body, card_);
    text->setObjectName(QStringLiteral("dialogBody"));
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    setRole(text, "body");
    layout->addWidget(text);
    buttons_ = new QHBoxLayout;
    buttons_->setSpacing(theme.metrics.gapSmall);
    buttons_->addStretch(1);
    layout->addLayout(buttons_);
    parentWidget()->installEventFilter(this);
    // A screen that goes (the gate moved on) takes its question with it.
    connect(context, &QObject::destroyed, this, &QObject::deleteLater);
    hide();
}

QPushButton* ChoiceDialog::addAnswer(const QString& text, const char* role, int answer, const char* objectName,
                                     std::optional<QColor> colour) {
    auto* button = makeButton(text, role, objectName, card_);
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (qstrcmp(role, "primary") == 0) button->setStyleSheet(QStringLiteral("padding: 0 18px;"));
    if (colour) button->setStyleSheet(QStringLiteral("color: %1;").arg(colour->name()));
    connect(button, &QPushButton::clicked, this, [this, answer] { done(answer); });
    buttons_->addWidget(button);
    return button;
}

void ChoiceDialog::open() {
    setGeometry(parentWidget()->rect());
    show();
    raise();
    setFocus();
}

void ChoiceDialog::done(int answer) {
    if (answered_) return;
    answered_ = true;
    hide();
    Q_EMIT finished(answer);
    deleteLater();
}

bool ChoiceDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void ChoiceDialog::resizeEvent(QResizeEvent* event) {
    // Answers side by side when they fit, one under the other on a narrow window.
    const QMargins margins = card_->layout()->contentsMargins();
    const int available = std::min(width() - 2 * currentTheme().metrics.gapLarge, card_->maximumWidth()) - margins.left() -
                          margins.right();
    int needed = 0;
    for (int i = 0; i < buttons_->count(); ++i) {
        if (QWidget* w = buttons_->itemAt(i)->widget()) needed += w->sizeHint().width() + buttons_->spacing();
    }
    buttons_->setDirection(needed > available ? QBoxLayout::BottomToTop : QBoxLayout::LeftToRight);
    QWidget::resizeEvent(event);
}

void ChoiceDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        done(0);
        return;
    }
    QWidget::keyPressEvent(event);
}

void ChoiceDialog::mousePressEvent(QMouseEvent* event) {
    if (!card_->geometry().contains(event->position().toPoint())) done(0);
}

void ChoiceDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 0x66));
}

} // namespace tw
