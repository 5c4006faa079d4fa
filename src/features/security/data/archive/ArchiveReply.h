#pragma once

#include "core/files/TempFile.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tw {

// What was wrong with an archive reply.
class ArchiveReplyError : public std::runtime_error {
public:
    enum class Fault { notJson, noArchive, notBase64 };
    ArchiveReplyError(Fault fault, const std::string& what) : std::runtime_error(what), fault_(fault) {}
    Fault fault() const { return fault_; }

private:
    Fault fault_;
};

// Reads an archive reply, the JSON object {"fileBytesB64": "<base64>", ...},
// as it arrives: the JSON is scanned (any member order, white space, escapes
// such as "\/"), fileBytesB64 is decoded into a temporary file while it is
// hashed, and nothing is held whole in memory. feed() never throws (it runs
// inside the HTTP client's write callback): the first fault is kept, the
// rest of the reply ignored, and finish() throws it.
class ArchiveReplyReader {
public:
    struct Options {
        // Without it, a reply with no fileBytesB64 (or a null one) reads as
        // one without an archive.
        bool archiveRequired = true;
        // The other top-level members are kept as parsed JSON, up to this
        // many bytes of their text in all (beyond that the reply is refused
        // as not JSON); 0 keeps none. A member kept twice is refused too.
        std::size_t keptMembersBytes = 0;
    };

    explicit ArchiveReplyReader(const std::filesystem::path& dir);
    ArchiveReplyReader(const std::filesystem::path& dir, Options options);
    ~ArchiveReplyReader();
    ArchiveReplyReader(const ArchiveReplyReader&) = delete;
    ArchiveReplyReader& operator=(const ArchiveReplyReader&) = delete;

    void feed(const char* data, std::size_t size) noexcept;

    struct Result {
        std::shared_ptr<TempFile> file; // the decoded archive; none when the reply had none
        std::string sha256Hex;
        std::uint64_t size = 0;
        nlohmann::json members = nlohmann::json::object(); // the kept members

    };
    // After the last byte. Throws ArchiveReplyError, or the file system's
    // error when the archive could not be written.
    Result finish();

private:
    struct State;
    std::unique_ptr<State> s_;
};

} // namespace tw
