#pragma once

#include "core/ui/widgets/VectorIcon.h"
#include "features/help/presentation/HelpParts.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace tw {

class ProviderContainer;

// One entry of the help screen: an icon, a title, a subtitle and a chevron;
// the whole card reacts to a click or to Enter/Space when focused.
class HelpTile : public HelpClickable {
    Q_OBJECT
public:
    HelpTile(VectorIcon::Shape glyph, const char* titleKey, const char* subtitleKey, QWidget* parent = nullptr);
    // Texts again in the current language.
    void retranslate();

private:
    const char* titleKey_;
    const char* subtitleKey_;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
};

// The user's entry to help: the FAQ, a bug report, feedback and the
// application's page for a rating.
class HelpScreen : public QWidget {
    Q_OBJECT
public:
    explicit HelpScreen(ProviderContainer& container, QWidget* parent = nullptr);

private:
    void open(QWidget* page);
    void retranslate();

    ProviderContainer& container_;
    QLabel* title_ = nullptr;
};

} // namespace tw
