#pragma once

#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QToolButton;

namespace tw {

// Five stars for the values 1 to 5, filled up to the rating, in gold. While
// enabled, a tap on star i calls the change action with i.
class StarRating : public QWidget {
    Q_OBJECT
public:
    using OnChange = std::function<void(int)>;
    StarRating(std::optional<int> rating, bool enabled, OnChange onChange, QWidget* parent = nullptr);

    void setRating(std::optional<int> rating);
    void setAccepting(bool accepting);
    std::optional<int> rating() const { return rating_; }
    bool isAccepting() const { return accepting_; }
    bool isFilled(int star) const { return star <= rating_.value_or(0); }

private:
    void render();

    std::optional<int> rating_;
    bool accepting_ = true;
    OnChange onChange_;
    std::array<QToolButton*, 5> stars_{};
};

} // namespace tw
