/*
 * Reads and writes ZIP archives through libzip and turns its failures into ZipError with libzip's
 * own text. ZipWriter collects entries and encodes them into one block of memory. For reading,
 * decodeZip unpacks a whole archive held in memory, under a limit on the total size, while
 * ZipFileReader opens an archive on disk, lists its entries at once and streams a single one on
 * demand. Both inflate through the same helper, which holds each entry to the size its header
 * declares.
 */
#include "features/security/data/archive/ZipArchive.h"

#include <unistd.h>

#include <zip.h>

#include <algorithm>
#include <memory>

namespace tw {
namespace {

// Discarding drops the archive without writing it, so an exception halfway through encoding
// produces no output.
struct ArchiveCloser {
    void operator()(zip_t* za) const { zip_discard(za); }
};
// Gives up one reference; the source lives on while the archive still holds another.
struct SourceFreer {
    void operator()(zip_source_t* src) const { zip_source_free(src); }
};
struct FileCloser {
    void operator()(zip_file_t* zf) const { zip_fclose(zf); }
};

// Copies the message, which belongs to `error`, so this must run before zip_error_fini.
std::string errorText(zip_error_t* error) { return zip_error_strerror(error); }

// An archive without entries, which libzip would not write at all.
Bytes emptyZip() {
    // A lone end record: its signature and 18 zero bytes, for no entries, an empty directory and
    // no comment.
    Bytes bytes(22, 0);
    bytes[0] = 0x50;
    bytes[1] = 0x4b;
    bytes[2] = 0x05;
    bytes[3] = 0x06;
    return bytes;
}

} // namespace

// Returns the first match when a name occurs twice, and null when there is none. The pointer leads
// into `entries` and holds only until they change.
const ZipEntry* DecodedZip::find(const std::string& name) const {
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const ZipEntry& e) { return e.name == name; });
    return it == entries.end() ? nullptr : &*it;
}

ZipWriter::ZipWriter(std::chrono::system_clock::time_point packingTime) : packingTime_(packingTime) {}

// A name added again replaces the earlier data and keeps its place in the archive.
void ZipWriter::add(std::string name, Bytes data) {
    for (ZipEntry& entry : entries_) {
        if (entry.name == name) {
            entry.data = std::move(data);
            return;
        }
    }
    entries_.push_back(ZipEntry{std::move(name), std::move(data), false});
}

// Lets libzip write into a growing memory source, then reads that source back into the result.
Bytes ZipWriter::encode() const {
    if (entries_.empty()) {
        return emptyZip();
    }
    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, SourceFreer> out(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!out) {
        throw ZipError("ZIP: " + errorText(&error));
    }
    zip_source_keep(out.get()); // still needed after zip_close
    std::unique_ptr<zip_t, ArchiveCloser> za(zip_open_from_source(out.get(), ZIP_TRUNCATE, &error));
    if (!za) {
        zip_source_free(out.get()); // drops the reference taken for the archive
        std::string text = errorText(&error);
        zip_error_fini(&error);
        throw ZipError("ZIP: " + text);
    }
    zip_error_fini(&error);
    const std::time_t mtime = std::chrono::system_clock::to_time_t(packingTime_);
    for (const ZipEntry& entry : entries_) {
        // The final 0 keeps ownership of the bytes here. libzip reads them only in zip_close, so
        // the entries must stay unchanged until then.
        zip_source_t* data = zip_source_buffer(za.get(), entry.data.data(), entry.data.size(), 0);
        if (data == nullptr) {
            throw ZipError("ZIP: " + std::string(zip_strerror(za.get())));
        }
        const zip_int64_t index =
            zip_file_add(za.get(), entry.name.c_str(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            // The archive takes over the source only when the entry was added, so after a failure
            // it must be freed here.
            zip_source_free(data);
            throw ZipError("ZIP: " + std::string(zip_strerror(za.get())));
        }
        const auto i = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(za.get(), i, ZIP_CM_DEFLATE, 0) != 0 ||
            zip_file_set_mtime(za.get(), i, mtime, 0) != 0) {
            throw ZipError("ZIP: " + std::string(zip_strerror(za.get())));
        }
    }
    // The compression and writing happen in this call. If it fails the archive stays open, and
    // `za` discards it.
    if (zip_close(za.get()) != 0) {
        throw ZipError("ZIP: " + std::string(zip_strerror(za.get())));
    }
    za.release(); // zip_close freed it

    // Seeking to the end and asking for the position gives the encoded size; the next seek returns
    // to the start for reading.
    if (zip_source_open(out.get()) != 0 || zip_source_seek(out.get(), 0, SEEK_END) != 0) {
        throw ZipError("ZIP: " + errorText(zip_source_error(out.get())));
    }
    const zip_int64_t size = zip_source_tell(out.get());
    if (size < 0 || zip_source_seek(out.get(), 0, SEEK_SET) != 0) {
        zip_source_close(out.get());
        throw ZipError("ZIP: " + errorText(zip_source_error(out.get())));
    }
    Bytes bytes(static_cast<std::size_t>(size));
    const zip_int64_t read = zip_source_read(out.get(), bytes.data(), bytes.size());
    zip_source_close(out.get());
    if (read != size) {
        throw ZipError("ZIP: cannot read the encoded archive");
    }
    return bytes;
}

namespace {

// Reads an entry no further than its declared size: a stream that goes on
// past it (a bomb whose header lies) or stops short of it is an error, found
// after at most one byte more than declared was inflated.
void readDeclared(zip_file_t* file, const std::string& name, std::uint64_t declared, std::vector<std::uint8_t>& buffer,
                  const std::function<void(const std::uint8_t*, std::size_t)>& sink) {
    std::uint64_t total = 0;
    for (;;) {
        // Asks for one byte more than may still come, so that an overlong stream shows itself.
        // With 100 bytes declared the first read asks for 101; if 100 arrive, the next asks for 1
        // and expects the end. `total` never exceeds `declared` here, so the subtraction cannot
        // wrap.
        const std::uint64_t want = std::min<std::uint64_t>(buffer.size(), declared - total + 1);
        const zip_int64_t n = zip_fread(file, buffer.data(), want);
        if (n < 0) throw ZipError("ZIP: " + name + ": " + std::string(zip_file_strerror(file)));
        if (n == 0) break;
        total += static_cast<std::uint64_t>(n);
        // Checked before the sink sees the piece, so it never receives more than the declared
        // size. It may already have earlier pieces when an error is thrown, and the caller has to
        // drop those.
        if (total > declared) {
            throw ZipError("ZIP: " + name + ": more data than its declared " + std::to_string(declared) + " bytes");
        }
        sink(buffer.data(), static_cast<std::size_t>(n));
    }
    if (total != declared) {
        throw ZipError("ZIP: " + name + ": " + std::to_string(total) + " bytes instead of the declared " +
                       std::to_string(declared));
    }
}

} // namespace

// Half of the physical memory, or 4 GiB when the system does not tell: 4194304 pages of 4096 bytes
// are 16 GiB and give a limit of 8 GiB.
std::uint64_t defaultMaxDecodedBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return std::uint64_t{4} << 30;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 2;
}

// Returns all entries or throws; a partly decoded archive is not handed out. Directories appear as
// entries of their own.
DecodedZip decodeZip(std::span<const std::uint8_t> zip, std::uint64_t maxDecodedBytes) {
    // libzip would take no bytes at all for an empty archive.
    if (zip.size() < 22) {
        throw ZipError("ZIP: Not a zip archive");
    }
    zip_error_t error;
    zip_error_init(&error);
    // The source only refers to the caller's bytes, which is enough because the archive is gone
    // when this function returns.
    zip_source_t* src = zip_source_buffer_create(zip.empty() ? nullptr : zip.data(), zip.size(), 0, &error);
    if (src == nullptr) {
        std::string text = errorText(&error);
        zip_error_fini(&error);
        throw ZipError("ZIP: " + text);
    }
    std::unique_ptr<zip_t, ArchiveCloser> za(zip_open_from_source(src, ZIP_RDONLY, &error));
    if (!za) {
        // After a successful open the archive owns the source; only a failed one leaves it to be
        // freed here.
        zip_source_free(src);
        std::string text = errorText(&error);
        zip_error_fini(&error);
        throw ZipError("ZIP: " + text);
    }
    zip_error_fini(&error);

    DecodedZip decoded;
    std::uint64_t total = 0;
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za.get(), index, 0, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0) {
            throw ZipError("ZIP: " + std::string(zip_strerror(za.get())));
        }
        ZipEntry entry;
        entry.name = st.name;
        // ZIP marks a directory by nothing more than a slash at the end of its name.
        entry.isDirectory = !entry.name.empty() && entry.name.back() == '/';
        std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(za.get(), index, 0));
        if (!file) {
            throw ZipError("ZIP: " + entry.name + ": " + std::string(zip_strerror(za.get())));
        }
        if ((st.valid & ZIP_STAT_SIZE) == 0) throw ZipError("ZIP: " + entry.name + ": no declared size");
        // Tested before the entry is inflated: with a limit of 100, entries declaring 60 and 50
        // bytes fail at the second.
        if (total + st.size > maxDecodedBytes) {
            throw ZipError("ZIP: the archive decodes to more than " + std::to_string(maxDecodedBytes) + " bytes");
        }
        total += st.size;
        // The declared size is outside input: grow as data really arrives.
        entry.data.reserve(static_cast<std::size_t>(std::min<zip_uint64_t>(st.size, zip.size() * 4 + 4096)));
        std::vector<std::uint8_t> buffer(64 * 1024);
        readDeclared(file.get(), entry.name, st.size, buffer,
                     [&entry](const std::uint8_t* data, std::size_t n) { entry.data.insert(entry.data.end(), data, data + n); });
        decoded.entries.push_back(std::move(entry));
    }
    return decoded;
}

ZipFileReader::ZipFileReader(const std::filesystem::path& zip) {
    int code = 0;
    zip_t* za = zip_open(zip.c_str(), ZIP_RDONLY, &code);
    if (za == nullptr) {
        zip_error_t error;
        // zip_open reports just a number; the text comes from an error object built around it.
        zip_error_init_with_code(&error, code);
        std::string text = errorText(&error);
        zip_error_fini(&error);
        throw ZipError("ZIP: " + text);
    }
    archive_ = za;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0) {
            // The text belongs to the archive and is copied before that goes. The discard is done
            // by hand, since no destructor runs when a constructor throws.
            std::string text = zip_strerror(za);
            zip_discard(za);
            throw ZipError("ZIP: " + text);
        }
        Entry entry;
        entry.name = st.name;
        // An entry without a declared size counts as empty, so reading it throws as soon as it
        // yields a byte.
        entry.size = (st.valid & ZIP_STAT_SIZE) != 0 ? st.size : 0;
        entry.isDirectory = !entry.name.empty() && entry.name.back() == '/';
        entries_.push_back(std::move(entry));
    }
}

ZipFileReader::~ZipFileReader() { zip_discard(static_cast<zip_t*>(archive_)); }

// `index` is the position in the list the constructor filled in libzip's own order; one out of
// range throws std::out_of_range. Reads share one libzip handle, so threads must not call this on
// the same reader at once.
void ZipFileReader::read(std::size_t index, const std::function<void(const std::uint8_t*, std::size_t)>& sink) const {
    auto* za = static_cast<zip_t*>(archive_);
    const Entry& entry = entries_.at(index);
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(za, index, 0));
    if (!file) throw ZipError("ZIP: " + entry.name + ": " + std::string(zip_strerror(za)));
    // The extra byte leaves room for the overlong check and keeps the buffer from being empty,
    // which would look like the end of the data. An entry of 10 bytes gets 11; large ones are read
    // by the MiB.
    std::vector<std::uint8_t> buffer(std::min<std::uint64_t>(entry.size + 1, 1 << 20));
    readDeclared(file.get(), entry.name, entry.size, buffer, sink);
}

} // namespace tw
