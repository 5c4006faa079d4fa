/*
 * Shows one saved record as a scrolling page of sections and runs four operations on it:
 * re-anchoring, verification, PDF export and saving a proof package. The desktop layout keeps its
 * own copy of the record, a set of busy flags and the last verification result; each operation
 * sets its flag, calls render(), waits for a future and then updates this state and renders again.
 * The header, draft and verification sections are refilled by every render, while the audit,
 * captures and crypto sections are built once in the constructor. A continuation first checks
 * stillShown(), so a closed page gets no message. Timer ticks touch the remaining time and its
 * label, not the rest of the page.
 */
#include "features/web_constat/screens/WebConstatDetailScreen.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/i18n/Translator.h"
#include "core/ui/AdaptiveLayout.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "core/log/UncaughtErrors.h"
#include "core/ui/widgets/feedback/CopyWithFeedback.h"
#include "core/ui/widgets/ElidedLabel.h"
#include "core/ui/widgets/ModalCard.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "core/ui/widgets/VectorIcon.h"
#include "core/platform/Facilities.h"
#include "features/security/data/pqc/PqcService.h"
#include "features/security/presentation/notarise/NotariseProviders.h"
#include "features/web_constat/data/WebConstatProviders.h"
#include "features/web_constat/presentation/WebConstatHubNotifier.h"
#include "features/web_constat/presentation/WebConstatPresentationProviders.h"
#include "features/web_constat/screens/ConstatWidgets.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QSaveFile>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tw {

// A button whose icon gives way to a spinner while its work runs.
class ConstatActionButton : public QPushButton {
public:
    // The ring is made once, as wide as the icon, and stays hidden until setBusy(true). The icon
    // size is taken in device-independent pixels, so a 32-pixel pixmap with a ratio of 2 is laid
    // out as 16.
    ConstatActionButton(const QString& text, const QPixmap& icon, QWidget* parent) : QPushButton(text, parent), icon_(icon) {
        setIcon(QIcon(icon_));
        setIconSize(icon_.deviceIndependentSize().toSize());
        setCursor(Qt::PointingHandCursor);
        ring_ = new ProgressRing(iconSize().width(), this);
        ring_->hide();
    }
    // Disabling the button blocks a second click while the work runs. The ring is a child widget
    // laid over the icon's place, so it has to be positioned again whenever it is shown.
    void setBusy(bool busy) {
        setEnabled(!busy);
        if (busy) {
            // A transparent icon of the same size keeps the text where it was; with no icon at all
            // the text would move and the ring would cover it. The pixel ratio is copied so that
            // the logical size matches too.
            QPixmap blank(icon_.size());
            blank.setDevicePixelRatio(icon_.devicePixelRatio());
            blank.fill(Qt::transparent);
            setIcon(QIcon(blank));
        } else {
            setIcon(QIcon(icon_));
        }
        ring_->setVisible(busy);
        placeRing();
    }
    // Visibility in Qt also depends on the parents, so this gives false while the button itself is
    // not on screen.
    bool isBusy() const { return ring_->isVisible(); }

protected:
    // The ring's place depends on the button's width, so it is worked out anew after each resize.
    void resizeEvent(QResizeEvent* event) override {
        QPushButton::resizeEvent(event);
        placeRing();
    }

private:
    // With a button 140 wide, an icon of 16 and a text of 80, the content is 16 + 6 + 80 = 102 and
    // the ring starts at (140 - 102) / 2 = 19.
    void placeRing() {
        // Where the icon is drawn: after the left padding, the text centred with it.
        const int textWidth = fontMetrics().horizontalAdvance(text());
        const QSize icon = iconSize();
        const int content = icon.width() + 6 + textWidth;
        // The lower bound of 4 keeps the ring inside a button too narrow for its text: a width of
        // 90 with content of 102 would otherwise give -6.
        const int x = std::max(4, (width() - content) / 2);
        const QRect box(x, (height() - icon.height()) / 2, icon.width(), icon.height());
        // Mirrors the box for right-to-left layouts, where the icon is on the other side: x = 19
        // in a width of 140 becomes 140 - 19 - 16 = 105.
        ring_->setGeometry(QStyle::visualRect(layoutDirection(), rect(), box));
    }
    QPixmap icon_;
    ProgressRing* ring_;
};

namespace {

// The leading FF is the alpha byte. These values are read with QColor::fromRgba, which takes alpha
// from the number, so a colour written without it would be fully transparent.
constexpr QRgb kGreen = 0xFF557A61;
constexpr QRgb kGold = 0xFFD4AF37;
constexpr QRgb kRed = 0xFFDC3545;
constexpr QRgb kDark = 0xFF1A1A1A;
constexpr int kLabelWidth = 140;
// Longest value, in QString characters, that shortValue() leaves uncut.
constexpr int kShortValueChars = 80;
constexpr int kErrorSnackMs = 5000;
constexpr int kSuccessSnackMs = 2000;
// The countdown is shown in whole minutes, so a tick every half minute is enough to keep the text
// close to the clock.
constexpr std::chrono::seconds kCountdownPeriod{30};
constexpr int kBodyMaxWidth = 980;
constexpr int kDialogWidth = 700;

QString tx(const char* key) { return translate(QString::fromLatin1(key)); }
QString tx1(const char* key, const QString& arg) { return translate(QString::fromLatin1(key), {{QString(), arg}}); }

// Builds a style sheet colour, with alpha as a fraction from 0 to 1: kGreen at 0.10 becomes
// "rgba(85, 122, 97, 0.1)".
QString rgba(const QColor& c, double alpha) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

// The failure's text: a translated capture error, or what the exception says.
QString errorText(const std::exception_ptr& error) {
    // Throwing the stored exception again lets the handlers choose by type. The first handler that
    // matches wins, so the one giving a translated text stands before the general one.
    try {
        rethrowUnwrapped(error);
    } catch (const WebConstatError& e) {
        return e.translated();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    // Reached when the thrown value is of neither type. cleanError() leaves this word alone, as it
    // looks for the word followed by a colon and a space.
    return QStringLiteral("Exception");
}

QFont monoFont(int px) {
    QFont f = currentTheme().monospace;
    f.setPixelSize(px);
    return f;
}

// The tint behind the text is the text's own colour at 10 percent. The Maximum width policy keeps
// the chip as narrow as its text when a row has space to spare.
QLabel* chip(const QString& text, const QColor& colour, const char* name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 3px 10px; "
                                        "font-size: 12px; font-weight: 700; }")
                             .arg(QColor(colour).name(), rgba(colour, 0.10)));
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return label;
}

// The button has no text, so the tooltip is the one place where its action is put into words.
QToolButton* iconButton(VectorIcon::Shape shape, const QString& tip, const char* name, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(QIcon(VectorIcon::pixmap(shape, 18, currentTheme().onSurfaceVariant, 2.0)));
    b->setIconSize(QSize(18, 18));
    b->setToolTip(tip);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// A white card with a bold title above its content.
QFrame* sectionCard(const QString& title, const char* name, QWidget* parent, QVBoxLayout** content) {
    // Returns the card and hands back its column through `content`. The heading is item 0 of that
    // column, which is why the fill methods clear from item 1 on.
    auto* card = new QFrame(parent);
    card->setObjectName(QString::fromLatin1(name));
    // The rule is tied to the object name because QLabel is a QFrame too: a plain QFrame rule
    // would draw the border and background around each label inside the card.
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border: 1px solid %2; border-radius: 12px; }")
                            .arg(card->objectName(), currentTheme().outline.name()));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 16, 20, 18);
    column->setSpacing(10);
    auto* heading = new QLabel(title, card);
    heading->setObjectName(QStringLiteral("sectionTitle"));
    heading->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 700;"));
    column->addWidget(heading);
    *content = column;
    return card;
}

// The value widget must already have a parent, since the label is created under that same parent.
// The returned layout has no owner until the caller passes it to addLayout().
QHBoxLayout* infoRow(const QString& label, QWidget* value) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* name = new QLabel(label, value->parentWidget());
    // One fixed width for each label lines the values up in a column, and word wrap lets longer
    // translations grow downwards.
    name->setFixedWidth(kLabelWidth);
    name->setWordWrap(true);
    name->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(currentTheme().onSurfaceVariant.name()));
    row->addWidget(name, 0, Qt::AlignTop);
    row->addWidget(value, 1);
    return row;
}

// In mono mode the shown text is wrapped in two invisible direction marks, so it is two characters
// longer than the value. Code that copies a value must use the original string, not this label's
// text.
ElidedLabel* valueLabel(const QString& text, const char* name, QWidget* parent, bool mono = false) {
    // Addresses, codes and times keep their order in a right-to-left page.
    auto* value = new ElidedLabel(mono ? QChar(0x202A) + text + QChar(0x202C) : text, parent);
    value->setObjectName(QString::fromLatin1(name));
    if (mono) {
        value->setFont(monoFont(12));
        value->setLayoutDirection(Qt::LeftToRight);
    } else {
        QFont f = value->font();
        f.setPixelSize(13);
        value->setFont(f);
    }
    return value;
}

// A box tinted with `colour`: an icon in that colour and a text.
QFrame* infoBanner(VectorIcon::Shape shape, const QColor& colour, const QString& text, const char* name, QWidget* parent) {
    // The fill and the border are the same colour at 8 and 35 percent, and the text is a darker
    // shade of it so that it stands out from the tint.
    auto* banner = new QFrame(parent);
    banner->setObjectName(QString::fromLatin1(name));
    banner->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
                              .arg(banner->objectName(), rgba(colour, 0.08), rgba(colour, 0.35)));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    row->addWidget(new VectorIcon(shape, 18, colour, banner), 0, Qt::AlignTop);
    auto* label = new QLabel(text, banner);
    label->setObjectName(QStringLiteral("bannerText"));
    label->setWordWrap(true);
    // The text can be an error message from outside this screen; without a fixed plain format
    // QLabel would guess and might render it as markup.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; background: transparent; border: none;")
                             .arg(QColor(colour).darker(130).name()));
    row->addWidget(label, 1);
    return banner;
}

// Removes everything from index `keep` on. It takes the same index each time because later items
// move down: with keep = 1 and three items, index 1 is taken twice and the heading remains.
void clearLayout(QLayout* layout, int keep) {
    while (layout->count() > keep) {
        QLayoutItem* item = layout->takeAt(keep);
        if (QWidget* w = item->widget()) {
            // deleteLater() waits for the event loop, so without hiding it first the old widget
            // could still be painted over the new content.
            w->hide();
            // Deletion must be deferred: a click on the re-anchor or verify button inside a
            // section leads to render(), which clears that section while the button is still
            // emitting its signal.
            w->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            // A layout does not own the widgets it arranges, they belong to the card. Deleting a
            // row's layout alone would leave its labels behind on the card.
            clearLayout(inner, 0);
        }
        // takeAt() passes ownership to the caller. For a nested row the item is the layout itself,
        // so this frees it after its contents were cleared.
        delete item;
    }
}

// Work dropped before it ended (its holder gone): no result and no failure.
template <typename T>
bool abandoned(QFuture<T> future) {
    // A future that failed also reports itself as cancelled, so this flag alone cannot tell
    // dropped work from failed work. The steps below separate the two.
    if (!future.isCanceled()) return false;
    try {
        future.waitForFinished(); // a failure is kept and shown
    } catch (...) {
        return false;
    }
    // A result delivered before the cancellation still counts, so work with a value is abandoned
    // only when no result arrived. Work without a value has nothing to count, so cancelled without
    // a failure means abandoned.
    if constexpr (!std::is_void_v<T>) return future.resultCount() == 0;
    return true;
}

// The algorithm's name as one left-to-right run inside any text.
QString algorithmName(const std::optional<std::string>& algorithm) {
    return QChar(0x202A) + QString::fromStdString(PqcService::displayName(algorithm)) + QChar(0x202C);
}

// Drops whatever the clock reports below a microsecond, to match the time type used by the record.
ConstatTime toConstatTime(Clock::TimePoint t) {
    return std::chrono::time_point_cast<std::chrono::microseconds>(t);
}

} // namespace

// --- Providers ---------------------------------------------------------------------

WebConstatDetailActions WebConstatDetailActions::of(const std::shared_ptr<WebConstatService>& service) {
    // Each piece of work holds the service until it ends.
    WebConstatDetailActions a;
    // The record is taken by value and moved into the task, so the background work has its own
    // copy and the screen may replace its record meanwhile.
    a.reanchor = [service](WebConstatModel r) {
        return runInBackground([service, r = std::move(r)] { return service->reanchorConstatSync(r); });
    };
    a.verify = [service](WebConstatModel r) {
        return runInBackground([service, r = std::move(r)] { return service->verifyConstatIntegritySync(r); });
    };
    // Called directly, not through runInBackground(), because the service already returns a future
    // for this work.
    a.generatePdf = [service](WebConstatModel r, QString language) {
        return service->generateConstatPdf(std::move(r), std::move(language));
    };
    a.buildPackage = [service](WebConstatModel r) {
        return runInBackground([service, r = std::move(r)] { return service->buildConstatProofEnvelopeSync(r); });
    };
    return a;
}

// The layout takes its operations from this provider rather than calling the service itself, so
// replacing the provider's value replaces all four at once.
const Provider<WebConstatDetailActions> webConstatDetailActionsProvider{
    "webConstatDetailActionsProvider",
    [](Ref& ref) { return WebConstatDetailActions::of(ref.read(webConstatServiceProvider)); }};

// One clock supplies both the current time and the repeating timer, so the countdown's value and
// its ticks come from the same source.
const Provider<std::shared_ptr<Clock>> webConstatDetailClockProvider{"webConstatDetailClockProvider",
                                                                     [](Ref&) { return Clock::system(); }};

// --- Screen ------------------------------------------------------------------------------

WebConstatDetailScreen::WebConstatDetailScreen(ProviderContainer& container, WebConstatModel record, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("WebConstatDetailScreen"));
    fillBackground(this, currentTheme().surface);
    // The layouts store the leave callback, so it holds a guarded pointer: a call after the screen
    // is destroyed does nothing.
    QPointer<QWidget> self(this);
    auto leave = [self] {
        if (!self) return;
        if (Navigator* navigator = Navigator::of(self.data())) navigator->close(self.data());
    };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Kept by the function that builds the desktop layout, which can run again later, so the
    // container must outlive this screen.
    ProviderContainer* c = &container;
    // A desktop layout made again after a narrow spell starts from the record given here.
    adaptive_ = new AdaptiveLayout([leave]() -> QWidget* { return new WebConstatMobileLayout(leave); },
                                   [c, record, leave]() -> QWidget* {
                                       return new WebConstatDetailDesktopLayout(*c, record, leave);
                                   },
                                   this);
    adaptive_->setObjectName(QStringLiteral("adaptiveLayout"));
    layout->addWidget(adaptive_);
}

// --- Rules ---------------------------------------------------------------------------------

QString WebConstatDetailDesktopLayout::countdownText(std::chrono::microseconds remaining) {
    // A draft past its limit is shown as "0min" rather than with a negative time. Parts of a
    // minute are cut, not rounded: 90 minutes give "1h 30min", 59 seconds give "0min". Hours are
    // not turned into days, so 50 hours stay "50h 0min".
    if (remaining.count() < 0) remaining = std::chrono::microseconds(0);
    const auto hours = std::chrono::duration_cast<std::chrono::hours>(remaining).count();
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(remaining).count() % 60;
    if (hours == 0) return QStringLiteral("%1min").arg(minutes);
    return QStringLiteral("%1h %2min").arg(hours).arg(minutes);
}

// The time is shown in the computer's own time zone, and anything below a second is dropped. Day,
// month and clock parts are padded to two digits, so day 5 is written "05".
QString WebConstatDetailDesktopLayout::formatDate(ConstatTime time) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
    return QStringLiteral("%1/%2/%3 %4:%5:%6")
        .arg(local.date().day(), 2, 10, QLatin1Char('0'))
        .arg(local.date().month(), 2, 10, QLatin1Char('0'))
        .arg(local.date().year())
        .arg(local.time().hour(), 2, 10, QLatin1Char('0'))
        .arg(local.time().minute(), 2, 10, QLatin1Char('0'))
        .arg(local.time().second(), 2, 10, QLatin1Char('0'));
}

// A negative number brings its own sign, so only the plus is added: 12 gives "+12 ms", -7 gives
// "-7 ms" and 0 gives "+0 ms".
QString WebConstatDetailDesktopLayout::offsetText(std::int64_t ms) {
    return (ms >= 0 ? QStringLiteral("+") : QString()) + QString::number(ms) + QStringLiteral(" ms");
}

// A value of exactly 80 characters is returned whole; one of 81 becomes its first 80 and an
// ellipsis. The result is for display and must not be copied or compared.
QString WebConstatDetailDesktopLayout::shortValue(const QString& value) {
    return value.size() > kShortValueChars ? value.left(kShortValueChars) + QStringLiteral("…") : value;
}

// Cuts the first "Exception: " found, which is 11 characters long, and keeps the text on both
// sides: "Exception: timeout" becomes "timeout". Text without it is returned unchanged.
QString WebConstatDetailDesktopLayout::cleanError(const QString& text) {
    QString out = text;
    const int at = out.indexOf(QStringLiteral("Exception: "));
    if (at >= 0) out.remove(at, 11);
    return out;
}

// --- Desktop layout -------------------------------------------------------------------------

WebConstatDetailDesktopLayout::WebConstatDetailDesktopLayout(ProviderContainer& container, WebConstatModel record,
                                                             std::function<void()> leave, QWidget* parent)
    : QWidget(parent), container_(&container), actions_(container.read(webConstatDetailActionsProvider)),
      clock_(container.read(webConstatDetailClockProvider)), leave_(std::move(leave)), model_(std::move(record)) {
    // The record has already been moved into model_ here, and the build methods below read it from
    // there. They must all have run before the first render(), which writes to the widgets they
    // create.
    setObjectName(QStringLiteral("WebConstatDetailDesktopLayout"));
    const AppTheme& theme = currentTheme();
    fillBackground(this, theme.surface);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(buildTopBar());

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("detailBody"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    fillBackground(page, theme.surface);
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(32, 24, 32, 32);
    auto* holder = new QWidget(page);
    holder->setMaximumWidth(kBodyMaxWidth);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    centre->addStretch(1);
    // The holder takes nearly all the width until it reaches its maximum, then the two equal
    // stretches share the rest and centre it. On a page 1264 wide, 1200 remain inside the margins,
    // so about 110 are left on each side of the 980.
    centre->addWidget(holder, 100);
    centre->addStretch(1);

    QVBoxLayout* content = nullptr;
    column->addWidget(sectionCard(tx("web_constat.detail.section_header"), "headerSection", holder, &content));
    // Stored straight away, because the same local variable receives the column of the
    // verification card further down.
    headerContent_ = content;

    // Created for anchored records too; fillDraftSection() decides at each render whether it is
    // seen. It has no heading kept between renders, so its whole content is cleared.
    draftSection_ = new QFrame(holder);
    draftSection_->setObjectName(QStringLiteral("draftSection"));
    draftSection_->setStyleSheet(QStringLiteral("QFrame#draftSection { background: %1; border: 1px solid %2; "
                                                "border-radius: 12px; }")
                                     .arg(rgba(QColor::fromRgba(kGold), 0.10), rgba(QColor::fromRgba(kGold), 0.45)));
    draftContent_ = new QVBoxLayout(draftSection_);
    draftContent_->setContentsMargins(20, 16, 20, 18);
    draftContent_->setSpacing(10);
    column->addWidget(draftSection_);

    column->addWidget(buildAuditSection());
    column->addWidget(buildCapturesSection());
    column->addWidget(buildCryptoSection());
    column->addWidget(sectionCard(tx("web_constat.verify.title"), "verificationSection", holder, &content));
    verificationContent_ = content;
    column->addStretch(1);
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);

    // No countdown label exists yet, so this just stores the remaining time. The label gets its
    // text when render() fills the draft section.
    updateRemaining();
    // Whatever the record's status, as the draft may be anchored meanwhile.
    countdownTimer_ = clock_->callEvery(kCountdownPeriod, this, [this] { updateRemaining(); });
    // Comes last, as it needs the chip, the buttons and the section columns created above.
    render();
}

WebConstatDetailDesktopLayout::~WebConstatDetailDesktopLayout() {
    // The clock is shared and can outlive this widget, while the timer's callback uses `this`.
    // Cancelling stops ticks from reaching a destroyed layout; an id of 0 means there is no timer
    // to cancel.
    if (countdownTimer_ != 0) clock_->cancel(countdownTimer_);
}

// Runs once. The title is read from the record here, while the chip's text and colour and the busy
// look of the three buttons are set by render().
QWidget* WebConstatDetailDesktopLayout::buildTopBar() {
    const AppTheme& theme = currentTheme();
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("detailTopBar"));
    bar->setStyleSheet(QStringLiteral("QFrame#detailTopBar { background: white; border-bottom: 1px solid %1; }")
                           .arg(theme.outline.name()));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(24, 12, 24, 12);
    row->setSpacing(14);

    auto* back = new QPushButton(tx("web_constat.detail.back"), bar);
    back->setObjectName(QStringLiteral("detailBack"));
    back->setFlat(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::ArrowBack, 18, theme.onSurfaceVariant, 2.0)));
    back->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; padding: 4px 0; }")
                            .arg(theme.onSurfaceVariant.name()));
    connect(back, &QPushButton::clicked, this, [this] {
        // The callback may be empty, and calling an empty std::function would throw.
        if (leave_) leave_();
    });
    row->addWidget(back);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new ElidedLabel(QString::fromStdString(model_.title), bar);
    title->setObjectName(QStringLiteral("detailTitle"));
    QFont tf = title->font();
    tf.setPixelSize(17);
    tf.setBold(true);
    title->setFont(tf);
    titles->addWidget(title);
    auto* subtitle = new QLabel(tx("web_constat.detail.subtitle"), bar);
    subtitle->setObjectName(QStringLiteral("detailSubtitle"));
    subtitle->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(theme.onSurfaceVariant.name()));
    titles->addWidget(subtitle);
    row->addLayout(titles, 1);

    // Created without text; render() sets both the words and the final colour from the record's
    // status.
    statusChip_ = chip(QString(), QColor::fromRgba(kGold), "detailStatus", bar);
    row->addWidget(statusChip_);

    // Shared by the verify and package buttons: %1 is the text colour, %2 the border and %3 the
    // disabled colour. One argument fills both places where %3 stands.
    const QString outlined = QStringLiteral(
        "QPushButton { background: white; color: %1; border: 1px solid %2; border-radius: 8px; padding: 8px 14px; "
        "font-weight: 600; } QPushButton:disabled { color: %3; border-color: %3; }");
    verifyButton_ = new ConstatActionButton(tx("web_constat.detail.verify_button"),
                                   VectorIcon::pixmap(VectorIcon::Shape::ShieldCheck, 16, theme.onSurface, 2.0), bar);
    verifyButton_->setObjectName(QStringLiteral("verifyButton"));
    verifyButton_->setStyleSheet(outlined.arg(theme.onSurface.name(), theme.outline.name(), theme.onSurfaceVariant.name()));
    connect(verifyButton_, &QPushButton::clicked, this, &WebConstatDetailDesktopLayout::runVerification);
    row->addWidget(verifyButton_);

    pdfButton_ = new ConstatActionButton(tx("web_constat.detail.pdf_button"),
                                VectorIcon::pixmap(VectorIcon::Shape::Pdf, 16, Qt::white, 2.0), bar);
    pdfButton_->setObjectName(QStringLiteral("pdfButton"));
    pdfButton_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px; "
                                             "padding: 9px 14px; font-weight: 600; } QPushButton:disabled { background: %2; }")
                                  .arg(QColor::fromRgba(kDark).name(), theme.onSurfaceVariant.name()));
    connect(pdfButton_, &QPushButton::clicked, this, &WebConstatDetailDesktopLayout::exportPdf);
    row->addWidget(pdfButton_);

    const QColor gold = QColor::fromRgba(kGold);
    // The plain gold is used for the border, while the icon and the text take darker shades of it
    // to be readable on white.
    packageButton_ = new ConstatActionButton(tx("ui.web_constat_detail_desktop_layout.package_eidas_zip"),
                                    VectorIcon::pixmap(VectorIcon::Shape::Download, 16, gold.darker(115), 2.0), bar);
    packageButton_->setObjectName(QStringLiteral("packageButton"));
    packageButton_->setStyleSheet(outlined.arg(gold.darker(125).name(), gold.name(), theme.onSurfaceVariant.name()));
    connect(packageButton_, &QPushButton::clicked, this, &WebConstatDetailDesktopLayout::downloadProofEnvelope);
    row->addWidget(packageButton_);
    return bar;
}

// Brings the changeable parts of the page in line with model_, busy_ and verificationResult_.
// Callers change those first and then call this; nothing here starts work.
void WebConstatDetailDesktopLayout::render() {
    const bool anchored = model_.status == WebConstatStatus::anchored;
    const QColor colour = QColor::fromRgba(anchored ? kGreen : kGold);
    statusChip_->setText(tx(anchored ? "web_constat.detail.status_anchored" : "web_constat.detail.status_draft"));
    statusChip_->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 3px 10px; "
                                              "font-size: 12px; font-weight: 700; }")
                                   .arg(colour.name(), rgba(colour, 0.10)));
    // These three buttons live as long as the page, so their state is switched in place. The
    // re-anchor button is made anew by fillDraftSection(), which applies its own flag.
    verifyButton_->setBusy(busy_.verifying);
    pdfButton_->setBusy(busy_.generatingPdf);
    packageButton_->setBusy(busy_.exportingPackage);
    fillHeaderSection();
    fillDraftSection();
    fillVerificationSection();
}

void WebConstatDetailDesktopLayout::updateRemaining() {
    // Called by the timer and whenever the draft section is filled. It changes one label's text,
    // so a tick does not rebuild the buttons the user may be about to press.
    remaining_ = model_.draftTimeRemaining(toConstatTime(clock_->now()));
    // The label exists only while the record is a draft; for an anchored one the remaining time is
    // stored and not shown.
    if (countdown_) countdown_->setText(tx1("web_constat.detail.expires_in", countdownText(remaining_)));
}

void WebConstatDetailDesktopLayout::fillHeaderSection() {
    // The section is rebuilt at each render because re-anchoring replaces the record, which can
    // bring a transaction id that was not there before. Item 0, the heading, is kept.
    QWidget* card = headerContent_->parentWidget();
    clearLayout(headerContent_, 1);
    headerContent_->addLayout(infoRow(tx("web_constat.detail.date_label"),
                                      valueLabel(formatDate(model_.timestamp), "headerDate", card)));
    // A record without a transaction id gets no row at all, rather than an empty one.
    if (model_.txid) {
        const QString txid = QString::fromStdString(*model_.txid);
        auto* value = new QWidget(card);
        auto* line = new QHBoxLayout(value);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(valueLabel(txid, "headerTxid", value, true), 1);
        auto* copy = iconButton(VectorIcon::Shape::Copy, tx("web_constat.detail.copy_tooltip"), "txidCopy", value);
        // The handler keeps its own copy of the id, so it does not depend on model_ staying the
        // same, and it copies the text without the label's direction marks.
        connect(copy, &QToolButton::clicked, this, [this, txid] { copyToClipboard(txid); });
        line->addWidget(copy);
        headerContent_->addLayout(infoRow(tx("web_constat.detail.txid_label"), value));
    }
}

void WebConstatDetailDesktopLayout::fillDraftSection() {
    // Any status other than anchored is treated as a draft, here and in runVerification().
    const bool draft = model_.status != WebConstatStatus::anchored;
    draftSection_->setVisible(draft);
    clearLayout(draftContent_, 0);
    // The label was just scheduled for deletion, so the pointer is cleared before anything can
    // write through it. This must precede the early return, as the timer goes on ticking for an
    // anchored record.
    countdown_ = nullptr;
    if (!draft) return;
    const QColor gold = QColor::fromRgba(kGold);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(new VectorIcon(VectorIcon::Shape::Warning, 20, gold.darker(115), draftSection_));
    auto* title = new QLabel(tx("web_constat.detail.draft_title"), draftSection_);
    title->setObjectName(QStringLiteral("draftTitle"));
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 700; background: transparent; border: none;"));
    head->addWidget(title, 1);
    draftContent_->addLayout(head);
    // Shown when the record carries an error from an anchoring attempt; the countdown and the
    // button follow either way, so the user can try again.
    if (model_.anchorError) {
        draftContent_->addWidget(infoBanner(VectorIcon::Shape::ErrorCircle, QColor::fromRgba(kRed),
                                            tx("web_constat.detail.anchor_error_label") + QStringLiteral(": ") +
                                                QString::fromStdString(*model_.anchorError),
                                            "anchorErrorBanner", draftSection_));
    }
    auto* clockRow = new QHBoxLayout;
    clockRow->setSpacing(8);
    clockRow->addWidget(new VectorIcon(VectorIcon::Shape::Hourglass, 16, currentTheme().onSurfaceVariant, draftSection_));
    countdown_ = new QLabel(draftSection_);
    countdown_->setObjectName(QStringLiteral("draftCountdown"));
    countdown_->setStyleSheet(QStringLiteral("font-size: 13px; background: transparent; border: none;"));
    clockRow->addWidget(countdown_, 1);
    draftContent_->addLayout(clockRow);
    // Fills the new label at once; otherwise it would stay blank until the next tick, up to 30
    // seconds later.
    updateRemaining();

    // A fresh button on each render, so its text can simply follow the flag: one wording at rest
    // and another while the work runs.
    auto* button = new ConstatActionButton(busy_.reanchoring ? tx("web_constat.detail.reanchoring")
                                                    : tx("web_constat.detail.reanchor_button"),
                                  VectorIcon::pixmap(VectorIcon::Shape::CloudUpload, 16, Qt::white, 2.0), draftSection_);
    button->setObjectName(QStringLiteral("reanchorButton"));
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px; "
                                         "padding: 9px 16px; font-weight: 700; } QPushButton:disabled { background: %2; }")
                              .arg(gold.name(), gold.lighter(120).name()));
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Must be applied to each new button, or a render caused by another operation would bring back
    // an enabled button during a running re-anchoring.
    button->setBusy(busy_.reanchoring);
    connect(button, &QPushButton::clicked, this, &WebConstatDetailDesktopLayout::reanchor);
    draftContent_->addWidget(button, 0, Qt::AlignLeading);
}

// Built once from the report stored in the record; render() does not touch it. The address and the
// clock offset use the mono style, which also keeps them left to right.
QWidget* WebConstatDetailDesktopLayout::buildAuditSection() {
    QVBoxLayout* content = nullptr;
    QFrame* card = sectionCard(tx("web_constat.detail.section_audit"), "auditSection", this, &content);
    const ConstatAuditReport& audit = model_.auditReport;
    content->addLayout(infoRow(tx("web_constat.detail.ip_label"),
                               valueLabel(QString::fromStdString(audit.ipAddress), "auditIp", card, true)));
    content->addLayout(infoRow(tx("web_constat.detail.ntp_label"), valueLabel(offsetText(audit.ntpOffsetMs), "auditNtp", card, true)));
    auto* proxyHolder = new QWidget(card);
    auto* proxyLine = new QHBoxLayout(proxyHolder);
    proxyLine->setContentsMargins(0, 0, 0, 0);
    proxyLine->addWidget(audit.proxyDetected
                             ? chip(tx("web_constat.detail.proxy_detected"), QColor::fromRgba(kRed), "auditProxy", proxyHolder)
                             : chip(tx("web_constat.detail.proxy_none"), QColor::fromRgba(kGreen), "auditProxy", proxyHolder));
    // Takes up the rest of the line so that the chip stays at the leading edge.
    proxyLine->addStretch(1);
    content->addLayout(infoRow(tx("web_constat.detail.proxy_label"), proxyHolder));
    content->addLayout(infoRow(tx("web_constat.detail.os_label"),
                               valueLabel(QString::fromStdString(audit.osInfo), "auditOs", card)));
    return card;
}

QWidget* WebConstatDetailDesktopLayout::buildCapturesSection() {
    QVBoxLayout* content = nullptr;
    QFrame* card = sectionCard(tx1("web_constat.detail.section_captures", QString::number(model_.captures.size())),
                               "capturesSection", this, &content);
    // Counts from 0 for object names, while the visible number is one higher: the first card is
    // "captureCard0" and its title shows 1. A record with no captures leaves just the heading,
    // with 0 as its count.
    int index = 0;
    for (const CapturedPage& page : model_.captures) content->addWidget(buildCaptureCard(page, index++));
    return card;
}

QWidget* WebConstatDetailDesktopLayout::buildCaptureCard(const CapturedPage& page, int index) {
    const AppTheme& theme = currentTheme();
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("captureCard%1").arg(index));
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 10px; }")
                            .arg(card->objectName(), theme.surface.name(), theme.outline.name()));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 14);
    column->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->addWidget(chip(tx1("web_constat.detail.capture_title", QString::number(index + 1)), QColor::fromRgba(kGold),
                         "captureTitle", card));
    head->addStretch(1);
    auto* html = new QPushButton(tx("web_constat.detail.view_html"), card);
    html->setObjectName(QStringLiteral("viewHtml%1").arg(index));
    html->setFlat(true);
    html->setCursor(Qt::PointingHandCursor);
    html->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Document, 16, theme.primary, 2.0)));
    html->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; font-weight: 600; }")
                            .arg(theme.primary.name()));
    // The click comes later, and a re-anchoring may have replaced model_ and its list of captures
    // by then. A reference to `page` could dangle, so the handler owns a full copy, HTML source
    // included.
    const CapturedPage copy = page;
    connect(html, &QPushButton::clicked, this, [this, copy] { showHtmlDialog(copy); });
    head->addWidget(html);
    column->addLayout(head);
    column->addLayout(infoRow(tx("web_constat.detail.url_label"), valueLabel(QString::fromStdString(page.url), "captureUrl", card, true)));
    column->addLayout(infoRow(tx("web_constat.detail.dns_label"),
                              valueLabel(QString::fromStdString(page.dnsResult), "captureDns", card, true)));
    column->addLayout(infoRow(tx("web_constat.detail.timestamp_label"),
                              valueLabel(QString::fromStdString(page.capturedAt), "captureTime", card, true)));
    column->addWidget(buildScreenshot(page, index), 0, Qt::AlignLeading);
    return card;
}

// Gives either the picture or a grey placeholder. A missing path, a missing file, an unknown size
// and a failed decode all leave `image` null and end in the placeholder.
QWidget* WebConstatDetailDesktopLayout::buildScreenshot(const CapturedPage& page, int index) {
    constexpr int kMaxWidth = 860;
    constexpr int kMaxHeight = 520;
    const QString path = QString::fromStdString(page.screenshotPath);
    QImage image;
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        QImageReader reader(path);
        // Asks the reader for the dimensions before any pixels are decoded. The width is checked
        // because it is the divisor below.
        const QSize size = reader.size();
        if (size.isValid() && size.width() > 0) {
            // Decoded at the size shown, never whole.
            const int width = std::min(kMaxWidth, size.width());
            // Keeps the proportions and never enlarges: 1720 by 4000 is read as 860 by 2000, while
            // a 600-wide image keeps its size. The minimum of 1 matters for very flat images,
            // where 2000 by 1 would be scaled to a height of 0.
            reader.setScaledSize(QSize(width, std::max(1, size.height() * width / size.width())));
            image = reader.read();
        }
    }
    if (!image.isNull()) {
        // Long pages are cut, not shrunk further, so the text stays legible: of an image 2000
        // high, the top 520 rows remain.
        if (image.height() > kMaxHeight) image = image.copy(0, 0, image.width(), kMaxHeight);
        auto* shot = new QLabel(this);
        shot->setObjectName(QStringLiteral("screenshot%1").arg(index));
        shot->setPixmap(QPixmap::fromImage(image));
        shot->setAlignment(Qt::AlignLeading | Qt::AlignTop);
        shot->setStyleSheet(QStringLiteral("border: 1px solid %1;").arg(currentTheme().outline.name()));
        // Adds the 1-pixel border on each side, so that it does not cover the edge of the picture.
        shot->setFixedSize(image.size() + QSize(2, 2));
        return shot;
    }
    auto* missing = new QFrame(this);
    missing->setObjectName(QStringLiteral("screenshotMissing%1").arg(index));
    missing->setFixedHeight(140);
    // Without a minimum the placeholder would shrink to its small icon, as the card places it at
    // its leading edge instead of stretching it.
    missing->setMinimumWidth(kMaxWidth / 2);
    missing->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    missing->setStyleSheet(QStringLiteral("QFrame#%1 { background: #E0E0E0; border-radius: 8px; }").arg(missing->objectName()));
    auto* centre = new QVBoxLayout(missing);
    centre->addWidget(new VectorIcon(VectorIcon::Shape::Photo, 36, QColor(0x9E, 0x9E, 0x9E), missing), 0, Qt::AlignCenter);
    return missing;
}

// Each row receives the complete value and shortens it for display itself. The algorithm's name
// goes into the signature label, and fillVerificationSection() uses the same name for its
// signature row.
QWidget* WebConstatDetailDesktopLayout::buildCryptoSection() {
    QVBoxLayout* content = nullptr;
    QFrame* card = sectionCard(tx("web_constat.detail.section_crypto"), "cryptoSection", this, &content);
    const QString algorithm = algorithmName(model_.pqcAlgorithm);
    content->addWidget(buildCryptoRow(tx("web_constat.detail.hash_label"), QString::fromStdString(model_.fileHash), "cryptoHash"));
    content->addWidget(buildCryptoRow(tx1("web_constat.detail.signature_label", algorithm),
                                      QString::fromStdString(model_.signature), "cryptoSignature"));
    content->addWidget(buildCryptoRow(tx("web_constat.detail.pubkey_label"), QString::fromStdString(model_.publicKey),
                                      "cryptoPublicKey"));
    return card;
}

// The box shows a shortened value, while the eye and copy buttons work with the complete one. A
// reader who needs every character must use one of those two.
QWidget* WebConstatDetailDesktopLayout::buildCryptoRow(const QString& label, const QString& value, const char* name) {
    const AppTheme& theme = currentTheme();
    auto* row = new QWidget(this);
    row->setObjectName(QString::fromLatin1(name));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(6);
    auto* head = new QHBoxLayout;
    auto* title = new QLabel(label, row);
    title->setObjectName(QStringLiteral("cryptoLabel"));
    title->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 600;"));
    head->addWidget(title, 1);
    auto* eye = iconButton(VectorIcon::Shape::Eye, tx("web_constat.detail.view_full"), "viewFull", row);
    // Label and value are captured by copy, since the references passed in refer to temporaries
    // that are gone after the build.
    connect(eye, &QToolButton::clicked, this, [this, label, value] { showFullValueDialog(label, value); });
    head->addWidget(eye);
    auto* copy = new QPushButton(tx("web_constat.detail.copy_tooltip"), row);
    copy->setObjectName(QStringLiteral("copyValue"));
    copy->setToolTip(tx("web_constat.detail.copy_tooltip"));
    copy->setFlat(true);
    copy->setCursor(Qt::PointingHandCursor);
    copy->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Copy, 16, theme.primary, 2.0)));
    copy->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; font-weight: 600; }")
                            .arg(theme.primary.name()));
    connect(copy, &QPushButton::clicked, this, [this, value] { copyToClipboard(value); });
    head->addWidget(copy);
    column->addLayout(head);
    auto* box = new QLabel(shortValue(value), row);
    box->setObjectName(QStringLiteral("valueBox"));
    box->setFont(monoFont(12));
    box->setLayoutDirection(Qt::LeftToRight);
    box->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    box->setWordWrap(true);
    // The value is data, so QLabel is kept from interpreting it as markup.
    box->setTextFormat(Qt::PlainText);
    box->setStyleSheet(QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 6px; padding: 8px 10px; }")
                           .arg(theme.surface.name(), theme.outline.name()));
    column->addWidget(box);
    return row;
}

// Shows one of four states, tested in this order: check running, result available, anchored but
// unchecked, draft. The order matters, because an anchored record fits the third state even when a
// result is waiting to be shown.
void WebConstatDetailDesktopLayout::fillVerificationSection() {
    QWidget* card = verificationContent_->parentWidget();
    clearLayout(verificationContent_, 1);
    const AppTheme& theme = currentTheme();
    // Returns without a start button, so the section offers no second check while one is running.
    if (busy_.verifying) {
        auto* line = new QHBoxLayout;
        line->addWidget(new ProgressRing(18, card));
        auto* text = new QLabel(tx("web_constat.verify.in_progress"), card);
        text->setObjectName(QStringLiteral("verifyInProgress"));
        line->addWidget(text, 1);
        verificationContent_->addLayout(line);
        return;
    }
    // The three checks are shown separately, so one can fail while the others pass. An error text
    // is added below them and does not replace them.
    if (verificationResult_) {
        const ConstatVerificationResult& r = *verificationResult_;
        verificationContent_->addWidget(buildVerifyRow(tx("web_constat.verify.arweave_label"), r.arweaveFound, "verifyArweave"));
        verificationContent_->addWidget(buildVerifyRow(tx("web_constat.verify.hash_label"), r.hashValid, "verifyHash"));
        verificationContent_->addWidget(
            buildVerifyRow(tx1("web_constat.verify.signature_label",
                               algorithmName(model_.pqcAlgorithm)),
                           r.signatureValid, "verifySignature"));
        if (r.error) {
            verificationContent_->addWidget(infoBanner(VectorIcon::Shape::ErrorCircle, QColor::fromRgba(kRed),
                                                       QString::fromStdString(*r.error), "verifyError", card));
        }
        auto* at = new QLabel(tx1("web_constat.verify.verified_at", formatDate(r.verifiedAt)), card);
        at->setObjectName(QStringLiteral("verifiedAt"));
        at->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(theme.onSurfaceVariant.name()));
        verificationContent_->addWidget(at);
        // Offers the check again and bears the same object name as the first start button, as the
        // section is filled with one or the other.
        auto* again = new QPushButton(tx("web_constat.verify.button_start"), card);
        again->setObjectName(QStringLiteral("verifyStart"));
        again->setCursor(Qt::PointingHandCursor);
        again->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Restore, 16, theme.onSurface, 2.0)));
        again->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %2; "
                                            "border-radius: 8px; padding: 8px 14px; font-weight: 600; }")
                                 .arg(theme.onSurface.name(), theme.outline.name()));
        again->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        connect(again, &QPushButton::clicked, this, &WebConstatDetailDesktopLayout::runVerification);
        verificationContent_->addWidget(again, 0, Qt::AlignLeading);
        return;
    }
    if (model_.status == WebConstatStatus::anchored) {
        auto* text = new QLabel(tx("web_constat.verify.button_desc"), card);
        text->setObjectName(QStringLiteral("verifyDescription"));
        text->setWordWrap(true);
        text->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(theme.onSurfaceVariant.name()));
        verificationContent_->addWidget(text);
        auto* start = new QPushButton(tx("web_constat.verify.button_start"), card);
        start->setObjectName(QStringLiteral("verifyStart"));
        start->setCursor(Qt::PointingHandCursor);
        start->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Shield, 16, Qt::white, 2.0)));
        start->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px; "
                                            "padding: 9px 16px; font-weight: 600; }")
                                 .arg(QColor::fromRgba(kDark).name()));
        start->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        connect(start, &QPushButton::clicked, this, &WebConstatDetailDesktopLayout::runVerification);
        verificationContent_->addWidget(start, 0, Qt::AlignLeading);
        return;
    }
    // A draft cannot be checked, so there is no button here. The button in the top bar stays
    // enabled for drafts, and runVerification() answers it with this same text.
    verificationContent_->addWidget(infoBanner(VectorIcon::Shape::Warning, QColor::fromRgba(kGold),
                                               tx("web_constat.verify.draft_warning"), "verifyDraftBanner", card));
}

QWidget* WebConstatDetailDesktopLayout::buildVerifyRow(const QString& label, bool valid, const char* name) {
    const QColor colour = QColor::fromRgba(valid ? kGreen : kRed);
    // The layout on the card becomes responsible for this row when the caller adds it, and Qt then
    // moves the row from this widget to the card.
    auto* row = new QWidget(this);
    row->setObjectName(QString::fromLatin1(name));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(10);
    line->addWidget(new VectorIcon(valid ? VectorIcon::Shape::CheckCircle : VectorIcon::Shape::Close, 18, colour, row));
    auto* text = new QLabel(label, row);
    text->setObjectName(QStringLiteral("verifyLabel"));
    text->setStyleSheet(QStringLiteral("font-size: 13px;"));
    line->addWidget(text, 1);
    auto* state = new QLabel(tx(valid ? "web_constat.verify.valid" : "web_constat.verify.invalid"), row);
    state->setObjectName(QStringLiteral("verifyState"));
    state->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 700;").arg(colour.name()));
    line->addWidget(state);
    return row;
}

// --- Operations ------------------------------------------------------------------------------

void WebConstatDetailDesktopLayout::reanchor() {
    // The flag is set and shown before the work starts, so a second click finds the button
    // disabled, and this test stops a call made any other way.
    if (busy_.reanchoring) return;
    busy_.reanchoring = true;
    render();
    std::shared_ptr<WebConstatHubNotifier> hub;
    // The list is fetched only if something has already created it, as reading the provider would
    // otherwise build it just to refresh it. Holding the shared pointer keeps it alive until the
    // work ends.
    if (container_->isBuilt(webConstatHubProvider)) hub = container_->read(webConstatHubProvider);
    tw::then(this, actions_.reanchor(model_), [this, hub](QFuture<WebConstatModel> done) {
        if (!stillShown()) return; // closed meanwhile: nothing shown, no list refreshed
        // Dropped work says nothing to the user; the flag is cleared so that the button can be
        // used again.
        if (abandoned(done)) {
            busy_.reanchoring = false;
            render();
            return;
        }
        try {
            // result() throws if the work failed, so the record is replaced only on success. The
            // flag is cleared before render(), which then shows the new status, transaction id and
            // draft section.
            model_ = done.result();
            busy_.reanchoring = false;
            render();
            if (hub) hub->refresh();
            showSuccess(tx("web_constat.detail.reanchor_success"));
        } catch (...) {
            // Repeated here because an exception from result() skips the line above that clears
            // the flag. Without it the button would stay disabled.
            busy_.reanchoring = false;
            render();
            showError(cleanError(errorText(std::current_exception())));
        }
    });
}

void WebConstatDetailDesktopLayout::runVerification() {
    // Tested before the busy flag and before any state changes, so a draft gets an explanation and
    // nothing else on the page moves.
    if (model_.status != WebConstatStatus::anchored) {
        showError(tx("web_constat.verify.draft_warning"));
        return;
    }
    if (busy_.verifying) return;
    busy_.verifying = true;
    // The previous result is dropped before the new check. If that check fails or is abandoned,
    // the section returns to its start button and does not show an outdated result.
    verificationResult_.reset();
    render();
    tw::then(this, actions_.verify(model_), [this](QFuture<ConstatVerificationResult> done) {
        if (!stillShown()) return;
        // Cleared ahead of the three possible endings, as each of them renders and would otherwise
        // show the check as still running.
        busy_.verifying = false;
        if (abandoned(done)) {
            render();
            return;
        }
        try {
            // If result() throws, the assignment never happens and verificationResult_ stays
            // empty.
            verificationResult_ = done.result();
            render();
        } catch (...) {
            render();
            showError(cleanError(errorText(std::current_exception())));
        }
    });
}

void WebConstatDetailDesktopLayout::exportPdf() {
    // The language is read when the button is pressed, so changing it during the export does not
    // affect the document under way.
    if (busy_.generatingPdf) return;
    busy_.generatingPdf = true;
    render();
    tw::then(this, actions_.generatePdf(model_, Translator::instance().language()), [this](QFuture<void> done) {
        if (!stillShown()) return;
        busy_.generatingPdf = false;
        render();
        if (abandoned(done)) return;
        try {
            // The future has finished already, so this does not wait; it throws the stored
            // failure, if there is one. A successful export ends without a message from this
            // screen.
            done.waitForFinished();
        } catch (...) {
            showError(cleanError(errorText(std::current_exception())));
        }
    });
}

void WebConstatDetailDesktopLayout::downloadProofEnvelope() {
    // One flag covers the whole chain: building the bytes in the background, asking for a path in
    // the GUI thread and writing in the background again. The button stays disabled until finish()
    // runs.
    if (busy_.exportingPackage) return;
    busy_.exportingPackage = true;
    render();
    // Worked out now, so the suggested name belongs to the record whose package is being built,
    // even if model_ is replaced meanwhile.
    const std::string name = WebConstatService::proofPackageName(model_.title, model_.fileHash);
    // The common ending of the chain. An error is shown, a saved file is confirmed, and with
    // neither, as after a cancelled dialog, just the button is released.
    auto finish = [this](const std::optional<QString>& error, bool saved) {
        if (!stillShown()) return;
        busy_.exportingPackage = false;
        render();
        if (error) showError(cleanError(*error));
        else if (saved) showSuccess(tx("ui.web_constat_detail_desktop_layout.package_de_preuve_enregistre_contient"));
    };
    tw::then(this, actions_.buildPackage(model_), [this, name, finish](QFuture<Bytes> built) {
        if (!stillShown()) return; // no save dialog for a screen that is gone
        if (abandoned(built)) {
            finish(std::nullopt, false);
            return;
        }
        Bytes bytes;
        try {
            // Caught separately from the later steps, so a failed build is reported before any
            // save dialog opens.
            bytes = built.result();
        } catch (...) {
            finish(errorText(std::current_exception()), false);
            return;
        }
        platform::FileSelectorFacility* selector = container_->read(fileSelectorFacilityProvider);
        // Both a missing selector and one that cannot be used end with a message instead of a lost
        // package without explanation.
        if (selector == nullptr || !selector->isAvailable()) {
            finish(translate(QStringLiteral("proof_open.no_save_dialog")), false);
            return;
        }
        // A dialog can run its own event loop, during which this layout may be destroyed. finish()
        // uses a plain `this`, so the pointer has to be tested after the dialog returns and before
        // finish() is called.
        QPointer<WebConstatDetailDesktopLayout> self(this);
        std::optional<QString> path;
        try {
            path = selector->chooseSaveFile(this, tx("ui.web_constat_detail_desktop_layout.enregistrer_le_package_de_preuve"),
                                            QString::fromStdString(name), {QStringLiteral("ZIP (*.zip)")});
        } catch (const std::exception& e) {
            if (self) finish(QString::fromUtf8(e.what()), false);
            return;
        }
        if (!self) return; // the screen went while the dialog was open
        // No path or an empty one is treated as the user's cancellation: no message, and the built
        // bytes are discarded.
        if (!path || path->isEmpty()) {
            finish(std::nullopt, false);
            return;
        }
        // The task owns the path and the bytes and uses nothing of the layout, so the write can
        // complete even if the screen is closed during it.
        QFuture<QString> written = runInBackground([target = *path, bytes = std::move(bytes)]() -> QString {
            // QSaveFile writes to a temporary file and puts it in place on commit. If a step
            // fails, a file already at that path keeps its old content.
            QSaveFile file(target);
            const auto size = static_cast<qint64>(bytes.size());
            // The tests run in order and stop at the first failure. Comparing the count with the
            // full size catches both an error, reported as -1, and a partial write.
            if (!file.open(QIODevice::WriteOnly) ||
                file.write(reinterpret_cast<const char*>(bytes.data()), size) != size || !file.commit()) {
                return QStringLiteral("%1: %2").arg(target, file.errorString());
            }
            // An empty string means success; each failure returns the path and the reason, so it
            // is never empty.
            return {};
        });
        tw::then(this, written, [finish](const QString& error) {
            if (error.isEmpty()) finish(std::nullopt, true);
            else finish(error, false);
        });
    });
}

bool WebConstatDetailDesktopLayout::stillShown() const {
    // A widget counts as visible only if its parents are shown as well, so this also covers a
    // hidden page around the layout.
    if (!isVisible()) return false;
    // A page leaving the navigator may still fade out: it is no longer shown.
    const QWidget* page = this;
    // Climbs to the widget directly under the navigator, since the navigator knows whole pages and
    // not the layouts inside them. From here the path leads through the adaptive layout to the
    // detail screen.
    while (page->parentWidget() != nullptr && qobject_cast<Navigator*>(page->parentWidget()) == nullptr) {
        page = page->parentWidget();
    }
    auto* navigator = qobject_cast<Navigator*>(page->parentWidget());
    // Without a navigator above it, as when the layout is used on its own, visibility alone
    // decides. The cast just satisfies a parameter that is not const; the page is not changed
    // here.
    return navigator == nullptr || navigator->contains(const_cast<QWidget*>(page));
}

void WebConstatDetailDesktopLayout::copyToClipboard(const QString& text) {
    logUncaught(copyWithFeedback(this, text, tx("web_constat.detail.copied")));
}

// Opens the complete value in a read-only editor, where it can be scrolled and selected, unlike
// the shortened text in its row.
void WebConstatDetailDesktopLayout::showFullValueDialog(const QString& label, const QString& value) {
    const AppTheme& theme = currentTheme();
    ModalCard::Look look;
    look.maxWidth = kDialogWidth;
    look.takeFocus = true;
    ModalCard* dialog = ModalCard::open(this, /*dismissible=*/true, "constatValueDialog", look);
    dialog->card()->setMinimumHeight(420);
    QWidget* card = dialog->card();
    auto* head = new QHBoxLayout;
    head->addWidget(new VectorIcon(VectorIcon::Shape::Lock, 18, theme.onSurface, card));
    auto* title = new QLabel(label, card);
    title->setObjectName(QStringLiteral("valueDialogTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 700;"));
    head->addWidget(title, 1);
    auto* copy = iconButton(VectorIcon::Shape::Copy, tx("web_constat.detail.copy_tooltip"), "valueDialogCopy", card);
    // The dialog is the receiver, so this connection ends with it. Copying also closes the dialog,
    // and the text copied is the complete value, not a selection.
    connect(copy, &QToolButton::clicked, dialog, [this, dialog, value] {
        copyToClipboard(value);
        dialog->close();
    });
    head->addWidget(copy);
    auto* close = iconButton(VectorIcon::Shape::Close, tx("web_constat.detail.close"), "valueDialogClose", card);
    connect(close, &QToolButton::clicked, dialog, &ModalCard::close);
    head->addWidget(close);
    dialog->cardLayout()->addLayout(head);
    auto* text = new QPlainTextEdit(value, card);
    text->setObjectName(QStringLiteral("valueDialogText"));
    text->setReadOnly(true);
    text->setFont(monoFont(12));
    text->setLayoutDirection(Qt::LeftToRight);
    // Wraps to the editor's width, as a signature or key can be one very long line without spaces.
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    dialog->cardLayout()->addWidget(text, 1);
}

// The reference is needed only during this call: the source is copied into the editor, so the
// dialog does not depend on the record afterwards.
void WebConstatDetailDesktopLayout::showHtmlDialog(const CapturedPage& page) {
    const AppTheme& theme = currentTheme();
    ModalCard::Look look;
    look.maxWidth = kDialogWidth;
    look.takeFocus = true;
    ModalCard* dialog = ModalCard::open(this, /*dismissible=*/true, "constatHtmlDialog", look);
    dialog->card()->setMinimumHeight(520);
    QWidget* card = dialog->card();
    auto* head = new QHBoxLayout;
    head->addWidget(new VectorIcon(VectorIcon::Shape::Document, 18, theme.onSurface, card));
    auto* title = new QLabel(tx("web_constat.detail.html_source_title"), card);
    title->setObjectName(QStringLiteral("htmlDialogTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 700;"));
    head->addWidget(title, 1);
    auto* close = iconButton(VectorIcon::Shape::Close, tx("web_constat.detail.close"), "htmlDialogClose", card);
    connect(close, &QToolButton::clicked, dialog, &ModalCard::close);
    head->addWidget(close);
    dialog->cardLayout()->addLayout(head);
    // Shown as text only: a page's markup is never rendered or interpreted here.
    auto* text = new QPlainTextEdit(card);
    text->setObjectName(QStringLiteral("htmlSource"));
    text->setReadOnly(true);
    text->setFont(monoFont(12));
    text->setLayoutDirection(Qt::LeftToRight);
    text->setPlainText(QString::fromStdString(page.htmlSource));
    dialog->cardLayout()->addWidget(text, 1);
}

void WebConstatDetailDesktopLayout::showError(const QString& text) {
    // Errors stay for 5 seconds and successes for 2, as an error usually takes longer to read.
    showSnackBar(this, text, QColor::fromRgba(kRed), kErrorSnackMs);
    // The icon is added to the bar just opened. If there is no bar, or its layout is not a
    // horizontal row, the icon is left out and the message still appears.
    if (QWidget* bar = currentSnackBar()) {
        if (auto* row = qobject_cast<QHBoxLayout*>(bar->layout())) {
            auto* icon = new VectorIcon(VectorIcon::Shape::ErrorCircle, 18, Qt::white, bar);
            icon->setObjectName(QStringLiteral("snackErrorIcon"));
            row->insertWidget(0, icon);
            // A child added to a parent that is already visible stays hidden until it is shown
            // explicitly.
            icon->show();
            // The bar sizes itself on its window's resize: once more, with the icon in.
            if (QWidget* window = bar->parentWidget()) {
                // Old and new size are equal, so the window itself does not change. sendEvent()
                // delivers at once, which is why an event on the stack is enough.
                QResizeEvent again(window->size(), window->size());
                QCoreApplication::sendEvent(window, &again);
            }
        }
    }
}

void WebConstatDetailDesktopLayout::showSuccess(const QString& text) {
    // No icon is added for a success, so the bar needs no second sizing as it does in showError().
    showSnackBar(this, text, QColor::fromRgba(kDark), kSuccessSnackMs);
}

} // namespace tw
