#pragma once

#include "core/ui/widgets/layout/ScreenParts.h"
#include "core/ui/widgets/VectorIcon.h"
#include "features/workspace/data/WorkspaceModels.h"

#include <QDateTime>
#include <QFrame>
#include <QString>

#include <functional>
#include <optional>
#include <string>

class QPushButton;

namespace tw::workspace_vault {

namespace colours {
inline constexpr QRgb kGold = 0xFFD4AF37;
inline constexpr QRgb kGreen = 0xFF557A61;
inline constexpr QRgb kPaleGreen = 0xFFE3ECE5;
inline constexpr QRgb kBeige = 0xFFF7F0DC;
inline constexpr QRgb kCardRed = 0xFFC53929;   // the encrypted card's notice, delete actions
inline constexpr QRgb kFailRed = 0xFFD32F2F;   // a failed folder creation or deletion
inline constexpr QRgb kDeniedRed = 0xFFC93B2B;
inline constexpr QRgb kBackground = 0xFFF5F5F0;
inline constexpr QRgb kBanner = 0xFF1A1A1A;
inline constexpr QRgb kCrumbGrey = 0xFF555555;
inline constexpr QRgb kDivider = 0xFF3A3A3A;
inline constexpr QRgb kStatLabel = 0xFF9E9E9E;
} // namespace colours

// A label showing one icon.
QWidget* iconLabel(VectorIcon::Shape shape, int size, const QColor& colour, QWidget* parent);
// A flat icon button with a tool tip.
QPushButton* iconButton(VectorIcon::Shape shape, int size, const QColor& colour, const QString& toolTip,
                        const char* objectName, QWidget* parent);

// A flat button showing three dots, one above the other.
QPushButton* moreButton(int size, const QColor& colour, const QString& toolTip, const char* objectName, QWidget* parent);

// Text cut after `lines` lines with an ellipsis.
class ClampedText : public QWidget {
    Q_OBJECT
public:
    ClampedText(const QString& text, int lines, const QColor& colour, int pixelSize, QWidget* parent = nullptr);
    QString text() const { return text_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    int lines_;
    QColor colour_;
};

// A frame that reports a click released inside it.
class ClickFrame : public QFrame {
    Q_OBJECT
public:
    explicit ClickFrame(QWidget* parent = nullptr) : QFrame(parent) {}
Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// One statistic of the banner: gold icon, bold white value, grey label.
QWidget* makeStatItem(const QString& value, const QString& label, VectorIcon::Shape icon, bool desktop,
                      const char* objectName, QWidget* parent);
QWidget* makeStatDivider(QWidget* parent);

// The card of one shared proof.
class WorkspaceBundleCard : public QFrame {
    Q_OBJECT
public:
    struct Data {
        std::string bundleId;
        std::optional<DecryptedWorkspaceBundle> bundle; // none: not decrypted
        std::string authorUid;
        std::string currentUid;
        QDateTime createdAt;
        bool desktop = false;
        bool canMove = true;
    };
    explicit WorkspaceBundleCard(Data data, QWidget* parent = nullptr);
    const Data& data() const { return data_; }
    // The overflow menu's entries, for tests: "details", "move".
    void choose(const QString& entry);

    // "proofOnly" or no anchoring type: the fingerprint; anything else: the archive.
    static bool isProofOnly(const std::optional<DecryptedWorkspaceBundle>& bundle);

Q_SIGNALS:
    void detailsRequested(const QString& bundleId);
    void moveRequested(const QString& bundleId);
    void encryptedTapped();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void openMenu();
    Data data_;
    QPushButton* menu_ = nullptr;
};

// A folder of the vault: a chip (desktop) or a tile (mobile).
struct FolderView {
    std::string id;
    QString name;
    std::string colorHex;
    std::int64_t updatedAt = 0;
};
QWidget* makeFolderChip(const FolderView& folder, bool withOptions, std::function<void()> open,
                        std::function<void()> options, QWidget* parent);
QWidget* makeFolderTile(const FolderView& folder, bool withOptions, std::function<void()> open,
                        std::function<void()> options, QWidget* parent);

} // namespace tw::workspace_vault
