/*
 * Decides whether an opened cloud document may become a local proof record. proofToRestore drops
 * documents without a record map and deleted proofs, then hands the rest to restorableRecord,
 * which parses the map and signals each refusal by throwing. proofToRestore turns those exceptions
 * into a log line and an empty result, so one bad document does not interrupt its caller.
 */
#include "features/file_management/presentation/RestorableProof.h"

#include "core/log/Console.h"
#include "features/security/data/records/ProofIdentifiers.h"

namespace tw {

bool isPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would count as control
        // characters without this cast.
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

NotarisationModel restorableRecord(const std::string& documentId, const std::string& bundleId,
                                   const DecryptedBundleMetadata& metadata) {
    if (!metadata.notarisationMap) throw UnrestorableProofError("no record in the document");
    requireFileHash(documentId);
    NotarisationModel record = NotarisationModel::fromMap(*metadata.notarisationMap); // checks fileHash and txids
    if (record.fileHash != documentId || bundleId != documentId) {
        throw UnrestorableProofError("the record does not name the document it is stored in");
    }
    // An empty id passes and is returned still empty.
    if (!record.id.empty() && record.id != record.fileHash) {
        throw UnrestorableProofError("the record's id is not its fileHash");
    }
    // An empty name is shown as it is; anything else ends up in a file name.
    if (!record.fileName.empty() && !isPlainFileName(record.fileName)) {
        throw UnrestorableProofError("the record's file name is not a plain file name");
    }
    return record;
}

std::optional<NotarisationModel> proofToRestore(const std::string& documentId, const std::string& bundleId,
                                                const DecryptedBundleMetadata& metadata,
                                                const std::set<std::string>& deletedHere) {
    // Either identifier is enough to skip, because the two have not been compared yet.
    if (!metadata.notarisationMap || deletedHere.count(documentId) || deletedHere.count(bundleId)) return std::nullopt;
    try {
        return restorableRecord(documentId, bundleId, metadata);
    } catch (const std::exception& e) {
        consoleLine("[FILE_MANAGEMENT] Cloud proof not restored (" + documentId + "): " + e.what());
        return std::nullopt;
    }
}

} // namespace tw
