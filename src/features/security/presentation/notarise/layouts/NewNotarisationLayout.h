#pragma once

#include "features/security/presentation/notarise/overlays/AnchoringOverlay.h"
#include "features/security/presentation/providers/NotarisationBudget.h"

#include <QFrame>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QVariantAnimation;
class QVBoxLayout;

namespace tw {

class BillingController;
class NewNotarisationFlow;

// The import zone: a card that picks files when clicked. On the desktop it
// warms up under the pointer (border, background and icon turn gold over 200 ms).
class ImportZone : public QFrame {
    Q_OBJECT
public:
    ImportZone(bool hoverEffect, QWidget* parent = nullptr);
    bool hovered() const { return hovered_; }
    QLabel* text() const { return text_; }
    QLabel* detail() const { return detail_; }

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setHovered(bool hovered);
    bool hoverEffect_;
    bool hovered_ = false;
    double warmth_ = 0; // 0 at rest, 1 hovered
    QVariantAnimation* animation_;
    QLabel* text_;
    QLabel* detail_;
};

// What both new-notarisation layouts share: the form (title, description,
// archive password and their rules), the anchoring choice, the cost card
// with its warnings and buttons, the enabling rules and the overlay over
// the body while a run is busy. Each layout places these parts its own way.
class NewNotarisationLayout : public QWidget {
    Q_OBJECT
public:
    // The layout's own translation keys (the two layouts have their own).
    struct Texts {
        const char* required;
        const char* passwordTooShort;
        const char* creditsShort;
        const char* storageShort;
        const char* recharge;
        const char* saveAsDraft;
        const char* passwordLabel;
        const char* passwordHint;
        const char* titleHint;
        const char* descriptionHint;
    };
    struct Actions {
        std::function<void()> pick;
        std::function<void(bool saveAsDraft)> start;
        std::function<void()> recharge;
    };

    static constexpr int kMinPasswordLength = 6;
    static constexpr QRgb kDark = 0xFF1A1A1A;
    static constexpr QRgb kGold = 0xFFD4AF37;

    NewNotarisationLayout(NewNotarisationFlow& flow, std::shared_ptr<BillingController> billing, Texts texts,
                          Actions actions, AnchoringOverlay::Variant variant, QWidget* parent = nullptr);

    // The form's rules, with their messages shown; true when all pass.
    bool validate();
    // What is enabled and warned about now.
    NotarisationBudget budget() const;
    // Updates every part from the flow's and the billing state.
    void render();

    AnchoringOverlay* overlay() const { return overlay_; }

protected:
    // Parts for the subclasses to place; `dark` for the desktop's settings pane.
    QWidget* makeTitleField(QWidget* parent);
    QWidget* makeDescriptionField(int lines, QWidget* parent);
    QWidget* makePasswordField(QWidget* parent);
    QWidget* makeAnchoringChoice(bool dark, QWidget* parent);
    QWidget* makeCostCard(QWidget* parent);
    static QLabel* makeLabel(const QString& text, const char* objectName, QWidget* parent, bool dark = false);

    // The layout's own parts.
    virtual void renderOwn(const NotarisationBudget& budget) = 0;

    // The overlay covers this widget.
    void setBody(QWidget* body) { body_ = body; }

    NewNotarisationFlow& flow_;
    std::shared_ptr<BillingController> billing_;
    Texts texts_;
    Actions actions_;
    AnchoringOverlay::Variant variant_;

private:
    QWidget* body_ = nullptr;
    QLineEdit* title_ = nullptr;
    QLabel* titleError_ = nullptr;
    QPlainTextEdit* description_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLabel* passwordError_ = nullptr;
    QRadioButton* proofOnly_ = nullptr;
    QRadioButton* fullArchive_ = nullptr;
    QLabel* costValue_ = nullptr;
    QWidget* warningRow_ = nullptr;
    QLabel* warning_ = nullptr;
    QPushButton* recharge_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* draft_ = nullptr;
    QPointer<AnchoringOverlay> overlay_;
};

// A small stroked icon of the layouts: "file" (also the drafts icon), "close" or "trend".
QPixmap strokeIcon(const char* what, const QColor& colour);
// "12.34", as the layouts write amounts (a point whatever the language).
QString fixed(double value, int decimals);
// The file's name after the last "/".
QString fileNameOf(const std::filesystem::path& file);

} // namespace tw
