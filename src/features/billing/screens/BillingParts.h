#pragma once

#include <QColor>
#include <QFrame>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace tw::billing_ui {

// Colours of the billing screens' design.
inline constexpr QRgb kGold = 0xFFD4AF37;
inline constexpr QRgb kDark = 0xFF1A1A1A;
inline constexpr QRgb kBackground = 0xFFF5F5F0;
inline constexpr QRgb kBorder = 0xFFE2E2D3;
inline constexpr QRgb kTrack = 0xFF333333;
inline constexpr QRgb kRedAccent = 0xFFFF5252;
inline constexpr QRgb kOrange = 0xFFF39C12;
inline constexpr QRgb kActiveGreen = 0xFF2ECC71;
inline constexpr QRgb kPurchaseGreen = 0xFF27AE60;
inline constexpr QRgb kGrey = 0xFF757575;
inline constexpr QRgb kDimWhite = 0xB3FFFFFF;

QLabel* text(const QString& value, int px, QRgb colour, bool bold, const char* objectName, QWidget* parent,
             bool wrap = true);
QFrame* panel(QRgb background, QRgb border, int borderWidth, int radius, const char* objectName, QWidget* parent);
// A flat button filled with `fill`, white text, the hand pointer.
QPushButton* filledButton(const QString& label, QRgb fill, int height, const char* objectName, QWidget* parent);
// A text button in `colour`, the hand pointer.
QPushButton* textButton(const QString& label, QRgb colour, const char* objectName, QWidget* parent);

// Text wrapped to at most `maxLines`, the last line cut with an ellipsis.
class ClampedText : public QWidget {
    Q_OBJECT
public:
    ClampedText(const QString& text, int px, QColor colour, bool bold, int maxLines, QWidget* parent = nullptr);
    QString text() const { return text_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList lines(int width) const;
    QString text_;
    QColor colour_;
    int maxLines_;
};

// The storage bar: used / limit in gold on a dark track.
class StorageBar : public QWidget {
    Q_OBJECT
public:
    StorageBar(double fraction, int height, QWidget* parent = nullptr);
    double fraction() const { return fraction_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_;
};

} // namespace tw::billing_ui
