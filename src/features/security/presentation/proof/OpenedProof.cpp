/*
 * Decrypts a proof's archive into a temporary file, lists its entries under cleaned names and
 * serves their bytes for reading, extraction or the certificate. openSync first lists the ZIP's
 * entries through put(), then lets inject() add or replace items from the record. An item is
 * either an index into the ZIP or bytes held in memory, and stream() hides that difference from
 * the readers. names_ keeps repeated names, unique_ has each name once in order of first
 * appearance, and items_ holds the latest content for a name.
 */
#include "features/security/presentation/proof/OpenedProof.h"

#include "core/crypto/Encoding.h"
#include "core/files/TempFile.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/records/ProofIdentifiers.h"
#include "features/security/data/archive/ZipArchive.h"
#include "features/security/presentation/proof/ProofArchiveSource.h"

#include <set>

namespace tw {

namespace {

// Judges by the ending alone, in any letter case: "IMG.JPG" counts.
bool isPicture(const std::string& name) {
    const QString lower = QString::fromStdString(name).toLower();
    return lower.endsWith(QLatin1String(".png")) || lower.endsWith(QLatin1String(".jpg")) ||
           lower.endsWith(QLatin1String(".jpeg"));
}

} // namespace

// Cuts the prefix deeper in the path too: "files/a/files/b.txt" becomes "a/b.txt". Different
// entries can thus end up with one name, which put() allows for.
std::string OpenedProof::cleanName(std::string name) {
    static const std::string prefix = "files/";
    for (auto at = name.find(prefix); at != std::string::npos; at = name.find(prefix, at)) name.erase(at, prefix.size());
    return name;
}

// Errors from decrypting or from reading the ZIP's listing reach the caller; only trouble with the
// metadata is absorbed.
OpenedProof OpenedProof::openSync(const SecretBytes& key, const std::filesystem::path& archive,
                                  const NotarisationModel& record, const std::filesystem::path& workDir) {
    OpenedProof proof;
    proof.plain_ = std::make_shared<TempFile>(ArchiveCryptoService::decryptArchiveFileSync(key, archive, workDir));
    proof.reader_ = std::make_shared<ZipFileReader>(proof.plain_->path());
    const auto& entries = proof.reader_->entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].isDirectory) continue; // no content to show or write
        proof.put(cleanName(entries[i].name), Item{i, {}});
        // Compares the name as stored, before cleaning, so "files/metadata.json" is listed but not
        // parsed. If the name occurs twice, the last one holding a JSON object wins.
        if (entries[i].name == "metadata.json" && entries[i].size <= kMaxMetadataBytes) {
            try {
                std::string text;
                proof.reader_->read(i, [&text](const std::uint8_t* data, std::size_t size) {
                    // Counts the bytes that really arrive, since the size checked above is only
                    // what the listing states.
                    if (text.size() + size > kMaxMetadataBytes) throw ZipError("metadata too large");
                    text.append(reinterpret_cast<const char*>(data), size);
                });
                auto json = nlohmann::ordered_json::parse(text); // rejects bytes that are no UTF-8
                if (json.is_object()) proof.metadata_ = std::move(json);
            } catch (const std::exception&) {
                // An unreadable metadata.json only leaves the metadata unset.
            }
        }
    }
    // Runs after the entries so that the record's items take precedence, and before the empty
    // check, so an archive without files still opens if the record supplies one.
    proof.inject(record);
    if (proof.names_.empty()) throw ProofActionError("ui.notarisation_bundle_detail.archive_vide_apres_dechiffrement_le");
    return proof;
}

// For "a", "b", "a", names_ gets three names, unique_ gets "a" and "b", and items_ points "a" to
// the last entry. The lookup must come before the assignment, which would make every name look
// known.
void OpenedProof::put(const std::string& name, Item item) {
    names_.push_back(name);
    if (!items_.contains(name)) unique_.push_back(name);
    items_[name] = std::move(item);
}

// A value that is missing, empty or not decodable changes nothing, so an archive entry of that
// name stays. A decoded one replaces the entry's content without listing the name again.
void OpenedProof::inject(const NotarisationModel& record) {
    auto add = [this](const std::optional<std::string>& b64, const char* name) {
        if (!b64 || b64->empty()) return;
        auto bytes = base64Decode(*b64);
        if (!bytes) return;
        const bool listed = items_.contains(name);
        items_[name] = Item{std::nullopt, std::move(*bytes)};
        if (!listed) {
            names_.push_back(name);
            unique_.push_back(name);
        }
    };
    add(record.tsSignatureB64, kTokenName);
    add(record.tsCertificatePdfB64, kTsaCertificateName);
}

std::uint64_t OpenedProof::sizeOf(const std::string& name) const {
    const Item& item = items_.at(name);
    return item.zipIndex ? reader_->entries()[*item.zipIndex].size : item.injected.size();
}

// ZIP content may reach the sink in several pieces, injected bytes come in one, and an empty
// injected item never calls it.
void OpenedProof::stream(const Item& item, const std::function<void(const std::uint8_t*, std::size_t)>& sink) const {
    if (item.zipIndex) {
        reader_->read(*item.zipIndex, sink);
    } else if (!item.injected.empty()) {
        sink(item.injected.data(), item.injected.size());
    }
}

// The limit is tested on the known size before memory is reserved or a byte is read; a size equal
// to maxBytes passes.
Bytes OpenedProof::readSync(const std::string& name, std::uint64_t maxBytes) const {
    const std::uint64_t size = sizeOf(name);
    if (size > maxBytes) {
        throw ZipError("ZIP: " + name + ": " + std::to_string(size) + " bytes, more than the " + std::to_string(maxBytes) +
                       " read at once");
    }
    Bytes out;
    out.reserve(static_cast<std::size_t>(size));
    stream(items_.at(name), [&out](const std::uint8_t* data, std::size_t size) { out.insert(out.end(), data, data + size); });
    return out;
}

// Goes through unique_, so a repeated name is written once, with its latest content. A refused
// name is reported and the rest goes on, while other errors end the extraction. `cancel` may be
// null and is looked at between files; those already written stay.
OpenedProof::Extraction OpenedProof::extractSync(const std::filesystem::path& folder,
                                                 const std::atomic<bool>* cancel) const {
    Extraction result;
    for (const std::string& name : unique_) {
        if (cancel && cancel->load()) break;
        std::filesystem::path target;
        try {
            target = safeExtractionPath(folder, name);
        } catch (const UnsafeArchiveEntryError&) {
            result.skipped.push_back(name);
            continue;
        }
        // Beside its target, so that a failure never leaves half a file.
        TempFile file = TempFile::create(target.parent_path());
        stream(items_.at(name), [&file](const std::uint8_t* data, std::size_t size) { writeAll(file.fd(), data, size); });
        // Synced before the move, so that the final name does not appear ahead of its content.
        file.sync();
        file.moveTo(target);
        ++result.written;
    }
    return result;
}

OpenedProof::CertificateFiles OpenedProof::certificateFilesSync(std::uint64_t maxPictureBytes) const {
    // The annex shows the metadata's photos (an entry without fileName names
    // "photo_<i>", i counted from 1), else the first picture.
    std::set<std::string> photos;
    if (metadata_ && metadata_->contains("photos") && (*metadata_)["photos"].is_array()) {
        int index = 0;
        for (const auto& photo : (*metadata_)["photos"]) {
            // Counted before the checks, so each array element uses up a number: {"fileName":
            // "a.heic"}, {}, "x", {} gives "a.heic", "photo_2" and "photo_4".
            ++index;
            if (!photo.is_object()) continue;
            if (!photo.contains("fileName")) {
                photos.insert("photo_" + std::to_string(index));
            } else if (photo["fileName"].is_string()) {
                photos.insert(photo["fileName"].get<std::string>());
            }
        }
    }
    CertificateFiles out;
    for (const std::string& name : unique_) {
        QByteArray bytes;
        // The metadata's names are compared with the last part of the path: "photos/photo_2"
        // matches "photo_2".
        const std::string last = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
        if (isPicture(name) || photos.contains(last)) {
            try {
                const Bytes data = readSync(name, maxPictureBytes);
                bytes = QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
            } catch (const ZipError& e) {
                // A picture that cannot be read, for instance one above the limit, does not stop
                // the others: the reason is kept here and the file is still listed below, with
                // empty bytes.
                out.refused.emplace_back(QString::fromStdString(name), QString::fromUtf8(e.what()));
            }
        }
        // Files that are not pictures are listed with empty bytes too, as their content is not
        // loaded.
        out.files.emplace_back(QString::fromStdString(name), bytes);
    }
    return out;
}

} // namespace tw
