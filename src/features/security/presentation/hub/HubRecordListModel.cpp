/*
 * Offers the visible records of a hub view to Qt item views without storing rows: counts and
 * values are read through the view when asked for. A change of the view becomes a full reset,
 * after which the item views ask again. Values are fetched through recordAt, which checks the
 * bounds and whether the view still exists.
 */
#include "features/security/presentation/hub/HubRecordListModel.h"

#include "features/security/presentation/hub/HubView.h"
#include "features/security/presentation/providers/CreditCost.h"

namespace tw {

HubRecordListModel::HubRecordListModel(HubView* view, QObject* parent) : QAbstractListModel(parent), view_(view) {
    connect(view, &HubView::changed, this, [this] {
        // The view has already marked its results stale when the signal arrives, so nothing
        // happens between the two calls; the pair tells item views to drop their indexes.
        beginResetModel();
        endResetModel();
    });
}

int HubRecordListModel::rowCount(const QModelIndex& parent) const {
    // Rows have no children, so a valid parent counts 0. view_ turns null when the view is
    // destroyed, which leaves an empty model.
    if (parent.isValid() || !view_) return 0;
    return static_cast<int>(view_->visibleRecords().size());
}

const NotarisationModel* HubRecordListModel::recordAt(int row) const {
    if (!view_ || row < 0) return nullptr;
    const auto& rows = view_->visibleRecords();
    // Negative rows are turned away above, so the cast cannot wrap; this covers the row -1 of an
    // invalid index.
    return static_cast<std::size_t>(row) < rows.size() ? rows[static_cast<std::size_t>(row)] : nullptr;
}

QVariant HubRecordListModel::data(const QModelIndex& index, int role) const {
    const NotarisationModel* r = recordAt(index.row());
    if (!r) return {};
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return QString::fromStdString(r->title);
    case FileNameRole: return QString::fromStdString(r->fileName);
    case FileSizeRole: return QVariant::fromValue<qint64>(r->fileSize);
    case TimestampRole: return QVariant::fromValue<qint64>(r->timestamp);
    case FileHashRole: return QString::fromStdString(r->fileHash);
    case TxidRole: return QString::fromStdString(r->txid.value_or(""));
    case IsDraftRole: return isDraft(*r);
    case FullArchiveRole: return r->anchoringType == AnchoringType::fullArchive;
    case DirectoryIdRole: return QString::fromStdString(r->directoryId.value_or(""));
    case CreditCostLabelRole: return creditCostLabelValue(r->fileSize);
    default: return {};
    }
}

QHash<int, QByteArray> HubRecordListModel::roleNames() const {
    // These names replace Qt's default ones, as the base method is not called. A new role needs an
    // entry here and a case in data().
    return {{TitleRole, "title"},         {FileNameRole, "fileName"},       {FileSizeRole, "fileSize"},
            {TimestampRole, "timestamp"}, {FileHashRole, "fileHash"},       {TxidRole, "txid"},
            {IsDraftRole, "isDraft"},     {FullArchiveRole, "fullArchive"}, {DirectoryIdRole, "directoryId"},
            {CreditCostLabelRole, "creditCostLabel"}};
}

} // namespace tw
