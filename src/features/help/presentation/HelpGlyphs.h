#pragma once

#include <QColor>
#include <QIcon>
#include <QWidget>

class QPainter;

namespace tw {

// The help screens' own line icons, drawn like the shared VectorIcons.
enum class HelpGlyph { Faq, Bug, Feedback, Store, StarFilled, StarOutline, Send, Chevron, ExpandMore, ExpandLess, Refresh };

void paintHelpGlyph(QPainter& painter, HelpGlyph glyph, const QRectF& box, const QColor& colour);
// The same pixmap in every mode, so a disabled button keeps its colour.
QIcon helpGlyphIcon(HelpGlyph glyph, int size, const QColor& colour);

class HelpGlyphWidget : public QWidget {
    Q_OBJECT
public:
    HelpGlyphWidget(HelpGlyph glyph, int size, QColor colour, QWidget* parent = nullptr);
    void setGlyph(HelpGlyph glyph, const QColor& colour);
    HelpGlyph glyph() const { return glyph_; }
    QColor colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HelpGlyph glyph_;
    QColor colour_;
};

} // namespace tw
