#pragma once

#include <QString>

namespace tw {

// Amounts of credits, euros and storage: `decimals` fixed decimals, rounded
// to the nearest with ties away from zero on the double's exact value
// (so -1.25 gives "-1.3", while 1.005, stored a little below, gives "1.00"),
// a decimal point and no grouping whatever the language.
QString formatFixed(double value, int decimals);

} // namespace tw
