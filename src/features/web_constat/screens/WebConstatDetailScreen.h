#pragma once

#include "core/crypto/Bytes.h"
#include "core/state/ProviderContainer.h"
#include "core/timing/Clock.h"
#include "features/web_constat/data/records/WebConstatModel.h"
#include "features/web_constat/data/WebConstatService.h"

#include <QFuture>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tw {

class AdaptiveLayout;
class ConstatActionButton;

// What the detail screen asks of the capture service (the real service
// unless overridden by tests and the gallery).
struct WebConstatDetailActions {
    std::function<QFuture<WebConstatModel>(WebConstatModel)> reanchor;
    std::function<QFuture<ConstatVerificationResult>(WebConstatModel)> verify;
    std::function<QFuture<void>(WebConstatModel, QString languageCode)> generatePdf;
    std::function<QFuture<Bytes>(WebConstatModel)> buildPackage;
    static WebConstatDetailActions of(const std::shared_ptr<WebConstatService>& service);
};
extern const Provider<WebConstatDetailActions> webConstatDetailActionsProvider;
// The clock of the draft countdown.
extern const Provider<std::shared_ptr<Clock>> webConstatDetailClockProvider;

// One stored capture record: the notice below 1,024 pixels, the detail above.
class WebConstatDetailScreen : public QWidget {
    Q_OBJECT
public:
    WebConstatDetailScreen(ProviderContainer& container, WebConstatModel record, QWidget* parent = nullptr);
    AdaptiveLayout* adaptiveLayout() const { return adaptive_; }

private:
    AdaptiveLayout* adaptive_ = nullptr;
};

// The capture detail at desktop widths. It starts from the record it is
// given; only a successful re-anchoring replaces it.
class WebConstatDetailDesktopLayout : public QWidget {
    Q_OBJECT
public:
    WebConstatDetailDesktopLayout(ProviderContainer& container, WebConstatModel record, std::function<void()> leave,
                                  QWidget* parent = nullptr);
    ~WebConstatDetailDesktopLayout() override;

    const WebConstatModel& model() const { return model_; }
    const std::optional<ConstatVerificationResult>& verificationResult() const { return verificationResult_; }

    // 47h 59min, 1h 0min, 5min: whole hours and minutes, no leading zeros.
    static QString countdownText(std::chrono::microseconds remaining);
    // 05/03/2026 14:07:09, in local time.
    static QString formatDate(ConstatTime time);
    // +12 ms, +0 ms, -7 ms.
    static QString offsetText(std::int64_t ms);
    // The first 80 characters and "…" for a longer value, else the value.
    static QString shortValue(const QString& value);
    // The error's text without its first "Exception: ".
    static QString cleanError(const QString& text);

private:
    struct Busy {
        bool verifying = false;
        bool generatingPdf = false;
        bool reanchoring = false;
        bool exportingPackage = false;
    };

    void render();
    // Still on screen: not closed, nor leaving.
    bool stillShown() const;
    void updateRemaining();
    void reanchor();
    void runVerification();
    void exportPdf();
    void downloadProofEnvelope();
    void copyToClipboard(const QString& text);
    void showFullValueDialog(const QString& label, const QString& value);
    void showHtmlDialog(const CapturedPage& page);
    void showError(const QString& text);
    void showSuccess(const QString& text);

    QWidget* buildTopBar();
    void fillHeaderSection();
    void fillDraftSection();
    QWidget* buildAuditSection();
    QWidget* buildCapturesSection();
    QWidget* buildCaptureCard(const CapturedPage& page, int index);
    QWidget* buildScreenshot(const CapturedPage& page, int index);
    QWidget* buildCryptoSection();
    QWidget* buildCryptoRow(const QString& label, const QString& value, const char* name);
    void fillVerificationSection();
    QWidget* buildVerifyRow(const QString& label, bool valid, const char* name);

    ProviderContainer* container_;
    WebConstatDetailActions actions_;
    std::shared_ptr<Clock> clock_;
    std::function<void()> leave_;
    WebConstatModel model_;
    std::optional<ConstatVerificationResult> verificationResult_;
    Busy busy_;
    std::chrono::microseconds remaining_{0};
    Clock::TimerId countdownTimer_ = 0;

    QLabel* statusChip_ = nullptr;
    ConstatActionButton* verifyButton_ = nullptr;
    ConstatActionButton* pdfButton_ = nullptr;
    ConstatActionButton* packageButton_ = nullptr;
    QVBoxLayout* headerContent_ = nullptr;
    QFrame* draftSection_ = nullptr;
    QVBoxLayout* draftContent_ = nullptr;
    QLabel* countdown_ = nullptr;
    QVBoxLayout* verificationContent_ = nullptr;
};

} // namespace tw
