#pragma once

#include "features/security/data/records/NotarisationModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <vector>

class QWidget;

namespace tw {

class ProviderContainer;

// The state and operations of the new-notarisation screen, without widgets:
// the picked files, the form's texts, the anchoring type, and one run at a
// time (paced stages, then the one engine call on a worker). Both layouts
// show this one object, so crossing the desktop width keeps everything.
//
// A run does not belong to the screen: once started it goes on after the
// screen is gone (its timers and the engine call live on the application's
// proof list), stores its record, refreshes the list and notifies; only the
// steps that touch the screen are skipped. It is bound to the user who
// started it (uid, token, phrase): its record goes to that user's list and
// cloud, and if another user is signed in by its end nothing of it shows.
class NewNotarisationFlow : public QObject {
    Q_OBJECT
public:
    struct State {
        std::vector<std::filesystem::path> files; // pick order, no path twice
        AnchoringType anchoringType = AnchoringType::proofOnly;
        bool busy = false; // from the start of a run until it fails, or until the screen closes after success
        QString stepText;
        double progress = 0;
        // The form's texts, as typed (never trimmed).
        QString title;
        QString description;
        QString password;
    };

    struct Options {
        std::chrono::milliseconds stageDelay{600};
        std::function<std::int64_t()> nowMs; // the archive name's time; the system clock when empty
    };

    static constexpr int kStageCount = 4;
    static constexpr const char* kSigningLine = "[PQC] Signature ML-DSA-87...";
    static constexpr const char* kErrorPrefix = "[ERREUR] ";

    explicit NewNotarisationFlow(ProviderContainer& container, QObject* parent = nullptr);
    NewNotarisationFlow(ProviderContainer& container, Options options, QObject* parent = nullptr);

    const State& state() const { return state_; }
    // Every console line of the current (or last) run, from its first one on.
    const QStringList& runLines() const { return runLines_; }

    void setTitle(const QString& text) { state_.title = text; }
    void setDescription(const QString& text) { state_.description = text; }
    void setPassword(const QString& text) { state_.password = text; }
    // Ignored while a run is busy.
    void setAnchoringType(AnchoringType type);
    void removeFile(int index);

    // The platform's dialog (several files, any type); failures come as pickFailed.
    void pickFiles(QWidget* dialogParent);
    // Appends the paths whose length can be read and that are not picked yet,
    // in the given order; empty paths are dropped. Returns how many were added.
    int addPickedPaths(const QStringList& paths);

    // The credits the picked files cost now (0 without files).
    double cost() const;

    // Starts a run with the form's current texts. Does nothing (false) without
    // files or while busy; the form's own rules are checked by the layouts first.
    bool start(bool saveAsDraft = false);

    // One file: its name after the last "/"; several: "archive_<ms>.zip".
    static std::string archiveFileName(const std::vector<std::filesystem::path>& files, std::int64_t nowMs);
    // {e} of a failure: "Exception: " and the translated message for our own
    // errors, the text of any other.
    static QString errorText(std::exception_ptr error);

Q_SIGNALS:
    void stateChanged();
    void lineAdded(const QString& line);
    // A run ended: the stored record (a draft has no txid).
    void succeeded(const NotarisationModel& record);
    void failed(const QString& errorText);
    void pickFailed(const QString& message);

private:
    struct Run;
    static void runStage(const std::shared_ptr<Run>& run, int stage);
    static void callEngine(const std::shared_ptr<Run>& run);
    static void finishSuccess(const std::shared_ptr<Run>& run, const NotarisationModel& record);
    static void finishFailure(const std::shared_ptr<Run>& run, std::exception_ptr error);
    // True (and the run ends quietly) when another user is signed in now.
    static bool endsForAnotherUser(const std::shared_ptr<Run>& run);

    void addLine(const QString& line);
    void setStep(const QString& text, double progress);

    QPointer<ProviderContainer> container_;
    Options options_;
    State state_;
    QStringList runLines_;
};

} // namespace tw
