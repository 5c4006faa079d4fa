/*
 * Supplies the pieces the help screens share: a column that starts at the top, a title bar with a
 * back button, and a frame that behaves like a button. A screen makes its column first, then
 * passes it to addHelpTitleBar, which fills the column's top bar and returns the title and a
 * layout for further actions. HelpClickable turns mouse and key events into one activated signal.
 */
#include "features/help/presentation/HelpParts.h"

#include "core/i18n/Translator.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace tw {

ScreenColumn makeHelpColumn(QWidget* screen, int maxWidth) {
    ScreenColumn column = makeScreenColumn(screen, maxWidth);
    centreHelpColumn(column, false);
    return column;
}

void centreHelpColumn(const ScreenColumn& column, bool centre) {
    // The page around the column: a stretch above it, its row, a stretch below.
    auto* page = column.column->parentWidget() != nullptr
                     ? qobject_cast<QBoxLayout*>(column.column->parentWidget()->layout())
                     : nullptr;
    // Item 0 is the stretch above the column: 0 lets the column rise to the top, 1 gives that
    // space a share again. A page laid out in another way is left untouched.
    if (page != nullptr && page->count() == 3) page->setStretch(0, centre ? 1 : 0);
}

HelpTitleBar addHelpTitleBar(const ScreenColumn& column, QWidget* screen, const QString& title) {
    const AppTheme& theme = currentTheme();
    auto* row = new QHBoxLayout;
    row->setSpacing(theme.metrics.gapSmall);
    auto* back = makeBackButton(translate("ui.titled_page.retour"), screen);
    QObject::connect(back, &QToolButton::clicked, screen, [screen] {
        // Looked up at the click, since the screen may not be inside a navigator while it is being
        // built; without one, nothing happens.
        if (Navigator* navigator = Navigator::of(screen)) navigator->close(screen);
    });
    row->addWidget(back, 0, Qt::AlignVCenter);
    HelpTitleBar bar;
    bar.title = new QLabel(title, screen);
    bar.title->setObjectName(QStringLiteral("screenTitle"));
    bar.title->setTextFormat(Qt::PlainText);
    bar.title->setWordWrap(true);
    bar.title->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: 600; color: %2;")
                                 .arg(theme.type.title - 4)
                                 .arg(theme.onSurface.name()));
    // The title takes the spare width, which pushes the trailing layout to the far end.
    row->addWidget(bar.title, 1, Qt::AlignVCenter);
    bar.trailing = new QHBoxLayout;
    bar.trailing->setSpacing(theme.metrics.gapSmall);
    row->addLayout(bar.trailing);
    column.topBar->addLayout(row);
    return bar;
}

HelpClickable::HelpClickable(QWidget* parent) : QFrame(parent) {
    setCursor(Qt::PointingHandCursor);
    // Reached with the keyboard; a click does not leave a focus frame behind.
    setFocusPolicy(Qt::TabFocus);
}

void HelpClickable::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressed_ = true;
    QFrame::mousePressEvent(event);
}

void HelpClickable::mouseReleaseEvent(QMouseEvent* event) {
    // Cleared before the signal, so a release outside the frame or of another button also ends the
    // press. Dragging off before letting go therefore cancels the click.
    const bool wasPressed = pressed_;
    pressed_ = false;
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT activated();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void HelpClickable::keyPressEvent(QKeyEvent* event) {
    // Key_Return is the main key and Key_Enter the one on the keypad. Other keys go on to the base
    // class.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        Q_EMIT activated();
        return;
    }
    QFrame::keyPressEvent(event);
}

} // namespace tw
