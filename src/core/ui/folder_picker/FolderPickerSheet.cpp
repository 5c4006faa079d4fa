/*
 * Builds the folder picker and redraws it from its state: the chosen id, the expanded keys and the
 * search text. select, toggle and setSearchQuery change that state and call render, which asks the
 * subclass for the visible rows and rebuilds the row widgets and the footer; the rows in turn call
 * select and toggle. The subclass calls start for the first render, because its virtual methods
 * cannot be reached from the base constructor. attachTo links the picker's signals to closing the
 * sheet and running the caller's callback.
 */
#include "core/ui/folder_picker/FolderPickerSheet.h"

#include "core/ui/AppTheme.h"
#include "core/ui/widgets/ElidedLabel.h"
#include "core/ui/widgets/ModalCard.h"
#include "core/ui/widgets/layout/ScreenParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTransform>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace tw {

namespace {

// Pixels per level of depth, shared by the guides in paintEvent and the left margin in buildRow so
// that the two stay aligned.
constexpr int kIndent = 20;
// Side of the chevron button, and the width of the blank that replaces it on rows without
// children.
constexpr int kChevron = 24;
constexpr int kSheetMaxWidth = 680;

// One row: guides for its depth, taps choose it, a double tap expands it.
class PickerRowFrame : public QFrame {
public:
    PickerRowFrame(int guides, std::function<void()> onTap, std::function<void()> onDoubleTap, QWidget* parent)
        : QFrame(parent), guides_(guides), onTap_(std::move(onTap)), onDoubleTap_(std::move(onDoubleTap)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Acts on the press, not the release. onTap_ ends in render, which hides this frame and
    // schedules its deletion, so nothing here touches the frame afterwards.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && onTap_) onTap_();
    }
    // Qt sends a press before the double click, so a double tap also chooses the row. The base
    // method would treat the double click as one more press.
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && onDoubleTap_) onDoubleTap_();
    }
    void paintEvent(QPaintEvent* event) override {
        QFrame::paintEvent(event);
        QPainter p(this);
        p.setPen(QPen(currentTheme().outline, 1));
        for (int i = 0; i < guides_; ++i) {
            // Each guide stands in the middle of its level's indent: at depth 2 the lines are at x
            // = 20 and x = 40, while the row's content starts at 50.
            const int x = 10 + i * kIndent + kIndent / 2;
            p.drawLine(x, 0, x, height());
        }
    }

private:
    int guides_;
    std::function<void()> onTap_;
    std::function<void()> onDoubleTap_;
};

} // namespace

// Sets the texts only. The feature still has to set iconButton and iconLabel before it builds a
// sheet, since the constructor calls both and an empty std::function throws.
FolderPickerLook FolderPickerLook::withTexts(const std::function<QString(const char* key)>& text) {
    FolderPickerLook look;
    look.heading = text("deplacer_vers");
    look.close = text("fermer");
    look.searchPlaceholder = text("rechercher_un_dossier");
    look.clear = text("effacer");
    look.noFolder = text("aucun_dossier_trouve");
    look.target = text("cible_selectionnee");
    look.place = text("placer_ici");
    return look;
}

// Builds the fixed parts once and leaves the list without rows until start. An empty currentId
// means that the root is chosen at first.
FolderPickerSheet::FolderPickerSheet(FolderPickerLook look, std::optional<std::string> currentId, QWidget* parent)
    : QWidget(parent), look_(std::move(look)), selectedId_(std::move(currentId)) {
    const AppTheme& theme = currentTheme();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(theme.metrics.gapLarge, 10, theme.metrics.gapLarge, theme.metrics.gap);
    layout->setSpacing(10);

    layout->addWidget(makeDragHandle(this), 0, Qt::AlignHCenter);

    auto* head = new QHBoxLayout;
    auto* heading = new QLabel(look_.heading, this);
    heading->setObjectName(QStringLiteral("pickerHeading"));
    heading->setWordWrap(true);
    setRole(heading, "subtitle");
    head->addWidget(heading, 1);
    auto* close = look_.iconButton(VectorIcon::Shape::Close, theme.onSurface, look_.close, "pickerClose", this);
    connect(close, &QPushButton::clicked, this, &FolderPickerSheet::closeRequested);
    head->addWidget(close);
    layout->addLayout(head);

    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(6);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("pickerSearch"));
    search_->setPlaceholderText(look_.searchPlaceholder);
    search_->addAction(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Search, 18, theme.onSurfaceVariant, 2.0)),
                       QLineEdit::LeadingPosition);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { setSearchQuery(text); });
    searchRow->addWidget(search_, 1);
    clear_ = look_.iconButton(VectorIcon::Shape::Close, theme.onSurfaceVariant, look_.clear, "pickerClear", this);
    // Clearing the field emits textChanged, which resets the query and renders, so no direct call
    // is needed here.
    connect(clear_, &QPushButton::clicked, this, [this] { search_->clear(); });
    searchRow->addWidget(clear_);
    layout->addLayout(searchRow);

    auto* scroll = new QScrollArea(this);
    scroll_ = scroll;
    scroll->setObjectName(QStringLiteral("pickerRows"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_ = new QWidget;
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(2);
    scroll->setWidget(list_);
    layout->addWidget(scroll, 1);

    // Shares the place of the row list: render shows one or the other, and with the same stretch
    // either fills the space between the search field and the footer.
    empty_ = new QWidget(this);
    empty_->setObjectName(QStringLiteral("pickerEmpty"));
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(look_.iconLabel(VectorIcon::Shape::FolderOpen, 44, theme.outline, empty_), 0,
                           Qt::AlignHCenter);
    auto* none = new QLabel(look_.noFolder, empty_);
    none->setObjectName(QStringLiteral("pickerNoFolder"));
    none->setAlignment(Qt::AlignCenter);
    none->setWordWrap(true);
    setRole(none, "caption");
    emptyColumn->addWidget(none);
    emptyColumn->addStretch(1);
    layout->addWidget(empty_, 1);

    auto* footer = new QFrame(this);
    footer->setObjectName(QStringLiteral("pickerFooter"));
    setRole(footer, "panel");
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(14, 10, 14, 12);
    footerColumn->setSpacing(8);
    auto* target = new QLabel(look_.target, footer);
    target->setObjectName(QStringLiteral("pickerTargetLabel"));
    target->setWordWrap(true);
    setRole(target, "caption");
    footerColumn->addWidget(target);
    auto* pathRow = new QHBoxLayout;
    pathRow->setSpacing(8);
    footerIcon_ = new QLabel(footer);
    footerIcon_->setFixedSize(22, 22);
    pathRow->addWidget(footerIcon_);
    footerPath_ = new ElidedLabel(QString(), footer);
    footerPath_->setObjectName(QStringLiteral("pickerPath"));
    pathRow->addWidget(footerPath_, 1);
    footerColumn->addLayout(pathRow);
    auto* place = makeButton(look_.place, "primary", "pickerPlace", footer);
    if (!look_.placeStyle.isEmpty()) place->setStyleSheet(look_.placeStyle);
    // Reads selectedId_ at the click, so the latest choice goes out; an empty id stands for the
    // root.
    connect(place, &QPushButton::clicked, this, [this] { Q_EMIT placed(selectedId_); });
    footerColumn->addWidget(place);
    layout->addWidget(footer);
}

ModalCard* FolderPickerSheet::openSheet(QWidget* context, const char* objectName) {
    return ModalCard::openSheet(context, 0.75, kSheetMaxWidth, objectName);
}

void FolderPickerSheet::attachTo(ModalCard* sheet, Chosen chosen) {
    // The layout makes the picker a child of the card, so it is deleted together with the sheet.
    sheet->cardLayout()->addWidget(this);
    QPointer<ModalCard> guard(sheet);
    connect(this, &FolderPickerSheet::closeRequested, sheet, [guard] {
        if (guard) guard->close();
    });
    connect(this, &FolderPickerSheet::placed, sheet, [guard, chosen = std::move(chosen)](std::optional<std::string> id) {
        // close() hides the sheet and only schedules its deletion, so this closure and its
        // `chosen` are still there for the next line.
        if (guard) guard->close();
        if (chosen) chosen(std::move(id));
    });
}

void FolderPickerSheet::start(std::set<std::string> expandedIds) {
    expandedIds_ = std::move(expandedIds);
    render();
}

// The choice does not depend on the visible rows: it survives a search that filters its row out,
// and the footer goes on showing it.
void FolderPickerSheet::select(std::optional<std::string> id) {
    selectedId_ = std::move(id);
    render();
}

void FolderPickerSheet::toggle(const std::string& key) {
    // erase returns how many keys it removed: 1 means the row was open and is now closed, 0 means
    // it was closed and is opened by the insert.
    if (!expandedIds_.erase(key)) expandedIds_.insert(key);
    // Tells buildRow which chevron to animate; it must be set before render.
    turningKey_ = key;
    render();
}

void FolderPickerSheet::setSearchQuery(const QString& query) {
    searchQuery_ = query;
    // Typed text already matches the field, so the test ends the loop between the field and this
    // method. A query set from code does change the field, whose signal calls back here once with
    // equal text.
    if (search_->text() != query) search_->setText(query);
    render();
}

void FolderPickerSheet::render() {
    // The subclass both walks the tree and applies the query; the order it returns is the order
    // shown.
    rows_ = treeRows(expandedIds_, searchQuery_);
    const bool searching = !searchQuery_.isEmpty();
    clear_->setVisible(searching);
    // takeAt hands over the layout item but not its widget, so the two are disposed of separately.
    // The stretch at the end has no widget.
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // The row may be the one whose tap is being handled.
            w->hide();
            // Without its name an old row that waits for deletion is no longer found by a lookup
            // for "pickerRow".
            w->setObjectName(QString());
            w->deleteLater();
        }
        delete item;
    }
    for (const auto& row : rows_) listLayout_->addWidget(buildRow(row, searching));
    // Takes up the spare height, so that a few rows stay at the top instead of spreading out.
    listLayout_->addStretch(1);
    scroll_->setVisible(!rows_.empty());
    empty_->setVisible(rows_.empty());

    // The root has no colour text of its own, so chosenColorHex is asked only when an id is set.
    const QPixmap icon =
        selectedId_ ? VectorIcon::pixmap(VectorIcon::Shape::Folder, 22, colourOf(chosenColorHex(*selectedId_)),
                                         devicePixelRatioF())
                    : VectorIcon::pixmap(VectorIcon::Shape::FolderOpen, 22, look_.rootColour, devicePixelRatioF());
    footerIcon_->setPixmap(icon);
    footerPath_->setText(pathOf(selectedId_));
}

QWidget* FolderPickerSheet::buildRow(const FolderPickerRow& row, bool searching) {
    const AppTheme& theme = currentTheme();
    const QColor colour = colourOf(row.colorHex);
    // Two empty optionals compare equal, so the root row is marked when no folder id is selected.
    const bool chosen = row.id == selectedId_;
    const std::string key = row.key();
    // During a search a double tap changes nothing in the expanded set.
    const bool toggles = row.hasChildren && !searching;
    // The callbacks hold copies of the id and key: `row` refers into rows_, which the next render
    // replaces while this frame may still be handling its event.
    auto* frame = new PickerRowFrame(
        searching ? 0 : row.depth, [this, id = row.id] { select(id); },
        [this, key, toggles] {
            if (toggles) toggle(key);
        },
        list_);
    frame->setObjectName(QStringLiteral("pickerRow"));
    frame->setProperty("folderKey", QString::fromStdString(key));
    frame->setProperty("chosen", chosen);
    if (chosen) {
        // The selector names the row, so the border does not spread to frames inside it. A pure
        // red folder gives rgba(255, 0, 0, 0.08) for the fill and the same red at 0.3 for the
        // border.
        frame->setStyleSheet(QStringLiteral("QFrame#pickerRow { background: rgba(%1, %2, %3, 0.08);"
                                            " border: 1px solid rgba(%1, %2, %3, 0.3); border-radius: 8px; }")
                                 .arg(colour.red())
                                 .arg(colour.green())
                                 .arg(colour.blue()));
    }
    auto* line = new QHBoxLayout(frame);
    // Depth 2 gives a left margin of 10 + 2 * 20 = 50; search results are a flat list and start at
    // 10.
    line->setContentsMargins(10 + (searching ? 0 : row.depth * kIndent), 6, 10, 6);
    line->setSpacing(8);
    if (!searching) {
        if (row.hasChildren) {
            const bool open = expandedIds_.count(key) > 0;
            const QPixmap chevron = VectorIcon::pixmap(VectorIcon::Shape::ChevronRight, 18, theme.onSurfaceVariant, 2.0);
            // 0 leaves the shape as drawn, 90 turns it a quarter clockwise for an open row. The
            // pixmap is captured by value because the animation calls this after buildRow has
            // returned.
            const auto turned = [chevron](double degrees) {
                QPixmap shown = chevron.transformed(QTransform().rotate(degrees), Qt::SmoothTransformation);
                shown.setDevicePixelRatio(2.0);
                return QIcon(shown);
            };
            auto* button = new QPushButton(frame);
            button->setObjectName(QStringLiteral("pickerChevron"));
            button->setProperty("expanded", open);
            button->setFlat(true);
            button->setFixedSize(kChevron, kChevron);
            button->setIcon(turned(open ? 90 : 0));
            button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
            if (key == turningKey_) {
                // The chevron of the row just toggled turns to its new side.
                turningKey_.clear();
                auto* turn = new QVariantAnimation(button);
                turn->setDuration(AppTheme::kAnimationMs);
                // Runs from the old side to the new one: a row that was just opened turns from 0
                // to 90.
                turn->setStartValue(open ? 0.0 : 90.0);
                turn->setEndValue(open ? 90.0 : 0.0);
                connect(turn, &QVariantAnimation::valueChanged, button,
                        [button, turned](const QVariant& v) { button->setIcon(turned(v.toDouble())); });
                turn->start(QAbstractAnimation::DeleteWhenStopped);
            }
            // The button takes the click itself, so using the chevron expands the row without
            // choosing it.
            connect(button, &QPushButton::clicked, this, [this, key] { toggle(key); });
            line->addWidget(button);
        } else {
            // As wide as the button, so the folder icons of one depth line up with or without
            // children.
            line->addSpacing(kChevron);
        }
    }
    auto* icon = look_.iconLabel(row.id ? VectorIcon::Shape::Folder : VectorIcon::Shape::FolderOpen, 20, colour, frame);
    // Lets a press on the icon reach the row frame; ElidedLabel does the same for the texts.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(icon);
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    auto* name = new ElidedLabel(row.name, frame);
    name->setObjectName(QStringLiteral("pickerRowName"));
    QFont font = name->font();
    font.setBold(chosen);
    name->setFont(font);
    name->setColour(chosen ? colour : theme.onSurface);
    names->addWidget(name);
    // A flat result does not show where the folder lies, so the path of its parent goes below the
    // name. The root row has no parent to show.
    if (searching && row.id) {
        auto* path = new ElidedLabel(pathOf(row.parentId), frame);
        path->setObjectName(QStringLiteral("pickerRowPath"));
        QFont small = path->font();
        small.setPixelSize(11);
        path->setFont(small);
        path->setColour(theme.onSurfaceVariant);
        names->addWidget(path);
    }
    line->addLayout(names, 1);
    if (chosen) line->addWidget(look_.iconLabel(VectorIcon::Shape::Check, 18, colour, frame));
    return frame;
}

} // namespace tw
