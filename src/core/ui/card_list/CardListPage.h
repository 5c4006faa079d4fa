#pragma once

#include <QMargins>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tw {

// The list page of a hub: cards one above the other, 12 apart, in a column
// that scrolls on the theme's surface, the free space after them.
class CardListPage : public QScrollArea {
    Q_OBJECT
public:
    CardListPage(const QMargins& padding, QWidget* parent);

    // The parent of the cards.
    QWidget* page() const { return page_; }
    // Removes every card; each is deleted once the event in hand is done (a
    // card may be the one whose click is being handled).
    void clear();
    // Adds the cards `build(item, index)` makes for `items`, in order.
    template <class Items, class Build>
    void fill(const Items& items, Build&& build) {
        int index = 0;
        for (const auto& item : items) list_->addWidget(build(item, index++));
        list_->addStretch(1);
    }

private:
    QWidget* page_;
    QVBoxLayout* list_;
};

} // namespace tw
