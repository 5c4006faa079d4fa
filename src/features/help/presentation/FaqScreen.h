#pragma once

#include "core/state/AsyncValue.h"
#include "core/ui/widgets/layout/ScreenParts.h"
#include "features/help/data/FaqEntry.h"

#include <QFrame>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tw {

class ProviderContainer;
class HelpClickable;
class VectorIcon;
class ProgressRing;

// One question as an expandable card: the question as its title, the
// answer (selectable, plain text) below it once opened.
class FaqCard : public QFrame {
    Q_OBJECT
public:
    FaqCard(const FaqEntry& entry, const std::string& language, QWidget* parent = nullptr);
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);

private:
    HelpClickable* header_ = nullptr;
    QLabel* question_ = nullptr;
    QLabel* answer_ = nullptr;
    VectorIcon* icon_ = nullptr;
    bool expanded_ = false;
};

// The published questions in the application's language, with retry after
// a failure and a refresh that keeps the list shown until it is done.
class FaqScreen : public QWidget {
    Q_OBJECT
public:
    explicit FaqScreen(ProviderContainer& container, QWidget* parent = nullptr);

    void retry();
    void refresh();

private:
    void render();

    ProviderContainer& container_;
    std::unique_ptr<FutureProviderValue<std::vector<FaqEntry>>> faq_;
    QLabel* title_ = nullptr;
    QToolButton* refreshButton_ = nullptr;
    ProgressRing* refreshing_ = nullptr;
    ScreenColumn column_;
    QWidget* body_ = nullptr;
};

} // namespace tw
