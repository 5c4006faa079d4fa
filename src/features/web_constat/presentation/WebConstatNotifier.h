#pragma once

#include "core/state/ProviderContainer.h"
#include "features/web_constat/presentation/WebConstatState.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tw {

class WebConstatService;

// The capture wizard: audit, captures, sealing. Lives for the whole run, so
// leaving the capture screen keeps everything and running work completes;
// only a change of signed-in user clears it.
//
// Operations run on the UI thread and interleave at their waits; each
// change reads the state current at that moment and replaces it whole.
class WebConstatNotifier : public StateNotifier<WebConstatState> {
    Q_OBJECT
public:
    // What the wizard asks of the capture engine; every call may run on a
    // worker and is answered through its future.
    struct Engine {
        std::function<QFuture<ConstatAuditReport>()> audit;
        // DNS lookup and screenshot file of one page: the DNS answer and the
        // file's path, already held against purges.
        struct Stored {
            std::string dns;
            std::string screenshotPath;
        };
        std::function<QFuture<Stored>(std::string url, QByteArray png, std::string hostTag)> storeCapture;
        std::function<QFuture<WebConstatModel>(ConstatAuditReport, std::vector<CapturedPage>, std::string password,
                                               std::string phrase, std::string title)>
            seal;
        // A screenshot the wizard no longer keeps.
        std::function<void(const std::string& path)> release;
        std::function<ConstatTime()> now;
    };
    // The engine over the capture service (kept alive by the engine).
    static Engine engineOf(std::shared_ptr<WebConstatService> service);

    struct Options {
        std::chrono::milliseconds stepPause{500};
    };

    static constexpr const char* kStepZip = "web_constat.finalize.step_zip";
    static constexpr const char* kStepEncrypt = "web_constat.finalize.step_encrypt";
    static constexpr const char* kStepSign = "web_constat.finalize.step_sign";
    static constexpr const char* kStepAnchor = "web_constat.finalize.step_anchor";

    explicit WebConstatNotifier(Engine engine, QObject* parent = nullptr);
    WebConstatNotifier(Engine engine, Options options, QObject* parent = nullptr);
    ~WebConstatNotifier() override;

    // Never fails; the outcome is in the state. Only from `initial`.
    QFuture<void> startAudit();
    // Fails when the address does not parse or the screenshot cannot be
    // stored; the state is then unchanged.
    QFuture<void> addCapture(const QString& html, const QByteArray& png, const QString& url);
    // Never fails. Ignored without an audit report, without captures, or
    // while a sealing runs. The password is not kept once handed over.
    QFuture<void> finalize(QString password, QString recoveryPhrase, QString title);
    // The error view's action: back to browsing after a failed sealing, back
    // to `initial` after a failed audit (nothing to browse with).
    WebConstatState backToNavigation();

    // A new signed-in user: the wizard starts over and work still running
    // for the previous one no longer changes the state.
    void resetForNewUser();

    // The host tag of an address: its host with "." as "_".
    static std::string hostTag(const QString& url);
    // {e} of a failure: our own errors translated, others as their text.
    static QString errorText(std::exception_ptr error);

Q_SIGNALS:
    // A sealing stored its record (also when the wizard was reset meanwhile).
    void recordSaved(const WebConstatModel& record);

private:
    struct Sealing;
    void sealStep(const std::shared_ptr<Sealing>& sealing, int step);
    void releaseAll(const WebConstatState& state);

    Engine engine_;
    Options options_;
    std::uint64_t generation_ = 0;
    bool sealing_ = false;
};

} // namespace tw
