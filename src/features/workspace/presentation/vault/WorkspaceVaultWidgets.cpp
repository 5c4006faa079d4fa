/*
 * Builds the small widgets a vault view is assembled from: icon buttons, clamped text, statistics,
 * the proof card, and folder chips and tiles. They draw the data they are given and change none of
 * it; a click goes back to the owner as a signal from the card and the click frame, or through the
 * callbacks handed to the folder builders. Colours are read from the current theme while a widget
 * is being built and are not refreshed afterwards. Decorative children let mouse events through,
 * so that the frame beneath them receives the whole press and release.
 */
#include "features/workspace/presentation/vault/WorkspaceVaultWidgets.h"

#include "core/i18n/Translator.h"
#include "core/ui/AppTheme.h"
#include "core/ui/widgets/ElidedLabel.h"
#include "features/workspace/presentation/vault/WorkspaceVaultRules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

namespace tw::workspace_vault {

// The icon ignores the mouse, so a press on it lands on the widget underneath. Without that
// attribute the icon itself would be the mouse target inside a card or folder frame.
QWidget* iconLabel(VectorIcon::Shape shape, int size, const QColor& colour, QWidget* parent) {
    auto* icon = new VectorIcon(shape, size, colour, parent);
    icon->setFixedSize(size, size);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    return icon;
}

// The button is a square 14 px larger than its icon, which leaves 7 px on each side, and the
// corner radius is half that square, so the hover background is a circle. An 18 px icon gives a 32
// px button with a 16 px radius.
QPushButton* iconButton(VectorIcon::Shape shape, int size, const QColor& colour, const QString& toolTip,
                        const char* objectName, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(toolTip);
    // The button has no text, so the tooltip doubles as the name that assistive tools read out.
    button->setAccessibleName(toolTip);
    button->setIcon(QIcon(VectorIcon::pixmap(shape, size, colour, 2.0)));
    button->setIconSize(QSize(size, size));
    button->setFixedSize(size + 14, size + 14);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; border-radius: %1px; }"
                                         "QPushButton:hover { background: rgba(0, 0, 0, 0.06); }")
                              .arg((size + 14) / 2));
    return button;
}

// Reuses iconButton for size, tooltip and hover style, then replaces the icon it set with three
// dots painted here. The Tune shape passed on is therefore never seen.
QPushButton* moreButton(int size, const QColor& colour, const QString& toolTip, const char* objectName, QWidget* parent) {
    auto* button = iconButton(VectorIcon::Shape::Tune, size, colour, toolTip, objectName, parent);
    // three dots, one above the other
    QPixmap dots(size * 2, size * 2);
    // A new pixmap has undefined contents, so it has to be cleared before the dots are painted.
    dots.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the pixmap before the
        // ratio is changed and the icon is made from it.
        QPainter p(&dots);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        // The pixmap is twice the icon size, so its centre is at (size, size). For size 18 it is
        // 36 px high, the radius is 3.24 and the centres are at y = 7.2, 18 and 28.8, which keeps
        // the dots within the edges.
        const double r = size * 0.18;
        for (int i = -1; i <= 1; ++i) p.drawEllipse(QPointF(size, size + i * size * 0.6), r, r);
    }
    // Set only after painting: the coordinates above are raw pixels, and with a ratio of 2 already
    // in place the painter would scale them and push dots out of the pixmap. From here on the 36
    // px image counts as 18 logical px.
    dots.setDevicePixelRatio(2.0);
    button->setIcon(QIcon(dots));
    return button;
}

// ---- clamped text ----

ClampedText::ClampedText(const QString& text, int lines, const QColor& colour, int pixelSize, QWidget* parent)
    : QWidget(parent), text_(text), lines_(lines), colour_(colour) {
    // The size goes into the widget's own font because measuring and painting both read font().
    QFont f = font();
    f.setPixelSize(pixelSize);
    setFont(f);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// Breaks the text at the given width and counts lines, stopping at lines_, then multiplies by the
// line spacing. At least one line is counted, so the height never drops to zero, and a zero or
// negative width is treated as 1 px.
int ClampedText::heightForWidth(int width) const {
    QTextLayout layout(text_, font());
    layout.beginLayout();
    int lines = 0;
    while (lines < lines_) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max(1, width));
        ++lines;
    }
    layout.endLayout();
    return std::max(1, lines) * fontMetrics().lineSpacing();
}

// The hint has to assume some width, so it gives the height the text takes at 200 px.
QSize ClampedText::sizeHint() const { return {200, heightForWidth(200)}; }

// Wraps the text again at the current width and draws it line by line. Lines before the last
// permitted one are drawn as wrapped; the last one takes all the remaining text and elides it.
// With two lines, the second starts where the first broke and ends in an ellipsis if the rest does
// not fit.
void ClampedText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(colour_);
    p.setFont(font());
    const QFontMetrics fm(font());
    QTextLayout layout(text_, font());
    QTextOption option;
    // the text's own direction: a French description stays left to right in an Arabic window
    const Qt::LayoutDirection direction = text_.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    option.setTextDirection(direction);
    // The painter needs the text's direction as well, since drawText orders mixed text by it. That
    // would also mirror left and right alignment, which is why the draw call below adds
    // AlignAbsolute.
    p.setLayoutDirection(direction);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int y = 0;
    for (int i = 0; i < lines_; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width must be set before textStart and textLength are read, because this call
        // decides how many characters the line holds.
        line.setLineWidth(width());
        const bool last = i == lines_ - 1;
        const QString piece = text_.mid(line.textStart(), last ? -1 : line.textLength());
        // simplified() folds line breaks and runs of spaces into single spaces, so the remaining
        // text is measured and elided as one line.
        const QString shown = last ? fm.elidedText(piece.simplified(), Qt::ElideRight, width()) : piece.trimmed();
        const QRect box(0, y, width(), fm.lineSpacing());
        // laid out in its own direction, placed on the window's reading side
        p.drawText(box, Qt::AlignVCenter | Qt::AlignAbsolute | (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft),
                   shown);
        y += fm.lineSpacing();
        if (line.textStart() + line.textLength() >= text_.size()) break;
    }
    layout.endLayout();
}

// The release counts as a click only if the pointer is still inside the frame, so a press can be
// cancelled by dragging away before letting go.
void ClickFrame::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT clicked();
}

// ---- statistics ----

QWidget* makeStatItem(const QString& value, const QString& label, VectorIcon::Shape icon, bool desktop,
                      const char* objectName, QWidget* parent) {
    // Stacks icon, value and label in one centred column. The value is white and the label light
    // grey, so the parent has to provide a dark background.
    auto* item = new QWidget(parent);
    item->setObjectName(QString::fromLatin1(objectName));
    auto* column = new QVBoxLayout(item);
    column->setContentsMargins(4, 0, 4, 0);
    column->setSpacing(desktop ? 4 : 2);
    column->addWidget(iconLabel(icon, desktop ? 22 : 18, QColor::fromRgba(colours::kGold), item), 0, Qt::AlignHCenter);
    auto* v = new QLabel(value, item);
    v->setObjectName(QStringLiteral("statValue"));
    v->setAlignment(Qt::AlignCenter);
    QFont vf = v->font();
    vf.setPixelSize(desktop ? 20 : 17);
    vf.setBold(true);
    v->setFont(vf);
    v->setStyleSheet(QStringLiteral("color: white;"));
    column->addWidget(v);
    auto* l = new QLabel(label, item);
    l->setObjectName(QStringLiteral("statLabel"));
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    QFont lf = l->font();
    lf.setPixelSize(desktop ? 12 : 11);
    l->setFont(lf);
    l->setStyleSheet(QStringLiteral("color: #9E9E9E;"));
    column->addWidget(l);
    // Expanding lets the item take up spare width in its row, while a divider keeps its fixed 1
    // px.
    item->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return item;
}

QWidget* makeStatDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("statDivider"));
    line->setFixedSize(1, 36);
    line->setStyleSheet(QStringLiteral("background: #3A3A3A;"));
    return line;
}

// ---- the proof card ----

bool WorkspaceBundleCard::isProofOnly(const std::optional<DecryptedWorkspaceBundle>& bundle) {
    // Proof only is the default: a missing bundle, a missing or non-object map, and an absent or
    // null anchoringType all return true. A value that is present must be exactly the string
    // "proofOnly"; another string, or a number, returns false. The type is tested before the value
    // is read as a string.
    if (!bundle || !bundle->notarisationMap || !bundle->notarisationMap->is_object()) return true;
    const auto it = bundle->notarisationMap->find("anchoringType");
    if (it == bundle->notarisationMap->end() || it->is_null()) return true;
    return it->is_string() && it->get<std::string>() == "proofOnly";
}

// The card has two forms, decided by whether data_.bundle is set. Without it, the title is a fixed
// text, the tile is the proof-only one, and there is no menu, description or tag row. The argument
// has been moved from, so the body must read data_ and not data.
WorkspaceBundleCard::WorkspaceBundleCard(Data data, QWidget* parent) : QFrame(parent), data_(std::move(data)) {
    setObjectName(QStringLiteral("workspaceBundleCard"));
    setProperty("bundleId", QString::fromStdString(data_.bundleId));
    setCursor(Qt::PointingHandCursor);
    // The rule names the card because labels are QFrames too; a plain QFrame rule would put this
    // border around each label inside it.
    setStyleSheet(QStringLiteral("QFrame#workspaceBundleCard { background: white; border: 1px solid #E4E2DA;"
                                 " border-radius: 12px; }"));
    const AppTheme& theme = currentTheme();
    const bool desktop = data_.desktop;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(desktop ? 16 : 12, desktop ? 14 : 12, desktop ? 12 : 8, desktop ? 14 : 12);
    column->setSpacing(8);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    const bool proofOnly = isProofOnly(data_.bundle);
    auto* tile = new QFrame(this);
    tile->setObjectName(proofOnly ? QStringLiteral("anchorProofOnly") : QStringLiteral("anchorFullArchive"));
    const int tileSize = desktop ? 44 : 40;
    tile->setFixedSize(tileSize, tileSize);
    tile->setStyleSheet(QStringLiteral("QFrame { background: %1; border-radius: 10px; border: none; }")
                            .arg(QColor::fromRgba(proofOnly ? colours::kBeige : colours::kPaleGreen).name()));
    auto* tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(iconLabel(proofOnly ? VectorIcon::Shape::Fingerprint : VectorIcon::Shape::File, 22,
                                    QColor::fromRgba(proofOnly ? colours::kGold : colours::kGreen), tile),
                          0, Qt::AlignCenter);
    row->addWidget(tile, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new ElidedLabel(data_.bundle ? QString::fromStdString(data_.bundle->title) : vaultText("chiffre"), this);
    title->setObjectName(QStringLiteral("bundleTitle"));
    QFont tf = title->font();
    tf.setPixelSize(desktop ? 15 : 14);
    tf.setBold(true);
    title->setFont(tf);
    title->setColour(theme.onSurface);
    texts->addWidget(title);
    auto* date = new QLabel(data_.createdAt.toString(QStringLiteral("dd/MM/yyyy HH:mm")), this);
    date->setObjectName(QStringLiteral("bundleDate"));
    QFont df = date->font();
    df.setPixelSize(12);
    date->setFont(df);
    date->setStyleSheet(QStringLiteral("color: #8A8A8A;"));
    texts->addWidget(date);
    // The stretch gives the text column the free width, which keeps the badge and the menu button
    // at the far end of the row.
    row->addLayout(texts, 1);

    // The second test matters when no user is known: two empty ids are equal, and a card without
    // an author would otherwise be marked as the user's own.
    if (data_.authorUid == data_.currentUid && !data_.currentUid.empty()) {
        auto* badge = new QLabel(vaultText("moi"), this);
        badge->setObjectName(QStringLiteral("bundleMine"));
        QFont bf = badge->font();
        bf.setPixelSize(11);
        bf.setBold(true);
        badge->setFont(bf);
        badge->setStyleSheet(QStringLiteral("QLabel { background: rgba(212, 175, 55, 0.16); color: #9A7A16;"
                                            " border-radius: 8px; padding: 2px 8px; }"));
        row->addWidget(badge, 0, Qt::AlignTop);
    }
    // menu_ is created only here, and openMenu, connected to its click, relies on it to place the
    // popup.
    if (data_.bundle) {
        menu_ = moreButton(18, theme.onSurfaceVariant, vaultText("options"), "bundleMenu", this);
        connect(menu_, &QPushButton::clicked, this, &WorkspaceBundleCard::openMenu);
        row->addWidget(menu_, 0, Qt::AlignTop);
    }
    column->addLayout(row);

    if (data_.bundle && !data_.bundle->description.empty()) {
        auto* description = new ClampedText(QString::fromStdString(data_.bundle->description), 2, theme.onSurfaceVariant,
                                            13, this);
        description->setObjectName(QStringLiteral("bundleDescription"));
        column->addWidget(description);
    }
    if (data_.bundle && !data_.bundle->tags.empty()) {
        auto* tags = new QHBoxLayout;
        tags->setSpacing(6);
        for (const auto& tag : data_.bundle->tags) {
            auto* chip = new QLabel(QString::fromStdString(tag), this);
            chip->setObjectName(QStringLiteral("bundleTag"));
            QFont cf = chip->font();
            cf.setPixelSize(11);
            chip->setFont(cf);
            chip->setStyleSheet(QStringLiteral("QLabel { background: #EFEDE6; color: #555555; border-radius: 6px;"
                                               " padding: 2px 8px; }"));
            tags->addWidget(chip);
        }
        // The tags share a single row that does not wrap; the stretch packs them at its start
        // instead of spreading them out.
        tags->addStretch(1);
        column->addLayout(tags);
    }
}

// Turns a menu entry name into a signal and leaves the action to the receiver. The bundle and
// canMove are tested here as well as when the menu is built, so a direct call obeys the same
// limits. An unknown name does nothing.
void WorkspaceBundleCard::choose(const QString& entry) {
    if (!data_.bundle) return;
    if (entry == QLatin1String("details")) Q_EMIT detailsRequested(QString::fromStdString(data_.bundleId));
    if (entry == QLatin1String("move") && data_.canMove) Q_EMIT moveRequested(QString::fromStdString(data_.bundleId));
}

void WorkspaceBundleCard::openMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("bundleMenuPopup"));
    // A new menu is made at each opening. Deleting it on close keeps old ones from piling up under
    // the card, which is their parent.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const AppTheme& theme = currentTheme();
    auto* details = menu->addAction(QIcon(VectorIcon::pixmap(VectorIcon::Shape::Info, 18, theme.onSurface, 2.0)),
                                    vaultText("details_de_la_preuve"));
    connect(details, &QAction::triggered, this, [this] { choose(QStringLiteral("details")); });
    if (data_.canMove) {
        auto* move = menu->addAction(QIcon(VectorIcon::pixmap(VectorIcon::Shape::ArrowForward, 18, theme.onSurface, 2.0)),
                                     vaultText("deplacer_le_fichier"));
        connect(move, &QAction::triggered, this, [this] { choose(QStringLiteral("move")); });
    }
    // popup, never exec: the card may go with a rebuild while the menu is open
    menu->popup(menu_->mapToGlobal(QPoint(0, menu_->height())));
}

// A left click anywhere on the card acts like the details entry, or emits encryptedTapped, which
// carries no id, when there is no bundle. The menu button handles its own clicks, so opening the
// menu does not open the details too.
void WorkspaceBundleCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    if (data_.bundle) {
        Q_EMIT detailsRequested(QString::fromStdString(data_.bundleId));
    } else {
        Q_EMIT encryptedTapped();
    }
}

// ---- folders ----

namespace {

// A frame that reports a tap, and a long press without the tap that would follow it.
class TapFrame : public LongPressFrame {
public:
    TapFrame(std::function<void()> tap, std::function<void()> hold, QWidget* parent)
        : LongPressFrame(parent), tap_(std::move(tap)), hold_(std::move(hold)) {
        setCursor(Qt::PointingHandCursor);
        connect(this, &LongPressFrame::longPressed, this, [this] {
            // Set before the callback runs, and even when there is none, so the release that ends
            // a long press is never taken for a tap.
            held_ = true;
            if (hold_) hold_();
        });
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // The flag is cleared on the next press and not on release, because the release handler
        // still has to read it. Press, hold, release gives no tap; the press after that starts
        // afresh.
        held_ = false;
        LongPressFrame::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        LongPressFrame::mouseReleaseEvent(event);
        // The tap callback comes last, so this handler touches nothing of the frame once the
        // callback has run.
        if (event->button() == Qt::LeftButton && !held_ && rect().contains(event->position().toPoint()) && tap_) tap_();
    }

private:
    std::function<void()> tap_;
    std::function<void()> hold_;
    bool held_ = false;
};

// The three dots of a folder chip or tile, opening the folder's options.
QPushButton* folderOptionsButton(std::function<void()> options, QWidget* parent) {
    // Shared by chip and tile. The button consumes its own mouse events, so pressing the dots does
    // not also open the folder, and an empty callback is ignored.
    auto* dots = moreButton(16, currentTheme().onSurfaceVariant, vaultText("options_du_dossier"), "folderOptions", parent);
    QObject::connect(dots, &QPushButton::clicked, parent, [options = std::move(options)] {
        if (options) options();
    });
    return dots;
}

} // namespace

QWidget* makeFolderChip(const FolderView& folder, bool withOptions, std::function<void()> open,
                        std::function<void()> options, QWidget* parent) {
    // The chip is a plain frame holding two neighbours: a tappable body with icon and name, and
    // the optional dots. Only the body opens the folder; the margin around it does not react.
    auto* chip = new QFrame(parent);
    chip->setObjectName(QStringLiteral("folderChip"));
    chip->setProperty("folderId", QString::fromStdString(folder.id));
    chip->setStyleSheet(QStringLiteral("QFrame#folderChip { background: white; border: 1px solid #E4E2DA;"
                                       " border-radius: 10px; }"));
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(2);
    // No hold callback is passed, so a long press on a chip does nothing and also suppresses the
    // tap. The options are reached through the dots alone.
    auto* body = new TapFrame(std::move(open), {}, chip);
    body->setObjectName(QStringLiteral("folderChipOpen"));
    auto* bodyRow = new QHBoxLayout(body);
    bodyRow->setContentsMargins(8, 6, 6, 6);
    bodyRow->setSpacing(8);
    bodyRow->addWidget(iconLabel(VectorIcon::Shape::Folder, 20, folderColour(folder.colorHex), body));
    auto* name = new QLabel(folder.name, body);
    name->setObjectName(QStringLiteral("folderName"));
    QFont f = name->font();
    f.setPixelSize(13);
    f.setWeight(QFont::DemiBold);
    name->setFont(f);
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    bodyRow->addWidget(name);
    row->addWidget(body);
    if (withOptions) row->addWidget(folderOptionsButton(std::move(options), chip));
    return chip;
}

QWidget* makeFolderTile(const FolderView& folder, bool withOptions, std::function<void()> open,
                        std::function<void()> options, QWidget* parent) {
    // Unlike the chip, the whole tile is the tap area, and a long press opens the options when
    // they are allowed. The callback is copied here and moved only further down, because the dots
    // button needs it as well.
    auto* tile = new TapFrame(std::move(open), withOptions ? options : std::function<void()>{}, parent);
    tile->setObjectName(QStringLiteral("folderTile"));
    tile->setProperty("folderId", QString::fromStdString(folder.id));
    tile->setStyleSheet(QStringLiteral("QFrame#folderTile { background: white; border: 1px solid #E4E2DA;"
                                       " border-radius: 12px; }"));
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(12, 8, 4, 10);
    column->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->addWidget(iconLabel(VectorIcon::Shape::Folder, 28, folderColour(folder.colorHex), tile));
    top->addStretch(1);
    if (withOptions) top->addWidget(folderOptionsButton(std::move(options), tile));
    column->addLayout(top);
    // The stretch pins the name and date to the bottom however tall the tile becomes.
    column->addStretch(1);
    auto* name = new ElidedLabel(folder.name, tile);
    name->setObjectName(QStringLiteral("folderName"));
    QFont f = name->font();
    f.setPixelSize(14);
    f.setWeight(QFont::DemiBold);
    name->setFont(f);
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(name);
    // updatedAt is in milliseconds since the epoch; zero or less means no date line. It is shown
    // in local time, so 1700000000000 reads 14/11 in UTC but 15/11 a few hours further east.
    if (folder.updatedAt > 0) {
        auto* date = new QLabel(QDateTime::fromMSecsSinceEpoch(folder.updatedAt).toString(QStringLiteral("dd/MM")), tile);
        date->setObjectName(QStringLiteral("folderDate"));
        QFont df = date->font();
        df.setPixelSize(11);
        date->setFont(df);
        date->setStyleSheet(QStringLiteral("color: #8A8A8A;"));
        date->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(date);
    }
    return tile;
}

} // namespace tw::workspace_vault
