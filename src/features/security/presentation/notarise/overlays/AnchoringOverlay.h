#pragma once

#include <QColor>
#include <QPointer>
#include <QPropertyAnimation>
#include <QStringList>
#include <QWidget>

class QLabel;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;

namespace tw {

class NewNotarisationFlow;

// Laid over a new-notarisation layout's body while a run is busy: a dimmed
// backdrop, a card with the step, a progress bar and the console of the
// run's lines, following the newest one. No controls. It starts with every
// line the run has sent so far, so the first one is never lost, and stops
// listening when it goes.
class AnchoringOverlay : public QWidget {
    Q_OBJECT
public:
    enum class Variant { Mobile, Desktop };

    static constexpr QRgb kBackdrop = 0x73000000; // black at 45 %
    static constexpr QRgb kCard = 0xFF1E1F22;
    static constexpr QRgb kConsole = 0xFF0F1012;
    static constexpr QRgb kGold = 0xFFD4AF37;
    static constexpr QRgb kRed = 0xFFF28B82;
    static constexpr QRgb kGreen = 0xFF81C995;
    static constexpr QRgb kBlue = 0xFF8AB4F8;
    static constexpr QRgb kGrey = 0xFF9AA0A6;
    static constexpr int kDesktopMaxWidth = 520;
    static constexpr int kScrollMs = 200;

    // Covers `body` (its parent) whole and follows its size.
    AnchoringOverlay(const NewNotarisationFlow& flow, Variant variant, QWidget* body);

    // The colour of a console line, by its leading tag (case-sensitive).
    static QColor logColor(const QString& line);

    const QStringList& lines() const { return lines_; }
    QScrollArea* console() const { return console_; }
    // Step text and progress from the flow's state.
    void render();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void append(const QString& line);
    void scrollToEnd();

    const NewNotarisationFlow& flow_;
    Variant variant_;
    QStringList lines_;
    QLabel* step_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QScrollArea* console_ = nullptr;
    QWidget* consoleList_ = nullptr;
    QVBoxLayout* consoleLayout_ = nullptr;
    QLabel* placeholder_ = nullptr;
    int textPx_ = 12;
    QPointer<QPropertyAnimation> scroll_;
};

} // namespace tw
