#pragma once

#include "features/security/data/assurance/AssuranceDisplay.h"

#include <QColor>
#include <QFrame>
#include <QString>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace tw {

// A proof's assurance as a full-width card: heading, level with its icon,
// description, then the key security and platform (N2, N3), the degradation
// reason and the seal envelope, each when the display has it.
class AssuranceLevelBadge : public QFrame {
    Q_OBJECT
public:
    static constexpr QRgb kGold = 0xFFD4AF37;
    static constexpr QRgb kWarmBackground = 0xFFFDF8E8;
    static constexpr QRgb kGrey = 0xFF8A8A80;
    static constexpr QRgb kNeutralBackground = 0xFFF7F7F2;
    static constexpr QRgb kAmber = 0xFFB7791F;
    static constexpr QRgb kInk = 0xFF1A1A1A;

    // The icon beside the level, also the object property "iconKind".
    enum class Icon { hourglass, verifiedShield, shield };

    explicit AssuranceLevelBadge(AssuranceDisplay display, QWidget* parent = nullptr);

    const AssuranceDisplay& display() const { return display_; }
    bool highlighted() const;
    QColor accent() const;
    QColor background() const;
    Icon icon() const;

    // A text of fewer than 25 characters whole; else its first 16
    // characters, "…" and its last 8.
    static QString _shortHash(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Label on the left, value right-aligned in the remaining width.
    QWidget* _row(const QString& label, const QString& value, bool monospace = false,
                  std::optional<QColor> valueColor = std::nullopt);
    void build();

    AssuranceDisplay display_;
    QVBoxLayout* layout_ = nullptr;
};

} // namespace tw
