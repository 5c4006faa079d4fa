/*
 * Declares a wizard widget whose screens sit in one stacked widget beside a three-step sidebar.
 * The build methods create parts of the screen and the render methods take a WebConstatState to
 * fill them. The notifier is held jointly through a shared pointer, while the container is held by
 * plain pointer and so must outlive the widget. The web view and both dialogs are tracked by
 * pointers that clear themselves.
 */
#pragma once

#include "features/web_constat/presentation/WebConstatState.h"
#include "features/web_constat/screens/CaptureWebView.h"
#include "features/web_constat/screens/ConstatWidgets.h"

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace tw {

class CaptureWebView;
class ProviderContainer;
class WebConstatNotifier;
class WebConstatPasswordDialog;
class WebConstatSuccessDialog;

// The capture wizard at desktop widths: the step sidebar beside the view of
// the wizard's phase (audit, browser, sealing progress, error).
class WebConstatDesktopLayout : public QWidget {
    Q_OBJECT
public:
    // `leave` pops the capture screen's route with the given result.
    WebConstatDesktopLayout(ProviderContainer& container, QString mnemonic, std::function<void(QVariant)> leave,
                            QWidget* parent = nullptr);
    ~WebConstatDesktopLayout() override;

    // For tests.
    CaptureWebView* webView() const { return webView_; }
    // Returns null before the first dialog and again once the dialog is destroyed, so a caller
    // must check it.
    WebConstatPasswordDialog* passwordDialog() const { return passwordDialog_; }
    WebConstatSuccessDialog* successDialog() const { return successDialog_; }
    bool isCapturing() const { return isCapturing_; }
    bool isLoading() const { return isLoading_; }
    QString currentUrl() const { return currentUrl_; }

private:
    QWidget* buildSidebar();
    QWidget* buildAuditView();
    QWidget* buildBrowserView();
    QWidget* buildBrowserTopBar();
    QWidget* buildFinalizeBar();
    QWidget* buildFinalizingView();
    QWidget* buildErrorView();

    void onStateChanged();
    void render();
    void renderSidebar(const WebConstatState& state);
    void renderStrip(const WebConstatState& state);
    void renderCaptureButton();
    void ensureWebView(bool wanted);

    void navigate();
    void capturePage();
    void finalizeConstat();
    void showSuccessDialog(const WebConstatState& state);

    ProviderContainer* container_;
    std::shared_ptr<WebConstatNotifier> notifier_;
    QString mnemonic_;
    std::function<void(QVariant)> leave_;
    // Has no default value here, so the constructor has to set it before anything compares against
    // it.
    WebConstatPhase previousPhase_;

    // Screen state.
    QPointer<CaptureWebView> webView_;
    QString currentUrl_;
    bool isCapturing_ = false;
    bool isLoading_ = false;

    // Sidebar.
    QWidget* steps_[3] = {};
    // Runs parallel to steps_: the same index, 0 to 2, means the same step in both arrays.
    QLabel* stepLabels_[3] = {};
    QFrame* auditBox_ = nullptr;
    QLabel* auditIp_ = nullptr;
    QLabel* auditNtp_ = nullptr;
    QLabel* auditProxy_ = nullptr;
    QWidget* auditProxyIcon_ = nullptr;
    QHBoxLayout* auditProxyRow_ = nullptr;

    // Main area.
    QStackedWidget* main_ = nullptr;
    QWidget* auditView_ = nullptr;
    QPushButton* auditStart_ = nullptr;
    QWidget* auditBusy_ = nullptr;
    QWidget* browserView_ = nullptr;
    QWidget* webArea_ = nullptr;
    QFrame* loadingLine_ = nullptr;
    QLineEdit* urlField_ = nullptr;
    QPushButton* captureButton_ = nullptr;
    QWidget* captureSpinner_ = nullptr;
    QWidget* strip_ = nullptr;
    QHBoxLayout* stripLayout_ = nullptr;
    // Starts at -1, which no real count can equal, so even an empty strip differs from the initial
    // value.
    int stripCount_ = -1;
    QLineEdit* titleField_ = nullptr;
    QLabel* counter_ = nullptr;
    QPushButton* finalizeButton_ = nullptr;
    QWidget* finalizingView_ = nullptr;
    QLabel* finalizingStep_ = nullptr;
    QProgressBar* finalizingProgress_ = nullptr;
    QWidget* errorView_ = nullptr;
    QLabel* errorText_ = nullptr;

    // A QPointer turns null when its dialog is destroyed, so a dialog that deletes itself leaves
    // no dangling pointer behind.
    QPointer<WebConstatPasswordDialog> passwordDialog_;
    QPointer<WebConstatSuccessDialog> successDialog_;
};

} // namespace tw
