/*
 * Shows a searchable list of archives without building a widget for each closed row. The model
 * keeps lower-cased texts beside the shared record list and maps visible rows to record positions;
 * the delegate turns a row into a picture by filling one hidden card and rendering it. Rows that
 * hold an index widget are left to that widget, both for painting and for height. The view adds
 * the keyboard: it emits a signal for the current row and leaves the opening of the card to
 * whoever listens.
 */
#include "features/security/presentation/vault/list/VaultArchiveList.h"

#include "core/ui/AppTheme.h"

#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QPixmap>

namespace tw {

VaultArchiveListModel::VaultArchiveListModel(QObject* parent) : QAbstractListModel(parent) {}

void VaultArchiveListModel::setRecords(NotarisationList records) {
    // Being handed the same list again costs nothing: the texts are not lowered a second time and
    // the view is not reset.
    if (records == records_) return;
    records_ = std::move(records);
    titles_.clear();
    descriptions_.clear();
    if (records_) {
        titles_.reserve(records_->size());
        descriptions_.reserve(records_->size());
        // Both vectors get one entry per record, in record order. filter relies on this, as it
        // uses one index for the titles, the descriptions and the records.
        for (const NotarisationModel& r : *records_) {
            titles_.push_back(QString::fromStdString(r.title).toLower());
            descriptions_.push_back(QString::fromStdString(r.description).toLower());
        }
    }
    beginResetModel();
    rows_.clear();
    filter();
    endResetModel();
}

void VaultArchiveListModel::setQuery(const QString& query) {
    if (query == query_) return;
    query_ = query;
    // The old rows are kept for comparison because a reset makes the view drop its index widgets,
    // and with them the open cards. If going from "ab" to "abc" still leaves rows 0 and 4, nothing
    // is reset.
    std::vector<int> before = std::move(rows_);
    rows_.clear();
    filter();
    if (rows_ == before) return; // the same rows: nothing to lay out again
    std::vector<int> after = std::move(rows_);
    beginResetModel();
    rows_ = std::move(after);
    endResetModel();
}

// Appends to rows_, so callers clear it first. With the titles "lease", "invoice" and "release",
// the query "lease" gives rows 0 and 2. The search is case-sensitive on lowered texts, so a query
// holding a capital would match nothing.
void VaultArchiveListModel::filter() {
    const int count = static_cast<int>(titles_.size());
    rows_.reserve(count);
    for (int i = 0; i < count; ++i) {
        if (query_.isEmpty() || titles_[i].contains(query_) || descriptions_[i].contains(query_)) rows_.push_back(i);
    }
}

int VaultArchiveListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent has no children, which keeps the model a flat list.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant VaultArchiveListModel::data(const QModelIndex& index, int role) const {
    const NotarisationModel* record = recordAt(index.row());
    if (!record || !index.isValid()) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return QString::fromStdString(record->title);
    if (role == FileHashRole) return QString::fromStdString(record->fileHash);
    return {};
}

const NotarisationModel* VaultArchiveListModel::recordAt(int row) const {
    if (!records_ || row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
    // Two lookups: the visible row gives a record position, and that gives the record. With rows 0
    // and 2 kept, row 1 leads to record 2.
    return &(*records_)[static_cast<std::size_t>(rows_[static_cast<std::size_t>(row)])];
}

int VaultArchiveListModel::rowOf(const std::string& fileHash) const {
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        // No null test is needed on records_: without a list there are no titles, so filter leaves
        // no rows to walk through.
        if ((*records_)[static_cast<std::size_t>(rows_[row])].fileHash == fileHash) return static_cast<int>(row);
    }
    return -1;
}

// ---------------------------------------------------------------------------

VaultArchiveDelegate::VaultArchiveDelegate(QListView* view, QWidget* stamp, Fill fill, int gap, QObject* parent)
    : QStyledItemDelegate(parent), view_(view), stamp_(stamp), fill_(std::move(fill)), gap_(gap) {}

int VaultArchiveDelegate::closedHeight(int width) const {
    // The stamp belongs to the caller and may be destroyed first; the QPointer is then null.
    if (!stamp_) return 0;
    if (width != cachedWidth_) {
        // A closed card holds a one-line head and a one-line caption: one
        // height serves every row at this width.
        stamp_->ensurePolished();
        // Wrapping content has a height that depends on the width. Where the card reports none,
        // the size hint stands in.
        const int h = stamp_->hasHeightForWidth() ? stamp_->heightForWidth(width) : -1;
        cachedHeight_ = h > 0 ? h : stamp_->sizeHint().height();
        cachedWidth_ = width;
    }
    return cachedHeight_;
}

QSize VaultArchiveDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const int width = view_->viewport()->width();
    // An open card is measured afresh at each call, since its height follows its content. gap_ is
    // added to closed rows alone.
    if (QWidget* open = view_->indexWidget(index)) {
        open->ensurePolished();
        const int h = open->hasHeightForWidth() ? open->heightForWidth(width) : -1;
        return {width, h > 0 ? h : open->sizeHint().height()};
    }
    return {width, closedHeight(width) + gap_};
}

void VaultArchiveDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (!stamp_ || view_->indexWidget(index)) return;
    const auto* model = qobject_cast<const VaultArchiveListModel*>(index.model());
    const NotarisationModel* record = model ? model->recordAt(index.row()) : nullptr;
    if (!record) return;
    // Takes back the gap that sizeHint added: a row 100 high with a gap of 8 paints a card 92
    // high.
    const QRect card = option.rect.adjusted(0, 0, 0, -gap_);
    fill_(stamp_, *record);
    if (stamp_->size() != card.size()) stamp_->resize(card.size());
    // The stamp is never shown, so its layout is run by hand. Otherwise the new texts could be
    // drawn in the places computed for the previous record.
    if (QLayout* layout = stamp_->layout()) layout->activate();
    // Through a picture: a widget rendered straight onto the view's painter
    // lands where the window's origin is, not the row's.
    const qreal ratio = view_->devicePixelRatioF();
    // Sized in device pixels: a card of 300 by 90 at a ratio of 2 needs a picture of 600 by 180 to
    // stay sharp.
    QPixmap picture(card.size() * ratio);
    picture.setDevicePixelRatio(ratio);
    // A new pixmap has undefined content, which would show around the rounded corners.
    picture.fill(Qt::transparent);
    stamp_->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    painter->drawPixmap(card.topLeft(), picture);
    // The keyboard's current card, while the list has the focus.
    if (option.state & QStyle::State_HasFocus) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(currentTheme().seed, 2));
        painter->setBrush(Qt::NoBrush);
        // The inset of 1 keeps the pen, 2 wide and centred on the path, inside the card.
        painter->drawRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), 12, 12);
        painter->restore();
    }
}

// ---------------------------------------------------------------------------

VaultArchiveList::VaultArchiveList(QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("vaultArchiveList"));
    setFrameShape(QFrame::NoFrame);
    // Without selection the current index still moves with the arrow keys, and keyPressEvent acts
    // on that index.
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Open cards wrap their texts: heights follow the width.
    setResizeMode(QListView::Adjust);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
}

void VaultArchiveList::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // With no current row the key goes on to QListView as usual.
        if (currentIndex().isValid()) {
            Q_EMIT toggleRequested(currentIndex());
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

} // namespace tw
