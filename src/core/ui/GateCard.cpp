/*
 * Builds the shell of a full-screen gate in two steps. makeGateCard paints the screen, gives it a
 * layout and returns an empty card set in a centred scroll page; addGateHeading then appends an
 * icon, a title and a message to that card. Whatever the caller adds to the returned layout
 * afterwards stands below the heading.
 */
#include "core/ui/GateCard.h"

#include "core/ui/AppTheme.h"
#include "core/ui/CentredColumn.h"

#include <QScrollArea>

#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tw {

GateCard makeGateCard(QWidget* screen, const QColor& background) {
    fillBackground(screen, background);

    // The screen must not have a layout yet: Qt refuses a second one on the same widget.
    auto* outer = new QVBoxLayout(screen);
    outer->setContentsMargins(0, 0, 0, 0);
    GateCard gate;
    gate.card = new QFrame;
    gate.layout = new QVBoxLayout(gate.card);
    gate.layout->setSpacing(currentTheme().metrics.gap);
    const int pad = currentTheme().metrics.gapLarge;
    gate.layout->setContentsMargins(pad, pad, pad, pad);
    setRole(gate.card, "panel");
    outer->addWidget(makeCentredScrollPage(gate.card, currentTheme().metrics.contentMaxWidth, QMargins(currentTheme().metrics.gap, currentTheme().metrics.gap, currentTheme().metrics.gap, currentTheme().metrics.gap)));
    return gate;
}

void addGateHeading(const GateCard& gate, QStyle::StandardPixmap icon, const QString& title, const QString& message) {
    auto* picture = new QLabel(gate.card);
    picture->setPixmap(gate.card->style()->standardIcon(icon).pixmap(56, 56));
    picture->setAlignment(Qt::AlignCenter);
    gate.layout->addWidget(picture);

    auto* heading = new QLabel(title, gate.card);
    heading->setObjectName(QStringLiteral("title"));
    QFont f = heading->font();
    f.setBold(true);
    // Relative to the label's own font, so a 10 pt font gives a 14 pt title.
    f.setPointSizeF(f.pointSizeF() * 1.4);
    heading->setFont(f);
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    gate.layout->addWidget(heading);

    auto* text = new QLabel(message, gate.card);
    text->setObjectName(QStringLiteral("message"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    gate.layout->addWidget(text);
}

} // namespace tw
