/*
 * Runs the work behind a file hash check: hash a picked file in the background, compare the digest
 * with expected text, decrypt the same file with a password and copy the result to a chosen place.
 * Each step copies state_, changes the copy and hands it to publish(), which emits changed().
 * Background lambdas capture no notifier, only shared flags and values, and their continuations
 * write the outcome back. Two counters, pickSeq_ and decryptSeq_, decide whether an outcome still
 * counts: a step that supersedes earlier work bumps them, and a continuation holding an older
 * number leaves the state alone. Decryption needs a completed hash, and saving needs a completed
 * decryption.
 */
#include "features/security/presentation/audit/verifier/HashVerifierState.h"

#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/crypto/Encoding.h"
#include "core/crypto/hash/Sha256.h"
#include "core/i18n/Translator.h"
#include "core/platform/Facilities.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/records/ProofPassword.h"
#include "features/security/data/notarise/NotarisationProviders.h"
#include "features/security/presentation/notarise/NotariseProviders.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace tw {
namespace {

constexpr std::size_t kReadPiece = 1 << 20;
// Shifts, so this is 4 * 1048576 = 4194304 bytes; kReadPiece above is 1048576.
constexpr std::size_t kCopyPiece = 4 << 20;

QString providerText(const char* key) { return translate(QStringLiteral("ui.hash_verifier_provider.") + QLatin1String(key)); }

// Owns one read-only descriptor. The constructor throws if the open fails, so a constructed Fd
// holds a usable descriptor, and copying is deleted because two owners would close the same number
// twice. O_CLOEXEC keeps child processes from inheriting it.
struct Fd {
    int fd = -1;
    explicit Fd(const std::filesystem::path& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd < 0) throw std::system_error(errno, std::generic_category(), path.string());
    }
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

struct stat statOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw std::system_error(errno, std::generic_category(), "fstat");
    return st;
}

// Nanoseconds count too, so two writes within the same second can still be told apart.
bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The file as it is now: does it still have the length and time it had when hashed?
bool unchangedSinceHashed(const HashedFile& file) {
    // Looks the path up afresh rather than using a kept descriptor, so another file put under the
    // same name is compared as well. A path that can no longer be read counts as changed.
    struct stat st {};
    if (::stat(file.path.c_str(), &st) != 0) return false;
    return static_cast<std::uint64_t>(st.st_size) == file.size && sameTime(st.st_mtim, file.modified);
}

struct HashOutcome {
    FileDigest digest;
    HashedFile file;
};

// At most one of the three is set: archive on success, fileChanged when the file differs from the
// hashed one and was not tried, failed when the attempts gave nothing. The continuation tests
// archive first.
struct DecryptOutcome {
    DecryptedArchive archive;
    bool fileChanged = false;
    bool failed = false;
};

// "/a/b.bin" gives "b.bin"; a path without a slash is returned whole.
QString lastComponent(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

} // namespace

// Letter case is ignored on both sides, but only the expected text is trimmed, since it may be
// pasted with spaces or a line end around it. Spaces inside it still make the comparison fail.
bool hashesMatch(const QString& computed, const QString& expected) {
    return computed.toLower() == expected.trimmed().toLower();
}

// "a.bin" becomes "a_decrypted.zip", while "a.zip" becomes "a.zip_decrypted.zip". The suffix test
// is case-sensitive, so "a.BIN" keeps its ending.
QString decryptedZipName(const QString& fileName) {
    QString base = fileName;
    if (base.endsWith(QLatin1String(".bin"), Qt::CaseSensitive)) base.chop(4);
    return base + QStringLiteral("_decrypted.zip");
}

// Units step by 1024: 1023 gives "1023 B", 1536 gives "1.5 Ko" and 5242880 gives "5.00 Mo". There
// is no larger unit, so bigger files stay in Mo.
QString formatSize(std::uint64_t bytes) {
    // Fixed notation with a point, whatever the locale: QString::number never localises.
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1024ull * 1024) return QString::number(static_cast<double>(bytes) / 1024.0, 'f', 1) + QStringLiteral(" Ko");
    return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 2) + QStringLiteral(" Mo");
}

// Hashes from offset 0 to the end, using out.size both as the running length and as the next read
// offset. Both pointers may be null. An empty file is valid: the loop ends at once and the result
// is the digest of no bytes, with size 0.
FileDigest sha256OfFile(int fd, std::atomic<std::uint64_t>* progress, const std::atomic<bool>* cancelled) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    Sha256Hasher hasher;
    std::vector<std::uint8_t> piece(kReadPiece);
    FileDigest out;
    for (;;) {
        // Checked once per piece, so a cancelled job stops after at most one more read. Relaxed
        // order is enough because the flag guards no other data.
        if (cancelled && cancelled->load(std::memory_order_relaxed)) throw HashCancelled();
        const std::size_t n = readAt(fd, piece.data(), piece.size(), out.size);
        if (n == 0) break;
        hasher.update(piece.data(), n);
        out.size += n;
        if (progress) progress->store(out.size, std::memory_order_relaxed);
        // A short piece is taken as the end of the file. A file of 2.5 MiB takes three reads, the
        // last one short; one of exactly 2 MiB needs a third read that returns 0.
        if (n < piece.size()) break;
    }
    const Sha256Digest digest = hasher.finish();
    out.hex = hexEncode(digest.data(), digest.size());
    return out;
}

// Shared by the notifier and one worker: the worker writes hashed and total, the notifier writes
// cancelled. Both hold it by shared_ptr, so the notifier can let go of it while the worker is
// still running.
struct HashVerifierNotifier::HashJob {
    std::atomic<std::uint64_t> hashed{0};
    std::atomic<std::uint64_t> total{0};
    std::atomic<bool> cancelled{false};
};

HashVerifierNotifier::HashVerifierNotifier(ProviderContainer& container, QObject* parent)
    : QObject(parent), container_(container), progressTimer_(new QTimer(this)) {
    progressTimer_->setInterval(kProgressIntervalMs);
    connect(progressTimer_, &QTimer::timeout, this, &HashVerifierNotifier::pollProgress);
}

HashVerifierNotifier::~HashVerifierNotifier() { stopJobs(); }

// state_ is replaced before the signal, so a slot reading it sees the new value. A directly
// connected slot runs inside this call and may change the state again, so code after a publish
// should read state_ afresh.
void HashVerifierNotifier::publish(HashVerifierState next) {
    state_ = std::move(next);
    Q_EMIT changed();
}

// Asks the workers to stop but does not wait for them; they keep their own references to the
// flags. It does not touch the sequence counters, so a caller that lives on must bump those
// itself, or a late outcome would still be published.
void HashVerifierNotifier::stopJobs() {
    if (hashJob_) hashJob_->cancelled = true;
    hashJob_.reset();
    if (decryptCancel_) *decryptCancel_ = true;
    decryptCancel_.reset();
    progressTimer_->stop();
}

QFuture<void> HashVerifierNotifier::pickAndCompute(QWidget* dialogParent) {
    // The new number makes the continuation of an earlier hash return at its first line. That
    // continuation would have stopped the timer and dropped the job, so both are done here
    // instead.
    const std::uint64_t seq = ++pickSeq_;
    ++decryptSeq_; // a decryption of the earlier file must not land on this one
    if (decryptCancel_) *decryptCancel_ = true;
    decryptCancel_.reset();
    if (hashJob_) hashJob_->cancelled = true;
    hashJob_.reset();
    progressTimer_->stop();

    // Clears what was derived from the earlier file but keeps its name, hash and rawFile, so a
    // cancelled dialog can fall back to them. The computing phase is published before the dialog
    // opens.
    HashVerifierState next = state_;
    next.phase = HashPhase::computing;
    next.hashMatches.reset();
    next.decryptedZip.reset();
    next.savedDecryptedPath.reset();
    next.decryptPhase = DecryptPhase::idle;
    next.decryptFileChanged = false;
    next.saving = false;
    next.hashedBytes.reset();
    next.hashTotal.reset();
    publish(std::move(next));

    QStringList picked;
    try {
        platform::FilePickerFacility* picker = container_.read(filePickerFacilityProvider);
        if (picker == nullptr || !picker->isAvailable()) {
            throw platform::FacilityError(picker ? picker->unavailableReason() : "no file dialog on this system");
        }
        picked = picker->pickFiles(dialogParent, translate("hash_verifier.import_button"), {}, false);
    } catch (const std::exception& e) {
        // The dialog may have let other events run, so a failure is shown only if this pick is
        // still the latest, and it is built on the current state_ rather than on the copy made
        // earlier.
        if (seq == pickSeq_) {
            HashVerifierState failed = state_;
            failed.phase = HashPhase::error;
            failed.error = QString::fromUtf8(e.what());
            publish(std::move(failed));
        }
        return QtFuture::makeReadyFuture();
    }
    if (seq != pickSeq_) return QtFuture::makeReadyFuture(); // reset or picked again meanwhile
    // The dialog was dismissed. Only the phase changes; an earlier file's name and hash stay in
    // the state.
    if (picked.isEmpty()) {
        HashVerifierState idle = state_;
        idle.phase = HashPhase::idle;
        publish(std::move(idle));
        return QtFuture::makeReadyFuture();
    }
    const QString path = picked.front();
    if (path.isEmpty()) {
        HashVerifierState failed = state_;
        failed.phase = HashPhase::error;
        failed.error = providerText("impossible_de_lire_le_chemin");
        publish(std::move(failed));
        return QtFuture::makeReadyFuture();
    }
    return hashPath(std::filesystem::path(path.toStdString()), lastComponent(path));
}

// Hashes the file already in the state again, without a dialog, for instance after decryption
// found it changed. It does nothing until one hash has succeeded, because rawFile and fileName are
// set only then.
QFuture<void> HashVerifierNotifier::rehash() {
    if (!state_.rawFile || !state_.fileName) return QtFuture::makeReadyFuture();
    ++pickSeq_;
    ++decryptSeq_;
    if (decryptCancel_) *decryptCancel_ = true;
    decryptCancel_.reset();
    if (hashJob_) hashJob_->cancelled = true;
    HashVerifierState next = state_;
    next.phase = HashPhase::computing;
    next.hashMatches.reset();
    next.decryptedZip.reset();
    next.savedDecryptedPath.reset();
    next.decryptPhase = DecryptPhase::idle;
    next.decryptFileChanged = false;
    next.saving = false;
    publish(std::move(next));
    return hashPath(state_.rawFile->path, *state_.fileName);
}

QFuture<void> HashVerifierNotifier::hashPath(const std::filesystem::path& path, const QString& name) {
    // Reads the number without bumping it: callers must have incremented pickSeq_ already, or this
    // run would share its number with the previous one and both outcomes would be accepted.
    const std::uint64_t seq = pickSeq_;
    auto job = std::make_shared<HashJob>();
    hashJob_ = job;
    progressTimer_->start();
    QFuture<HashOutcome> work = runInBackground([job, path]() -> HashOutcome {
        const Fd in(path);
        const struct stat before = statOf(in.fd);
        // Opening a directory read-only succeeds, so it is rejected here with a clear error before
        // any reading starts.
        if (S_ISDIR(before.st_mode)) throw std::system_error(EISDIR, std::generic_category(), path.string());
        job->total = static_cast<std::uint64_t>(before.st_size);
        HashOutcome out;
        out.digest = sha256OfFile(in.fd, &job->hashed, &job->cancelled);
        // Taken from the same descriptor as the first stat, so both describe the file that was
        // read even if the path now names another one.
        const struct stat after = statOf(in.fd);
        // Written to while it was read: the hash would match no version of the file.
        if (after.st_size != before.st_size || !sameTime(after.st_mtim, before.st_mtim) ||
            static_cast<std::uint64_t>(after.st_size) != out.digest.size) {
            throw std::runtime_error(providerText("fichier_modifie_pendant_la_lecture").toStdString());
        }
        out.file = HashedFile{path, out.digest.size, after.st_mtim};
        return out;
    });
    return tw::then(this, work, [this, seq, name](QFuture<HashOutcome> finished) {
        // Cancelling through a new pick, a rehash or a reset also bumps pickSeq_, so HashCancelled
        // from such a job ends here and is never shown as an error.
        if (seq != pickSeq_) return; // dropped: a reset or a newer pick came first
        progressTimer_->stop();
        hashJob_.reset();
        HashVerifierState next = state_;
        next.hashedBytes.reset();
        next.hashTotal.reset();
        try {
            // Rethrows whatever the worker threw, which the handler below turns into the error
            // phase. The earlier file's name, hash and rawFile are left in place in that case.
            HashOutcome outcome = finished.result();
            // A decryption started meanwhile read the earlier file: it must not land on this one.
            ++decryptSeq_;
            if (decryptCancel_) *decryptCancel_ = true;
            decryptCancel_.reset();
            next.phase = HashPhase::done;
            next.fileName = name;
            next.fileSize = outcome.digest.size;
            next.computedHash = QString::fromStdString(outcome.digest.hex);
            next.rawFile = std::move(outcome.file);
            next.hashMatches.reset();
            next.decryptedZip.reset();
            next.savedDecryptedPath.reset();
            next.decryptPhase = DecryptPhase::idle;
            next.decryptFileChanged = false;
        } catch (const std::exception& e) {
            next.phase = HashPhase::error;
            next.error = QString::fromUtf8(e.what());
        }
        publish(std::move(next));
    });
}

// Copies the worker's counters into the state on each timer tick. total stays 0 until the worker
// has read the file's length, and files up to kHashProgressThreshold never publish progress, so
// small files show none.
void HashVerifierNotifier::pollProgress() {
    if (!hashJob_ || state_.phase != HashPhase::computing) {
        progressTimer_->stop();
        return;
    }
    const std::uint64_t total = hashJob_->total.load();
    if (total <= kHashProgressThreshold) return;
    const std::uint64_t hashed = hashJob_->hashed.load();
    // Avoids redrawing when nothing moved since the last tick. The first comparison is against
    // empty optionals, which equal no number, so the first progress is published.
    if (state_.hashTotal == total && state_.hashedBytes == hashed) return;
    HashVerifierState next = state_;
    next.hashTotal = total;
    next.hashedBytes = hashed;
    publish(std::move(next));
}

void HashVerifierNotifier::setExpectedHash(const QString& text) {
    HashVerifierState next = state_;
    next.expectedHash = text;
    // The earlier verdict was about the old text, so any edit withdraws it until compare() runs
    // again.
    next.hashMatches.reset();
    publish(std::move(next));
}

void HashVerifierNotifier::compare() {
    // hashMatches stays unset when there is nothing to compare. Text made only of spaces is not
    // empty here, so it is compared and gives false.
    if (!state_.computedHash || state_.expectedHash.isEmpty()) return;
    HashVerifierState next = state_;
    next.hashMatches = hashesMatch(*state_.computedHash, state_.expectedHash);
    publish(std::move(next));
}

QFuture<void> HashVerifierNotifier::decryptWithPassword(const QString& password) {
    if (!state_.rawFile || password.isEmpty()) return QtFuture::makeReadyFuture();
    // A second attempt supersedes the first: the older worker gets its cancel flag set, and its
    // outcome is dropped by number even if it had already succeeded.
    const std::uint64_t seq = ++decryptSeq_;
    if (decryptCancel_) *decryptCancel_ = true;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    decryptCancel_ = cancel;

    HashVerifierState next = state_;
    next.decryptPhase = DecryptPhase::decrypting;
    next.decryptedZip.reset();
    next.savedDecryptedPath.reset();
    next.decryptFileChanged = false;
    next.saving = false;
    publish(std::move(next));


    std::filesystem::path dir;
    try {
        dir = container_.read(hashVerifierTemporaryDirectoryProvider);
    } catch (const std::exception&) {
        // Without a folder the decryption fails like any other, below.
    }
    QFuture<DecryptOutcome> work =
        runInBackground([file = *state_.rawFile, password = password.toStdString(), dir, cancel]() mutable {
            DecryptOutcome out;
            // Checked before any password is tried, so a file altered since hashing is reported as
            // such and not as a wrong password.
            if (!unchangedSinceHashed(file)) {
                out.fileChanged = true;
                return out;
            }
            try {
                TempFile plain = openWithProofPassword(password, [&](const std::string& candidate) {
                    // The flag is looked at before each candidate and is not passed into the
                    // decryption call, so setting it does not interrupt an attempt already under
                    // way.
                    if (*cancel) throw std::runtime_error("cancelled");
                    return ArchiveCryptoService::decryptArchiveFileWithPasswordSync(file.path, candidate, dir);
                });
                // State copies and a running save share this one file through the pointer; it
                // lives until the last of them lets go.
                out.archive = std::make_shared<const TempFile>(std::move(plain));
            } catch (const std::exception&) {
                // Wrong password, torn file or cancelled: the failure below.
            }
            // Overwrites the worker's own copy of the password once the attempts are over; the
            // lambda is mutable for this.
            std::fill(password.begin(), password.end(), '\0');
            out.failed = !out.archive;
            return out;
        });
    return tw::then(this, work, [this, seq](QFuture<DecryptOutcome> finished) {
        if (seq != decryptSeq_) return; // dropped: reset, a new pick or a newer decryption
        decryptCancel_.reset();
        HashVerifierState next = state_;
        DecryptOutcome outcome;
        try {
            outcome = finished.result();
        } catch (const std::exception&) {
            // Reached if the worker itself threw outside its inner handler; archive is then empty,
            // so the error branch below applies.
            outcome.failed = true;
        }
        if (outcome.archive) {
            next.decryptPhase = DecryptPhase::done;
            next.decryptedZip = outcome.archive;
            next.decryptError.reset();
        } else {
            next.decryptPhase = DecryptPhase::error;
            next.decryptFileChanged = outcome.fileChanged;
            next.decryptError = outcome.fileChanged ? providerText("fichier_modifie_depuis_le_calcul")
                                                    : providerText("mot_de_passe_incorrect_ou");
        }
        publish(std::move(next));
    });
}

// Gives the saved path on success, an empty value when there is nothing to save or the dialog is
// dismissed, and a future holding the exception when the dialog or the copy fails. Callers must
// therefore handle three endings.
QFuture<std::optional<QString>> HashVerifierNotifier::saveDecryptedZip(const QString& fileName, QWidget* dialogParent) {
    using Result = std::optional<QString>;
    if (!state_.decryptedZip || state_.decryptPhase != DecryptPhase::done) {
        return QtFuture::makeReadyFuture(Result());
    }
    // Holds the decrypted file for the whole operation, so a reset while the dialog or the copy is
    // running cannot remove it.
    const DecryptedArchive archive = state_.decryptedZip;
    std::optional<QString> chosen;
    try {
        platform::FileSelectorFacility* selector = container_.read(fileSelectorFacilityProvider);
        if (selector == nullptr || !selector->isAvailable()) {
            throw platform::FacilityError(selector ? selector->unavailableReason() : "no save dialog on this system");
        }
        chosen = selector->chooseSaveFile(dialogParent, providerText("enregistrer_l_archive_dechiffree"),
                                          decryptedZipName(fileName), {QStringLiteral("ZIP (*.zip)")});
    } catch (...) {
        return QtFuture::makeExceptionalFuture<Result>(std::current_exception());
    }
    if (!chosen || chosen->isEmpty()) return QtFuture::makeReadyFuture(Result());

    // The saved copy belongs to this decryption: a reset, a new pick or a new
    // decryption meanwhile keeps the file but not its path in the state.
    const std::uint64_t seq = decryptSeq_;
    HashVerifierState busy = state_;
    busy.saving = true;
    publish(std::move(busy));
    const std::filesystem::path target(chosen->toStdString());
    QFuture<void> copy = runInBackground([archive, target] {
        // Written beside the target and renamed into place, so a failed copy
        // leaves nothing half-written under the chosen name.
        const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
        // Created in the target's own folder because a rename only works within one filesystem.
        TempFile out = TempFile::create(dir);
        std::vector<std::uint8_t> piece(kCopyPiece);
        // Offsets are passed explicitly to both calls. An archive of 10 MiB is copied as 4, 4 and
        // 2 MiB at offsets 0, 4 and 8 MiB, and the short last piece ends the loop.
        for (std::uint64_t at = 0;;) {
            const std::size_t n = readAt(archive->fd(), piece.data(), piece.size(), at);
            if (n == 0) break;
            writeAt(out.fd(), piece.data(), n, at);
            at += n;
            if (n < piece.size()) break;
        }
        // Comes before the move, so the contents are written out before the chosen name refers to
        // them.
        out.sync();
        out.moveTo(target);
    });
    return tw::then(this, copy, [this, seq, path = *chosen](QFuture<void> finished) -> Result {
        const bool current = seq == decryptSeq_;
        HashVerifierState next = state_;
        next.saving = false;
        try {
            // Rethrows a failure of the copy. If the state still belongs to this decryption,
            // saving is cleared before the exception goes on to the caller, so the busy mark does
            // not stay.
            finished.waitForFinished();
        } catch (...) {
            if (current) publish(std::move(next));
            throw;
        }
        if (current) {
            next.savedDecryptedPath = path;
            publish(std::move(next));
        }
        // Returned even when the state has moved on, because the file was saved either way.
        return path;
    });
}

// Bumps both counters so outcomes still on their way are dropped, then returns every field to its
// default, the expected hash included.
void HashVerifierNotifier::reset() {
    ++pickSeq_;
    ++decryptSeq_;
    stopJobs();
    publish(HashVerifierState{});
}

// Shows a given state as it is, starting no work for it. Running jobs are cut off as in reset(),
// since their outcome would otherwise overwrite it.
void HashVerifierNotifier::showPreview(HashVerifierState state) {
    ++pickSeq_;
    ++decryptSeq_;
    stopJobs();
    publish(std::move(state));
}

const Provider<std::filesystem::path> hashVerifierTemporaryDirectoryProvider{
    "hashVerifierTemporaryDirectoryProvider", [](Ref& ref) {
        // Static, so the folder is made on the first read and shared by the whole process;
        // QTemporaryDir removes it with its contents at normal exit. If it cannot be created, the
        // notarisation documents folder is used instead.
        static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tarnwick-verifier-XXXXXX"));
        if (!folder.isValid()) return ref.watch(notarisationDocumentsDirectoryProvider);
        return std::filesystem::path(folder.path().toStdString());
    }};

const Provider<std::shared_ptr<HashVerifierNotifier>> hashVerifierProvider{
    "hashVerifierProvider",
    [](Ref& ref) { return std::make_shared<HashVerifierNotifier>(ref.container()); }};

} // namespace tw
