/*
 * Holds what the workspace screens share: the default operations, the expiry choices, the
 * invitation code helpers, a form frame and a few widget builders. The operations go through the
 * notifier read from workspaceProvider and are themselves published by a provider. The frame
 * builds its page once, in its constructor; each resize then only switches the title bar and the
 * sidebar around that same page.
 */
#include "features/workspace/presentation/hub/WorkspaceScreenSupport.h"

#include "core/i18n/Translator.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "features/workspace/state/WorkspaceProviders.h"
#include "features/workspace/presentation/WorkspaceRoutes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdlib>

namespace tw {

// None of the lambdas captures anything: each takes the container as an argument and reads the
// notifier when it is called, so one set of operations can serve different containers.
WorkspaceScreenOps WorkspaceScreenOps::defaults() {
    WorkspaceScreenOps ops;
    ops.select = [](ProviderContainer& c, const std::string& id) { return c.read(workspaceProvider)->selectWorkspace(id); };
    ops.create = [](ProviderContainer& c, const std::string& name, const std::optional<std::string>& description,
                    const QDateTime& expiry) {
        return c.read(workspaceProvider)->createWorkspace(name, description, expiry);
    };
    ops.join = [](ProviderContainer& c, const std::string& code) { return c.read(workspaceProvider)->joinWorkspace(code); };
    return ops;
}

const Provider<std::shared_ptr<const WorkspaceScreenOps>> workspaceScreenOpsProvider{
    "workspaceScreenOpsProvider",
    [](Ref&) { return std::make_shared<const WorkspaceScreenOps>(WorkspaceScreenOps::defaults()); }};

// The order matters beyond display: selectedExpiryOption returns an index into this array, so
// reordering changes what an index means. The choice without expiration is still a finite length,
// 3153600000 s or 36500 days, and goes through the same date arithmetic as the others.
const std::array<InviteExpiryOption, 4>& inviteExpiryOptions() {
    static const std::array<InviteExpiryOption, 4> options{{
        {"24 heures", false, std::chrono::seconds(86400)},
        {"7 jours", false, std::chrono::seconds(604800)},
        {"30 jours", false, std::chrono::seconds(2592000)},
        {"ui.create_workspace_screen.sans_expiration", true, std::chrono::seconds(3153600000LL)},
    }};
    return options;
}

std::optional<int> selectedExpiryOption(const QDateTime& expiry, const QDateTime& now) {
    const qint64 aheadMs = now.msecsTo(expiry);
    const auto& options = inviteExpiryOptions();
    for (int i = 0; i < static_cast<int>(options.size()); ++i) {
        // Widened to 64 bits before the multiplication: the longest option comes to 3153600000000
        // ms.
        const qint64 durationMs = static_cast<qint64>(options[static_cast<std::size_t>(i)].duration.count()) * 1000;
        // The margin absorbs the time that passes after a choice. With an expiry set 7 days ahead
        // and read 45 s later, aheadMs is 604755000, which is 45000 off 604800000, so index 1 is
        // returned. The durations lie days apart, so at most one can match.
        if (std::llabs(aheadMs - durationMs) < 60000) return i;
    }
    return std::nullopt;
}

QDateTime toDateTime(Clock::TimePoint point) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(point.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
}

// Checks length only, so a space or sign inside a group counts as a character: " ab1c " passes,
// "ab1" does not.
bool isCodeComplete(const CodeGroups& groups) {
    for (const QString& g : groups) {
        if (g.trimmed().size() != 4) return false;
    }
    return true;
}

// Does not check completeness itself: " ab12", "cd34", "ef56", "gh78" becomes
// "AB12-CD34-EF56-GH78", but four empty groups still give "---".
QString fullCode(const CodeGroups& groups) {
    QStringList parts;
    for (const QString& g : groups) parts << g.trimmed().toUpper();
    return parts.join(QLatin1Char('-'));
}

WorkspaceFormFrame::WorkspaceFormFrame(ProviderContainer& container, WorkspaceScreenFactories factories, int maxWidth,
                                       QWidget* parent)
    : QWidget(parent), container_(container), factories_(std::move(factories)) {
    workspace::attachContainer(this, container);
    const AppTheme& theme = currentTheme();
    fillBackground(this, theme.surface);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    auto* page = new QWidget(this);
    auto* pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->setSpacing(0);
    titleBar_ = new QWidget(page);
    auto* bar = new QHBoxLayout(titleBar_);
    bar->setContentsMargins(theme.metrics.gapSmall, theme.metrics.gapSmall, theme.metrics.gap, 0);
    auto* back = makeBackButton(translate("ui.titled_page.retour"), titleBar_);
    back->setObjectName(QStringLiteral("backButton"));
    // The navigator is looked up at the click, not at construction, when the frame may not yet sit
    // under one; if none is found the click does nothing.
    connect(back, &QToolButton::clicked, this, [this] {
        if (Navigator* navigator = Navigator::of(this)) navigator->close(this);
    });
    bar->addWidget(back);
    title_ = new QLabel(titleBar_);
    title_->setObjectName(QStringLiteral("screenTitle"));
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    title_->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    bar->addWidget(title_, 1);
    pageColumn->addWidget(titleBar_);

    // A column from the top (not centred: the form grows as errors show).
    auto* scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("formScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* inner = new QWidget;
    auto* innerColumn = new QVBoxLayout(inner);
    const int pad = theme.metrics.pagePadding;
    innerColumn->setContentsMargins(pad, pad, pad, pad);
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    auto* column = new QWidget(inner);
    column->setObjectName(QStringLiteral("formColumn"));
    column->setMaximumWidth(maxWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    content_ = new QVBoxLayout(column);
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(theme.metrics.gap);
    // Stretch 1000 against 1 on each side gives the column nearly the whole width until it reaches
    // maxWidth; beyond that the side stretches share the rest and keep it centred. With maxWidth
    // 600 and 1000 available, 200 is left on each side.
    centred->addWidget(column, 1000);
    centred->addStretch(1);
    innerColumn->addLayout(centred);
    innerColumn->addStretch(1);
    scroll->setWidget(inner);
    pageColumn->addWidget(scroll, 1);
    row_->addWidget(page, 1);
}

void WorkspaceFormFrame::setTitle(const QString& title) { title_->setText(title); }

void WorkspaceFormFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyWidth(event->size().width());
}

// Runs on each resize, so the sidebar is built the first time the width reaches 1024 and
// afterwards only shown or hidden. At 1023 the title bar shows; at 1024 it goes, even when no
// sidebar factory was given. A factory that returns null is asked again at the next wide resize.
void WorkspaceFormFrame::applyWidth(int width) {
    desktop_ = width >= 1024;
    if (desktop_ && sidebar_ == nullptr && factories_.sidebar) {
        sidebar_ = factories_.sidebar(container_);
        if (sidebar_ != nullptr) {
            sidebar_->setParent(this);
            row_->insertWidget(0, sidebar_);
        }
    }
    if (sidebar_ != nullptr) sidebar_->setVisible(desktop_);
    titleBar_->setVisible(!desktop_);
}

QWidget* makeSectionHeader(VectorIcon::Shape icon, const QString& title, const QString& subtitle, QWidget* parent) {
    const AppTheme& theme = currentTheme();
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    first->addWidget(new VectorIcon(icon, 20, theme.seed, box));
    auto* t = new QLabel(title, box);
    t->setObjectName(QStringLiteral("sectionTitle"));
    t->setTextFormat(Qt::PlainText);
    t->setWordWrap(true);
    t->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700;"));
    first->addWidget(t, 1);
    column->addLayout(first);
    auto* s = new QLabel(subtitle, box);
    s->setObjectName(QStringLiteral("sectionSubtitle"));
    s->setTextFormat(Qt::PlainText);
    s->setWordWrap(true);
    setRole(s, "caption");
    column->addWidget(s);
    return box;
}

QWidget* makeNoticePanel(VectorIcon::Shape icon, const QColor& colour, const QString& text, const char* objectName,
                         QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(objectName));
    // The id selector keeps the fill and border on the panel itself instead of cascading to its
    // children, so objectName must be usable as a style sheet id. Each colour marker occurs twice
    // and arg() fills both: red 200 lands in the fill and in the border.
    panel->setStyleSheet(QStringLiteral("#%1 { background: rgba(%2, %3, %4, 0.10); border: 1px solid rgba(%2, %3, %4, "
                                        "0.35); border-radius: 10px; }")
                             .arg(panel->objectName())
                             .arg(colour.red())
                             .arg(colour.green())
                             .arg(colour.blue()));
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    row->addWidget(new VectorIcon(icon, 20, colour, panel), 0, Qt::AlignTop);
    auto* label = new QLabel(text, panel);
    label->setObjectName(QStringLiteral("panelText"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("font-size: 13px; background: transparent; border: none;"));
    row->addWidget(label, 1);
    return panel;
}

// The ring is a child of the button, so the pointer written to `ring` is good only while the
// button lives. Its visibility is not set here.
QPushButton* makeBusyButton(const QString& text, const char* objectName, ProgressRing*& ring, QWidget* parent) {
    auto* button = makeButton(text, "primary", objectName, parent);
    auto* inButton = new QHBoxLayout(button);
    inButton->setContentsMargins(0, 0, 0, 0);
    ring = new ProgressRing(22, button);
    inButton->addWidget(ring, 0, Qt::AlignCenter);
    return button;
}

} // namespace tw
