/*
 * Runs the form for a bug report or feedback, from typing to the server's answer. Almost
 * everything visible is derived from state_ by render(), so handlers change the state first and
 * then call it. The application version arrives asynchronously, and sending stays blocked until it
 * is known. send() checks the input, marks the state as sending and submits in the background;
 * finish() then either closes the screen or shows an error and opens the form again. The message
 * text itself lives in the editor, not in the state.
 */
#include "features/help/presentation/SupportReportScreen.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/i18n/Translator.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "core/ui/widgets/VectorIcon.h"
#include "features/help/presentation/HelpParts.h"
#include "features/help/presentation/HelpProviders.h"
#include "features/help/presentation/StarRating.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

namespace tw {
namespace {

constexpr int kMaxWidth = 640;
constexpr int kMessageLines = 6;

// Leading alignment follows the layout direction, so these texts start at the right edge in a
// right-to-left language.
QLabel* wrapped(QVBoxLayout* layout, const QString& text, const char* role, const char* objectName) {
    QLabel* label = addText(layout, text, role, objectName);
    label->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    return label;
}

} // namespace

// The container provides a factory, and calling it here gives the screen the service it keeps for
// its lifetime. The kind is fixed from here on and decides which widgets exist.
SupportReportScreen::SupportReportScreen(ProviderContainer& container, SupportReportKind kind, QWidget* parent)
    : QWidget(parent), kind_(kind), service_(container.read(supportServiceFactoryProvider)()) {
    setObjectName(QStringLiteral("SupportReportScreen"));
    const AppTheme& theme = currentTheme();
    const bool bug = kind_ == SupportReportKind::bug;
    const ScreenColumn screen = makeHelpColumn(this, kMaxWidth);
    title_ = addHelpTitleBar(screen, this, QString()).title;

    intro_ = wrapped(screen.content, QString(), "body", "intro");
    // A bug report has no rating, so ratingLabel_ and stars_ stay null for it and render() must
    // test them before use.
    if (!bug) {
        ratingLabel_ = wrapped(screen.content, QString(), "subtitle", "ratingLabel");
        stars_ = new StarRating(std::nullopt, true,
                                [this](int value) {
                                    // The star widget does not keep the clicked value by itself;
                                    // render() passes it back through setRating(). Choosing a star
                                    // also clears whatever error is showing.
                                    state_.rating = value;
                                    state_.error = nullptr;
                                    render();
                                },
                                screen.column);
        screen.content->addWidget(stars_);
    }

    auto* field = new QVBoxLayout;
    field->setSpacing(4);
    message_ = new QPlainTextEdit(screen.column);
    message_->setObjectName(QStringLiteral("messageField"));
    // Tab moves on to the next control instead of putting a tab character in the message, so the
    // form can be left by keyboard.
    message_->setTabChangesFocus(true);
    const QFontMetrics metrics(message_->font());
    // Room for six lines of the field's font, plus one gap above and one below.
    message_->setFixedHeight(metrics.lineSpacing() * kMessageLines + 2 * theme.metrics.gap);
    message_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: %3px;"
                                           " padding: %4px; color: %5; }"
                                           "QPlainTextEdit:focus { border: 2px solid %6; }")
                                .arg(theme.palette.color(QPalette::Base).name(), theme.outline.name())
                                .arg(theme.metrics.radiusSmall)
                                .arg(theme.metrics.gapSmall)
                                .arg(theme.onSurface.name(), QColor(kHelpGold).name()));
    // Trimming comes before counting, so the counter never shows more than the limit. counter_ is
    // only created further down, so no text may be put into the field before then.
    connect(message_, &QPlainTextEdit::textChanged, this, [this] {
        limitMessage();
        counter_->setText(QStringLiteral("%1/%2")
                              .arg(message_->toPlainText().toUcs4().size())
                              .arg(SupportReport::kMaxLength));
    });
    field->addWidget(message_);
    counter_ = new QLabel(QStringLiteral("0/%1").arg(SupportReport::kMaxLength), screen.column);
    counter_->setObjectName(QStringLiteral("messageCounter"));
    counter_->setTextFormat(Qt::PlainText);
    counter_->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    setRole(counter_, "caption");
    field->addWidget(counter_);
    screen.content->addLayout(field);

    attached_ = wrapped(screen.content, QString(), "caption", "attachedInfo");
    error_ = wrapped(screen.content, QString(), "error", "errorText");

    // Icon and text laid out by us: the style sheet's button pulls them apart right to left.
    send_ = makeButton(QString(), "primary", "sendButton", screen.column);
    // The button's own text stays empty. Its icon and label sit in a layout inside it, with equal
    // stretches at both ends to keep the pair centred.
    auto* sendRow = new QHBoxLayout(send_);
    sendRow->setContentsMargins(theme.metrics.gap, 0, theme.metrics.gap, 0);
    sendRow->setSpacing(theme.metrics.gapSmall);
    sendRow->addStretch(1);
    sendRow->addWidget(new VectorIcon(VectorIcon::Shape::Send, 18, theme.onPrimary, send_), 0, Qt::AlignVCenter);
    sendText_ = new QLabel(send_);
    sendText_->setObjectName(QStringLiteral("sendText"));
    sendText_->setTextFormat(Qt::PlainText);
    // Clicks on the text pass through to the button beneath.
    sendText_->setAttribute(Qt::WA_TransparentForMouseEvents);
    sendText_->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: 600; background: transparent;")
                                .arg(theme.onPrimary.name())
                                .arg(theme.type.button));
    sendRow->addWidget(sendText_, 0, Qt::AlignVCenter);
    sendRow->addStretch(1);
    connect(send_, &QPushButton::clicked, this, &SupportReportScreen::send);
    screen.content->addWidget(send_);
    progress_ = new ProgressRing(28, screen.column);
    progress_->setObjectName(QStringLiteral("sendingIndicator"));
    screen.content->addWidget(progress_, 0, Qt::AlignHCenter);
    screen.content->addStretch(1);

    // render() uses nearly all the widgets without a null check, so it can only run once they have
    // been created. This first call also fills the texts that were created empty.
    render();
    connect(&Translator::instance(), &Translator::languageChanged, this, &SupportReportScreen::render);

    // The form is usable while the version is still loading. On failure state_.version stays
    // empty, which leaves the send button disabled.
    tw::then(this, container.read(supportAppVersionProvider), [this](QFuture<QString> version) {
        // No version information (failed or abandoned): the report cannot be sent.
        try {
            version.waitForFinished();
            if (version.isCanceled() || version.resultCount() == 0) return;
            state_.version = version.result();
        } catch (const std::exception&) {
            return;
        }
        render();
    });
}

// The limit counts Unicode code points, not QChar units: an emoji stored as a surrogate pair
// counts as one, and the cut cannot split it. Text at exactly the limit is left alone. When
// something is inserted in the middle of a full message, it is the end that gets cut off.
void SupportReportScreen::limitMessage() {
    const QString text = message_->toPlainText();
    const QList<uint> codePoints = text.toUcs4();
    if (codePoints.size() <= SupportReport::kMaxLength) return;
    const QString cut = QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()),
                                          SupportReport::kMaxLength);
    // Without the blocker, setPlainText() would raise textChanged and enter this handler again.
    // The counter is still updated, because the outer handler goes on after this method returns.
    const QSignalBlocker blocker(message_);
    message_->setPlainText(cut);
    // Replacing the whole text puts the cursor at the start, so it is moved to the end for typing
    // to continue there.
    QTextCursor cursor = message_->textCursor();
    cursor.movePosition(QTextCursor::End);
    message_->setTextCursor(cursor);
}

// Can be called at any time and as often as needed, since it reads the state and leaves it
// unchanged. It serves language changes too, so each text is translated again here.
void SupportReportScreen::render() {
    const bool sending = state_.sending;
    const bool bug = kind_ == SupportReportKind::bug;
    language_ = Translator::instance().language();
    title_->setText(translate(bug ? "support.report.title_bug" : "support.report.title_feedback"));
    intro_->setText(translate(bug ? "support.report.intro_bug" : "support.report.intro_feedback"));
    if (ratingLabel_ != nullptr) ratingLabel_->setText(translate("support.report.rating_label"));
    message_->setPlaceholderText(translate("support.report.hint"));
    sendText_->setText(translate("support.report.send"));
    // The button has no text of its own, so assistive tools need the name set explicitly.
    send_->setAccessibleName(sendText_->text());
    if (stars_ != nullptr) {
        stars_->setRating(state_.rating);
        stars_->setAccepting(!sending);
    }
    message_->setReadOnly(sending);
    message_->setEnabled(!sending);
    // Codes keep their order inside right-to-left text ("1.0.0+57", not "57+1.0.0").
    const auto isolated = [](const QString& code) { return QChar(0x2066) + code + QChar(0x2069); };
    attached_->setText(translate("support.report.attached_info",
                                 {{QStringLiteral("version"), isolated(state_.version)},
                                  {QStringLiteral("platform"), isolated(QString::fromLatin1(SupportReport::kPlatform))},
                                  {QStringLiteral("language"), isolated(language_)}}));
    // The state holds the key and not the sentence, so an error already on screen changes language
    // with the rest.
    error_->setText(state_.error != nullptr ? translate(state_.error) : QString());
    error_->setVisible(state_.error != nullptr);
    // The button and the progress ring take turns: exactly one of them is shown.
    send_->setVisible(!sending);
    send_->setEnabled(!sending && !state_.version.isEmpty());
    progress_->setVisible(sending);
}

void SupportReportScreen::send() {
    // The method is public and can be called without the button, so it repeats the conditions that
    // disable the button.
    if (state_.sending || state_.version.isEmpty()) return;
    const QString message = message_->toPlainText();
    // The rating is checked first, so feedback lacking both a rating and a long enough message
    // shows the rating error. state_.rating is an optional, and the test asks whether a star was
    // chosen at all.
    if (kind_ == SupportReportKind::feedback && !state_.rating) {
        state_.error = "support.report.error_rating";
        render();
        return;
    }
    if (!SupportReport::isMessageValid(message, kind_)) {
        state_.error = "support.report.error_too_short";
        render();
        return;
    }
    // Set before the work starts, so a second call returns at the guard above. render() locks the
    // field and the stars as well.
    state_.sending = true;
    state_.error = nullptr;
    render();

    SupportReport report;
    report.kind = kind_;
    report.message = message;
    report.rating = kind_ == SupportReportKind::feedback ? state_.rating : std::nullopt;
    report.appVersion = state_.version;
    report.locale = Translator::instance().language();
    // The worker gets its own copies of the report and of the shared service pointer and does not
    // capture the screen. The service therefore stays alive until submit() returns, even if the
    // screen is destroyed first.
    tw::then(this, runInBackground([service = service_, report] { return service->submit(report); }),
             [this](SupportSubmitResult result) { finish(result); });
}

// After success the sending flag stays set, so the form cannot submit again while it closes. Any
// other result clears the flag and keeps the text and rating for another try.
void SupportReportScreen::finish(SupportSubmitResult result) {
    if (result == SupportSubmitResult::sent) {
        showSnackBar(this, translate("support.report.sent"), SnackKind::Success);
        if (Navigator* navigator = Navigator::of(this)) navigator->close(this, true);
        return;
    }
    state_.sending = false;
    switch (result) {
    case SupportSubmitResult::invalid: state_.error = "support.report.error_invalid"; break;
    case SupportSubmitResult::rateLimited: state_.error = "support.report.error_rate_limited"; break;
    // Covers every result not named above, so a value added to the enum later shows the general
    // failure text.
    default: state_.error = "support.report.error_failed"; break;
    }
    render();
}

} // namespace tw
