#pragma once

#include <QSizeF>

#include <algorithm>

namespace tw {

// Screen-size scaling from the 390 × 844 design size: lengths given in design
// pixels are scaled to the window. Text follows the smaller of the two
// factors; in split-screen mode a short window counts as at least 700 high,
// so that half-height windows do not shrink everything.
class DesignScale {
public:
    static constexpr double kDesignWidth = 390.0;
    static constexpr double kDesignHeight = 844.0;
    static constexpr double kSplitScreenMinHeight = 700.0;

    explicit DesignScale(QSizeF window = {kDesignWidth, kDesignHeight}, bool splitScreen = true);

    double scaleWidth() const { return scaleWidth_; }
    double scaleHeight() const { return scaleHeight_; }
    double scaleText() const { return std::min(scaleWidth_, scaleHeight_); }

    double w(double designPixels) const { return designPixels * scaleWidth_; }
    double h(double designPixels) const { return designPixels * scaleHeight_; }
    // Radii and squares: the smaller factor keeps them round.
    double r(double designPixels) const { return designPixels * scaleText(); }
    // Font sizes: by the width factor.
    double sp(double designPixels) const { return designPixels * scaleWidth_; }

    // The process-wide scale, updated by the root view whenever the window is resized.
    static const DesignScale& current();
    static void setCurrent(const DesignScale& scale);

private:
    double scaleWidth_;
    double scaleHeight_;
};

} // namespace tw
