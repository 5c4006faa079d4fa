#pragma once

#include "core/state/ProviderContainer.h"
#include "features/security/presentation/opening/ProofOpeningProviders.h" // qualifiedTsaProviderNameProvider

#include <QFuture>
#include <QString>

#include <filesystem>
#include <string>

namespace tw {

// Writes a time-stamp token (standard base64) to `target`: first into a
// private temporary file of `privateDir` with an unpredictable name, then
// copied over `target`; the temporary file goes whatever happens. Blocking;
// throws std::invalid_argument for text that is no base64, std::system_error
// or std::filesystem::filesystem_error when a write fails.
void writeTimestampToken(const std::string& tokenB64, const std::filesystem::path& privateDir,
                         const std::filesystem::path& target);

// Deletes a proof from this device for good: the record and its archive
// password, recorded as deleted so the synchronisation does not bring it
// back (see FileManagementNotifier::deleteProof), then its cached archive
// and cached certificates. Completes once all of that is done; fails with
// the record list's error (the files are then left alone).
QFuture<void> deleteProofFromDevice(ProviderContainer& container, const std::string& fileHash);

// The cached files of a proof in `documentsDir`: vault_<fileHash>.bin and the
// certificate of every document language. Missing files are skipped; a file
// that cannot be removed is logged.
void removeCachedProofFiles(const std::filesystem::path& documentsDir, const std::string& fileHash);

} // namespace tw
