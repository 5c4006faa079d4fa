/*
 * Guards the texts from which file paths are built: proof hashes and archive entry names.
 * requireFileHash turns a failed check into an exception and hands the hash back, so a path can be
 * built from it in one expression. safeExtractionPath splits an entry name, refuses it on the
 * first bad part, and rebuilds it part by part under the target folder.
 */
#include "features/security/data/records/ProofIdentifiers.h"

#include <vector>

namespace tw {

bool isValidFileHash(std::string_view fileHash) {
    if (fileHash.size() != 64) return false;
    for (char c : fileHash) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

const std::string& requireFileHash(const std::string& fileHash) {
    if (!isValidFileHash(fileHash)) {
        throw InvalidIdentifierError(kInvalidFileHashKey);
    }
    return fileHash;
}

std::filesystem::path proofArchiveCachePath(const std::filesystem::path& documentsDir, const std::string& fileHash) {
    return documentsDir / ("vault_" + requireFileHash(fileHash) + ".bin");
}

namespace {

[[noreturn]] void refuse(std::string_view name, const char* why) {
    throw UnsafeArchiveEntryError("Entrée d'archive refusée (" + std::string(why) + ") : " + std::string(name));
}

// Matches "C:" as well as "C:x", since only the first two characters count.
bool isDriveLetter(std::string_view component) {
    return component.size() >= 2 && component[1] == ':' &&
           ((component[0] >= 'A' && component[0] <= 'Z') || (component[0] >= 'a' && component[0] <= 'z'));
}

} // namespace

std::filesystem::path safeExtractionPath(const std::filesystem::path& targetFolder, std::string_view entryName) {
    namespace fs = std::filesystem;
    if (entryName.empty()) refuse(entryName, "nom vide");
    if (entryName.find('\0') != std::string_view::npos) refuse(entryName, "caractère nul");
    // Tested before splitting, which drops empty parts: "/etc/x" would otherwise pass as "etc/x".
    if (entryName.front() == '/' || entryName.front() == '\\') refuse(entryName, "chemin absolu");

    std::vector<std::string_view> components;
    std::size_t start = 0;
    // With "a/", start ends up equal to the size and gives one last empty part, which is skipped.
    while (start <= entryName.size()) {
        const std::size_t end = entryName.find_first_of("/\\", start);
        const std::size_t stop = end == std::string_view::npos ? entryName.size() : end;
        const std::string_view component = entryName.substr(start, stop - start);
        if (component == "..") refuse(entryName, "remonte hors du dossier");
        // Skipped parts leave the list empty, so "./C:/x" is refused like "C:/x".
        if (components.empty() && isDriveLetter(component)) refuse(entryName, "lecteur");
        if (!component.empty() && component != ".") components.push_back(component);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (components.empty()) refuse(entryName, "désigne le dossier lui-même");

    fs::path result = targetFolder;
    for (const std::string_view component : components) {
        // The u8string makes the bytes read as UTF-8 whatever the platform's own encoding.
        result /= fs::path(std::u8string(component.begin(), component.end()));
        // A link already inside the folder could lead anywhere.
        std::error_code ec;
        // symlink_status looks at the link itself, not its target. Each prefix is tested in turn:
        // for "a/b", first a, then a/b.
        const auto status = fs::symlink_status(result, ec);
        if (!ec && fs::is_symlink(status)) refuse(entryName, "lien symbolique");
    }
    return result;
}

} // namespace tw
