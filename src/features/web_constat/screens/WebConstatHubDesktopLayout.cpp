/*
 * Builds the desktop page that lists stored capture records, and supplies the default factories
 * for the two pages it can open. The constructor lays out a header above a two-page stack, then
 * ties the notifier's stateChanged signal to render(), which clears the cards and either refills
 * them from the notifier's state or shows the empty page. A click on a card or on the new-capture
 * button pushes a route through the Navigator, and once that route's future completes the notifier
 * is told to refresh. Those completion callbacks hold the notifier itself and not the layout,
 * which may be gone by then.
 */
#include "features/web_constat/screens/WebConstatHubDesktopLayout.h"

#include "core/async/Continuation.h"
#include "core/i18n/Translator.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "core/ui/card_list/CardListPage.h"
#include "core/ui/widgets/ElidedLabel.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/VectorIcon.h"
#include "features/web_constat/presentation/WebConstatHubNotifier.h"
#include "features/web_constat/presentation/WebConstatPresentationProviders.h"
#include "features/web_constat/screens/ConstatWidgets.h"
#include "features/web_constat/screens/WebConstatDetailScreen.h"
#include "features/web_constat/screens/WebConstatScreen.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tw {
namespace {

// A frame that reports clicks through a std::function, so it needs no signal and therefore no
// Q_OBJECT in this source file.
class ClickableCard : public QFrame {
public:
    std::function<void()> onClick;
    using QFrame::QFrame;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The position is in the card's own coordinates, so a press that is dragged off the card
        // and released outside it does not count as a click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) {
            // Returning straight after the callback leaves the event accepted, whereas the base
            // handler would ignore it and let it travel on to the parent.
            onClick();
            return;
        }
        QFrame::mouseReleaseEvent(event);
    }
};

// Centres an icon in a fixed square filled with a 14% tint of the given colour. The icon may
// arrive without a parent: the tile adopts it, so it is deleted with the tile. The #tile selector
// keeps the background off the icon inside.
QWidget* tintedTile(QWidget* icon, const QColor& colour, int size, int radius, QWidget* parent) {
    auto* tile = new QFrame(parent);
    tile->setFixedSize(size, size);
    tile->setObjectName(QStringLiteral("tile"));
    tile->setStyleSheet(QStringLiteral("#tile { background: rgba(%1, %2, %3, 0.14); border-radius: %4px; }")
                            .arg(colour.red())
                            .arg(colour.green())
                            .arg(colour.blue())
                            .arg(radius));
    auto* layout = new QVBoxLayout(tile);
    layout->setContentsMargins(0, 0, 0, 0);
    icon->setParent(tile);
    layout->addWidget(icon, 0, Qt::AlignCenter);
    return tile;
}

} // namespace

// The widget is returned without a parent; openRecord() hands it to createPageRoute(). The screen
// takes the record by value, so the reference need only last for the call.
const Provider<WebConstatDetailFactory> webConstatDetailFactoryProvider{
    "webConstatDetailFactoryProvider", [](Ref&) -> WebConstatDetailFactory {
        return [](ProviderContainer& container, const WebConstatModel& record) -> QWidget* {
            return new WebConstatDetailScreen(container, record);
        };
    }};

const Provider<WebConstatWizardFactory> webConstatWizardFactoryProvider{
    "webConstatWizardFactoryProvider", [](Ref&) -> WebConstatWizardFactory {
        return [](ProviderContainer& container) -> QWidget* { return new WebConstatScreen(container); };
    }};

// Seconds are cut off, not rounded: 13:07:59 UTC on 5 March 2026 reads "05/03/2026 14:07" on a
// machine one hour ahead of UTC.
QString WebConstatHubDesktopLayout::formatDate(ConstatTime time) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

// An id of exactly 12 characters is returned whole; one of 13 becomes its first 12 plus three
// dots, so the result never exceeds 15 characters.
QString WebConstatHubDesktopLayout::shortTxid(const std::string& txid) {
    const QString text = QString::fromStdString(txid);
    return text.size() <= 12 ? text : text.left(12) + QStringLiteral("...");
}

// The container is kept as a plain pointer and must outlive this widget, since the click handlers
// read the factories from it later. The notifier is shared, so it stays valid for as long as the
// layout holds it.
WebConstatHubDesktopLayout::WebConstatHubDesktopLayout(ProviderContainer& container, std::function<void(QVariant)> leave,
                                                       QWidget* parent)
    : QWidget(parent), container_(&container), hub_(container.read(webConstatHubProvider)), leave_(std::move(leave)) {
    setObjectName(QStringLiteral("WebConstatHubDesktopLayout"));
    const AppTheme& theme = currentTheme();
    fillBackground(this, theme.surface);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("hubHeader"));
    header->setStyleSheet(QStringLiteral("#hubHeader { background: white; border-bottom: 1px solid %1; }")
                              .arg(theme.outline.name()));
    auto* bar = new QHBoxLayout(header);
    bar->setContentsMargins(24, 14, 24, 14);
    bar->setSpacing(14);
    auto* back = new QPushButton(translate("web_constat.hub.back"), header);
    back->setObjectName(QStringLiteral("hubBack"));
    back->setFlat(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setMaximumWidth(320);
    back->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::ArrowBack, 18, theme.onSurfaceVariant, 2.0)));
    back->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; padding: 4px 0; }")
                            .arg(theme.onSurfaceVariant.name()));
    connect(back, &QPushButton::clicked, this, [this] {
        // Leaving by the back button passes an empty QVariant, meaning no result; with no callback
        // set the click does nothing.
        if (leave_) leave_(QVariant());
    });
    bar->addWidget(back);
    bar->addWidget(tintedTile(new VectorIcon(VectorIcon::Shape::Globe, 22, QColor::fromRgba(kConstatGold)),
                              QColor::fromRgba(kConstatGold), 40, 10, header));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel(translate("web_constat.hub.title"), header);
    title->setObjectName(QStringLiteral("hubTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
    titles->addWidget(title);
    auto* subtitle = new QLabel(translate("web_constat.hub.subtitle"), header);
    subtitle->setObjectName(QStringLiteral("hubSubtitle"));
    setRole(subtitle, "caption");
    titles->addWidget(subtitle);
    // The stretch gives the titles the spare width, which pushes the badge and the new-capture
    // button to the far end of the bar.
    bar->addLayout(titles, 1);
    auto* badge = new QLabel(translate("ui.web_constat_hub_desktop_layout.nf_z67_147"), header);
    badge->setObjectName(QStringLiteral("hubBadge"));
    badge->setStyleSheet(QStringLiteral("color: #D4AF37; background: rgba(212, 175, 55, 0.12); border: 1px solid "
                                        "rgba(212, 175, 55, 0.5); border-radius: 6px; padding: 2px 8px; font-size: 11px; "
                                        "font-weight: 700;"));
    bar->addWidget(badge);
    auto* add = makeButton(translate("web_constat.hub.new_button"), "primary", "newCaptureButton", header);
    // Maximum makes the size hint the upper limit, so the button does not widen with the header.
    add->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    add->setIcon(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Plus, 16, Qt::white, 2.0)));
    connect(add, &QPushButton::clicked, this, &WebConstatHubDesktopLayout::openWizard);
    bar->addWidget(add);
    outer->addWidget(header);

    body_ = new QStackedWidget(this);
    empty_ = new QWidget(body_);
    empty_->setObjectName(QStringLiteral("hubEmpty"));
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setSpacing(12);
    emptyColumn->addStretch(1);
    auto* circle = new QFrame(empty_);
    circle->setObjectName(QStringLiteral("emptyCircle"));
    circle->setFixedSize(120, 120);
    // The radius is half of the 120-pixel side, which turns the square frame into a circle; change
    // both together.
    circle->setStyleSheet(QStringLiteral("#emptyCircle { background: rgba(212, 175, 55, 0.08); border-radius: 60px; }"));
    auto* circleLayout = new QVBoxLayout(circle);
    circleLayout->addWidget(new VectorIcon(VectorIcon::Shape::Globe, 64, QColor::fromRgba(kConstatGold), circle), 0,
                            Qt::AlignCenter);
    emptyColumn->addWidget(circle, 0, Qt::AlignHCenter);
    addText(emptyColumn, translate("web_constat.hub.empty_title"), "subtitle", "emptyTitle");
    addText(emptyColumn, translate("web_constat.hub.empty_subtitle"), "caption", "emptySubtitle");
    // Stretches of 1 above and 2 below place the block above the middle: of 300 spare pixels, 100
    // go above it and 200 below.
    emptyColumn->addStretch(2);
    body_->addWidget(empty_);

    list_ = new CardListPage(QMargins(32, 32, 32, 32), body_);
    list_->setObjectName(QStringLiteral("hubList"));
    // Added second, so it gets index 1, the number render() uses to select it. Inserting a page
    // before it would break that.
    body_->addWidget(list_);
    outer->addWidget(body_, 1);

    // Connected only after the stack, the empty page and the list exist, because render() uses all
    // three. With this layout as the receiver, Qt drops the connection when the layout is
    // destroyed, even if the notifier lives on.
    connect(hub_.get(), &Notifier::stateChanged, this, &WebConstatHubDesktopLayout::render);
    // The signal reports later changes only, so the state already held is drawn here.
    render();
}

// Rebuilds every card from scratch on each change instead of comparing old and new records.
void WebConstatHubDesktopLayout::render() {
    const WebConstatList records = hub_->state();
    // Cleared before the test, so a list that has become empty leaves no old cards on the hidden
    // page. A null list and an empty one both lead to the empty page.
    list_->clear();
    if (!records || records->empty()) {
        body_->setCurrentWidget(empty_);
        return;
    }
    list_->fill(*records, [this](const WebConstatModel& record, int index) { return buildCard(record, index); });
    body_->setCurrentIndex(1);
}

// Builds one card: tinted icon, title with status chip, a line of details, and a chevron. The
// index serves only to give the card a distinct object name.
QWidget* WebConstatHubDesktopLayout::buildCard(const WebConstatModel& record, int index) {
    const AppTheme& theme = currentTheme();
    auto* card = new ClickableCard(list_->page());
    card->setObjectName(QStringLiteral("constatCard%1").arg(index));
    card->setCursor(Qt::PointingHandCursor);
    // The card's own name is the selector, for example #constatCard0, so the border and background
    // do not spread to the child widgets. The name must therefore be set first.
    card->setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid %2; border-radius: 12px; }")
                            .arg(card->objectName(), theme.outline.name()));
    // The record is captured by value, so the card still opens the right one after the notifier
    // has replaced its list.
    card->onClick = [this, record] { openRecord(record); };
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(14);
    // Any status other than anchored gets the gold colour, the document icon and the draft label.
    const bool anchored = record.status == WebConstatStatus::anchored;
    const QColor colour = QColor::fromRgba(anchored ? kConstatGreen : kConstatGold);
    QWidget* icon = anchored ? static_cast<QWidget*>(new VectorIcon(VectorIcon::Shape::Verified, 24, colour))
                             : static_cast<QWidget*>(new VectorIcon(VectorIcon::Shape::Document, 24, colour));
    row->addWidget(tintedTile(icon, colour, 48, 12, card));

    auto* lines = new QVBoxLayout;
    lines->setSpacing(6);
    auto* first = new QHBoxLayout;
    first->setSpacing(10);
    auto* title = new ElidedLabel(QString::fromStdString(record.title), card);
    title->setObjectName(QStringLiteral("cardTitle"));
    QFont tf = title->font();
    tf.setPixelSize(15);
    tf.setBold(true);
    title->setFont(tf);
    first->addWidget(title, 1);
    auto* chip = new QLabel(translate(anchored ? "web_constat.hub.status_anchored" : "web_constat.hub.status_draft"), card);
    chip->setObjectName(QStringLiteral("cardStatus"));
    chip->setStyleSheet(QStringLiteral("color: %1; background: rgba(%2, %3, %4, 0.14); border-radius: 8px; padding: 2px "
                                       "8px; font-size: 11px; font-weight: 700;")
                            .arg(colour.name())
                            .arg(colour.red())
                            .arg(colour.green())
                            .arg(colour.blue()));
    first->addWidget(chip);
    lines->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(6);
    const QColor grey = theme.onSurfaceVariant;
    // Appends an icon, its text and a 10-pixel gap to the second line. It captures locals by
    // reference, so it must not be stored beyond this call.
    auto meta = [&](QWidget* metaIcon, const QString& text, const char* name, bool mono) {
        metaIcon->setParent(card);
        second->addWidget(metaIcon);
        auto* label = new QLabel(text, card);
        label->setObjectName(QString::fromLatin1(name));
        if (mono) {
            QFont f = theme.monospace;
            f.setPixelSize(12);
            label->setFont(f);
            // Keeps the id reading from left to right when the interface language runs from right
            // to left.
            label->setLayoutDirection(Qt::LeftToRight);
        }
        label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(grey.name()));
        second->addWidget(label);
        second->addSpacing(10);
    };
    meta(new VectorIcon(VectorIcon::Shape::Calendar, 14, grey), formatDate(record.timestamp), "cardDate", false);
    meta(new VectorIcon(VectorIcon::Shape::Camera, 14, grey),
         translate("web_constat.hub.captures_count", {{QString(), QString::number(record.captures.size())}}), "cardCaptures",
         false);
    // A record without a transaction id gets neither the link icon nor an empty label.
    if (record.txid) meta(new VectorIcon(VectorIcon::Shape::Link, 14, grey), shortTxid(*record.txid), "cardTxid", true);
    second->addStretch(1);
    lines->addLayout(second);
    row->addLayout(lines, 1);
    row->addWidget(new VectorIcon(VectorIcon::Shape::ChevronRight, 20, grey, card));
    return card;
}

void WebConstatHubDesktopLayout::openWizard() {
    Navigator* navigator = Navigator::of(this);
    const WebConstatWizardFactory factory = container_->read(webConstatWizardFactoryProvider);
    // Tested before the factory runs, so no parentless page is created when there is no navigator
    // to take it.
    if (!navigator || !factory) return;
    std::shared_ptr<WebConstatHubNotifier> hub = hub_;
    // Refreshed however the page closes; the list outlives this layout.
    tw::then(hub.get(), navigator->push(createPageRoute(factory(*container_))), [hub](QVariant) { hub->refresh(); });
}

// Works like openWizard(), but passes the record to the factory. The page's result is ignored: the
// refresh happens whatever value it closes with.
void WebConstatHubDesktopLayout::openRecord(const WebConstatModel& record) {
    Navigator* navigator = Navigator::of(this);
    const WebConstatDetailFactory factory = container_->read(webConstatDetailFactoryProvider);
    if (!navigator || !factory) return;
    std::shared_ptr<WebConstatHubNotifier> hub = hub_;
    tw::then(hub.get(), navigator->push(createPageRoute(factory(*container_, record))), [hub](QVariant) { hub->refresh(); });
}

} // namespace tw
