#pragma once

#include "features/security/data/records/NotarisationModel.h"

#include <QAbstractListModel>
#include <QPointer>

namespace tw {

class HubView;

// The visible records of one HubView as a Qt list model, for item views that
// build rows as they scroll. Reset whenever the view changes; rows are read
// from the view on demand, nothing is copied.
class HubRecordListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        TitleRole = Qt::UserRole + 1,
        FileNameRole,
        FileSizeRole,       // qint64, bytes of the encrypted archive
        TimestampRole,      // qint64, ms since the epoch
        FileHashRole,
        TxidRole,           // empty for a draft
        IsDraftRole,        // bool
        FullArchiveRole,    // bool: anchoring type fullArchive
        DirectoryIdRole,    // empty at the root
        CreditCostLabelRole // int within 1 and 999
    };

    explicit HubRecordListModel(HubView* view, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The record of a row; null outside the rows. Valid until the next reset.
    const NotarisationModel* recordAt(int row) const;

private:
    QPointer<HubView> view_;
};

} // namespace tw
