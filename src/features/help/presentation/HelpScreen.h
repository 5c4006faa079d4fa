#pragma once

#include "features/help/presentation/HelpParts.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace tw {

class ProviderContainer;
enum class HelpGlyph;

// One entry of the help screen: an icon, a title, a subtitle and a chevron;
// the whole card reacts to a click or to Enter/Space when focused.
class HelpTile : public HelpClickable {
    Q_OBJECT
public:
    HelpTile(HelpGlyph glyph, const QString& title, const QString& subtitle, QWidget* parent = nullptr);
};

// The user's entry to help: the FAQ, a bug report, feedback and the
// application's page for a rating.
class HelpScreen : public QWidget {
    Q_OBJECT
public:
    explicit HelpScreen(ProviderContainer& container, QWidget* parent = nullptr);

private:
    void open(QWidget* page);

    ProviderContainer& container_;
};

} // namespace tw
