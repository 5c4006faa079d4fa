/*
 * Keeps one process-wide pair of scale factors, window size over design size, which setCurrent()
 * replaces.
 */
#include "core/ui/DesignScale.h"

#include <algorithm>

namespace tw {
namespace {
DesignScale& currentScale() {
    static DesignScale scale;
    return scale;
}
} // namespace

DesignScale::DesignScale(QSizeF window, bool splitScreen) {
    // At least 1, so an empty window never gives a zero or negative factor.
    const double width = std::max(1.0, window.width());
    double height = std::max(1.0, window.height());
    if (splitScreen) {
        // Only the height has this floor.
        height = std::max(height, kSplitScreenMinHeight);
    }
    scaleWidth_ = width / kDesignWidth;
    scaleHeight_ = height / kDesignHeight;
}

const DesignScale& DesignScale::current() { return currentScale(); }

void DesignScale::setCurrent(const DesignScale& scale) { currentScale() = scale; }

} // namespace tw
