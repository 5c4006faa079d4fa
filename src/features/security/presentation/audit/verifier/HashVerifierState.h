#pragma once

#include "core/files/TempFile.h"
#include "core/state/ProviderContainer.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

class QTimer;
class QWidget;

namespace tw {

enum class HashPhase { idle, computing, done, error };
enum class DecryptPhase { idle, decrypting, done, error };

// The picked file as it was when it was hashed: decryption reads it again
// only if it still has this length and modification time.
struct HashedFile {
    std::filesystem::path path;
    std::uint64_t size = 0;
    timespec modified{};
};

// A decrypted archive: a private temporary file, removed with the last copy
// of the state that holds it.
using DecryptedArchive = std::shared_ptr<const TempFile>;

// The hash verifier's state: a plain value, replaced as a whole at each change.
// The file itself and the decrypted archive are held as files, never in memory.
struct HashVerifierState {
    HashPhase phase = HashPhase::idle;
    std::optional<QString> fileName;
    std::optional<std::uint64_t> fileSize;
    std::optional<QString> computedHash; // 64 lower-case hex digits
    QString expectedHash;                // as typed
    std::optional<bool> hashMatches;
    std::optional<QString> error;
    DecryptPhase decryptPhase = DecryptPhase::idle;
    DecryptedArchive decryptedZip; // only while decryptPhase is done
    std::optional<QString> decryptError;
    // The decryption found the file changed since it was hashed: hash it again.
    bool decryptFileChanged = false;
    std::optional<QString> savedDecryptedPath;
    std::optional<HashedFile> rawFile; // set with fileName, fileSize and computedHash
    // While a large file is hashed: bytes hashed and the file's length.
    std::optional<std::uint64_t> hashedBytes;
    std::optional<std::uint64_t> hashTotal;
    bool saving = false;
};

// Files larger than this show a progress bar while they are hashed.
inline constexpr std::uint64_t kHashProgressThreshold = 64ull << 20;

// True when `computed` equals `expected` once the expected text has lost its
// surrounding white space and both are in lower case; nothing else is normalised.
bool hashesMatch(const QString& computed, const QString& expected);
// The save dialog's name: one trailing ".bin" removed, then "_decrypted.zip".
QString decryptedZipName(const QString& fileName);
// "0 B", "1.5 Ko", "1.00 Mo": a point and the same units in every language.
QString formatSize(std::uint64_t bytes);

// SHA-256 of an open file read from its start, a piece at a time; `progress`
// counts the bytes hashed; `cancelled` stops the read (HashCancelled).
struct FileDigest {
    std::string hex;
    std::uint64_t size = 0;
};
class HashCancelled : public std::runtime_error {
public:
    HashCancelled() : std::runtime_error("hashing cancelled") {}
};
FileDigest sha256OfFile(int fd, std::atomic<std::uint64_t>* progress = nullptr,
                        const std::atomic<bool>* cancelled = nullptr);

// The hash verifier's operations, for the whole run (hashVerifierProvider).
// Every pick and decryption is numbered: a result that arrives after a newer
// pick, decryption or a reset is dropped, and reset stops the work still
// running. Dialogs come from the facility providers at each use.
class HashVerifierNotifier : public QObject {
    Q_OBJECT
public:
    explicit HashVerifierNotifier(ProviderContainer& container, QObject* parent = nullptr);
    ~HashVerifierNotifier() override;

    const HashVerifierState& state() const { return state_; }

    // Shows the open dialog (over `dialogParent`), then hashes the chosen file
    // on a worker. The future ends when the state has its result (or the
    // result was dropped).
    QFuture<void> pickAndCompute(QWidget* dialogParent = nullptr);
    // Hashes the last hashed file again, without the dialog.
    QFuture<void> rehash();
    void setExpectedHash(const QString& text);
    void compare();
    // Tries the password as typed, then trimmed when that differs and is not
    // empty. Nothing happens without a hashed file or with an empty password.
    QFuture<void> decryptWithPassword(const QString& password);
    // The save dialog, then a copy of the decrypted archive at the chosen
    // path on a worker: the path, or nothing when cancelled or there is
    // nothing to save. Fails when the dialog or the copy fails.
    QFuture<std::optional<QString>> saveDecryptedZip(const QString& fileName, QWidget* dialogParent = nullptr);
    void reset();
    // Shows `state` as it is, dropping any running work (the screen gallery).
    void showPreview(HashVerifierState state);

    static constexpr int kProgressIntervalMs = 100;

Q_SIGNALS:
    void changed();

private:
    struct HashJob;
    void publish(HashVerifierState next);
    QFuture<void> hashPath(const std::filesystem::path& path, const QString& name);
    void stopJobs();
    void pollProgress();

    ProviderContainer& container_;
    HashVerifierState state_;
    std::uint64_t pickSeq_ = 0;
    std::uint64_t decryptSeq_ = 0;
    std::shared_ptr<HashJob> hashJob_;
    std::shared_ptr<std::atomic<bool>> decryptCancel_;
    QTimer* progressTimer_;
};

// Where decrypted archives wait to be saved: a private folder of this run.
extern const Provider<std::filesystem::path> hashVerifierTemporaryDirectoryProvider;
// The notifier, created at first use and kept for the whole run.
extern const Provider<std::shared_ptr<HashVerifierNotifier>> hashVerifierProvider;

} // namespace tw
