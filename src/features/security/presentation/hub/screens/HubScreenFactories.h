#pragma once

#include "features/file_management/data/LocalDirectoryModel.h"
#include "features/security/data/records/NotarisationModel.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <vector>

namespace tw {

class ProviderContainer;

// What the hub opens or shows that is built elsewhere. The defaults: the
// proof detail, a titled placeholder for the new-notarisation screen, an
// empty column for the sidebar, and a row of preset colours for the colour
// choice.
struct HubScreenFactories {
    using Reload = std::function<void()>;
    using Close = std::function<void()>;
    using ColourChanged = std::function<void(const QColor&)>;

    // The detail of one proof, with the hub's folder list; it calls `reload`
    // after every change it made to the record and `close` to close the
    // bottom sheet (narrow) or 680-wide dialog (wide) that the hub shows it
    // in and owns.
    std::function<QWidget*(ProviderContainer&, const NotarisationModel&, const std::vector<LocalDirectoryModel>&,
                           Reload, Close)>
        detail;
    // The new-notarisation screen, pushed on the navigator; it pops with true
    // when a proof was made.
    std::function<QWidget*(ProviderContainer&)> newNotarisation;
    // The desktop sidebar, hub entry selected.
    std::function<QWidget*(ProviderContainer&)> sidebar;
    // The folder colour choice: starts at the given colour and reports every
    // change at once (the signature of the folder colour picker).
    std::function<QWidget*(const QColor&, ColourChanged, QWidget*)> colourPicker;
    // Started, without waiting, before the narrow hub opens a new notarisation.
    std::function<void(ProviderContainer&)> refreshBilling;

    static HubScreenFactories defaults();
};

// The default colour choice: the seven preset folder colours as discs.
class FolderColourChoice : public QWidget {
    Q_OBJECT
public:
    FolderColourChoice(const QColor& initial, HubScreenFactories::ColourChanged onChanged, QWidget* parent = nullptr);
    static const std::vector<QColor>& presets();
    QColor currentColour() const { return current_; }
    void choose(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QRect discRect(int index) const;
    QColor current_;
    HubScreenFactories::ColourChanged onChanged_;
};

// Stands for a screen built elsewhere: a title, a short notice, and a back
// button that closes it.
class HubPlaceholderPage : public QWidget {
    Q_OBJECT
public:
    HubPlaceholderPage(const QString& title, const QString& notice, QWidget* parent = nullptr);
};

} // namespace tw
