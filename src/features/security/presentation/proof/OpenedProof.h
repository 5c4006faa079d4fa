#pragma once

#include "core/crypto/Bytes.h"
#include "core/net/HttpClient.h"
#include "features/security/data/records/NotarisationModel.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tw {

class TempFile;
class ZipFileReader;

// A decrypted proof: its plain ZIP kept in a temporary file (never whole in
// memory), the entries as shown ("files/" removed) and the record's injected
// time-stamp files. Copies share the same file, removed with the last copy.
// Blocking methods: for worker threads; the object itself may be read from
// any thread.
class OpenedProof {
public:
    static constexpr const char* kTokenName = "jeton_horodatage_eidas.tsr";
    static constexpr const char* kTsaCertificateName = "certificat_tsa_eidas.pdf";
    static constexpr std::uint64_t kMaxMetadataBytes = 16 * 1024 * 1024;
    // The most a preview reads into memory.
    static constexpr std::uint64_t kMaxPreviewBytes = 64ull * 1024 * 1024;

    // Decrypts `archive` with `key` into `workDir` (the tag verified before
    // anything is read) and indexes its entries. Throws AuthenticationError
    // for a wrong key, ZipError for a plain text that is no ZIP,
    // ProofActionError for an archive without any file.
    static OpenedProof openSync(const SecretBytes& key, const std::filesystem::path& archive,
                                const NotarisationModel& record, const std::filesystem::path& workDir);

    // Entry names in archive order, then the injected files (a name is
    // listed again when the archive holds it twice).
    const std::vector<std::string>& names() const { return names_; }
    // Each name once, in first-seen order: what an extraction writes.
    const std::vector<std::string>& uniqueNames() const { return unique_; }
    const std::optional<nlohmann::ordered_json>& metadata() const { return metadata_; }
    bool contains(const std::string& name) const { return items_.contains(name); }
    std::uint64_t sizeOf(const std::string& name) const;

    // The bytes of one entry, read no further than its declared size; throws
    // std::out_of_range for an unknown name, ZipError for an entry declared
    // larger than `maxBytes` or whose data does not match its declared size.
    Bytes readSync(const std::string& name, std::uint64_t maxBytes = kMaxPreviewBytes) const;

    struct Extraction {
        int written = 0;
        std::vector<std::string> skipped; // names that would leave the folder
    };
    // Writes every entry into `folder` through safeExtractionPath: unsafe
    // names are skipped, no sub-folder is created, each file appears whole
    // (written beside its target, then renamed). The first failure stops
    // the loop and is thrown; files already written stay.
    Extraction extractSync(const std::filesystem::path& folder, const std::atomic<bool>* cancel = nullptr) const;

    // The files handed to the certificate: pictures and every file a photos
    // entry names (its fileName, else "photo_<i>"), at most `maxPictureBytes`
    // each, with their bytes; every other entry without. A named file that
    // is too large or unreadable is listed with the reason instead.
    struct CertificateFiles {
        std::vector<std::pair<QString, QByteArray>> files;
        std::vector<std::pair<QString, QString>> refused; // name, reason
    };
    CertificateFiles certificateFilesSync(std::uint64_t maxPictureBytes) const;

    // The display name of an archive entry name.
    static std::string cleanName(std::string name);

private:
    struct Item {
        std::optional<std::size_t> zipIndex;
        Bytes injected;
    };
    void put(const std::string& name, Item item);
    void inject(const NotarisationModel& record);
    void stream(const Item& item, const std::function<void(const std::uint8_t*, std::size_t)>& sink) const;

    std::shared_ptr<TempFile> plain_;
    std::shared_ptr<ZipFileReader> reader_;
    std::vector<std::string> names_;
    std::vector<std::string> unique_;
    std::map<std::string, Item> items_;
    std::optional<nlohmann::ordered_json> metadata_;
};

} // namespace tw
