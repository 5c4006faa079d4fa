/*
 * Provides the browser view in two forms: one over Qt WebEngine, and one that paints a fixed page
 * and keeps its own list of visited addresses. Both report navigation through loadStarted and
 * loadStopped, so a screen can follow the address without polling. Pictures go through one PNG
 * helper, while HTML is handed out as a future because the engine serialises it asynchronously.
 * The provider returns a factory for the engine form, which lets callers create a view without
 * naming its class.
 */
#include "features/web_constat/screens/CaptureWebView.h"

#include "core/ui/AppTheme.h"

#include <QBuffer>
#include <QPainter>
#include <QPixmap>
#include <QPromise>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace tw {
namespace {

// A null picture and a failed encode both come back as an empty array, so callers have a single
// test for "no picture".
QByteArray pngOf(const QPixmap& picture) {
    if (picture.isNull()) return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG")) return {};
    return bytes;
}

// A page whose new-window requests load in the page itself.
class SameViewPage : public QWebEnginePage {
public:
    SameViewPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

protected:
    QWebEnginePage* createWindow(WebWindowType) override {
        // The engine needs a page to start the navigation in; its first
        // address is taken over by this page and the helper goes.
        auto* helper = new QWebEnginePage(profile(), this);
        connect(helper, &QWebEnginePage::urlChanged, this, [this, helper](const QUrl& url) {
            // A change to an empty address gives no destination yet, so the helper stays connected
            // and waits for the next one.
            if (url.isEmpty()) return;
            // Disconnected first, so a further address change in the helper cannot navigate this
            // page a second time. Deletion is deferred because this code runs inside the helper's
            // own signal.
            helper->disconnect(this);
            helper->deleteLater();
            setUrl(url);
        });
        return helper;
    }
};

class EngineWebView : public CaptureWebView {
public:
    explicit EngineWebView(QWidget* parent) : CaptureWebView(parent) {
        setObjectName(QStringLiteral("captureWebView"));
        // Off the record and private to this view: cookies, cache and
        // storage end with it, so one account's browsing never reaches another's.
        profile_ = new QWebEngineProfile(this);
        profile_->setHttpUserAgent(profile_->httpUserAgent() + QLatin1String(kUserAgentSuffix));
        view_ = new QWebEngineView(this);
        // The view is the page's parent, so deleting the view in the destructor takes the page
        // with it.
        page_ = new SameViewPage(profile_, view_);
        view_->setPage(page_);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view_);
        connect(page_, &QWebEnginePage::loadStarted, this, [this] { Q_EMIT loadStarted(page_->url()); });
        // The success flag is dropped: a failed load emits loadStopped too, so a listener's
        // loading state still ends.
        connect(page_, &QWebEnginePage::loadFinished, this, [this](bool) { Q_EMIT loadStopped(page_->url()); });
    }

    // Promises still open are finished without a result, so nobody waits for HTML that cannot
    // come. The explicit deletes fix the order: left to Qt, children go in creation order, and the
    // profile was created first.
    ~EngineWebView() override {
        for (auto& pending : pending_) {
            if (!pending->future().isFinished()) pending->finish();
        }
        // The page before its profile.
        delete view_;
        delete profile_;
    }

    void load(const QUrl& url) override { page_->load(url); }
    void back() override { page_->triggerAction(QWebEnginePage::Back); }
    void forward() override { page_->triggerAction(QWebEnginePage::Forward); }
    QByteArray screenshotPng() override { return pngOf(view_->grab()); }
    QUrl shownUrl() const override { return page_->url(); }

    QFuture<QString> pageHtml() override {
        auto promise = std::make_shared<QPromise<QString>>();
        promise->start();
        // Registered before toHtml is called, so the destructor can finish it however late the
        // answer is.
        pending_.push_back(promise);
        page_->toHtml([promise](const QString& html) {
            // The destructor may have finished this promise already, and a result must not be
            // added after that.
            if (promise->future().isFinished()) return;
            promise->addResult(html);
            promise->finish();
        });
        // Clears out requests answered since the last call. The local pointer keeps this call's
        // promise alive even if it is erased here.
        std::erase_if(pending_, [](const auto& p) { return p->future().isFinished(); });
        return promise->future();
    }

private:
    QWebEngineProfile* profile_ = nullptr;
    QWebEngineView* view_ = nullptr;
    QWebEnginePage* page_ = nullptr;
    std::vector<std::shared_ptr<QPromise<QString>>> pending_;
};

} // namespace

CaptureWebView* createEngineWebView(QWidget* parent) { return new EngineWebView(parent); }

const Provider<CaptureWebViewFactory> captureWebViewFactoryProvider{
    "captureWebViewFactoryProvider",
    [](Ref&) -> CaptureWebViewFactory { return [](QWidget* parent) { return createEngineWebView(parent); }; }};

FakeCaptureWebView::FakeCaptureWebView(QWidget* parent) : CaptureWebView(parent) {
    setObjectName(QStringLiteral("captureWebView"));
    setMinimumSize(200, 120);
}

void FakeCaptureWebView::load(const QUrl& url) {
    // Loading after going back drops the forward entries, as browsers do. With A, B, C and at_ at
    // 1, the list shrinks to A, B, then D is added and at_ becomes 2. On the first load at_ is -1,
    // so the size is 0.
    history_.resize(static_cast<std::size_t>(at_ + 1));
    history_.push_back(url);
    at_ = static_cast<int>(history_.size()) - 1;
    url_ = url;
    update();
    if (immediate) {
        Q_EMIT loadStarted(url);
        Q_EMIT loadStopped(url);
    } else {
        QTimer::singleShot(0, this, [this, url] { Q_EMIT loadStarted(url); });
        QTimer::singleShot(10, this, [this, url] { Q_EMIT loadStopped(url); });
    }
}

void FakeCaptureWebView::back() {
    // Covers the oldest entry (0) and an empty history (-1); neither emits a signal.
    if (at_ <= 0) return;
    url_ = history_[static_cast<std::size_t>(--at_)];
    update();
    // Sent directly whatever `immediate` says; that flag affects load alone.
    Q_EMIT loadStarted(url_);
    Q_EMIT loadStopped(url_);
}

void FakeCaptureWebView::forward() {
    // Compared as signed numbers because at_ can be -1: an empty history gives 0 >= 0 and returns.
    if (at_ + 1 >= static_cast<int>(history_.size())) return;
    url_ = history_[static_cast<std::size_t>(++at_)];
    update();
    Q_EMIT loadStarted(url_);
    Q_EMIT loadStopped(url_);
}

QByteArray FakeCaptureWebView::screenshotPng() { return givesScreenshot ? pngOf(grab()) : QByteArray(); }

QFuture<QString> FakeCaptureWebView::pageHtml() { return QtFuture::makeReadyFuture(url_.isEmpty() ? QString() : html); }

void FakeCaptureWebView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (url_.isEmpty()) return;
    // A page of a sort: a banner, a heading, lines of text and a picture.
    p.fillRect(QRect(0, 0, width(), 56), QColor(0xFF1F3A5F));
    p.setPen(Qt::white);
    QFont f = font();
    f.setPixelSize(18);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(24, 0, width() - 48, 56), Qt::AlignVCenter | Qt::AlignLeft, url_.host());
    p.setPen(QColor(0xFF333333));
    f.setPixelSize(24);
    p.setFont(f);
    p.drawText(QRect(24, 80, width() - 48, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Lorem ipsum"));
    p.setBrush(QColor(0xFFE3E7EE));
    p.setPen(Qt::NoPen);
    // Line widths cycle through 100, 90 and 80 percent of the text width. A view 648 wide gives
    // 600, 540 and 480, and the last line starts at y = 250, clear of the picture at 290.
    for (int i = 0; i < 6; ++i) p.drawRoundedRect(QRect(24, 140 + i * 22, (width() - 48) * (10 - i % 3) / 10, 10), 4, 4);
    p.setBrush(QColor(0xFFD4AF37));
    p.drawRoundedRect(QRect(24, 290, std::min(320, width() - 48), 120), 8, 8);
}

} // namespace tw
