#pragma once

#include "core/state/ProviderContainer.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

namespace tw {

// The embedded browser of the capture wizard: navigation, history, the
// page's picture and HTML, the address on show. Every callback and signal
// comes on the UI thread.
class CaptureWebView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kUserAgentSuffix = " Tarnwick/1.0";

    using QWidget::QWidget;
    virtual void load(const QUrl& url) = 0;
    virtual void back() = 0;
    virtual void forward() = 0;
    // PNG of the whole view at its own size; empty when nothing could be taken.
    virtual QByteArray screenshotPng() = 0;
    // The page's HTML as the engine serialises it; empty when it has none.
    // Finishes (empty) if the view goes away first.
    virtual QFuture<QString> pageHtml() = 0;
    // The address on show; empty when there is none.
    virtual QUrl shownUrl() const = 0;

Q_SIGNALS:
    void loadStarted(const QUrl& url);
    void loadStopped(const QUrl& url);
};

using CaptureWebViewFactory = std::function<CaptureWebView*(QWidget* parent)>;

// The real browser (Qt WebEngine) unless overridden (tests, gallery).
extern const Provider<CaptureWebViewFactory> captureWebViewFactoryProvider;

// Qt WebEngine in an off-the-record profile of its own (nothing kept after
// the view), its user agent followed by " Tarnwick/1.0"; links that ask for
// a new window open in this view.
CaptureWebView* createEngineWebView(QWidget* parent);

// A painted stand-in for places where the engine cannot render (offscreen
// gallery, widget tests): "loads" any address at once and serves fixed HTML.
class FakeCaptureWebView : public CaptureWebView {
    Q_OBJECT
public:
    explicit FakeCaptureWebView(QWidget* parent = nullptr);
    void load(const QUrl& url) override;
    void back() override;
    void forward() override;
    QByteArray screenshotPng() override;
    QFuture<QString> pageHtml() override;
    QUrl shownUrl() const override { return url_; }

    // What screenshotPng gives (empty: nothing).
    bool givesScreenshot = true;
    QString html = QStringLiteral("<html><head></head><body><h1>Tarnwick</h1></body></html>");
    // Emit the load signals at once (tests) or through the event loop.
    bool immediate = true;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QUrl url_;
    std::vector<QUrl> history_;
    int at_ = -1;
};

} // namespace tw
