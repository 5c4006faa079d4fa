#pragma once

#include "features/security/data/cloud/EncryptedBundleMetadata.h"
#include "features/security/data/records/NotarisationModel.h"

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tw {

// A cloud proof document that must not become a local record.
class UnrestorableProofError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The record carried by an opened proof document, checked before it is
// stored on this device. The clear fields of the document (its id, its
// bundleId) are not protected by the metadata key: the record must name the
// same proof from inside the encrypted part, and every name of it that later
// becomes part of a file name must be a plain file name. Throws
// UnrestorableProofError (no record map, a mismatch, an unsafe name),
// InvalidIdentifierError or JsonTypeError.
NotarisationModel restorableRecord(const std::string& documentId, const std::string& bundleId,
                                   const DecryptedBundleMetadata& metadata);

// The one rule of every restore from the cloud, automatic or asked for: the
// record of an opened proof document, or nothing when the document holds no
// record, the proof is in `deletedHere` (deleted on this device or recorded as
// deleted in the cloud) or the record fails restorableRecord (logged).
std::optional<NotarisationModel> proofToRestore(const std::string& documentId, const std::string& bundleId,
                                                const DecryptedBundleMetadata& metadata,
                                                const std::set<std::string>& deletedHere);

// One path component: not empty, no "/" or "\", not "." or "..", no
// control character.
bool isPlainFileName(std::string_view name);

} // namespace tw
