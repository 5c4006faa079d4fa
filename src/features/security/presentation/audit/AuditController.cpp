/*
 * Drives the audit of an archive or a bare proof: fetches the gateway record, compares the
 * archive's SHA-256 with the recorded fileHash, then checks the signature over that hash. Once an
 * archive is there it can be decrypted, opened, saved whole or by entry, and turned into a PDF
 * when it holds a manifest. Slow work runs in background tasks that get copies or shared pointers;
 * their continuations copy state_, edit the copy and hand it to publish(). Since results may
 * arrive late, gen_ numbers the audits and decryptSeq_ the decryption attempts, and a continuation
 * holding an old number leaves the state alone.
 */
#include "features/security/presentation/audit/AuditController.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/i18n/Translator.h"
#include "core/net/HttpClient.h"
#include "core/platform/Facilities.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/notarise/NotarisationProviders.h"
#include "features/security/data/records/ProofPassword.h"
#include "features/security/data/archive/ZipArchive.h"
#include "features/security/data/pqc/PqcService.h"
#include "features/security/presentation/notarise/NotariseProviders.h"
#include "features/web_constat/data/WebConstatService.h"
#include "features/web_constat/data/records/WebConstatModel.h"
#include "core/storage/StorageProviders.h"

#include <QDateTime>
#include <QDir>
#include <QPromise>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>

#include <mutex>

namespace tw {

namespace {

// Keys are given without their common prefix: "constat_web" is looked up as
// "ui.audit_screen.constat_web". The overload below does the same for texts with named arguments.
QString t(const char* key) { return translate(QStringLiteral("ui.audit_screen.") + QLatin1String(key)); }
QString t(const char* key, const TranslationArgs& args) {
    return translate(QStringLiteral("ui.audit_screen.") + QLatin1String(key), args);
}

// Every occurrence of "Exception: " goes, not just a leading one, so a message wrapped several
// times still shows only its own words.
QString errorText(const std::exception& e) {
    QString text = QString::fromUtf8(e.what());
    text.remove(QStringLiteral("Exception: "));
    return text;
}


} // namespace

// A private folder of one screen, removed once nothing uses it any more
// (a running export holds it until its PDF has read the screenshots).
struct AuditController::WorkFolder {
    // QTemporaryDir deletes the folder with its contents when destroyed, so the last shared_ptr to
    // a WorkFolder decides when the files disappear.
    QTemporaryDir dir;
    explicit WorkFolder(const QString& pattern) : dir(pattern) {}
};

// Sets up the private work folder, falling back to the system's temporary directory when the
// configured root can't be read or created. The constructor doesn't fail for want of a folder:
// workDir_ then stays empty, and startAudit reports it as a failed download.
AuditController::AuditController(ProviderContainer& container, QObject* parent)
    : QObject(parent), container_(container) {
    std::filesystem::path root;
    try {
        root = container_.read(auditWorkRootProvider);
        std::filesystem::create_directories(root);
        ::chmod(root.c_str(), 0700);
        // What a crashed run left: before the first screen of this run has a folder there.
        static std::once_flag swept;
        // Once per process, however many controllers are built: a second sweep would delete the
        // folders of screens that are still open. The error_code overloads keep a file that can't
        // be read or removed from throwing out of the constructor.
        std::call_once(swept, [&root] {
            std::error_code ec;
            for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
                // rfind with position 0 is a prefix test: "audit-x1" matches, "my-audit-x1"
                // doesn't. Symbolic links are passed over, so only real directories directly under
                // the root are removed.
                if (it->path().filename().string().rfind("audit-", 0) == 0 && it->is_directory(ec) && !it->is_symlink(ec)) {
                    std::filesystem::remove_all(it->path(), ec);
                }
            }
        });
    } catch (const std::exception&) {
        root = std::filesystem::path(QDir::tempPath().toStdString());
    }
    // QTemporaryDir replaces the XXXXXX with random characters, which gives each controller a
    // folder of its own under the shared root. The "audit-" part must stay in step with the prefix
    // the sweep looks for.
    folder_ = std::make_shared<WorkFolder>(QString::fromStdString((root / "audit-XXXXXX").string()));
    if (folder_->dir.isValid()) workDir_ = std::filesystem::path(folder_->dir.path().toStdString());
}

// Only raises the flags and doesn't wait. The background tasks hold their own copies and shared
// pointers, never the controller, so they can outlast it.
AuditController::~AuditController() {
    if (cancel_) cancel_->cancel();
    if (workCancel_) *workCancel_ = true;
}

// The one place where state_ is replaced. The new value is in place before changed() goes out, so
// a listener reading the state sees the whole update, not half of it.
void AuditController::publish(AuditState next) {
    state_ = std::move(next);
    Q_EMIT changed();
}

void AuditController::setShowOptions(bool shown) {
    AuditState next = state_;
    next.showOptions = shown;
    publish(std::move(next));
}

void AuditController::setShowPassword(bool shown) {
    AuditState next = state_;
    next.showPassword = shown;
    publish(std::move(next));
}

// Ends the audit numbered gen with a message, or does nothing if a newer one has taken over. The
// step flags are left as they were, which shows where it stopped: downloadDone without
// hashVerified means the hash step failed. The prefix is stripped here too because some messages,
// such as those of verifySignature, haven't been through errorText.
void AuditController::fail(std::uint64_t gen, const QString& message) {
    if (gen != gen_) return;
    AuditState next = state_;
    next.hasError = true;
    next.isAuditing = false;
    next.statusMessage = QString(message).remove(QStringLiteral("Exception: "));
    publish(std::move(next));
}

// A future that finishes after stepPauseMs_, cancelled first if another audit began in the
// meantime. The timer has the controller as its context, so its lambda doesn't run once the
// controller is gone; the promise is then destroyed unfinished, which cancels the future as well.
QFuture<void> AuditController::pause(std::uint64_t gen) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> out = promise->future();
    QTimer::singleShot(stepPauseMs_, this, [this, promise, gen] {
        if (gen != gen_) promise->future().cancel();
        promise->finish();
    });
    return out;
}

// Runs the steps in order: download, hash, signature, with a short pause between them. Each
// continuation returns the future of the next step, so the caller's future covers the chain.
// Failures end up in the state through fail(), not in the returned future.
QFuture<void> AuditController::startAudit(const QString& txidText, const QString& expectedHash,
                                          const QString& expectedKey) {
    // Tested before gen_ moves: a blank identifier leaves a running audit and its results
    // untouched.
    const QString txid = txidText.trimmed();
    if (txid.isEmpty()) return QtFuture::makeReadyFuture();

    // Whatever an earlier audit still has pending goes.
    const std::uint64_t gen = ++gen_;
    ++decryptSeq_;
    if (cancel_) cancel_->cancel();
    if (workCancel_) *workCancel_ = true;
    workCancel_.reset();
    // A new token for each audit. The previous one stays cancelled in the hands of its own
    // download, and reusing it would stop this download at once.
    cancel_ = std::make_shared<net::CancelToken>();

    // Starts from the current state, not from an empty one, so showOptions and showPassword
    // survive a new audit. Results of the previous audit therefore have to be cleared one by one;
    // a result field added to AuditState needs its reset here.
    AuditState next = state_;
    next.isAuditing = true;
    next.hasError = next.downloadDone = next.hashVerified = next.signatureVerified = next.isProofOnly = false;
    next.decryptFailed = false;
    next.archive.reset();
    next.archiveSize = 0;
    next.decodedArchive.reset();
    next.constatJson.reset();
    next.publicKey.reset();
    next.fileHash.reset();
    next.expectedHashMatches.reset();
    next.expectedKeyMatches.reset();
    next.savedArchivePath.reset();
    next.decryptedZip.reset();
    next.savedDecryptedPath.reset();
    next.isDecrypting = next.isSavingArchive = next.isSavingDecrypted = next.isExportingPdf = false;
    next.decryptMessage.clear();
    next.statusMessage = t("connexion_a_la_blockchain");
    publish(std::move(next));

    // The provider is read here, not in the worker, so that the container isn't used from a
    // background task.
    std::shared_ptr<net::HttpClient> http;
    try {
        http = container_.read(auditHttpClientProvider);
    } catch (const std::exception& e) {
        fail(gen, errorText(e));
        return QtFuture::makeReadyFuture();
    }
    QFuture<GatewayRecord> fetched =
        runInBackground([http, id = txid.toStdString(), dir = workDir_, cancel = cancel_]() {
            // Thrown inside the worker so that a missing folder takes the same path as a network
            // failure: done.result() rethrows it and fail() shows it.
            if (dir.empty()) throw std::runtime_error("no private folder for the audit");
            return audit::fetchGatewayRecordSync(*http, id, dir, cancel);
        });
    const QString expectedHashText = expectedHash.trimmed();
    return tw::then(this, fetched, [this, gen, expectedHashText, expectedKey](QFuture<GatewayRecord> done) -> QFuture<void> {
        if (gen != gen_) return QtFuture::makeReadyFuture();
        GatewayRecord record;
        try {
            record = done.result();
        } catch (const std::exception& e) {
            // Everything before the JSON was read is the download's step.
            fail(gen, errorText(e));
            return QtFuture::makeReadyFuture();
        }
        AuditState next = state_;
        next.downloadDone = true;
        next.statusMessage = t("analyse_de_l_archive_cryptographique");
        next.publicKey = QString::fromStdString(record.publicKey);
        next.pqcAlgorithm = record.pqcAlgorithm ? std::optional<QString>(QString::fromStdString(*record.pqcAlgorithm))
                                                : std::nullopt;
        next.signature = QString::fromStdString(record.signature);
        // With no archive there is nothing to hash. The fileHash is taken from the record as it
        // stands, expectedHashMatches stays unset, and isProofOnly lets the screen tell this case
        // from a compared hash. The signature is still checked.
        if (!record.archive) {
            next.isProofOnly = true;
            next.fileHash = QString::fromStdString(record.fileHash);
            next.hashVerified = true;
            next.statusMessage = t("preuve_seule_verification_de_la");
            publish(std::move(next));
            return tw::then(this, pause(gen), [this, gen, record, expectedKey]() -> QFuture<void> {
                return verifySignature(gen, record, expectedKey);
            });
        }
        next.archive = record.archive;
        next.archiveSize = record.archiveSize;
        next.statusMessage = t("calcul_du_hash_sha_256");
        publish(std::move(next));
        // The archive was hashed as it arrived; the pause keeps the step readable.
        return tw::then(this, pause(gen), [this, gen, record, expectedHashText, expectedKey]() -> QFuture<void> {
            // Checked again because another audit or a reset may have come during the pause.
            if (gen != gen_) return QtFuture::makeReadyFuture();
            const QString computed = QString::fromStdString(record.archiveSha256).toLower();
            // The gateway's fileHash in lower case: an upper-case text of the same digest agrees.
            if (computed != QString::fromStdString(record.fileHash).toLower()) {
                fail(gen, t("echec_de_l_integrite_le"));
                return QtFuture::makeReadyFuture();
            }
            AuditState next = state_;
            next.fileHash = computed;
            // Three outcomes: unset when the field was blank, otherwise true or false, with "AB12"
            // agreeing with "ab12". A false here doesn't stop the audit; only a difference from
            // the gateway's fileHash does.
            if (!expectedHashText.isEmpty()) next.expectedHashMatches = computed == expectedHashText.toLower();
            next.hashVerified = true;
            next.statusMessage = t("verification_de_la_signature_post");
            publish(std::move(next));
            return tw::then(this, pause(gen), [this, gen, record, expectedKey]() -> QFuture<void> {
                return verifySignature(gen, record, expectedKey);
            });
        });
    });
}

// The last step, shared by both kinds of record. The signature is checked over a message made from
// fileHash, not over the archive, so for an archive it means something only after the hash
// comparison in startAudit has passed. The arguments are taken by value because the continuations
// outlive the call.
QFuture<void> AuditController::verifySignature(std::uint64_t gen, GatewayRecord record, QString expectedKey) {
    if (gen != gen_) return QtFuture::makeReadyFuture();
    struct Verdict {
        bool valid = false;
        std::optional<std::string> error; // a fileHash that is not hexadecimal
    };
    QFuture<Verdict> checked = runInBackground([record]() {
        Verdict v;
        Bytes message;
        try {
            message = audit::fingerprintMessage(record.fileHash);
        } catch (const std::exception& e) {
            v.error = e.what();
            return v;
        }
        const PqcService pqc;
        // A view into the text of the captured record, which lives as long as the task. Without an
        // algorithm in the record it stays empty, and verify() and displayName() are given that
        // absence as it is.
        std::optional<std::string_view> algorithm;
        if (record.pqcAlgorithm) algorithm = *record.pqcAlgorithm;
        v.valid = pqc.verify(algorithm, message, record.publicKey, record.signature);
        return v;
    });
    return tw::then(this, checked, [this, gen, record, expectedKey](QFuture<Verdict> done) {
        if (gen != gen_) return;
        Verdict verdict;
        try {
            verdict = done.result();
        } catch (const std::exception& e) {
            verdict.error = e.what();
        }
        // The error comes first: valid is false in that case too, and the user would otherwise
        // read of a bad signature when the check couldn't be made at all.
        if (verdict.error) return fail(gen, QString::fromStdString(*verdict.error));
        if (!verdict.valid) {
            std::optional<std::string_view> algorithm;
            if (record.pqcAlgorithm) algorithm = *record.pqcAlgorithm;
            return fail(gen, t("echec_de_la_signature_la",
                               {{QStringLiteral("PqcService"), QString::fromStdString(PqcService::displayName(algorithm))}}));
        }
        AuditState next = state_;
        const QString key = expectedKey.trimmed();
        // Like the expected hash, this is information beside the verdict: a different key gives
        // false but the audit still ends as successful. A blank field leaves it unset.
        if (!key.isEmpty()) next.expectedKeyMatches = QString::fromStdString(record.publicKey).toLower() == key.toLower();
        next.signatureVerified = true;
        next.statusMessage = t("audit_termine_avec_succes_l");
        next.isAuditing = false;
        publish(std::move(next));
    });
}

// Back to a blank screen. Unlike startAudit this publishes a fresh AuditState, so the options and
// password toggles also return to their defaults. The counters move first, so no result still on
// its way can fill the empty state.
void AuditController::resetAudit() {
    ++gen_;
    ++decryptSeq_;
    if (cancel_) cancel_->cancel();
    cancel_.reset();
    if (workCancel_) *workCancel_ = true;
    workCancel_.reset();
    publish(AuditState{});
}

// Shows a ready-made state. Moving both counters keeps a pending audit or decryption from writing
// over it.
void AuditController::showPreview(AuditState state) {
    ++gen_;
    ++decryptSeq_;
    publish(std::move(state));
}

// Decrypts the downloaded archive into a temporary file, then opens it, as two background tasks.
// An attempt is current only while both numbers match: if a second password is sent while attempt
// 1 runs, decryptSeq_ becomes 2 and whatever attempt 1 brings is dropped, though the audit is the
// same.
QFuture<void> AuditController::decryptArchive(const QString& password) {
    // Only an empty field does nothing: a blank password is tried as typed.
    if (password.isEmpty() || !state_.archive) return QtFuture::makeReadyFuture();
    const std::uint64_t gen = gen_;
    const std::uint64_t seq = ++decryptSeq_;
    if (workCancel_) *workCancel_ = true;
    // Each attempt has its own flag, shared with its worker. Raising the older one just above
    // can't stop the attempt that starts here.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    workCancel_ = cancel;

    AuditState next = state_;
    next.isDecrypting = true;
    next.decryptMessage = t("dechiffrement_aes_256_en_cours");
    next.decryptFailed = false;
    next.decryptedZip.reset();
    next.savedDecryptedPath.reset();
    publish(std::move(next));

    QFuture<std::shared_ptr<const TempFile>> decrypted =
        runInBackground([archive = state_.archive, typed = password.toStdString(), dir = workDir_, cancel]() mutable {
            // The callback may be called for more than one candidate made from the typed text. The
            // flag is looked at before each try, so a cancelled attempt ends between two
            // candidates and not in the middle of one.
            TempFile plain = openWithProofPassword(typed, [&](const std::string& candidate) {
                if (*cancel) throw std::runtime_error("cancelled");
                return ArchiveCryptoService::decryptArchiveFileWithPasswordSync(archive->path(), candidate, dir);
            });
            std::fill(typed.begin(), typed.end(), '\0');
            return std::shared_ptr<const TempFile>(std::make_shared<TempFile>(std::move(plain)));
        });
    const auto current = [this, gen, seq] { return gen == gen_ && seq == decryptSeq_; };
    const auto failed = [this, current] {
        if (!current()) return;
        AuditState next = state_;
        next.decryptFailed = true;
        next.isDecrypting = false;
        next.decryptMessage = t("mot_de_passe_incorrect_ou");
        publish(std::move(next));
    };
    return tw::then(this, decrypted, [this, current, failed](QFuture<std::shared_ptr<const TempFile>> done) -> QFuture<void> {
        if (!current()) return QtFuture::makeReadyFuture();
        std::shared_ptr<const TempFile> plain;
        try {
            plain = done.result();
        } catch (const std::exception&) {
            failed();
            return QtFuture::makeReadyFuture();
        }
        AuditState next = state_;
        // Published before the ZIP is opened, with isDecrypting still true: the password was
        // right, but whether the content reads as an archive isn't known yet.
        next.decryptedZip = plain;
        publish(std::move(next));
        // The task shares ownership of the decrypted file, so it stays available even if a reset
        // drops it from the state while it is being opened.
        QFuture<std::shared_ptr<const AuditArchive>> opened =
            runInBackground([plain]() { return AuditArchive::openSync(plain); });
        return tw::then(this, opened, [this, current, failed](QFuture<std::shared_ptr<const AuditArchive>> decoded) {
            if (!current()) return;
            std::shared_ptr<const AuditArchive> archive;
            try {
                archive = decoded.result();
            } catch (const std::exception&) {
                return failed(); // the decrypted bytes stay, without a save offered
            }
            AuditState next = state_;
            next.decodedArchive = archive;
            // The manifest is optional. Its presence is what makes the archive a constat: it picks
            // the message below and is required by exportConstatPdf.
            next.constatJson = archive->manifest();
            next.isDecrypting = false;
            next.decryptMessage = archive->manifest() ? t("constat_web_detecte_archive_dechiffree")
                                                      : t("archive_dechiffree_avec_succes");
            publish(std::move(next));
        });
    });
}

// Gives the chosen path, or nothing when the dialog was dismissed; an empty path counts as
// dismissed. It throws when there is no usable dialog, so callers can tell "not possible" from
// "not wanted" and must be ready for both.
std::optional<QString> AuditController::chooseSaveFile(QWidget* parent, const QString& title, const QString& name,
                                                       const QStringList& filters) {
    platform::FileSelectorFacility* selector = container_.read(fileSelectorFacilityProvider);
    if (selector == nullptr || !selector->isAvailable()) {
        throw platform::FacilityError(selector ? selector->unavailableReason() : "no save dialog on this system");
    }
    std::optional<QString> chosen = selector->chooseSaveFile(parent, title, name, filters);
    if (chosen && chosen->isEmpty()) chosen.reset();
    return chosen;
}

// Copies the archive, still encrypted, to a place the user picks. isSavingArchive is published
// before the dialog opens and refuses a second call meanwhile, so each way out within the same
// audit has to clear it. A dismissed dialog empties savedArchivePath; an error leaves the earlier
// path in place.
QFuture<void> AuditController::saveEncryptedArchive(const QString& txidText, QWidget* dialogParent) {
    if (!state_.archive || state_.isSavingArchive) return QtFuture::makeReadyFuture();
    const std::uint64_t gen = gen_;
    AuditState busy = state_;
    busy.isSavingArchive = true;
    publish(std::move(busy));
    const auto finish = [this, gen](std::optional<QString> path) {
        if (gen != gen_) return;
        AuditState next = state_;
        next.savedArchivePath = std::move(path);
        next.isSavingArchive = false;
        publish(std::move(next));
    };
    std::optional<QString> chosen;
    try {
        chosen = chooseSaveFile(dialogParent, t("enregistrer_l_archive_chiffree"), audit::archiveFileName(txidText),
                                {QStringLiteral("BIN (*.bin)")});
    } catch (const std::exception&) {
        AuditState next = state_;
        next.isSavingArchive = false;
        if (gen == gen_) publish(std::move(next));
        return QtFuture::makeReadyFuture();
    }
    // The audit may have changed while the dialog was open, and state_.archive would then belong
    // to another one.
    if (gen != gen_) return QtFuture::makeReadyFuture();
    if (!chosen) {
        finish(std::nullopt);
        return QtFuture::makeReadyFuture();
    }
    // Sharing the archive keeps the source file alive during the copy, even if the state lets go
    // of it.
    QFuture<void> copy = runInBackground([archive = state_.archive, target = std::filesystem::path(chosen->toStdString())] {
        copyFileInto(*archive, target);
    });
    return tw::then(this, copy, [this, gen, finish, path = *chosen](QFuture<void> done) {
        if (gen != gen_) return;
        try {
            // waitForFinished doesn't block here, the future being done; it is called because it
            // rethrows what the copy threw.
            done.waitForFinished();
            finish(path);
        } catch (const std::exception&) {
            // No message: the button is offered again.
            AuditState next = state_;
            next.isSavingArchive = false;
            publish(std::move(next));
        }
    });
}

// Needs decodedArchive as well as decryptedZip, since the latter is set before the bytes have been
// opened as an archive. The save belongs to one decryption attempt, so decryptSeq_ is read without
// being moved.
QFuture<void> AuditController::saveDecryptedZip(QWidget* dialogParent) {
    if (!state_.decryptedZip || !state_.decodedArchive || state_.isSavingDecrypted) return QtFuture::makeReadyFuture();
    const std::uint64_t gen = gen_;
    const std::uint64_t seq = decryptSeq_;
    const auto current = [this, gen, seq] { return gen == gen_ && seq == decryptSeq_; };
    AuditState busy = state_;
    busy.isSavingDecrypted = true;
    publish(std::move(busy));
    // The single way out for success, dismissal and error, the last two with no path. It checks
    // current() itself, which is why the continuation after the copy doesn't.
    const auto finish = [this, current](std::optional<QString> path) {
        if (!current()) return;
        AuditState next = state_;
        next.savedDecryptedPath = std::move(path);
        next.isSavingDecrypted = false;
        publish(std::move(next));
    };
    std::optional<QString> chosen;
    try {
        chosen = chooseSaveFile(dialogParent, t("enregistrer_l_archive_dechiffree"),
                                QStringLiteral("tarnwick_decrypted.zip"), {QStringLiteral("ZIP (*.zip)")});
    } catch (const std::exception&) {
        finish(std::nullopt);
        return QtFuture::makeReadyFuture();
    }
    if (!current()) return QtFuture::makeReadyFuture();
    if (!chosen) {
        finish(std::nullopt);
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> copy = runInBackground([zip = state_.decryptedZip, target = std::filesystem::path(chosen->toStdString())] {
        copyFileInto(*zip, target);
    });
    return tw::then(this, copy, [finish, path = *chosen](QFuture<void> done) {
        try {
            done.waitForFinished();
            finish(path);
        } catch (const std::exception&) {
            finish(std::nullopt);
        }
    });
}

// Saves one entry of the opened archive. An index out of range does nothing. The local shared_ptr
// keeps the archive the index refers to, whatever happens to the state while the dialog is open.
// Nothing is published, so errors reach the caller through the future.
QFuture<void> AuditController::saveEntry(std::size_t index, QWidget* dialogParent) {
    const std::shared_ptr<const AuditArchive> archive = state_.decodedArchive;
    if (!archive || index >= archive->entries().size()) return QtFuture::makeReadyFuture();
    const QString safeName = audit::safeEntryFileName(archive->entries()[index].name);
    std::optional<QString> chosen;
    try {
        chosen = chooseSaveFile(dialogParent, t("enregistrer", {{QStringLiteral("safeName"), safeName}}), safeName, {});
    } catch (...) {
        // A dialog that can't open is reported as a failed future, so the caller handles it in the
        // same place as a failed write.
        return QtFuture::makeExceptionalFuture<void>(std::current_exception());
    }
    if (!chosen) return QtFuture::makeReadyFuture();
    // Written where the user chose; the entry's own name never becomes a path.
    return runInBackground([archive, index, target = std::filesystem::path(chosen->toStdString())] {
        archive->saveSync(index, target);
    });
}

// captureIndex counts from 0, as the names in the archive do, while the suggested name counts from
// 1: index 0 reads screenshots/capture_0.png and offers capture_1.png. A capture without a
// screenshot does nothing.
QFuture<void> AuditController::saveScreenshot(std::size_t captureIndex, QWidget* dialogParent) {
    const std::shared_ptr<const AuditArchive> archive = state_.decodedArchive;
    if (!archive) return QtFuture::makeReadyFuture();
    const auto entry = archive->find("screenshots/capture_" + std::to_string(captureIndex) + ".png");
    if (!entry) return QtFuture::makeReadyFuture();
    std::optional<QString> chosen;
    try {
        chosen = chooseSaveFile(dialogParent, t("enregistrer_la_capture"),
                                QStringLiteral("capture_%1.png").arg(captureIndex + 1), {});
    } catch (const std::exception&) {
        return QtFuture::makeReadyFuture();
    }
    if (!chosen) return QtFuture::makeReadyFuture();
    QFuture<void> saved = runInBackground([archive, index = *entry, target = std::filesystem::path(chosen->toStdString())] {
        archive->saveSync(index, target);
    });
    // Nothing is shown on failure.
    return tw::then(this, saved, [](QFuture<void> done) {
        try {
            done.waitForFinished();
        } catch (const std::exception&) {
        }
    });
}

// Rebuilds a constat record from the manifest and the audit's results, then has it made into a
// PDF. The values are copied out of state_ first, so a new audit can't mix its data into the
// export. Failures go to the caller through the future, with isExportingPdf cleared beforehand.
QFuture<void> AuditController::exportConstatPdf(const QString& txidText, const QString& languageCode) {
    if (!state_.constatJson || !state_.decodedArchive || state_.isExportingPdf) return QtFuture::makeReadyFuture();
    const std::uint64_t gen = gen_;
    AuditState busy = state_;
    busy.isExportingPdf = true;
    publish(std::move(busy));

    const nlohmann::json manifest = *state_.constatJson;
    const std::shared_ptr<const AuditArchive> archive = state_.decodedArchive;
    const QString txid = txidText.trimmed();
    const std::string fileHash = state_.fileHash.value_or(QString()).toStdString();
    const std::string signature = state_.signature.value_or(QString()).toStdString();
    const std::string publicKey = state_.publicKey.value_or(QString()).toStdString();
    const std::optional<std::string> algorithm =
        state_.pqcAlgorithm ? std::optional<std::string>(state_.pqcAlgorithm->toStdString()) : std::nullopt;
    const std::string fallbackTitle = t("constat_web").toStdString();
    const std::shared_ptr<WorkFolder> folder = folder_; // kept until the PDF has read the copies
    const std::filesystem::path dir = workDir_;

    // The record from the manifest, the screenshots copied into private
    // temporary files, on a worker.
    struct Built {
        WebConstatModel model;
        // The model knows the screenshots only by path. These pointers own the files behind those
        // paths and have to live until the PDF is done.
        std::vector<std::shared_ptr<TempFile>> shots;
    };
    QFuture<Built> built = runInBackground([=]() {
        // A missing key and a value of another type both give the fallback, so a number under
        // "url" reads as an empty text instead of throwing.
        const auto text = [](const nlohmann::json& object, const char* key, const std::string& fallback) {
            const auto it = object.find(key);
            return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
        };
        Built out;
        WebConstatModel& m = out.model;
        const nlohmann::json audit = manifest.contains("auditReport") && manifest["auditReport"].is_object()
                                         ? manifest["auditReport"]
                                         : nlohmann::json::object();
        m.auditReport.ipAddress = text(audit, "ipAddress", "N/A");
        m.auditReport.osInfo = text(audit, "osInfo", "N/A");
        m.auditReport.capturedAt = text(audit, "capturedAt", "");
        // Only integers are taken: 12 is kept, while 12.5 or "12" leaves the field at its default.
        if (const auto it = audit.find("ntpOffsetMs"); it != audit.end() && it->is_number_integer()) {
            m.auditReport.ntpOffsetMs = it->get<std::int64_t>();
        }
        if (const auto it = audit.find("proxyDetected"); it != audit.end() && it->is_boolean()) {
            m.auditReport.proxyDetected = it->get<bool>();
        }
        const nlohmann::json captures = manifest.contains("captures") && manifest["captures"].is_array()
                                            ? manifest["captures"]
                                            : nlohmann::json::array();
        for (std::size_t i = 0; i < captures.size(); ++i) {
            // An element that isn't an object becomes an empty page instead of being skipped,
            // because the position names the screenshot. With three captures of which the second
            // is the number 7, the third still pairs with capture_2.png.
            const nlohmann::json c = captures[i].is_object() ? captures[i] : nlohmann::json::object();
            CapturedPage page;
            page.url = text(c, "url", "");
            page.htmlSource = text(c, "htmlSource", "");
            page.capturedAt = text(c, "capturedAt", "");
            page.dnsResult = text(c, "dnsResult", "N/A");
            // A page without a screenshot stays in the record, with no path set. The size limit
            // bounds how much of one image is asked for in memory.
            if (const auto entry = archive->find("screenshots/capture_" + std::to_string(i) + ".png")) {
                auto png = std::make_shared<TempFile>(TempFile::create(dir));
                const Bytes bytes = archive->readSync(*entry, audit::kMaxPreviewBytes);
                writeAll(png->fd(), bytes.data(), bytes.size());
                png->sync();
                page.screenshotPath = png->path().string();
                out.shots.push_back(png);
            }
            m.captures.push_back(std::move(page));
        }
        // The hash identifies the record when there is one; the transaction identifier stands in
        // only when the hash is empty.
        m.id = !fileHash.empty() ? fileHash : txid.toStdString();
        m.title = text(manifest, "title", fallbackTitle);
        // A timestamp that is absent or not a text is replaced by the present time, but a text
        // that can't be read as a date stops the export. "2024-01-01T00:00:00Z" gives
        // 1704067200000 ms; without a zone, Qt takes the text as local time.
        if (const auto it = manifest.find("timestamp"); it != manifest.end() && it->is_string()) {
            const QString stamp = QString::fromStdString(it->get<std::string>());
            QDateTime parsed = QDateTime::fromString(stamp, Qt::ISODateWithMs);
            if (!parsed.isValid()) parsed = QDateTime::fromString(stamp, Qt::ISODate);
            if (!parsed.isValid()) throw std::runtime_error("Invalid date format: " + it->get<std::string>());
            m.timestamp = ConstatTime(std::chrono::milliseconds(parsed.toMSecsSinceEpoch()));
        } else {
            m.timestamp = constatNow();
        }
        m.status = WebConstatStatus::anchored;
        m.fileHash = fileHash;
        m.signature = signature;
        m.publicKey = publicKey;
        if (!txid.isEmpty()) m.txid = txid.toStdString();
        m.pqcAlgorithm = algorithm;
        return out;
    });
    return tw::then(this, built, [this, gen, folder, languageCode](QFuture<Built> done) -> QFuture<void> {
        // Clears the busy flag only for the audit that set it: after a restart the flag belongs to
        // the new state.
        const auto finish = [this, gen] {
            if (gen != gen_) return;
            AuditState next = state_;
            next.isExportingPdf = false;
            publish(std::move(next));
        };
        Built result;
        try {
            result = done.result();
        } catch (const std::exception& e) {
            finish();
            return QtFuture::makeExceptionalFuture<void>(std::make_exception_ptr(std::runtime_error(e.what())));
        }
        // The screen's own service for this one export.
        WebConstatService::Collaborators c;
        // Storage and file selector are optional here: if a provider throws, that collaborator
        // keeps its initial value and the export goes on.
        try {
            c.storage = container_.read(secureStorageServiceProvider);
        } catch (const std::exception&) {
        }
        c.archive = std::make_shared<ArchiveCryptoService>();
        c.pqc = std::make_shared<PqcService>();
        try {
            c.fileSelector = container_.read(fileSelectorFacilityProvider);
        } catch (const std::exception&) {
        }
        auto service = std::make_shared<WebConstatService>(std::move(c));
        QFuture<void> pdf;
        try {
            pdf = service->generateConstatPdf(result.model, languageCode);
        } catch (...) {
            // An exception thrown before any future exists is turned into a failed one, so the
            // continuation below still clears the busy flag.
            pdf = QtFuture::makeExceptionalFuture<void>(std::current_exception());
        }
        // The captures keep the service, the work folder and the screenshot files alive until the
        // PDF is finished. finish() comes before waitForFinished() because the latter may throw,
        // and the flag would then stay set.
        return tw::then(this, pdf, [finish, service, folder, shots = result.shots](QFuture<void> exported) {
            finish();
            exported.waitForFinished(); // passes a failure on to the caller
        });
    });
}

// The audit talks to the network through the same client as the notarisation, under a provider
// name of its own.
const Provider<std::shared_ptr<net::HttpClient>> auditHttpClientProvider{
    "auditHttpClientProvider", [](Ref& ref) { return ref.watch(notarisationHttpClientProvider); }};

// Parent of the private work folders: with documents in /home/u/docs, a controller works in
// something like /home/u/docs/.audit/audit-Ab12Cd. The constructor's sweep deletes "audit-"
// directories here, so nothing meant to last should take such a name.
const Provider<std::filesystem::path> auditWorkRootProvider{
    "auditWorkRootProvider", [](Ref& ref) { return ref.watch(notarisationDocumentsDirectoryProvider) / ".audit"; }};

} // namespace tw
