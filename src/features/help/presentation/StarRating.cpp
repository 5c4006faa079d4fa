/*
 * Shows a rating as a row of five buttons and reports clicks to its owner. A click does not change
 * the stored rating: the owner receives the number and answers with setRating(), which redraws.
 * Both setters end in render(), so icons, enabled state and cursor follow the two stored values.
 */
#include "features/help/presentation/StarRating.h"

#include "core/ui/AppTheme.h"
#include "core/ui/widgets/VectorIcon.h"
#include "features/help/presentation/HelpParts.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace tw {
namespace {
constexpr int kStarSize = 32;
}

StarRating::StarRating(std::optional<int> rating, bool enabled, OnChange onChange, QWidget* parent)
    : QWidget(parent), rating_(rating), accepting_(enabled), onChange_(std::move(onChange)) {
    setObjectName(QStringLiteral("starRating"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (int i = 1; i <= 5; ++i) {
        auto* star = new QToolButton(this);
        star->setObjectName(QStringLiteral("star%1").arg(i));
        // The value reads the same in every language.
        star->setToolTip(QStringLiteral("%1/5").arg(i));
        star->setAccessibleName(star->toolTip());
        star->setIconSize(QSize(kStarSize, kStarSize));
        star->setFixedSize(kStarSize + 12, kStarSize + 12);
        setRole(star, "icon");
        // i is captured by value, so each button keeps its own number. An empty onChange_ is
        // allowed and makes a click do nothing.
        connect(star, &QToolButton::clicked, this, [this, i] {
            if (accepting_ && onChange_) onChange_(i);
        });
        row->addWidget(star);
        // Star values start at 1 and array slots at 0, so star 5 is in slot 4.
        stars_[static_cast<std::size_t>(i - 1)] = star;
    }
    row->addStretch(1);
    render();
}

void StarRating::setRating(std::optional<int> rating) {
    rating_ = rating;
    render();
}

void StarRating::setAccepting(bool accepting) {
    accepting_ = accepting;
    render();
}

void StarRating::render() {
    for (int i = 1; i <= 5; ++i) {
        QToolButton* star = stars_[static_cast<std::size_t>(i - 1)];
        // With a rating of 3, stars 1 to 3 are filled. No rating counts as 0 and leaves all five
        // as outlines.
        star->setIcon(VectorIcon::icon(isFilled(i) ? VectorIcon::Shape::StarFilled : VectorIcon::Shape::StarOutline, kStarSize,
                                    QColor(kHelpGold)));
        star->setEnabled(accepting_);
        star->setCursor(accepting_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
}

} // namespace tw
