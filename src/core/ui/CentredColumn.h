#pragma once

#include <QMargins>

class QScrollArea;
class QWidget;

namespace tw {

// A page that scrolls vertically and shows `column` centred both ways, at
// most `maxWidth` wide. Word-wrapped texts in the column get the height they
// need at every width (a column placed with an alignment flag would not).
QScrollArea* makeCentredScrollPage(QWidget* column, int maxWidth, const QMargins& padding);

} // namespace tw
