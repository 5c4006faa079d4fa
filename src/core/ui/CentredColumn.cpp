/*
 * Centres a column inside a scroll area by means of stretches around it. The returned scroll area
 * has no parent, so the caller must place or delete it; it owns the page, which owns the column.
 */
#include "core/ui/CentredColumn.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tw {

QScrollArea* makeCentredScrollPage(QWidget* column, int maxWidth, const QMargins& padding) {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));

    auto* page = new QWidget;
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(padding);
    pageLayout->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    column->setParent(page);
    column->setMaximumWidth(maxWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The large stretch gives the column nearly all the width until its maximum. In a 1000-pixel
    // row with a 460 limit, the outer stretches share the other 540.
    row->addWidget(column, 1000);
    row->addStretch(1);
    pageLayout->addLayout(row);
    pageLayout->addStretch(1);
    scroll->setWidget(page);
    return scroll;
}

} // namespace tw
