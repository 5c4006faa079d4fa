#pragma once

#include "features/security/presentation/providers/LocalNotarisationsProvider.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>
#include <string>
#include <vector>

namespace tw {

// The vault's archives matching the search, as a list model over the
// published record list: rows are indexes into it, nothing is copied, so a
// keystroke over thousands of archives only scans their lower-cased texts.
class VaultArchiveListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { FileHashRole = Qt::UserRole + 1 };

    explicit VaultArchiveListModel(QObject* parent = nullptr);

    // A new list is indexed once; the same list again changes nothing.
    void setRecords(NotarisationList records);
    // `query` as vaultSearchQuery gives it (empty: every record). Resets
    // the rows only when they change.
    void setQuery(const QString& query);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Null outside the rows; valid until the next reset.
    const NotarisationModel* recordAt(int row) const;
    int rowOf(const std::string& fileHash) const; // -1 when not shown
    bool hasRecords() const { return records_ && !records_->empty(); }

private:
    void filter();

    NotarisationList records_;
    std::vector<QString> titles_;       // lower-cased, in record order
    std::vector<QString> descriptions_; // lower-cased, in record order
    QString query_;
    std::vector<int> rows_;
};

// Paints the closed archive cards: one card widget, never shown, filled with
// a row's texts and drawn in its place, so the painted cards are the widget
// cards pixel for pixel. A row that holds an open card (an index widget) is
// left to it and takes its height.
class VaultArchiveDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using Fill = std::function<void(QWidget* stamp, const NotarisationModel& record)>;

    // `stamp` is a closed card owned by the caller; `gap` separates cards.
    VaultArchiveDelegate(QListView* view, QWidget* stamp, Fill fill, int gap, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Tells the view that the open card of a row changed its height.
    void rowChanged(const QModelIndex& index) { Q_EMIT sizeHintChanged(index); }

private:
    int closedHeight(int width) const;

    QListView* view_;
    QPointer<QWidget> stamp_;
    Fill fill_;
    int gap_;
    mutable int cachedWidth_ = -1;
    mutable int cachedHeight_ = 0;
};

// The archive list: rows built as they scroll into view. Enter, Return or
// Space on the current row asks for its card to open (or close).
class VaultArchiveList : public QListView {
    Q_OBJECT
public:
    explicit VaultArchiveList(QWidget* parent = nullptr);
    using QListView::setViewportMargins;

Q_SIGNALS:
    void toggleRequested(const QModelIndex& index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace tw
