/*
 * Turns the picked files and the form's texts into a notarisation run and reports on it through
 * signals. start() copies what the run needs into a shared Run, runStage() walks through timed
 * stages that only feed the display, callEngine() makes the real call, and finishSuccess() or
 * finishFailure() ends it. The Run travels from step to step by shared pointer and refers weakly
 * to the flow, so each step tests the flow before touching it. The busy flag keeps a second run
 * from starting meanwhile.
 */
#include "features/security/presentation/notarise/flow/NewNotarisationFlow.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/i18n/Translator.h"
#include "core/log/Console.h"
#include "core/notifications/NotificationService.h"
#include "core/platform/Facilities.h"
#include "core/state/ProviderContainer.h"
#include "features/security/data/notarise/NotarisationProviders.h"
#include "features/security/data/notarise/NotarisationRepository.h"
#include "features/security/presentation/notarise/NotariseProviders.h"
#include "features/security/presentation/providers/CreditCost.h"
#include "features/security/presentation/providers/LocalNotarisationsProvider.h"
#include "features/sovereignty/SovereigntyProviders.h"

#include <QTimer>

#include <chrono>
#include <system_error>

namespace tw {
namespace {

constexpr const char* kMissingPhraseKey = "ui.new_notarisation_screen.phrase_de_recuperation_manquante_veuille";

// One paced step of the display: a text, a bar position and the console lines to add. It does no
// work itself; the engine is called after the last one.
struct Stage {
    const char* stepKey;
    double progress;
    std::vector<const char*> lineKeys; // a key, or the fixed signing line
};

// runStage() uses the stage number as index, so the entries must match kStageCount: with fewer,
// the rest would be filled with null keys. Progress climbs between the 0.1 set by start() and the
// 1 set by finishSuccess().
const Stage kStages[NewNotarisationFlow::kStageCount] = {
    {"notarisation.new.deriving_key", 0.3, {"ui.new_notarisation_screen.crypto_derivation_de_cle_argon2id"}},
    {"notarisation.new.encrypting", 0.5, {"ui.new_notarisation_screen.crypto_chiffrement_aes_256_gcm"}},
    {"notarisation.new.signing", 0.7, {NewNotarisationFlow::kSigningLine}},
    {"notarisation.new.anchoring",
     0.9,
     {"ui.new_notarisation_screen.arweave_ancrage_sur_la_blockchain",
      "ui.new_notarisation_screen.tsa_horodatage_rfc_3161_lleida"}},
};
// Takes the place of the last stage when a draft was asked for, at the same 0.9, so the console
// does not speak of anchoring.
const Stage kDraftStage = {"ui.new_notarisation_screen.generation_du_brouillon",
                           0.9,
                           {"ui.new_notarisation_screen.draft_generation_du_brouillon_local"}};

// The signing line is shown as written; other entries are translation keys. The comparison is by
// content, not by address.
QString lineText(const char* keyOrLine) {
    if (qstrcmp(keyOrLine, NewNotarisationFlow::kSigningLine) == 0) return QString::fromUtf8(keyOrLine);
    return translate(keyOrLine);
}

std::int64_t systemNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Judged by the stored record, not by what was asked: a run meant to anchor whose record comes
// back without a txid is reported as a draft.
bool isDraft(const NotarisationModel& record) { return !record.txid || record.txid->empty(); }

// Notifications never fail a run.
void notify(const std::function<void()>& show) {
    try {
        show();
    } catch (const std::exception& e) {
        consoleLine(std::string("[NOTIFICATION] Notification impossible : ") + e.what());
    }
}

} // namespace

// One run, alive until its engine call has answered, whether or not the
// screen still is.
struct NewNotarisationFlow::Run {
    // Turns null when the flow is deleted with its screen; look it up again after anything that
    // may have run other code.
    QPointer<NewNotarisationFlow> flow;
    std::shared_ptr<LocalNotarisationsNotifier> list; // lives for the whole application: the run's context
    // Stays null if no engine is provided; the run then goes through its stages and fails in
    // callEngine().
    std::shared_ptr<NotarisationRepository> repository;
    // A full copy of the form, so edits made after the start do not reach the run.
    NotariseRequest request;
    QString title;
    std::chrono::milliseconds delay;
};

NewNotarisationFlow::NewNotarisationFlow(ProviderContainer& container, QObject* parent)
    : NewNotarisationFlow(container, Options{}, parent) {}

NewNotarisationFlow::NewNotarisationFlow(ProviderContainer& container, Options options, QObject* parent)
    : QObject(parent), container_(&container), options_(std::move(options)) {
    // Filled in once here, so start() can call nowMs without testing it.
    if (!options_.nowMs) options_.nowMs = systemNowMs;
}

void NewNotarisationFlow::setAnchoringType(AnchoringType type) {
    if (state_.busy || state_.anchoringType == type) return;
    state_.anchoringType = type;
    Q_EMIT stateChanged();
}

void NewNotarisationFlow::removeFile(int index) {
    if (state_.busy || index < 0 || index >= static_cast<int>(state_.files.size())) return;
    // Later files move down by one, so an index taken before stateChanged no longer names the same
    // file.
    state_.files.erase(state_.files.begin() + index);
    Q_EMIT stateChanged();
}

void NewNotarisationFlow::pickFiles(QWidget* dialogParent) {
    try {
        platform::FilePickerFacility* picker = container_ ? container_->read(filePickerFacilityProvider) : nullptr;
        if (picker == nullptr || !picker->isAvailable()) {
            // Thrown inside the try so that a missing dialog is reported through pickFailed, like
            // a dialog that fails.
            throw platform::FacilityError(picker ? picker->unavailableReason() : "no file dialog on this system");
        }
        const QStringList paths =
            picker->pickFiles(dialogParent, translate("ui.new_notarisation_screen.choisir_les_fichiers"), {}, true);
        addPickedPaths(paths);
    } catch (const std::exception& e) {
        Q_EMIT pickFailed(translate("ui.new_notarisation_screen.error_picking_files",
                                    {{QStringLiteral("e"), QString::fromUtf8(e.what())}}));
    }
}

int NewNotarisationFlow::addPickedPaths(const QStringList& paths) {
    int added = 0;
    for (const QString& text : paths) {
        if (text.isEmpty()) continue;
        const std::filesystem::path path(text.toStdString());
        std::error_code error;
        // Only the error code matters, not the size; this overload reports a failure there instead
        // of throwing, so one bad path does not stop the others.
        static_cast<void>(std::filesystem::file_size(path, error));
        if (error) continue; // unreadable length: dropped without a word
        bool known = false;
        // Paths added earlier in this same call are already in the list, so a repeat within one
        // pick is caught too: picking a, a and b into an empty list adds 2. Paths are compared as
        // written, without resolving links.
        for (const auto& picked : state_.files) known = known || picked == path;
        if (known) continue;
        state_.files.push_back(path);
        ++added;
    }
    // One signal for the whole batch, and none when nothing was added.
    if (added > 0) Q_EMIT stateChanged();
    return added;
}

double NewNotarisationFlow::cost() const { return creditCostForFiles(state_.files); }

std::string NewNotarisationFlow::archiveFileName(const std::vector<std::filesystem::path>& files, std::int64_t nowMs) {
    // "/docs/plan.pdf" alone gives "plan.pdf", and a path without a slash is used whole. Two files
    // at 1700000000000 give "archive_1700000000000.zip".
    if (files.size() == 1) {
        const std::string path = files.front().string();
        const auto slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }
    return "archive_" + std::to_string(nowMs) + ".zip";
}

QString NewNotarisationFlow::errorText(std::exception_ptr error) {
    // Rethrowing is how the type behind an exception_ptr is found. Handlers are tried in order, so
    // our own error stands before the general one to get its translated text.
    try {
        std::rethrow_exception(error);
    } catch (const NotarisationError& e) {
        return QStringLiteral("Exception: ") + e.translated();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void NewNotarisationFlow::addLine(const QString& line) {
    // Stored before it is announced, so a slot that reads runLines() already finds the line, and a
    // layout built in mid-run can fetch the earlier ones.
    runLines_.append(line);
    Q_EMIT lineAdded(line);
}

void NewNotarisationFlow::setStep(const QString& text, double progress) {
    // Both values are set before the one signal, so no listener sees a new text beside the old
    // progress.
    state_.stepText = text;
    state_.progress = progress;
    Q_EMIT stateChanged();
}

// True means that a run began, not that it went well: one that fails during preparation has
// already emitted failed by the time this returns.
bool NewNotarisationFlow::start(bool saveAsDraft) {
    if (state_.busy || state_.files.empty() || !container_) return false;
    runLines_.clear();
    // Set before the first signal goes out, so a slot that calls start() again is refused.
    state_.busy = true;
    setStep(translate("notarisation.new.generating_zip"), 0.1);
    addLine(translate("ui.new_notarisation_screen.zip_creation_du_bundle_archive"));

    auto run = std::make_shared<Run>();
    run->flow = this;
    run->delay = options_.stageDelay;
    run->title = state_.title;
    NotariseRequest& r = run->request;
    r.anchoringType = state_.anchoringType;
    r.description = state_.description.toStdString();
    r.fileName = archiveFileName(state_.files, options_.nowMs());
    r.filePassword = state_.password.toStdString();
    r.files = state_.files;
    r.saveAsDraft = saveAsDraft;
    r.title = state_.title.toStdString();
    try {
        // Read first because the timers, the engine's continuation and the refresh at the end all
        // hang on it. If this read itself throws, list stays null, which finishFailure() allows
        // for.
        run->list = container_->read(localNotarisationsProvider);
        const std::optional<std::string> phrase = container_->read(sovereignIdentityServiceProvider)->getMnemonic();
        // An absent phrase and an empty one are treated alike. The error carries a translation
        // key, so the user gets a readable message.
        if (!phrase || phrase->empty()) throw NotarisationError(kMissingPhraseKey);
        r.recoveryPhrase = *phrase;
        // Bound now to the user who started it: a sign-out while it runs
        // never moves the proof into the next user's list or cloud.
        if (auto engine = container_->read(notarisationRepositoryProvider)) run->repository = engine->actingForCurrentUser();
    } catch (...) {
        // Before any wait: the overlay goes before it is ever drawn, nothing is stored.
        finishFailure(run, std::current_exception());
        return true;
    }
    runStage(run, 0);
    return true;
}

// Each stage waits for the delay, updates the display and schedules the next. With the default 600
// ms, stages 0 to 3 take about 2400 ms, and the call with stage 4 goes to the engine.
void NewNotarisationFlow::runStage(const std::shared_ptr<Run>& run, int stage) {
    if (stage >= kStageCount) {
        callEngine(run);
        return;
    }
    QTimer::singleShot(run->delay, run->list.get(), [run, stage] {
        const bool last = stage == kStageCount - 1;
        const Stage& s = last && run->request.saveAsDraft ? kDraftStage : kStages[stage];
        if (NewNotarisationFlow* flow = run->flow) {
            flow->setStep(translate(s.stepKey), s.progress);
            for (const char* line : s.lineKeys) flow->addLine(lineText(line));
        }
        // Stands outside the test of the flow, so the run still reaches the engine when the screen
        // has gone.
        runStage(run, stage + 1);
    });
}

void NewNotarisationFlow::callEngine(const std::shared_ptr<Run>& run) {
    QFuture<NotarisationModel> call;
    try {
        // Errors raised before there is a future are caught here, those of the call itself in the
        // continuation below; both end in finishFailure().
        if (!run->repository) throw std::logic_error("no notarisation engine");
        call = run->repository->notarise(run->request);
    } catch (...) {
        finishFailure(run, std::current_exception());
        return;
    }
    // The repository outlives its call: the continuation keeps it (and the run).
    tw::then(run->list.get(), call, [run](QFuture<NotarisationModel> done) {
        NotarisationModel record;
        try {
            record = awaitWithEvents(done);
        } catch (...) {
            finishFailure(run, std::current_exception());
            return;
        }
        // Outside the try, so an exception thrown while reporting success is not turned into a
        // failed run.
        finishSuccess(run, record);
    });
}

bool NewNotarisationFlow::endsForAnotherUser(const std::shared_ptr<Run>& run) {
    // Without a repository the run was never bound to a user, so there is no owner to compare and
    // it ends in the normal way.
    if (!run->repository || run->repository->ownerSignedIn()) return false;
    // Its record stays in its own user's list and cloud; nothing of it
    // (title, outcome) is shown to whoever is signed in now.
    consoleLine("[NOTARISATION] A run of the previous account ended after its sign-out; its result stays with that account");
    if (NewNotarisationFlow* flow = run->flow) {
        // Frees the form without succeeded or failed, so no dialog or error message follows.
        flow->state_.busy = false;
        Q_EMIT flow->stateChanged();
    }
    return true;
}

void NewNotarisationFlow::finishSuccess(const std::shared_ptr<Run>& run, const NotarisationModel& record) {
    if (endsForAnotherUser(run)) return;
    const bool draft = isDraft(record);
    if (NewNotarisationFlow* flow = run->flow) {
        flow->state_.progress = 1; // busy stays: the overlay stays until the screen closes
        Q_EMIT flow->stateChanged();
        // A draft is not anchored and never says so.
        flow->addLine(translate(draft ? "ui.new_notarisation_screen.ok_brouillon_enregistre_localement"
                                      : "ui.new_notarisation_screen.ok_ancrage_termine_avec_succes"));
    }
    // Refreshed whether or not the flow still exists, so the new record appears in the list even
    // after the screen has closed.
    run->list->refresh();
    const QString title = run->title;
    notify([draft, title] {
        if (draft) {
            NotificationService::showDraftSaved(title);
        } else {
            NotificationService::showAnchoringDone(true, title);
        }
    });
    // Emitted last and with a fresh look at the flow, since the slots, refresh and notification
    // before it may have led to its deletion.
    if (NewNotarisationFlow* flow = run->flow) Q_EMIT flow->succeeded(record);
}

void NewNotarisationFlow::finishFailure(const std::shared_ptr<Run>& run, std::exception_ptr error) {
    if (endsForAnotherUser(run)) return;
    const QString text = errorText(error);
    // Added while the run still counts as busy, so the console has the error before the state
    // changes.
    if (NewNotarisationFlow* flow = run->flow) flow->addLine(QString::fromLatin1(kErrorPrefix) + text);
    // A failed upload has left a draft in the store.
    if (run->list) run->list->refresh();
    const QString title = run->title;
    notify([title] { NotificationService::showAnchoringDone(false, title); });
    if (NewNotarisationFlow* flow = run->flow) {
        // Cleared before failed is emitted, so a slot of either signal may start a new run. On
        // success the flag stays set instead.
        flow->state_.busy = false;
        Q_EMIT flow->stateChanged();
        Q_EMIT flow->failed(text);
    }
}

} // namespace tw
