#pragma once


#include "core/ui/widgets/ElidedLabel.h"
#include "core/ui/widgets/layout/FlowLayout.h"
#include "core/ui/widgets/ModalCard.h"
#include "features/security/presentation/hub/records/HubRules.h"

#include <QFrame>
#include <QLayout>
#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QVariantAnimation;

namespace tw {

// Colours of the hub's design that the theme does not hold.
namespace hub_colours {
inline constexpr QRgb kDraftRed = 0xFFC93B2B;
inline constexpr QRgb kDraftGround = 0xFFFFF1F0;
inline constexpr QRgb kAnchoredMobile = 0xFF137333;
inline constexpr QRgb kAnchoredDesktop = 0xFF2E7D32;
inline constexpr QRgb kAnchoredGround = 0xFFE6F4EA;
inline constexpr QRgb kArchiveGreen = 0xFF557A61;
inline constexpr QRgb kArchiveGround = 0xFFE3ECE5;
inline constexpr QRgb kProofGround = 0xFFF7F0DC;
inline constexpr QRgb kDeleteRed = 0xFFC53929;
inline constexpr QRgb kSidebar = 0xFF14141F;
inline constexpr QRgb kDarkChip = 0xFF1A1A2E;
} // namespace hub_colours

// The hub's icons, drawn from a few strokes like the shared VectorIcon.
enum class HubIcon {
    Search, Clear, Folder, FolderPlus, Plus, Fingerprint, Archive, Shield, ShieldOutline, Gavel,
    MoreVertical, ArrowUp, Chevron, Pencil, Bin, Move
};
void paintHubIcon(QPainter& painter, HubIcon icon, const QRectF& box, const QColor& colour);
QIcon hubIcon(HubIcon icon, int size, const QColor& colour);

// A widget showing one hub icon.
class HubIconWidget : public QWidget {
    Q_OBJECT
public:
    HubIconWidget(HubIcon icon, int size, QColor colour, QWidget* parent = nullptr);
    void setColour(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HubIcon icon_;
    QColor colour_;
};

// The hub's dialogs and bottom sheets: always dismissible (a click outside
// or Escape closes them with result 0), with the hub's corners and padding.
enum class HubPanelPlacement { Centre, BottomSheet };
ModalCard* openHubPanel(QWidget* context, HubPanelPlacement placement, int maxPanelWidth, const char* objectName);

// The three hub statistics, side by side with thin rules between them.
class HubStatisticsCard : public QFrame {
    Q_OBJECT
public:
    // `keyPrefix`: the screen's translation prefix holding total_preuves,
    // sur_blockchain and brouillons.
    HubStatisticsCard(const QString& keyPrefix, QWidget* parent = nullptr);
    void setStatistics(const HubStatistics& statistics);

private:
    QLabel* total_;
    QLabel* onChain_;
    QLabel* drafts_;
};

// A slim vertical scroll bar for the hub's scrolling areas.
QString hubScrollBarStyle();

// A chip: a checkable, rounded button (categories, order, folders).
QPushButton* makeHubChip(const QString& text, const char* objectName, QWidget* parent);
void styleHubChip(QPushButton* chip, bool selected, bool desktop);

// Paints the record tiles of a HubRecordListModel: one tile per row, no
// widget per record, so lists of thousands of proofs stay light.
class HubRecordDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Style { Mobile, Desktop };
    static constexpr int kMobileRowHeight = 80;
    static constexpr int kDesktopRowHeight = 76;

    HubRecordDelegate(Style style, std::function<std::int64_t()> nowMs, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // 0.3 to 1.0: the pulsing dot of the drafts.
    void setPulse(double pulse) { pulse_ = pulse; }
    // Where the draft dot of a tile is drawn.
    QRect dotRect(const QRect& tile) const;

    // The texts a tile shows, for tests and the gallery's checks.
    static QString sizeText(std::int64_t bytes);
    static QString countdownText(std::int64_t timestamp, std::int64_t nowMs);
    static QString dateText(std::int64_t timestamp);

private:
    Style style_;
    std::function<std::int64_t()> nowMs_;
    double pulse_ = 1.0;
};

// The list of record tiles. On mobile it is as tall as its rows and scrolls
// with the page around it; on desktop it scrolls itself.
class HubRecordList : public QListView {
    Q_OBJECT
public:
    HubRecordList(HubRecordDelegate::Style style, std::function<std::int64_t()> nowMs, QWidget* parent = nullptr);
    HubRecordDelegate* delegate() const { return delegate_; }
    void fitHeightToRows(bool fit) { fitHeight_ = fit; }
    void rowsChanged();

private:
    void pulse(double value);
    HubRecordDelegate* delegate_;
    QVariantAnimation* pulse_;
    bool fitHeight_ = false;
};

} // namespace tw
