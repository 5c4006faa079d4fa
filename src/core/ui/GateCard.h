#pragma once

#include <QColor>
#include <QStyle>

class QFrame;
class QVBoxLayout;
class QWidget;

namespace tw {

// The frame of the full-screen gates (maintenance, forced update, compromised
// device): a card centred in the screen, scrolling when the window is small.
struct GateCard {
    QFrame* card = nullptr;
    QVBoxLayout* layout = nullptr;
};

// Fills `screen` with its background and an empty card; the screen adds its
// content to the returned layout.
GateCard makeGateCard(QWidget* screen, const QColor& background);

// The usual top of a gate's card: an icon, a bold title and a message
// (object names "title" and "message").
void addGateHeading(const GateCard& gate, QStyle::StandardPixmap icon, const QString& title, const QString& message);

} // namespace tw
