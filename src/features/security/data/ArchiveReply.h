#pragma once

#include "core/files/TempFile.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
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
    explicit ArchiveReplyReader(const std::filesystem::path& dir);
    ~ArchiveReplyReader();
    ArchiveReplyReader(const ArchiveReplyReader&) = delete;
    ArchiveReplyReader& operator=(const ArchiveReplyReader&) = delete;

    // Before the first feed(): the top-level members of these names are kept
    // as well (texts of at most kMaxKeptText bytes; another value is kept as
    // "not a text"), and a reply without the archive, or with null in its
    // place, is accepted (Result::file is then empty).
    static constexpr std::size_t kMaxKeptText = 256 * 1024;
    void keepMembers(std::vector<std::string> names);
    void acceptNoArchive();

    void feed(const char* data, std::size_t size) noexcept;

    struct Member {
        std::optional<std::string> text; // none: the value was not a text
    };
    struct Result {
        std::shared_ptr<TempFile> file; // the decoded archive; empty when there was none
        std::string sha256Hex;
        std::uint64_t size = 0;
        std::map<std::string, Member> members; // the kept members present in the reply
    };
    // After the last byte. Throws ArchiveReplyError, or the file system's
    // error when the archive could not be written.
    Result finish();

private:
    struct State;
    std::unique_ptr<State> s_;
};

} // namespace tw
