#pragma once

#include "features/security/presentation/proof/ProofCertificateRun.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>

class QLabel;
class QListWidget;
class QScrollArea;
class QVariantAnimation;

namespace tw {

class ModalCard;

// The certificate run's progress: the bar with its percentage, the stage,
// the six steps and the console of coloured lines. It only shows what it is
// given; the run that opens it closes it. Lines given before it is first
// drawn are shown too.
class ProofPdfProgressDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMaxHeightShare = 0.82;
    static constexpr int kConsoleHeight = 120;
    static constexpr int kBarAnimationMs = 300;
    static constexpr int kScrollAnimationMs = 200;

    // Opens over the window of `context`; a click outside does not close it.
    static ProofPdfProgressDialog* open(QWidget* context);
    // Follows a run from its first event on.
    void follow(ProofCertificateRun* run);
    void close();

    void setProgress(double value);
    void setStage(const QString& text);
    void setStep(int step);
    void appendLog(const QString& line);

    // The progress value times 100, rounded down, with "%".
    static QString percentText(double value);
    static QColor levelColour(ProgressLogLevel level);

    double progress() const { return progress_; }
    int step() const { return step_; }

private:
    explicit ProofPdfProgressDialog(ModalCard* card);
    void renderSteps();
    void fitHeight();
    bool eventFilter(QObject* watched, QEvent* event) override;

    class Bar;
    class StepMark;
    QPointer<ModalCard> card_;
    Bar* bar_ = nullptr;
    QLabel* percent_ = nullptr;
    QLabel* stage_ = nullptr;
    std::array<StepMark*, 6> marks_{};
    std::array<QLabel*, 6> stepLabels_{};
    QListWidget* console_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVariantAnimation* scrollAnimation_ = nullptr;
    double progress_ = 0.0;
    int step_ = 1;
};

} // namespace tw
