/*
 * Does the disk work behind exporting a time-stamp token and deleting a proof. Deletion runs in
 * two stages: the notifier removes the record, and only its success starts the clearing of cached
 * files, on another thread. The token export is a separate path and shares no state with it.
 */
#include "features/security/presentation/detail/actions/DetailActions.h"

#include "core/async/Background.h"
#include "core/config/Environment.h"
#include "core/crypto/Encoding.h"
#include "core/files/TempFile.h"
#include "core/log/Console.h"
#include "core/pdf/PdfStrings.h"
#include "features/file_management/presentation/FileManagementProviders.h"
#include "features/security/data/notarise/NotarisationProviders.h"
#include "features/security/data/records/ProofIdentifiers.h"
#include "features/security/data/records/TimestampToken.h"
#include "features/security/data/pdf/ProofPdfFormat.h"

#include <stdexcept>

namespace tw {

void writeTimestampToken(const std::string& tokenB64, const std::filesystem::path& privateDir,
                         const std::filesystem::path& target) {
    const auto bytes = base64Decode(tokenB64);
    if (!bytes) throw std::invalid_argument("the time-stamp token is not valid base64");
    TempFile temp = TempFile::create(privateDir);
    writeAll(temp.fd(), bytes->data(), bytes->size());
    temp.sync();
    // The copy comes last, so a decoding or writing error before it leaves an existing target
    // untouched.
    std::filesystem::copy_file(temp.path(), target, std::filesystem::copy_options::overwrite_existing);
}

void removeCachedProofFiles(const std::filesystem::path& documentsDir, const std::string& fileHash) {
    // With an empty directory, the certificate names below would become relative paths and resolve
    // against the working directory.
    if (documentsDir.empty()) return;
    std::vector<std::filesystem::path> files{proofArchiveCachePath(documentsDir, fileHash)};
    for (const char* language : PdfStrings::kLanguages) {
        files.push_back(documentsDir / ProofPdfFormat::cacheFileName(QString::fromStdString(fileHash),
                                                                     QString::fromLatin1(language))
                                           .toStdString());
    }
    for (const auto& file : files) {
        // The error_code overload does not throw, so one failure does not stop the loop. A missing
        // file returns false with no error set and is passed over silently.
        std::error_code error;
        if (std::filesystem::remove(file, error)) {
            consoleLine("[EXPLORER] Deleted cached file: " + file.filename().string());
        } else if (error) {
            consoleLine("[EXPLORER] Cached file not deleted: " + file.filename().string() + " (" + error.message() + ")");
        }
    }
}

QFuture<void> deleteProofFromDevice(ProviderContainer& container, const std::string& fileHash) {
    std::filesystem::path documentsDir;
    std::shared_ptr<FileManagementNotifier> sync;
    // Whatever these calls throw reaches the caller as a failed future.
    try {
        requireFileHash(fileHash);
        documentsDir = container.read(notarisationDocumentsDirectoryProvider);
        sync = container.read(fileManagementProvider);
    } catch (...) {
        return QtFuture::makeExceptionalFuture<void>(std::current_exception());
    }
    // The continuation may outlive this call, so it captures copies of the path and hash, not the
    // container. A failed deletion skips it and passes its exception on.
    return sync->deleteProof(fileHash)
        .then(QtFuture::Launch::Async, [documentsDir, fileHash] {
            // Only once the record is gone: a failed deletion keeps what the record needs.
            removeCachedProofFiles(documentsDir, fileHash);
        });
}

} // namespace tw
