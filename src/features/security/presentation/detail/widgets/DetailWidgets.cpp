/*
 * Builds the cards, labels and icon buttons of the proof detail, each styled by a style sheet set
 * on the widget itself. The make functions return a new widget that belongs to the parent passed
 * in; without a parent, the caller has to place or delete it. setButtonBusy works on an existing
 * button and keeps its spinner there as a named child, so callers need to hold no state for it.
 */
#include "features/security/presentation/detail/widgets/DetailWidgets.h"

#include "core/ui/AppTheme.h"
#include "core/ui/widgets/layout/ScreenParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace tw {

namespace {
// The colour's own alpha is ignored in favour of the fraction given: kRed with 0.08 becomes
// "rgba(201, 59, 43, 0.08)".
QString rgba(const QColor& c, double alpha) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}
} // namespace

QString detailText(const char* key, const TranslationArgs& args) {
    return translate(QStringLiteral("ui.notarisation_bundle_detail.") + QString::fromLatin1(key), args);
}

QFrame* makeTintedCard(const QColor& colour, const char* objectName, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QString::fromLatin1(objectName));
    card->setAttribute(Qt::WA_StyledBackground);
    // The selector names this one object. A bare QFrame rule would also put the border and the
    // tint on labels inside the card, since QLabel is a QFrame.
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: %4px; }")
                            .arg(card->objectName(), rgba(colour, 0.08), rgba(colour, 0.3))
                            .arg(currentTheme().metrics.radius));
    return card;
}

QLabel* makeDetailText(const QString& text, const QColor& colour, int pixelSize, bool bold, const char* objectName,
                       QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; font-weight: %3; background: transparent;"
                                        " border: none;")
                             .arg(colour.name())
                             .arg(pixelSize)
                             .arg(bold ? 700 : 400));
    return label;
}

QLabel* makeIconLabel(VectorIcon::Shape shape, int size, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    label->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    label->setPixmap(VectorIcon::pixmap(shape, size, colour, label->devicePixelRatioF()));
    return label;
}

QPushButton* makeIconButton(VectorIcon::Shape shape, const QColor& colour, const QString& toolTip,
                            const char* objectName, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setToolTip(toolTip);
    // The button shows no text, so screen readers get the tool tip as its name.
    button->setAccessibleName(toolTip);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // An 18 pixel icon in 28 pixels leaves 5 on each side, which is why the style sheet sets the
    // padding to 0.
    button->setFixedSize(28, 28);
    button->setIconSize(QSize(18, 18));
    button->setIcon(QIcon(VectorIcon::pixmap(shape, 18, colour, 2.0)));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; }"));
    return button;
}

void setButtonBusy(QPushButton* button, bool busy) {
    // The ring is made on the first busy call and found by its name afterwards. Ending the busy
    // state of a button that never had one does nothing.
    auto* ring = button->findChild<ProgressRing*>(QStringLiteral("buttonSpinner"));
    if (!ring && busy) {
        ring = new ProgressRing(16, button);
        ring->setObjectName(QStringLiteral("buttonSpinner"));
        // A widget takes only one layout, so this is for buttons that have none of their own. The
        // stretch after the ring holds it at the left end; the button paints its text itself,
        // outside the layout.
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(14, 0, 14, 0);
        row->addWidget(ring, 0, Qt::AlignVCenter);
        row->addStretch(1);
    }
    if (ring) ring->setVisible(busy);
}

} // namespace tw
