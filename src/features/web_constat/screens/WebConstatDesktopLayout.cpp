/*
 * Shows the capture wizard on wide windows and follows one notifier's state. The constructor
 * builds the sidebar and four stacked pages once; after that each stateChanged runs render, which
 * picks the page from the phase, creates or deletes the browser view and refreshes the other
 * widgets. Actions travel the other way: buttons call the notifier, and the page changes when the
 * new state comes back. The loading and capturing flags, the current address and the number of
 * strip entries are kept here. render touches widgets of all pages, so it must not run before they
 * are all built.
 */
#include "features/web_constat/screens/WebConstatDesktopLayout.h"

#include "core/async/Continuation.h"
#include "core/i18n/Translator.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/AppTheme.h"
#include "core/ui/widgets/ElidedLabel.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "core/ui/widgets/VectorIcon.h"
#include "features/web_constat/presentation/WebConstatNotifier.h"
#include "features/web_constat/presentation/WebConstatPresentationProviders.h"
#include "features/web_constat/screens/CaptureWebView.h"
#include "features/web_constat/screens/ConstatWidgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tw {
namespace {

// renderSidebar derives its text width from this value and from the margins set in buildSidebar,
// so these have to change together.
constexpr int kSidebarWidth = 280;
constexpr QRgb kSidebarBackground = 0xFF141414;
constexpr QRgb kStepIdle = 0xFF333333;
constexpr QRgb kStepIdleText = 0xFF888888;
constexpr QRgb kStepLabelIdle = 0xFF666666;
constexpr QRgb kSidebarGrey = 0xFF9E9E9E;
// Holds margins of 10 and 6, a 60-pixel picture and a gap of 4, which leaves 30 for the host line
// and the horizontal scroll bar.
constexpr int kStripHeight = 110;

// A step's 28-pixel circle: done (check), active (number on gold) or idle.
class StepCircle : public QWidget {
public:
    StepCircle(int number, QWidget* parent) : QWidget(parent), number_(number) {
        setFixedSize(28, 28);
        setObjectName(QStringLiteral("stepCircle%1").arg(number));
    }
    // The flags are mirrored as properties because this class is local to the file; other code can
    // then read a step's state from the plain widget.
    void set(bool active, bool done) {
        active_ = active;
        done_ = done;
        setProperty("stepActive", active);
        setProperty("stepDone", done);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Done is tested before active, so a step with both flags would be green with a check mark
        // and no number.
        p.setBrush(QColor::fromRgba(done_ ? kConstatGreen : active_ ? kConstatGold : kStepIdle));
        p.drawEllipse(rect());
        if (done_) {
            // Six pixels off each side of the 28-pixel circle leave a 16-pixel square for the
            // check.
            VectorIcon::paint(p, VectorIcon::Shape::Check, QRectF(rect()).adjusted(6, 6, -6, -6), Qt::white);
            return;
        }
        QFont f = font();
        f.setPixelSize(13);
        f.setBold(true);
        p.setFont(f);
        p.setPen(active_ ? QColor(Qt::black) : QColor::fromRgba(kStepIdleText));
        p.drawText(rect(), Qt::AlignCenter, QString::number(number_));
    }

private:
    int number_;
    bool active_ = false;
    bool done_ = false;
};

QLabel* sidebarLabel(const QString& text, QRgb colour, int size, bool bold, QWidget* parent, const char* name) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    // The transparent background lets the sidebar's dark fill show through behind the text.
    label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: %3; background: transparent;")
                             .arg(QColor::fromRgba(colour).name())
                             .arg(size)
                             .arg(bold ? 700 : 400));
    return label;
}

QLabel* goldBadge(const QString& text, QWidget* parent, const char* name) {
    auto* badge = new QLabel(text, parent);
    badge->setObjectName(QString::fromLatin1(name));
    badge->setStyleSheet(QStringLiteral("color: #D4AF37; background: rgba(212, 175, 55, 0.15); border: 1px solid "
                                        "rgba(212, 175, 55, 0.5); border-radius: 6px; padding: 2px 8px; font-size: 11px; "
                                        "font-weight: 700;"));
    // Keeps the badge as wide as its own text; otherwise the column layout would stretch the gold
    // box across the sidebar.
    badge->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return badge;
}

} // namespace

// The leave callback gets an empty QVariant from the back button and true after a finished
// sealing, which lets the caller tell the two apart. It may be empty, so each use tests it first.
WebConstatDesktopLayout::WebConstatDesktopLayout(ProviderContainer& container, QString mnemonic,
                                                 std::function<void(QVariant)> leave, QWidget* parent)
    : QWidget(parent), container_(&container), notifier_(container.read(webConstatProvider)),
      mnemonic_(std::move(mnemonic)), leave_(std::move(leave)) {
    setObjectName(QStringLiteral("WebConstatDesktopLayout"));
    // Read before anything can change, so a screen opened while the phase is already done sees no
    // step into done and opens no success dialog.
    previousPhase_ = notifier_->state().phase;
    const AppTheme& theme = currentTheme();
    fillBackground(this, theme.surface);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildSidebar());
    main_ = new QStackedWidget(this);
    main_->setObjectName(QStringLiteral("constatMain"));
    auditView_ = buildAuditView();
    browserView_ = buildBrowserView();
    finalizingView_ = buildFinalizingView();
    errorView_ = buildErrorView();
    // The stack's order carries no meaning: render selects pages by pointer, not by index.
    main_->addWidget(auditView_);
    main_->addWidget(browserView_);
    main_->addWidget(finalizingView_);
    main_->addWidget(errorView_);
    row->addWidget(main_, 1);
    // The listener ends with the screen: a sealing that completes while it
    // is closed opens no dialog.
    connect(notifier_.get(), &Notifier::stateChanged, this, &WebConstatDesktopLayout::onStateChanged);
    // Draws the state the notifier already holds; the connection above serves the changes that
    // come later.
    render();
}

WebConstatDesktopLayout::~WebConstatDesktopLayout() {
    // Fields of a password dialog still open are emptied before they go.
    if (passwordDialog_) passwordDialog_->reject();
}

QWidget* WebConstatDesktopLayout::buildSidebar() {
    auto* sidebar = new QWidget(this);
    sidebar->setObjectName(QStringLiteral("constatSidebar"));
    sidebar->setFixedWidth(kSidebarWidth);
    fillBackground(sidebar, QColor::fromRgba(kSidebarBackground));
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(12);

    auto* back = new QPushButton(translate("ui.web_constat_desktop_layout.retour"), sidebar);
    back->setObjectName(QStringLiteral("constatBack"));
    back->setFlat(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::ArrowBack, 18, QColor::fromRgba(kSidebarGrey), 2.0)));
    back->setStyleSheet(QStringLiteral("QPushButton { color: #9E9E9E; border: none; background: transparent; "
                                       "text-align: left; padding: 4px 0; font-size: 13px; }"
                                       "QPushButton:hover { color: white; }"));
    back->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(back, &QPushButton::clicked, this, [this] {
        if (leave_) leave_(QVariant());
    });
    column->addWidget(back);
    column->addSpacing(8);
    column->addWidget(goldBadge(translate("ui.web_constat_desktop_layout.nf_z67_147"), sidebar, "constatBadge"));
    column->addWidget(sidebarLabel(translate("web_constat.title"), 0xFFFFFFFF, 22, true, sidebar, "constatTitle"));
    column->addWidget(sidebarLabel(translate("web_constat.subtitle"), kSidebarGrey, 13, false, sidebar, "constatSubtitle"));
    column->addSpacing(16);
    const char* labels[3] = {"web_constat.audit.title_short", "web_constat.navigation.title_short",
                             "web_constat.finalize.title_short"};
    // Circles and labels are named from 1 while the arrays count from 0. renderSidebar relies on
    // the same shift when it asks for step i + 1.
    for (int i = 0; i < 3; ++i) {
        auto* stepRow = new QHBoxLayout;
        stepRow->setSpacing(12);
        auto* circle = new StepCircle(i + 1, sidebar);
        steps_[i] = circle;
        stepRow->addWidget(circle, 0, Qt::AlignVCenter);
        stepLabels_[i] = sidebarLabel(translate(labels[i]), kStepLabelIdle, 14, false, sidebar, "stepLabel");
        // Replaces the shared name given by the helper with a numbered one, so each label can be
        // found by itself.
        stepLabels_[i]->setObjectName(QStringLiteral("stepLabel%1").arg(i + 1));
        stepRow->addWidget(stepLabels_[i], 1);
        column->addLayout(stepRow);
    }
    column->addStretch(1);

    auditBox_ = new QFrame(sidebar);
    auditBox_->setObjectName(QStringLiteral("auditSummary"));
    auditBox_->setStyleSheet(QStringLiteral("#auditSummary { background: rgba(255, 255, 255, 0.05); border: 1px solid "
                                            "rgba(255, 255, 255, 0.1); border-radius: 8px; }"));
    auto* box = new QVBoxLayout(auditBox_);
    box->setContentsMargins(12, 10, 12, 10);
    box->setSpacing(6);
    // Adds a line to the box and returns both its layout and its label. The icon goes in first,
    // and renderSidebar depends on it being item 0 when it swaps the proxy icon.
    auto auditRow = [&](VectorIcon::Shape shape, const char* name) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        auto* icon = new VectorIcon(shape, 14, QColor::fromRgba(kSidebarGrey), auditBox_);
        line->addWidget(icon);
        auto* value = new QLabel(auditBox_);
        value->setObjectName(QString::fromLatin1(name));
        value->setStyleSheet(QStringLiteral("color: #9E9E9E; font-size: 12px; background: transparent;"));
        value->setMinimumWidth(10);
        // Ignoring the text's own width stops a long address from pushing against the fixed
        // sidebar; renderSidebar shortens the text to fit.
        value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->addWidget(value, 1);
        box->addLayout(line);
        return std::make_pair(line, value);
    };
    auditIp_ = auditRow(VectorIcon::Shape::Globe, "auditIp").second;
    auditNtp_ = auditRow(VectorIcon::Shape::Hourglass, "auditNtp").second;
    // The layout is kept for this row alone, because its icon changes with the audit's result
    // while the other two stay as built.
    auto proxy = auditRow(VectorIcon::Shape::ShieldCheck, "auditProxy");
    auditProxyRow_ = proxy.first;
    auditProxy_ = proxy.second;
    column->addWidget(auditBox_);
    return sidebar;
}

QWidget* WebConstatDesktopLayout::buildAuditView() {
    auto* view = new QWidget(this);
    view->setObjectName(QStringLiteral("auditView"));
    auto* outer = new QVBoxLayout(view);
    outer->addStretch(1);
    auto* column = new QVBoxLayout;
    column->setSpacing(14);
    auto* icon = new VectorIcon(VectorIcon::Shape::Shield, 64, QColor::fromRgba(kConstatGold), view);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* title = addText(column, translate("web_constat.audit.title"), "title", "auditTitle");
    title->setMaximumWidth(560);
    auto* subtitle = addText(column, translate("web_constat.audit.subtitle"), "subtitle", "auditSubtitle");
    subtitle->setMaximumWidth(560);
    column->addSpacing(8);
    const char* checks[4] = {"web_constat.audit.check_ip", "web_constat.audit.check_ntp", "web_constat.audit.check_proxy",
                             "web_constat.audit.check_os"};
    auto* list = new QWidget(view);
    list->setMaximumWidth(460);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(10);
    // These lines are fixed text with the same icon and do not reflect the outcome of the checks;
    // the findings appear in the sidebar once there is a report.
    for (const char* key : checks) {
        auto* line = new QHBoxLayout;
        line->setSpacing(10);
        line->addWidget(new VectorIcon(VectorIcon::Shape::CheckCircle, 20, QColor::fromRgba(kConstatGold), list), 0,
                        Qt::AlignTop);
        auto* text = new QLabel(translate(key), list);
        setRole(text, "body");
        line->addWidget(text, 1);
        listLayout->addLayout(line);
    }
    column->addWidget(list, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    auditStart_ = makeButton(translate("web_constat.audit.button_start"), "primary", "auditStartButton", view);
    auditStart_->setFixedWidth(280);
    // A click does no more than start the audit. The button disappears when the auditing phase
    // comes back through render.
    connect(auditStart_, &QPushButton::clicked, this, [this] { notifier_->startAudit(); });
    column->addWidget(auditStart_, 0, Qt::AlignHCenter);
    // Shares its place with the start button: render shows the button in the initial phase and
    // this row while auditing, never both.
    auditBusy_ = new QWidget(view);
    auditBusy_->setObjectName(QStringLiteral("auditInProgress"));
    auto* busy = new QHBoxLayout(auditBusy_);
    busy->setContentsMargins(0, 0, 0, 0);
    busy->addStretch(1);
    busy->addWidget(new ProgressRing(22, auditBusy_));
    auto* busyText = new QLabel(translate("web_constat.audit.in_progress"), auditBusy_);
    setRole(busyText, "body");
    busy->addWidget(busyText);
    busy->addStretch(1);
    column->addWidget(auditBusy_);
    // Free width is shared 1:4:1, so the column stays centred and gets roughly 600 of 900 pixels.
    auto* centre = new QHBoxLayout;
    centre->addStretch(1);
    centre->addLayout(column, 4);
    centre->addStretch(1);
    outer->addLayout(centre);
    outer->addStretch(1);
    return view;
}

QWidget* WebConstatDesktopLayout::buildBrowserTopBar() {
    const AppTheme& theme = currentTheme();
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("browserTopBar"));
    // 56 less the 8-pixel margins above and below leaves 40, the height of the address field and
    // of the capture button.
    bar->setFixedHeight(56);
    bar->setStyleSheet(QStringLiteral("#browserTopBar { background: white; border-bottom: 1px solid %1; }")
                           .arg(theme.outline.name()));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    // Each call adds its button to the row at once, so the order of calls is the order on screen.
    auto navButton = [&](VectorIcon::Shape shape, const char* tip, const char* name) {
        auto* button = new QToolButton(bar);
        button->setObjectName(QString::fromLatin1(name));
        button->setToolTip(translate(tip));
        button->setAutoRaise(true);
        button->setIconSize(QSize(20, 20));
        // Arrows are drawn in the reading direction by the icon itself.
        button->setIcon(QIcon(VectorIcon::pixmap(shape, 20, theme.onSurface, 2.0)));
        row->addWidget(button);
        return button;
    };
    auto* back = navButton(VectorIcon::Shape::ArrowBack, "web_constat.navigation.button_back", "navBack");
    // The view is looked up at the moment of the click, because render creates and deletes it as
    // the phase changes. A pointer captured here would outlast the view it was taken from.
    connect(back, &QToolButton::clicked, this, [this] {
        if (webView_) webView_->back();
    });
    auto* forward = navButton(VectorIcon::Shape::ArrowForward, "web_constat.navigation.button_forward", "navForward");
    connect(forward, &QToolButton::clicked, this, [this] {
        if (webView_) webView_->forward();
    });
    urlField_ = new QLineEdit(bar);
    urlField_->setObjectName(QStringLiteral("addressField"));
    urlField_->setPlaceholderText(translate("web_constat.navigation.url_hint"));
    // Addresses read from left to right even in a right-to-left interface.
    urlField_->setLayoutDirection(Qt::LeftToRight);
    urlField_->setFixedHeight(40);
    urlField_->setTextMargins(8, 0, 8, 0);
    // Return and the Go button share one handler, so both complete the typed address in the same
    // way.
    connect(urlField_, &QLineEdit::returnPressed, this, &WebConstatDesktopLayout::navigate);
    row->addWidget(urlField_, 1);
    auto* go = makeButton(translate("web_constat.navigation.button_go"), "text", "goButton", bar);
    go->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(go, &QPushButton::clicked, this, &WebConstatDesktopLayout::navigate);
    row->addWidget(go);
    // Placed directly before the capture button; renderCaptureButton shows it in place of the
    // camera icon while a capture runs.
    captureSpinner_ = new ProgressRing(16, bar);
    captureSpinner_->setObjectName(QStringLiteral("captureSpinner"));
    row->addWidget(captureSpinner_);
    captureButton_ = makeButton(translate("web_constat.navigation.button_capture"), "primary", "captureButton", bar);
    captureButton_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // The bar is 56 high: a shorter button than the theme's own.
    captureButton_->setStyleSheet(QStringLiteral("QPushButton { min-height: 40px; max-height: 40px; padding: 0 16px; }"));
    captureButton_->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Camera, 18, Qt::white, 2.0)));
    connect(captureButton_, &QPushButton::clicked, this, &WebConstatDesktopLayout::capturePage);
    row->addWidget(captureButton_);
    return bar;
}

QWidget* WebConstatDesktopLayout::buildFinalizeBar() {
    const AppTheme& theme = currentTheme();
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("finalizeBar"));
    bar->setStyleSheet(QStringLiteral("#finalizeBar { background: white; border-top: 1px solid %1; }")
                           .arg(theme.outline.name()));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    // The title is held by this field alone until finalizeConstat reads it. The browser page is
    // built once and merely hidden in other phases, so the text survives a failed sealing.
    titleField_ = new QLineEdit(bar);
    titleField_->setObjectName(QStringLiteral("titleField"));
    titleField_->setPlaceholderText(translate("web_constat.finalize.title_hint"));
    titleField_->setMinimumHeight(40);
    titleField_->setTextMargins(8, 0, 8, 0);
    row->addWidget(titleField_, 1);
    // Starts without text; render fills in the number of captures and hides the label while there
    // are none.
    counter_ = new QLabel(bar);
    counter_->setObjectName(QStringLiteral("capturesCounter"));
    setRole(counter_, "caption");
    row->addWidget(counter_);
    finalizeButton_ = makeButton(translate("web_constat.finalize.button_finalize"), "primary", "finalizeButton", bar);
    finalizeButton_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    finalizeButton_->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Verified, 18, Qt::white, 2.0)));
    connect(finalizeButton_, &QPushButton::clicked, this, &WebConstatDesktopLayout::finalizeConstat);
    row->addWidget(finalizeButton_);
    return bar;
}

QWidget* WebConstatDesktopLayout::buildBrowserView() {
    auto* view = new QWidget(this);
    view->setObjectName(QStringLiteral("browserView"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildBrowserTopBar());
    webArea_ = new QWidget(view);
    webArea_->setObjectName(QStringLiteral("webArea"));
    fillBackground(webArea_, Qt::white);
    // A grid lets the web view and the loading line share one cell, so the line lies over the page
    // and showing it does not move the content.
    auto* grid = new QGridLayout(webArea_);
    grid->setContentsMargins(0, 0, 0, 0);
    loadingLine_ = new QFrame(webArea_);
    loadingLine_->setObjectName(QStringLiteral("loadingLine"));
    loadingLine_->setFixedHeight(3);
    loadingLine_->setStyleSheet(QStringLiteral("background: #D4AF37;"));
    // Aligned to the top, the line stays at its 3 pixels along the upper edge and does not sit in
    // the middle of the cell.
    grid->addWidget(loadingLine_, 0, 0, Qt::AlignTop);
    column->addWidget(webArea_, 1);

    strip_ = new QScrollArea(view);
    strip_->setObjectName(QStringLiteral("captureStrip"));
    auto* scroll = static_cast<QScrollArea*>(strip_);
    scroll->setFixedHeight(kStripHeight);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* stripInner = new QWidget(scroll);
    fillBackground(stripInner, Qt::white);
    stripLayout_ = new QHBoxLayout(stripInner);
    stripLayout_->setContentsMargins(12, 10, 12, 6);
    stripLayout_->setSpacing(10);
    // This stretch keeps the entries to the left and must remain the last item: renderStrip
    // inserts in front of it and, when emptying the strip, stops at the one item left.
    stripLayout_->addStretch(1);
    scroll->setWidget(stripInner);
    column->addWidget(strip_);
    column->addWidget(buildFinalizeBar());
    return view;
}

QWidget* WebConstatDesktopLayout::buildFinalizingView() {
    auto* view = new QWidget(this);
    view->setObjectName(QStringLiteral("finalizingView"));
    auto* column = new QVBoxLayout(view);
    column->setSpacing(16);
    column->addStretch(1);
    column->addWidget(new ProgressRing(40, view), 0, Qt::AlignHCenter);
    finalizingStep_ = addText(column, QString(), "subtitle", "finalizingStep");
    finalizingProgress_ = new QProgressBar(view);
    finalizingProgress_->setObjectName(QStringLiteral("finalizingProgress"));
    // A thousand steps let a fraction be shown without floating point and are finer than the bar's
    // 320 pixels.
    finalizingProgress_->setRange(0, 1000);
    finalizingProgress_->setTextVisible(false);
    finalizingProgress_->setFixedSize(320, 8);
    finalizingProgress_->setStyleSheet(QStringLiteral("QProgressBar { background: #E0E0E0; border: none; border-radius: 4px; }"
                                                      "QProgressBar::chunk { background: #D4AF37; border-radius: 4px; }"));
    column->addWidget(finalizingProgress_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return view;
}

QWidget* WebConstatDesktopLayout::buildErrorView() {
    auto* view = new QWidget(this);
    view->setObjectName(QStringLiteral("errorView"));
    auto* column = new QVBoxLayout(view);
    column->setSpacing(16);
    column->addStretch(1);
    column->addWidget(new VectorIcon(VectorIcon::Shape::ErrorCircle, 56, QColor::fromRgba(kConstatRed), view), 0,
                      Qt::AlignHCenter);
    errorText_ = addText(column, QString(), "body", "errorText");
    // A fixed width makes the line breaks predictable, so render can ask how high the message has
    // to be.
    errorText_->setFixedWidth(560);
    column->setAlignment(errorText_, Qt::AlignHCenter);
    errorText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* retry = makeButton(translate("ui.web_constat_desktop_layout.reessayer"), "primary", "retryButton", view);
    retry->setFixedWidth(220);
    // The page is not switched here; it changes when the notifier's new phase reaches render.
    connect(retry, &QPushButton::clicked, this, [this] { notifier_->backToNavigation(); });
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return view;
}

void WebConstatDesktopLayout::onStateChanged() {
    const WebConstatState& state = notifier_->state();
    const WebConstatPhase before = previousPhase_;
    // Stored before render and the dialog run, so a state change raised from inside them compares
    // with the current phase and not with an older one.
    previousPhase_ = state.phase;
    render();
    // Only the step into done opens the dialog. Further changes while the phase stays done redraw
    // the screen without opening another.
    if (state.phase == WebConstatPhase::done && before != WebConstatPhase::done) showSuccessDialog(state);
}

// Derives what is shown from the notifier's state and this screen's own flags, so it can be
// repeated after any change. Parts that are costly to rebuild, the web view and the strip, check
// for themselves whether there is anything to do.
void WebConstatDesktopLayout::render() {
    const WebConstatState& state = notifier_->state();
    renderSidebar(state);
    switch (state.phase) {
    case WebConstatPhase::initial:
    case WebConstatPhase::auditing:
        main_->setCurrentWidget(auditView_);
        auditStart_->setVisible(state.phase == WebConstatPhase::initial);
        auditBusy_->setVisible(state.phase == WebConstatPhase::auditing);
        ensureWebView(false);
        break;
    case WebConstatPhase::navigating:
    // Done keeps the browser page and its view, so the captured site stays visible behind the
    // success dialog.
    case WebConstatPhase::done:
        main_->setCurrentWidget(browserView_);
        ensureWebView(true);
        break;
    case WebConstatPhase::finalizing:
        main_->setCurrentWidget(finalizingView_);
        // Sealing removes the view, and with the engine its private profile goes too. Returning to
        // navigation therefore begins with a new, empty browser.
        ensureWebView(false);
        break;
    case WebConstatPhase::error:
        main_->setCurrentWidget(errorView_);
        ensureWebView(false);
        break;
    }
    finalizingStep_->setText(state.finalizingStep.isEmpty() ? QString() : translate(state.finalizingStep));
    // The fraction is scaled to the bar's range and cut to a whole number: 0.375 becomes 375.
    finalizingProgress_->setValue(static_cast<int>(state.finalizingProgress * 1000));
    // Set in every phase, so without an error the general text stands ready on the hidden page.
    errorText_->setText(state.error ? *state.error : translate("ui.web_constat_desktop_layout.erreur_inconnue"));
    // A long message wraps onto as many lines as it needs.
    errorText_->setMinimumHeight(errorText_->heightForWidth(errorText_->width()));
    renderStrip(state);
    const int count = static_cast<int>(state.captures.size());
    counter_->setVisible(count > 0);
    counter_->setText(translate("web_constat.navigation.captures_count", {{QString(), QString::number(count)}}));
    // With no captures there is nothing to seal, so the button stays off until the first one
    // arrives.
    finalizeButton_->setEnabled(count > 0);
    // Applied after the switch, because removing the web view there also resets this flag.
    loadingLine_->setVisible(isLoading_);
    renderCaptureButton();
}

void WebConstatDesktopLayout::renderSidebar(const WebConstatState& state) {
    for (int i = 0; i < 3; ++i) {
        const WebConstatStep step = webConstatStep(i + 1, state.phase);
        static_cast<StepCircle*>(steps_[i])->set(step.active, step.done);
        // A completed step keeps the white text of the active one, but only the active step is
        // bold.
        const bool lit = step.active || step.done;
        stepLabels_[i]->setStyleSheet(QStringLiteral("color: %1; font-size: 14px; font-weight: %2; background: transparent;")
                                          .arg(lit ? QStringLiteral("white") : QColor::fromRgba(kStepLabelIdle).name())
                                          .arg(step.active ? 700 : 400));
    }
    auditBox_->setVisible(state.auditReport.has_value());
    // The box has just been hidden, so the old texts can stay; they are replaced before it is
    // shown again with a report.
    if (!state.auditReport) return;
    const ConstatAuditReport& report = *state.auditReport;
    // Metrics of the IP label serve all three lines, since their style sheets give them the same
    // 12-pixel size.
    const QFontMetrics metrics(auditIp_->font());
    // From the sidebar's 280 come off its two 24-pixel margins, the box's two 12-pixel margins,
    // and the 14-pixel icon with its gap of 8. This leaves 186 for the text.
    const int width = kSidebarWidth - 48 - 24 - 22;
    auto elide = [&](const QString& text) { return metrics.elidedText(text, Qt::ElideRight, width); };
    auditIp_->setText(elide(QStringLiteral("IP: ") + QString::fromStdString(report.ipAddress)));
    auditNtp_->setText(elide(QStringLiteral("NTP: ") + formatNtpOffset(report.ntpOffsetMs)));
    const QString proxy = translate(report.proxyDetected ? "web_constat.audit.proxy_detected" : "web_constat.audit.proxy_none");
    auditProxy_->setText(elide(translate("ui.web_constat_desktop_layout.proxy") + QStringLiteral(": ") + proxy));
    const QColor colour = QColor::fromRgba(report.proxyDetected ? kConstatRed : kConstatProxyGreen);
    // The whole style is written again because setStyleSheet replaces the previous one; giving
    // just the colour would lose the font size and the transparent background.
    auditProxy_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; background: transparent;").arg(colour.name()));
    auditProxy_->setProperty("proxyDetected", report.proxyDetected);
    // The icon is swapped for a new one on each pass with a report, since shape and colour both
    // depend on the result. The new icon takes over position 0, where the next pass looks for it.
    if (auto* old = auditProxyRow_->itemAt(0)->widget()) {
        auto* icon = new VectorIcon(report.proxyDetected ? VectorIcon::Shape::Warning : VectorIcon::Shape::CheckCircle, 14,
                                    colour, auditBox_);
        delete auditProxyRow_->replaceWidget(old, icon); // the old widget's layout item is ours to free
        // Replacing a widget in a layout does not delete it, so the old icon would otherwise stay
        // a child of the box.
        old->deleteLater();
    }
}

void WebConstatDesktopLayout::renderStrip(const WebConstatState& state) {
    strip_->setVisible(!state.captures.empty());
    const int count = static_cast<int>(state.screenshotPreviews.size());
    // Comparing counts is enough while previews are only appended, and it avoids decoding the
    // pictures again on each state change. A preview replaced in place would go unnoticed here.
    if (count == stripCount_) return;
    // Entries are only ever appended, or all removed (a new user).
    if (count < stripCount_) {
        // Stops at the trailing stretch: three entries and the stretch make four items, and three
        // are removed. takeAt hands over ownership, so both the widget and its item are deleted
        // here.
        while (stripLayout_->count() > 1) {
            QLayoutItem* item = stripLayout_->takeAt(0);
            delete item->widget();
            delete item;
        }
        // Everything was removed, so the loop below rebuilds from the first entry. A drop from 5
        // to 2 clears five entries and creates two.
        stripCount_ = 0;
    }
    // The loop uses this count as its first index, so a value below zero is lifted to 0.
    stripCount_ = std::max(stripCount_, 0);
    // Starts at the first preview without an entry: with 2 shown and 3 in the state, only index 2
    // is built.
    for (int i = stripCount_; i < count; ++i) {
        auto* entry = new QWidget(strip_);
        entry->setObjectName(QStringLiteral("stripEntry%1").arg(i));
        entry->setFixedWidth(80);
        auto* column = new QVBoxLayout(entry);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        auto* picture = new QLabel(entry);
        picture->setFixedSize(80, 60);
        QPixmap preview;
        preview.loadFromData(state.screenshotPreviews[static_cast<std::size_t>(i)], "PNG");
        // Data that cannot be decoded leaves an empty framed box, so positions in the strip still
        // match the indices in the state.
        if (!preview.isNull()) {
            // Cropped to fill the box.
            preview = preview.scaled(80, 60, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            // Cuts the middle out of the scaled picture. One of 1280 by 800 is scaled to 96 by 60,
            // then cut from x = 8 to a width of 80.
            preview = preview.copy((preview.width() - 80) / 2, (preview.height() - 60) / 2, 80, 60);
        }
        picture->setPixmap(preview);
        picture->setStyleSheet(QStringLiteral("border: 1px solid #E0E0E0; border-radius: 4px;"));
        column->addWidget(picture);
        // Preview and capture are matched by index. If there are fewer captures than previews, the
        // host stays empty and nothing is read past the end.
        const QString host = i < static_cast<int>(state.captures.size())
                                 ? QUrl(QString::fromStdString(state.captures[static_cast<std::size_t>(i)].url)).host()
                                 : QString();
        auto* label = new QLabel(entry);
        QFont f = label->font();
        f.setPixelSize(10);
        label->setFont(f);
        label->setAlignment(Qt::AlignCenter);
        label->setText(QFontMetrics(f).elidedText(host, Qt::ElideRight, 80));
        label->setToolTip(host);
        label->setStyleSheet(QStringLiteral("color: #555555;"));
        column->addWidget(label);
        // Position i is where the stretch stands at this moment, so the entry goes in just before
        // it and the stretch moves to the end.
        stripLayout_->insertWidget(i, entry);
    }
    stripCount_ = count;
}

// Called from render and also directly from capturePage, because isCapturing_ changes without the
// notifier reporting a new state.
void WebConstatDesktopLayout::renderCaptureButton() {
    captureButton_->setEnabled(!isCapturing_);
    captureSpinner_->setVisible(isCapturing_);
    captureButton_->setText(translate(isCapturing_ ? "web_constat.navigation.capturing" : "web_constat.navigation.button_capture"));
    // The camera icon gives way to the spinner, so the button does not show both signs at once.
    captureButton_->setIcon(isCapturing_ ? QIcon() : QIcon(VectorIcon::pixmap(VectorIcon::Shape::Camera, 18, Qt::white, 2.0)));
}

// Brings the web view in line with what the phase needs and may be called on each render: with
// nothing to change, it returns at once.
void WebConstatDesktopLayout::ensureWebView(bool wanted) {
    if (!wanted) {
        if (webView_) {
            // The page goes with the view; a later browser view starts empty.
            delete webView_.data();
            // A deleted view sends no loadStopped, so the flag is reset here; otherwise the next
            // browser page would open with the loading line on.
            isLoading_ = false;
        }
        return;
    }
    // An existing view is kept as it is, so a state change during navigation, such as a new
    // capture, does not reload the page.
    if (webView_) return;
    const CaptureWebViewFactory factory = container_->read(captureWebViewFactoryProvider);
    // The factory may be empty or return null. The page then stays without a browser, which is why
    // navigate and capturePage test webView_ before using it.
    CaptureWebView* view = factory ? factory(webArea_) : nullptr;
    if (!view) return;
    webView_ = view;
    static_cast<QGridLayout*>(webArea_->layout())->addWidget(view, 0, 0);
    // The web view was added later and would be stacked on top, hiding the line that shares its
    // cell.
    loadingLine_->raise();
    // Builds one handler per signal, differing in the flag alone. The inner lambda copies that
    // flag, so it does not depend on this function's locals once it returns.
    auto onLoad = [this](bool loading) {
        return [this, loading](const QUrl& url) {
            isLoading_ = loading;
            // Remembered apart from the view, because capturePage falls back on it when the view
            // is gone or shows no address.
            currentUrl_ = url.isEmpty() ? QString() : url.toString();
            // The field follows the page, so links and redirects show up too, and typed text is
            // replaced when a load starts or stops.
            urlField_->setText(currentUrl_);
            loadingLine_->setVisible(isLoading_);
        };
    };
    connect(view, &CaptureWebView::loadStarted, this, onLoad(true));
    connect(view, &CaptureWebView::loadStopped, this, onLoad(false));
}

void WebConstatDesktopLayout::navigate() {
    // Text that cannot be completed to an address gives no value; the field then keeps what was
    // typed and nothing loads.
    const std::optional<QString> address = completeWebAddress(urlField_->text());
    if (!address) return;
    // Skipped when the text is already complete, since setText would move the cursor and drop the
    // selection for nothing.
    if (*address != urlField_->text()) urlField_->setText(*address);
    if (!webView_) return;
    webView_->load(QUrl(*address));
}

// Takes the picture at once, waits for the HTML, then hands both to the notifier and waits again.
// isCapturing_ stays set across both waits, so each way out after it is set has to call finish;
// without that, the capture button would stay disabled.
void WebConstatDesktopLayout::capturePage() {
    if (!webView_ || isCapturing_) return;
    isCapturing_ = true;
    renderCaptureButton();
    // A guarded pointer, because a phase change can delete the view before the HTML arrives. It
    // then reads as null in the continuation.
    QPointer<CaptureWebView> view = webView_;
    // Both helpers are copied into the continuations below, so they capture `this` and no locals.
    auto fail = [this](const QString& text) {
        showSnackBar(this, translate("ui.web_constat_desktop_layout.erreur_de_capture", {{QStringLiteral("e"), text}}),
                     SnackKind::Error);
    };
    auto finish = [this] {
        isCapturing_ = false;
        renderCaptureButton();
    };
    QByteArray png;
    QFuture<QString> html;
    try {
        // The picture is taken before the HTML is requested, so it shows the page as it was when
        // the button was pressed.
        png = view->screenshotPng();
        html = view->pageHtml();
    } catch (...) {
        fail(WebConstatNotifier::errorText(std::current_exception()));
        finish();
        return;
    }
    tw::then(this, html, [this, view, png, fail, finish](QFuture<QString> done) {
        QString page;
        // A view that goes away early finishes its future without a result, and result() must not
        // be called on that. The page text then stays empty.
        if (done.resultCount() > 0) page = done.result();
        // The address is read once the HTML is there. If the view is gone or has none, the last
        // address reported by a load signal is used.
        QString url = view ? view->shownUrl().toString() : QString();
        if (url.isEmpty()) url = currentUrl_;
        // Without a picture no capture is added; the button is released and the strip stays as it
        // is.
        if (png.isEmpty()) {
            finish();
            return;
        }
        tw::then(this, notifier_->addCapture(page, png, url), [fail, finish](QFuture<void> added) {
            try {
                // Called for the exception it rethrows: a future without a value offers no result
                // whose reading would reveal the failure.
                added.waitForFinished();
            } catch (...) {
                fail(WebConstatNotifier::errorText(std::current_exception()));
            }
            // Reached after success and after failure alike, so the button comes back in both
            // cases.
            finish();
        });
    });
}

void WebConstatDesktopLayout::finalizeConstat() {
    // Read now and copied into the connection below, so the sealing uses the title as it stood
    // when the button was pressed. A title of spaces alone counts as missing.
    const QString title = titleField_->text().trimmed();
    if (title.isEmpty()) {
        showSnackBar(this, translate("web_constat.finalize.title_required"), SnackKind::Error);
        return;
    }
    // One password dialog at a time: a second request while one is open does nothing.
    if (passwordDialog_) return;
    auto* dialog = new WebConstatPasswordDialog(this, this);
    passwordDialog_ = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The password goes straight from the signal to the notifier and is not stored in this screen.
    // Cancelling emits no signal, so the state stays as it was.
    connect(dialog, &WebConstatPasswordDialog::passwordGiven, this, [this, title](const QString& password) {
        notifier_->finalize(password, mnemonic_, title);
    });
    // open returns at once and the answer comes by signal, so no nested event loop runs while this
    // function is still active.
    dialog->open();
}

void WebConstatDesktopLayout::showSuccessDialog(const WebConstatState& state) {
    // A done phase without a record has nothing to show, so no dialog opens.
    if (!state.result) return;
    // Removes an earlier dialog before the pointer is overwritten, so two are not left stacked
    // over the screen.
    if (successDialog_) successDialog_->deleteLater();
    auto* dialog = new WebConstatSuccessDialog(*state.result, this);
    successDialog_ = dialog;
    connect(dialog, &WebConstatSuccessDialog::donePressed, this, [this, dialog] {
        // Hidden and scheduled for deletion before leave_ runs, because leaving may destroy this
        // screen. Deletion is deferred since the dialog is still emitting its signal.
        dialog->hide();
        dialog->deleteLater();
        if (leave_) leave_(QVariant(true));
    });
    dialog->open();
}

} // namespace tw
