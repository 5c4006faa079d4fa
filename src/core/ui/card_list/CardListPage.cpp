/*
 * Sets up the scrolling card column and empties it again. clear() takes out the layout's items one
 * by one, the stretch that fill() adds included, so a new fill() starts from an empty column.
 */
#include "core/ui/card_list/CardListPage.h"

#include "core/ui/AppTheme.h"

namespace tw {

CardListPage::CardListPage(const QMargins& padding, QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    page_ = new QWidget(this);
    fillBackground(page_, currentTheme().surface);
    list_ = new QVBoxLayout(page_);
    list_->setContentsMargins(padding);
    list_->setSpacing(12);
    setWidget(page_);
}

void CardListPage::clear() {
    while (QLayoutItem* item = list_->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
}

} // namespace tw
