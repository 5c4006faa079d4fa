// The unlocked page of the administration dashboard: figures, distributions,
// and the sample accounts with their search, filter, order and adjustment.
#include "features/admin/screens/AdminDashboardScreen.h"
#include "core/format/Decimal.h"

#include "core/i18n/Translator.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/AdaptiveLayout.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/ElidedLabel.h"
#include "core/ui/widgets/ModalCard.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/feedback/SnackBar.h"
#include "core/ui/widgets/VectorIcon.h"
#include "features/admin/screens/AdminUserManagementPanel.h"
#include "features/admin/screens/AdminWidgets.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tw {
namespace {

using admin_ui::adminText;
using Shape = VectorIcon::Shape;

constexpr int kPageMaxWidth = 1120;
constexpr int kCardRadius = 14;

QString colourName(QRgb rgba) { return QColor::fromRgba(rgba).name(); }

// The style rule names the card by its object name because labels are frames too: a plain QFrame
// rule would draw the white box and border around the texts inside as well. The name therefore has
// to be usable in a style sheet selector, and renaming a card after this call would lose its look.
QFrame* makeCard(QWidget* parent, const char* objectName) {
    auto* card = new QFrame(parent);
    card->setObjectName(QString::fromLatin1(objectName));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border: 1px solid %2; border-radius: %3px; }")
                            .arg(QString::fromLatin1(objectName), colourName(admin_ui::kCardBorder))
                            .arg(kCardRadius));
    return card;
}

// Texts are plain, so an angle bracket in a translation or a value is shown as typed. Pass wrap =
// false for short figures that must stay on one line.
QLabel* makeLabel(const QString& text, const QString& style, QWidget* parent, bool wrap = true) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    label->setStyleSheet(style);
    return label;
}

QLabel* sectionHeading(const QString& text, QWidget* parent) {
    return makeLabel(text, QStringLiteral("font-size: 16px; font-weight: 700; color: %1;").arg(colourName(admin_ui::kInk)),
                     parent);
}

// The caption comes before the title in the arguments but is drawn last, under the value.
QWidget* kpiCard(Shape symbol, const QString& caption, const QString& title, const QString& value, QWidget* parent) {
    auto* card = makeCard(parent, "kpiCard");
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(6);
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    top->addWidget(makeLabel(title, QStringLiteral("font-size: 12px; font-weight: 600; color: #55566A;"), card), 1);
    top->addWidget(new VectorIcon(symbol, 18, QColor::fromRgba(admin_ui::kGold), card), 0, Qt::AlignTop);
    layout->addLayout(top);
    auto* shown = makeLabel(value, QStringLiteral("font-size: 22px; font-weight: 800; color: %1;").arg(colourName(admin_ui::kInk)),
                            card, false);
    shown->setObjectName(QStringLiteral("kpiValue"));
    layout->addWidget(shown);
    // The stretch pushes the caption to the bottom edge, so the captions of two cards in a row
    // line up even when one title wraps onto a second line.
    layout->addStretch(1);
    layout->addWidget(makeLabel(caption, QStringLiteral("font-size: 11px; color: %1;").arg(colourName(admin_ui::kGrey)), card));
    return card;
}

// The fraction, from 0 to 1, sets both the filled part of the bar and the number under it, so the
// two cannot disagree. The cast cuts decimals off: 0.65 reads 65%.
QWidget* barSegment(const QString& label, QRgb colour, double fraction, QWidget* parent) {
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(makeLabel(label, QStringLiteral("font-size: 11px; color: #55566A;"), column));
    layout->addWidget(new admin_ui::FillBar(fraction, QColor::fromRgba(colour), 8, column));
    auto* percent = makeLabel(QString::number(static_cast<int>(fraction * 100)) + QLatin1Char('%'),
                              QStringLiteral("font-size: 13px; font-weight: 700; color: %1;").arg(colourName(colour)), column,
                              false);
    layout->addWidget(percent);
    layout->addStretch(1);
    return column;
}

// The percentage is a finished text that is shown as given; nothing is computed from it. The
// colour goes to the icon disc, while the number keeps the ink colour.
QWidget* fileTypeIndicator(Shape symbol, const QString& label, const QString& percentage, QRgb colour, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(admin_ui::makeIconDisc(static_cast<int>(symbol), QColor::fromRgba(colour), 44, 0.12, box), 0,
                      Qt::AlignHCenter);
    auto* name = makeLabel(label, QStringLiteral("font-size: 12px; color: #55566A;"), box);
    name->setAlignment(Qt::AlignHCenter);
    layout->addWidget(name);
    auto* value = makeLabel(percentage, QStringLiteral("font-size: 14px; font-weight: 700; color: %1;").arg(colourName(admin_ui::kInk)),
                            box, false);
    value->setAlignment(Qt::AlignHCenter);
    layout->addWidget(value, 0, Qt::AlignHCenter);
    return box;
}

// Moves each channel in a straight line from the first colour at t = 0 to the second at t = 1.
// Between 0xFF6B6B78 and white, t = 0.5 takes red from 107 to 181. Alpha is not carried over: the
// result is opaque.
QColor mix(QRgb from, QRgb to, double t) {
    const QColor a = QColor::fromRgba(from);
    const QColor b = QColor::fromRgba(to);
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// A plan chip between unselected (0: light, grey text) and selected (1: dark, white text).
void styleChip(QPushButton* chip, double t) {
    // Called for each frame of the fade as well as for the resting states. Both colours glide with
    // t, but the weight has just two values and switches from 500 to 700 halfway. The whole style
    // sheet is replaced each time, so any other rule set on a chip would be lost.
    chip->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 17px; padding: 0 11px;"
                       " font-size: 13px; font-weight: %3; }")
            .arg(mix(admin_ui::kTrack, admin_ui::kInk, t).name(), mix(0xFF6B6B78, 0xFFFFFFFF, t).name())
            .arg(t >= 0.5 ? 700 : 500));
}

// One cell of an account card: an icon, a small caption and a bold value below it. The cell takes
// the given object name, while the value label is called "value" in all cells, so a value is found
// through its cell.
QWidget* detailGridItem(const QString& label, const QString& value, QRgb colour, Shape symbol, QWidget* parent,
                        const char* objectName) {
    auto* cell = new QWidget(parent);
    cell->setObjectName(QString::fromLatin1(objectName));
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new VectorIcon(symbol, 18, QColor::fromRgba(colour), cell), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* name = new ElidedLabel(label, cell);
    name->setColour(QColor::fromRgba(admin_ui::kGrey));
    // font() returns a copy, so the changed font has to be set back on the label.
    QFont small = name->font();
    small.setPixelSize(11);
    name->setFont(small);
    texts->addWidget(name);
    auto* shown = new ElidedLabel(value, cell);
    shown->setObjectName(QStringLiteral("value"));
    shown->setColour(QColor::fromRgba(admin_ui::kInk));
    QFont bold = shown->font();
    bold.setPixelSize(13);
    bold.setBold(true);
    shown->setFont(bold);
    texts->addWidget(shown);
    row->addLayout(texts, 1);
    return cell;
}

} // namespace

QString AdminDashboardScreen::planLabel(const QString& plan) const {
    // The plan key completes the message key: "comfort" gives "ui.admin_plan.comfort". The filter
    // chips use it too, so "all" needs a message beside the plans themselves.
    return translate(QStringLiteral("ui.admin_plan.") + plan);
}

QWidget* AdminDashboardScreen::buildDashboardContent() {
    // The two builders differ only in the flag. buildPage leaves the list and the count empty, and
    // the handler below fills them through renderUsers once the new layout is in place. Search,
    // filter and order live in state_, so they survive the change of layout although the widgets
    // do not.
    auto* adaptive = new AdaptiveLayout([this] { return buildContentLayout(false); },
                                        [this] { return buildContentLayout(true); }, this);
    adaptive->setObjectName(QStringLiteral("adminContent"));
    // A new layout is built at each width change; its list is filled at once.
    connect(adaptive, &AdaptiveLayout::childChanged, this, [this] { renderUsers(); });
    return adaptive;
}

// Builds the frame around the page for one of the two widths. Desktop puts an optional sidebar
// beside the scrolling page; the narrow version puts a bar with back, title and lock above it. The
// page itself comes from buildPage in both cases.
QWidget* AdminDashboardScreen::buildContentLayout(bool desktop) {
    state_.isDesktop = desktop;
    // An open management sheet is closed before the layout changes beneath it; values not yet
    // saved through its callback do not reach state_.users.
    if (panel_) panel_->close();
    const AppTheme& theme = currentTheme();
    auto* frame = new QWidget;
    frame->setObjectName(desktop ? QStringLiteral("adminDesktopLayout") : QStringLiteral("adminMobileLayout"));
    fillBackground(frame, theme.surface);

    auto* scroll = new QScrollArea(frame);
    scroll->setObjectName(QStringLiteral("adminScroll"));
    // The page follows the viewport's width, which goes with the horizontal bar being off:
    // contents wrap or shorten instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(buildPage(desktop));

    if (desktop) {
        auto* row = new QHBoxLayout(frame);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        // The sidebar comes from a function that may be unset and may also return null. In either
        // case the page simply takes the whole row.
        if (sidebar_) {
            if (QWidget* sidebar = sidebar_(container_, email_)) row->addWidget(sidebar);
        }
        row->addWidget(scroll, 1);
        return frame;
    }
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(theme.metrics.gapSmall, theme.metrics.gapSmall, theme.metrics.gapSmall, theme.metrics.gapSmall);
    auto* back = makeBackButton(adminText("retour"), frame);
    back->setObjectName(QStringLiteral("backButton"));
    connect(back, &QToolButton::clicked, this, &AdminDashboardScreen::close);
    bar->addWidget(back);
    auto* title = makeLabel(adminText("zk_admin_panel"), QStringLiteral("font-size: 17px; font-weight: 700;"), frame);
    title->setObjectName(QStringLiteral("appBarTitle"));
    bar->addWidget(title, 1);
    auto* lockButton = new QToolButton(frame);
    lockButton->setObjectName(QStringLiteral("lockButton"));
    setRole(lockButton, "icon");
    lockButton->setIcon(VectorIcon::pixmap(Shape::Lock, 22, QColor::fromRgba(admin_ui::kInk), devicePixelRatioF()));
    lockButton->setIconSize(QSize(22, 22));
    lockButton->setFixedSize(40, 40);
    lockButton->setToolTip(adminText("verrouiller_la_session"));
    // The button has no text of its own, so the tooltip also serves as its accessible name.
    lockButton->setAccessibleName(lockButton->toolTip());
    connect(lockButton, &QToolButton::clicked, this, &AdminDashboardScreen::lock);
    bar->addWidget(lockButton);
    column->addLayout(bar);
    column->addWidget(makeDivider(frame));
    // The stretch gives the page all the height left under the bar and its line, so the lock stays
    // in reach while the list scrolls.
    column->addWidget(scroll, 1);
    return frame;
}

// Creates the whole page from top to bottom and records in content_ the widgets that renderUsers
// works on later: search field, chips, sort box, count and list. Controls start from state_, and
// their starting values are set before their signals are connected, so building the page triggers
// no rendering. The account list is left empty here.
QWidget* AdminDashboardScreen::buildPage(bool desktop) {
    const AppTheme& theme = currentTheme();
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("adminPageHolder"));
    fillBackground(holder, theme.surface);
    auto* centring = new QHBoxLayout(holder);
    const int margin = desktop ? 32 : theme.metrics.gap;
    centring->setContentsMargins(margin, desktop ? 28 : theme.metrics.gap, margin, theme.metrics.gapLarge);
    auto* page = new QWidget(holder);
    page->setObjectName(QStringLiteral("adminPage"));
    // On a wide window the page stops growing at this width and the layout centres it: with 1400
    // pixels and margins of 32, 1336 remain, leaving 108 on each side.
    page->setMaximumWidth(kPageMaxWidth);
    centring->addWidget(page);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(theme.metrics.gap);

    // 1. Header, and the notice that the page is a local preview of sample data.
    auto* header = new QHBoxLayout;
    header->setSpacing(theme.metrics.gapSmall);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(makeLabel(adminText("rapports_commerciaux_twk"),
                                QStringLiteral("font-size: 11px; font-weight: 700; letter-spacing: 1px; color: %1;")
                                    .arg(colourName(admin_ui::kGold)),
                                page));
    titles->addWidget(makeLabel(adminText("vue_globale_temps_reel"),
                                QStringLiteral("font-size: %1px; font-weight: 800; color: %2;")
                                    .arg(desktop ? 26 : 22)
                                    .arg(colourName(admin_ui::kInk)),
                                page));
    header->addLayout(titles, 1);
    auto* badge = new QFrame(page);
    badge->setObjectName(QStringLiteral("previewBadge"));
    badge->setAttribute(Qt::WA_StyledBackground);
    // Qt reads eight hexadecimal digits as alpha first, so 1F is an opacity of about 12 % over the
    // gold that follows. The notice below uses 14 and 55 the same way, for about 8 % and 33 %.
    badge->setStyleSheet(QStringLiteral("QFrame#previewBadge { background: #1FD4AF37; border-radius: 12px; }"));
    auto* badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(10, 4, 10, 4);
    badgeRow->setSpacing(6);
    auto* dot = new QFrame(badge);
    dot->setFixedSize(8, 8);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(colourName(admin_ui::kGold)));
    badgeRow->addWidget(dot);
    auto* badgeText = makeLabel(adminText("apercu_local"),
                                QStringLiteral("font-size: 11px; font-weight: 700; color: #8A6D12;"), badge, false);
    badgeText->setObjectName(QStringLiteral("previewBadgeText"));
    badgeRow->addWidget(badgeText);
    header->addWidget(badge, 0, Qt::AlignTop);
    layout->addLayout(header);

    auto* notice = new QFrame(page);
    notice->setObjectName(QStringLiteral("previewNotice"));
    notice->setAttribute(Qt::WA_StyledBackground);
    notice->setStyleSheet(QStringLiteral("QFrame#previewNotice { background: #14D4AF37; border: 1px solid #55D4AF37;"
                                         " border-radius: 10px; }"));
    auto* noticeRow = new QHBoxLayout(notice);
    noticeRow->setContentsMargins(12, 10, 12, 10);
    noticeRow->setSpacing(10);
    noticeRow->addWidget(new VectorIcon(Shape::Info, 18, QColor(0x8A, 0x6D, 0x12), notice), 0, Qt::AlignTop);
    auto* noticeText = makeLabel(adminText("apercu_donnees_exemple"), QStringLiteral("font-size: 12px; color: #5C4A0E;"), notice);
    noticeText->setObjectName(QStringLiteral("previewNoticeText"));
    noticeRow->addWidget(noticeText, 1);
    layout->addWidget(notice);

    // 2. Figures: two rows of two cards of equal width.
    auto* kpis = new QGridLayout;
    kpis->setSpacing(12);
    // The four figures are fixed texts, not sums over state_.users, so adjusting an account leaves
    // them unchanged. They are not translated either; only the captions and titles are. The
    // arguments run caption, title, value.
    kpis->addWidget(kpiCard(Shape::Subscriptions, adminText("revenu_recurrent_mensuel"), adminText("mrr_global"),
                            QStringLiteral("1 498,90 €"), page), 0, 0);
    kpis->addWidget(kpiCard(Shape::Payments, adminText("total_cumule_stripe"), adminText("chiffre_d_affaires"),
                            QStringLiteral("18 430 €"), page), 0, 1);
    kpis->addWidget(kpiCard(Shape::CloudDone, adminText("12_cette_semaine"), adminText("depots_cumules"),
                            QStringLiteral("1 245"), page), 1, 0);
    kpis->addWidget(kpiCard(Shape::Architecture, adminText("efficience_d_ancrage"), adminText("cout_moyen_arweave"),
                            QStringLiteral("0,0042 TWK"), page), 1, 1);
    // Equal stretch on both columns keeps the cards the same width whatever their texts need.
    kpis->setColumnStretch(0, 1);
    kpis->setColumnStretch(1, 1);
    layout->addLayout(kpis);

    // 3. Size distribution.
    layout->addSpacing(theme.metrics.gapSmall);
    layout->addWidget(sectionHeading(adminText("repartition_par_segment_de_poids"), page));
    auto* sizes = makeCard(page, "sizeDistribution");
    auto* sizesLayout = new QVBoxLayout(sizes);
    sizesLayout->setContentsMargins(16, 16, 16, 14);
    sizesLayout->setSpacing(12);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(10);
    // The label is the message key's last part, completed by adminText. The fractions are shares
    // of one whole, 0.65 + 0.20 + 0.10 + 0.05 = 1, so raising one means lowering another.
    const struct {
        const char* label;
        QRgb colour;
        double fraction;
    } kSegments[] = {{"0_50_mo", admin_ui::kGreen, 0.65},
                     {"50_500_mo", admin_ui::kBlue, 0.20},
                     {"500_mo_1_go", admin_ui::kGold, 0.10},
                     {"1_go", admin_ui::kTerracotta, 0.05}};
    for (const auto& segment : kSegments) {
        // All segments get the same width; the share shows in how far each bar is filled, so the
        // smallest still has room for its label.
        segments->addWidget(barSegment(adminText(segment.label), segment.colour, segment.fraction, sizes), 1);
    }
    sizesLayout->addLayout(segments);
    auto* sizeNotes = new QHBoxLayout;
    sizeNotes->setSpacing(12);
    sizeNotes->addWidget(makeLabel(adminText("depots_de_petite_taille_50mo"),
                                   QStringLiteral("font-size: 11px; color: %1;").arg(colourName(admin_ui::kGrey)), sizes),
                         1);
    auto* rightNote = makeLabel(adminText("notarisation_unique_active"),
                                QStringLiteral("font-size: 11px; color: %1;").arg(colourName(admin_ui::kGrey)), sizes);
    rightNote->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sizeNotes->addWidget(rightNote, 1);
    sizesLayout->addLayout(sizeNotes);
    layout->addWidget(sizes);

    // 4. File-type distribution.
    layout->addSpacing(theme.metrics.gapSmall);
    layout->addWidget(sectionHeading(adminText("types_de_preuves_deposees"), page));
    auto* types = makeCard(page, "fileTypeDistribution");
    auto* typesRow = new QHBoxLayout(types);
    typesRow->setContentsMargins(12, 16, 12, 16);
    typesRow->setSpacing(8);
    // Fixed shares again, 42 + 28 + 18 + 12 = 100, here written as finished texts.
    typesRow->addWidget(fileTypeIndicator(Shape::Photo, adminText("photos"), QStringLiteral("42%"), admin_ui::kGreen, types), 1);
    typesRow->addWidget(fileTypeIndicator(Shape::Videocam, adminText("videos"), QStringLiteral("28%"), admin_ui::kBlue, types), 1);
    typesRow->addWidget(fileTypeIndicator(Shape::Mic, adminText("audios"), QStringLiteral("18%"), admin_ui::kGold, types), 1);
    typesRow->addWidget(fileTypeIndicator(Shape::File, adminText("documents"), QStringLiteral("12%"), admin_ui::kGrey, types), 1);
    layout->addWidget(types);

    // 5. Search, filter and order.
    layout->addSpacing(theme.metrics.gapSmall);
    auto* tools = makeCard(page, "listTools");
    auto* toolsLayout = new QVBoxLayout(tools);
    toolsLayout->setContentsMargins(16, 16, 16, 16);
    toolsLayout->setSpacing(10);
    auto* search = new QLineEdit(tools);
    search->setObjectName(QStringLiteral("searchField"));
    search->setPlaceholderText(adminText("rechercher_par_adresse_email"));
    search->setMinimumHeight(42);
    search->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 10px; padding: 0 8px;"
                                         " background: #FAF8F3; font-size: 14px; }"
                                         "QLineEdit:focus { border: 2px solid %2; }")
                              .arg(colourName(admin_ui::kCardBorder), colourName(admin_ui::kGold)));
    search->addAction(QIcon(VectorIcon::pixmap(Shape::Search, 18, QColor::fromRgba(admin_ui::kGrey), devicePixelRatioF())),
                      QLineEdit::LeadingPosition);
    auto* clear = search->addAction(
        QIcon(VectorIcon::pixmap(Shape::Close, 16, QColor::fromRgba(admin_ui::kGrey), devicePixelRatioF())),
        QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("clearSearch"));
    clear->setToolTip(adminText("effacer_la_recherche"));
    // Puts back the search kept from the previous layout. This must come before the connection
    // below, or it would call renderUsers while content_ still describes the page being replaced.
    search->setText(state_.query.searchQuery);
    clear->setVisible(!state_.query.searchQuery.isEmpty());
    // Runs at each change of the text. The new search goes into state_ first because renderUsers
    // reads it from there, not from the field. The text is kept untrimmed, so a trailing space is
    // part of the search.
    connect(search, &QLineEdit::textChanged, this, [this, clear](const QString& text) {
        state_.query.searchQuery = text;
        clear->setVisible(!text.isEmpty());
        renderUsers();
    });
    // Clearing the field emits textChanged, and the handler above then empties the search, hides
    // this action and renders the list. Nothing more is needed here.
    connect(clear, &QAction::triggered, this, [search] { search->clear(); });
    toolsLayout->addWidget(search);
    content_.search = search;

    toolsLayout->addWidget(makeLabel(adminText("filtrer_par_abonnement"),
                                     QStringLiteral("font-size: 12px; font-weight: 600; color: #55566A;"), tools));
    auto* chipsScroll = new QScrollArea(tools);
    chipsScroll->setObjectName(QStringLiteral("planChips"));
    chipsScroll->setFrameShape(QFrame::NoFrame);
    chipsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    chipsScroll->setWidgetResizable(true);
    auto* chips = new QWidget(chipsScroll);
    chips->setObjectName(QStringLiteral("planChipsRow"));
    auto* chipsRow = new QHBoxLayout(chips);
    chipsRow->setContentsMargins(0, 0, 0, 0);
    chipsRow->setSpacing(6);
    // Drops the chips of the previous layout, so that renderUsers deals with the new ones alone.
    content_.chips.clear();
    for (const char* plan : kAdminPlanFilters) {
        auto* chip = new QPushButton(planLabel(QString::fromLatin1(plan)), chips);
        chip->setObjectName(QStringLiteral("planChip_") + QLatin1String(plan));
        // renderUsers reads this property to match a chip with the filter, so it must hold the key
        // and not the translated label.
        chip->setProperty("plan", QString::fromLatin1(plan));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setMinimumHeight(34);
        const bool selected = state_.query.planFilter == QLatin1String(plan);
        // Remembers the state last drawn. Together with the style set next, it lets the first
        // renderUsers see no change, so a new page appears with its chips settled instead of
        // fading in.
        chip->setProperty("selected", selected);
        styleChip(chip, selected ? 1.0 : 0.0);
        // The captured pointer refers to a string literal of kAdminPlanFilters, which outlives the
        // chip. The handler changes the filter alone; renderUsers then restyles the old and the
        // new chip.
        connect(chip, &QPushButton::clicked, this, [this, plan] {
            state_.query.planFilter = QString::fromLatin1(plan);
            renderUsers();
        });
        chipsRow->addWidget(chip);
        content_.chips.emplace_back(chip);
    }
    // Takes up the spare width, so the chips keep their natural size and stay together at the
    // start of the row.
    chipsRow->addStretch(1);
    chipsScroll->setWidget(chips);
    // The row sits on its card: no background of its own.
    chipsScroll->viewport()->setAutoFillBackground(false);
    chips->setAutoFillBackground(false);
    // A thin bar under the chips tells that the row scrolls when they do not fit.
    chipsScroll->horizontalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:horizontal { height: 4px; background: transparent; margin: 0; }"
                       "QScrollBar::handle:horizontal { background: #C9C2AE; border-radius: 2px; min-width: 24px; }"
                       "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }"
                       "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: transparent; }"));
    // The height is measured after the chips are added, since an empty row would be too low. The
    // extra 8 pixels leave room for the 4-pixel scroll bar, so it does not cover the chips when it
    // appears.
    chipsScroll->setFixedHeight(chips->sizeHint().height() + 8);
    toolsLayout->addWidget(chipsScroll);

    auto* sortRow = new QHBoxLayout;
    sortRow->setSpacing(10);
    sortRow->addWidget(makeLabel(adminText("trier_la_liste_par"),
                                 QStringLiteral("font-size: 12px; font-weight: 600; color: #55566A;"), tools),
                       1);
    auto* sort = new QComboBox(tools);
    sort->setObjectName(QStringLiteral("sortOrder"));
    sort->setMinimumHeight(36);
    for (const AdminSortOrder& order : kAdminSortOrders) {
        // The key travels as item data beside the translated label, so the stored order does not
        // depend on the language or on the position in the box.
        sort->addItem(translate(order.labelKey), QString::fromLatin1(order.key));
    }
    // findData gives -1 for an order that is not in the box; the first entry is then shown. Like
    // the search text, this is set before the signal is connected.
    sort->setCurrentIndex(std::max(0, sort->findData(state_.query.sortOrder)));
    connect(sort, &QComboBox::currentIndexChanged, this, [this, sort](int index) {
        // The box reports -1 when it has no current entry, and there is no key to read in that
        // case.
        if (index < 0) return;
        state_.query.sortOrder = sort->itemData(index).toString();
        renderUsers();
    });
    sortRow->addWidget(sort, 1);
    toolsLayout->addLayout(sortRow);
    layout->addWidget(tools);
    content_.sort = sort;

    // 6. Heading and count, 7. the cards.
    layout->addSpacing(theme.metrics.gapSmall);
    auto* listHeader = new QHBoxLayout;
    listHeader->addWidget(sectionHeading(adminText("comptes_clients_quotas_twk"), page), 1);
    // Empty until renderUsers writes the number of accounts found.
    auto* count = makeLabel(QString(), QStringLiteral("font-size: 12px; font-weight: 600; color: %1;").arg(colourName(admin_ui::kGrey)),
                            page, false);
    count->setObjectName(QStringLiteral("foundCount"));
    listHeader->addWidget(count, 0, Qt::AlignVCenter);
    layout->addLayout(listHeader);
    content_.count = count;

    auto* listBox = new QWidget(page);
    listBox->setObjectName(QStringLiteral("userList"));
    auto* list = new QVBoxLayout(listBox);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(12);
    layout->addWidget(listBox);
    // The box is the parent of the account cards and the layout places them; renderUsers needs
    // both.
    content_.listBox = listBox;
    content_.list = list;
    // Keeps the sections at the top at their own height when the window is taller than the page.
    layout->addStretch(1);
    return holder;
}

// Brings the page in line with state_: restyles the chips, matches the sort box, then throws the
// account cards away and builds them anew. Search, filter, order, a new layout and a saved
// adjustment all end here, so each of them has only to change state_ first.
void AdminDashboardScreen::renderUsers() {
    // Before a page exists there is nothing to fill; buildDashboardContent calls again once there
    // is.
    if (!content_.list || !content_.count) return;
    for (const auto& chip : content_.chips) {
        if (!chip) continue;
        const bool selected = chip->property("plan").toString() == state_.query.planFilter;
        const QVariant before = chip->property("selected");
        chip->setProperty("selected", selected);
        // A chip whose state did not change is drawn directly. Going from "all" to "comfort" fades
        // two chips, one out and one in, and leaves the other two at rest.
        if (!before.isValid() || before.toBool() == selected) {
            styleChip(chip, selected ? 1.0 : 0.0);
            continue;
        }
        // The change of selection fades over the theme's animation time.
        auto* fade = new QVariantAnimation(chip);
        // The animation is a child of the chip and goes with it if the layout is replaced during
        // the fade; otherwise it deletes itself when it stops.
        fade->setDuration(AppTheme::kAnimationMs);
        fade->setStartValue(selected ? 0.0 : 1.0);
        fade->setEndValue(selected ? 1.0 : 0.0);
        // The lambda needs a plain pointer of its own, as the loop variable is gone when the
        // animation runs. Naming the chip as the connection's context ends the calls when the chip
        // is destroyed.
        QPushButton* target = chip;
        connect(fade, &QVariantAnimation::valueChanged, target, [target](const QVariant& v) { styleChip(target, v.toDouble()); });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    if (content_.sort) {
        const int index = content_.sort->findData(state_.query.sortOrder);
        // Changing the index emits a signal whose handler calls this method again. By then the box
        // already shows the right entry, so the inner call skips this line and the nesting ends
        // there. An order unknown to the box leaves it as it stands.
        if (index >= 0 && index != content_.sort->currentIndex()) content_.sort->setCurrentIndex(index);
    }
    while (QLayoutItem* item = content_.list->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // deleteLater waits for the event loop, so without hiding, the old cards would stay
            // visible among the new ones until then. The layout item belongs to the caller after
            // takeAt and is deleted here at once.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const std::vector<std::size_t> rows = filteredAndSortedUsers();
    content_.count->setText(adminText("trouve_s", {{QStringLiteral("length"), QString::number(rows.size())}}));
    // With no match a single box with a message stands in for the cards. It is put in the same
    // layout, so the loop above removes it at the next rendering.
    if (rows.empty()) {
        auto* empty = makeCard(content_.listBox, "noAccountBox");
        auto* layout = new QVBoxLayout(empty);
        layout->setContentsMargins(16, 28, 16, 28);
        layout->setSpacing(10);
        layout->addWidget(new VectorIcon(Shape::SearchOff, 40, QColor::fromRgba(admin_ui::kGrey), empty), 0, Qt::AlignHCenter);
        auto* text = makeLabel(adminText("aucun_compte_ne_correspond_a"),
                               QStringLiteral("font-size: 13px; color: %1;").arg(colourName(admin_ui::kGrey)), empty);
        text->setAlignment(Qt::AlignCenter);
        layout->addWidget(text);
        content_.list->addWidget(empty);
        return;
    }
    for (const std::size_t row : rows) content_.list->addWidget(buildUserTile(row));
}

// Builds the card of one account. The row is its index in state_.users, not its place on screen,
// which changes with filter and order. Values are written into the labels once, so a later change
// of the account shows only after renderUsers has built a new card.
QWidget* AdminDashboardScreen::buildUserTile(std::size_t row) {
    const AdminUserItem& user = state_.users[row];
    auto* card = makeCard(content_.listBox, "userCard");
    // These properties tell which account a card stands for without reading its labels.
    card->setProperty("row", static_cast<qulonglong>(row));
    card->setProperty("email", user.email);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 16);
    layout->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(admin_ui::makeIconDisc(static_cast<int>(Shape::Person), QColor::fromRgba(admin_ui::kInk), 40, 0.07, card), 0,
                   Qt::AlignTop);
    auto* identity = new QVBoxLayout;
    identity->setSpacing(4);
    auto* email = new ElidedLabel(user.email, card);
    email->setObjectName(QStringLiteral("userEmail"));
    email->setLayoutDirection(Qt::LeftToRight); // an address reads left to right, cut at its end
    email->setColour(QColor::fromRgba(admin_ui::kInk));
    QFont bold = email->font();
    bold.setPixelSize(14);
    bold.setBold(true);
    email->setFont(bold);
    identity->addWidget(email);
    auto* meta = new QHBoxLayout;
    meta->setSpacing(8);
    // Anything other than the two named plans, "instant" included, gets the grey badge.
    const QRgb badgeColour = user.plan == QLatin1String("pro_legal") ? admin_ui::kGold
                             : user.plan == QLatin1String("comfort") ? admin_ui::kBlue
                                                                     : admin_ui::kGrey;
    // The background is the badge colour made faint: the colour's name loses its # and gets #26 in
    // front, which Qt reads as an alpha of 38 in 255, about 15 %. The text keeps the full colour.
    auto* plan = makeLabel(planLabel(user.plan),
                           QStringLiteral("background: %1; color: %2; border-radius: 6px; padding: 2px 8px;"
                                          " font-size: 11px; font-weight: 700;")
                               .arg(QStringLiteral("#26") + colourName(badgeColour).mid(1), colourName(badgeColour)),
                           card, false);
    plan->setObjectName(QStringLiteral("planBadge"));
    meta->addWidget(plan, 0, Qt::AlignVCenter);
    auto* created = makeLabel(adminText("cree_le", {{QStringLiteral("formattedDate"),
                                                     user.createdAt.toString(QStringLiteral("dd/MM/yyyy"))}}),
                              QStringLiteral("font-size: 11px; color: %1;").arg(colourName(admin_ui::kGrey)), card);
    created->setObjectName(QStringLiteral("createdAt"));
    meta->addWidget(created, 1);
    identity->addLayout(meta);
    top->addLayout(identity, 1);
    auto* manage = new QToolButton(card);
    manage->setObjectName(QStringLiteral("manageButton"));
    manage->setIcon(VectorIcon::pixmap(Shape::Tune, 20, QColor::fromRgba(admin_ui::kGold), devicePixelRatioF()));
    manage->setIconSize(QSize(20, 20));
    manage->setFixedSize(40, 40);
    manage->setToolTip(adminText("gerer_les_allocations"));
    manage->setAccessibleName(manage->toolTip());
    manage->setCursor(Qt::PointingHandCursor);
    manage->setStyleSheet(QStringLiteral("QToolButton { background: #1FD4AF37; border: none; border-radius: 12px; }"
                                         "QToolButton:hover { background: #33D4AF37; }"));
    // Captures the index and not the account, so the panel opens with the values held at the time
    // of the click.
    connect(manage, &QToolButton::clicked, this, [this, row] { openUserManagementPanel(row); });
    top->addWidget(manage, 0, Qt::AlignTop);
    layout->addLayout(top);
    layout->addWidget(makeDivider(card));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    // The balance keeps all its decimals, so 8.5 reads "8.5 TWK" and 450 reads "450.0 TWK"; the
    // price further down is cut to two places by formatFixed instead.
    grid->addWidget(detailGridItem(adminText("solde_twk_actuel"), shortestDecimal(user.credits) + QStringLiteral(" TWK"),
                                   admin_ui::kBlue, Shape::CreditCard, card, "creditsCell"),
                    0, 0);
    grid->addWidget(detailGridItem(adminText("alloc_mensuelle"),
                                   adminText("twk_mois_2", {{QStringLiteral("monthlyCreditsQuota"),
                                                             QString::number(user.monthlyCreditsQuota)}}),
                                   admin_ui::kGreen, Shape::Restore, card, "quotaCell"),
                    0, 1);
    grid->addWidget(detailGridItem(adminText("tarif_mensuel"),
                                   adminText("mois_2", {{QStringLiteral("customPriceEur"), formatFixed(user.customPriceEur, 2)}}),
                                   admin_ui::kGold, Shape::Payments, card, "priceCell"),
                    1, 0);
    // The commitment is the same text for all accounts; AdminUserItem has no field for it.
    grid->addWidget(detailGridItem(adminText("plan_d_engagement"), adminText("engagement_12m"), admin_ui::kTerracotta,
                                   Shape::Hourglass, card, "engagementCell"),
                    1, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    // One ratio feeds the percentage, the warning colour and the bar, so they change together.
    // With 1830 of 2000 MB it is 0.915: the text says 91, as the cast drops the rest, and the card
    // turns to the high colour.
    const double ratio = storageUsageRatio(user);
    const bool high = storageUsageIsHigh(ratio);
    auto* storageRow = new QHBoxLayout;
    storageRow->setSpacing(8);
    storageRow->addWidget(makeLabel(adminText("utilisation_stockage"), QStringLiteral("font-size: 12px; color: #55566A;"), card), 1);
    // Sizes are stored in MB and divided by 1000, not 1024, for display. The ratio is clamped but
    // the sizes are not: 2600 of 2500 MB shows the amount used above the limit beside 100.
    auto* storage = makeLabel(
        adminText("go_go", {{QStringLiteral("storageUsedGb"), formatFixed(user.storageUsedMb / 1000.0, 2)},
                            {QStringLiteral("storageLimitGb"), formatFixed(user.storageLimitMb / 1000.0, 1)},
                            {QStringLiteral("toInt"), QString::number(static_cast<int>(ratio * 100))}}),
        QStringLiteral("font-size: 12px; font-weight: 700; color: %1;")
            .arg(high ? colourName(kStorageHighColour) : colourName(admin_ui::kInk)),
        card, false);
    storage->setObjectName(QStringLiteral("storageText"));
    // Exposes the warning state as a property, so it can be read without comparing colours.
    storage->setProperty("high", high);
    storageRow->addWidget(storage, 0);
    layout->addLayout(storageRow);
    auto* bar = new admin_ui::FillBar(ratio, QColor::fromRgba(high ? kStorageHighColour : kStorageOkColour), 6, card);
    bar->setObjectName(QStringLiteral("storageBar"));
    layout->addWidget(bar);
    return card;
}

// Opens the adjustment sheet for one account. The panel is given the account and a callback; the
// callback writes the four values back into state_.users, and the sheet closes when the panel
// emits finished. An index past the end does nothing.
void AdminDashboardScreen::openUserManagementPanel(std::size_t row) {
    if (row >= state_.users.size()) return;
    // One sheet at a time: an earlier one is closed before panel_ is pointed at the new one, which
    // buildContentLayout later closes through the same member.
    if (panel_) panel_->close();
    ModalCard* sheet = ModalCard::open(this, /*dismissible=*/true, "adminUserManagementSheet");
    panel_ = sheet;
    // A copy for the message, held by the callback itself, so the text does not depend on the
    // account at the time of saving.
    const QString email = state_.users[row].email;
    // The callback finds its account by index, so state_.users must keep its order and size while
    // the sheet is open. Sorting does not disturb this, as it reorders indices and not accounts.
    auto* panel = new AdminUserManagementPanel(
        state_.users[row],
        [this, row, email](double credits, int monthlyQuota, double price, double storageLimit) {
            AdminUserItem& user = state_.users[row];
            user.credits = credits;
            user.monthlyCreditsQuota = monthlyQuota;
            user.customPriceEur = price;
            user.storageLimitMb = storageLimit;
            // The whole list is rendered again because the new values can move the card, for
            // instance under "balance_desc", and a new storage limit changes its ratio and colour.
            renderUsers();
            showSnackBar(this, adminText("allocations_et_tarifs_modifies_avec", {{QStringLiteral("email"), email}}),
                         SnackKind::Success);
        },
        sheet->card());
    // The card's own margins are removed so that the panel reaches its edges.
    sheet->cardLayout()->setContentsMargins(0, 0, 0, 0);
    sheet->cardLayout()->addWidget(panel);
    // With the sheet as context, the connection ends when the sheet is destroyed, so the captured
    // pointer is not used after that.
    connect(panel, &AdminUserManagementPanel::finished, sheet, [sheet] { sheet->close(); });
    // Comes last, when the panel is already in the card and counts towards the sheet's size.
    sheet->placeAsBottomSheet();
}

} // namespace tw
