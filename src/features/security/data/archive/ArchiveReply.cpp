/*
 * Runs a reply through a character-by-character JSON state machine that decodes one base64 member
 * into a temporary file and hashes the same bytes on the way. feed() offers its input to
 * fastArchive() and gives step() the characters the fast path declines; both fill the same quad,
 * so they can alternate anywhere, and a chunk may be cut even inside an escape. Decoded bytes
 * gather in out and leave through flush(). Other members are skipped or captured as raw text,
 * which finish() parses. finish() must follow the last feed(), since it writes the remaining bytes
 * and closes the hash.
 */
#include "features/security/data/archive/ArchiveReply.h"

#include "core/crypto/Encoding.h"
#include "core/crypto/hash/Sha256.h"

#include <array>
#include <optional>

namespace tw {

namespace {

constexpr const char* kArchiveKey = "fileBytesB64";
constexpr std::size_t kMaxKey = 64;  // longer keys are not the archive's
constexpr int kMaxNesting = 64;      // of values that are skipped

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Standard alphabet only: '-' and '_' give -1, and so does '=', which base64Char() handles before
// it looks up a value.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

// Holds everything that must survive between two feed() calls. Only one string is read at a time,
// so keys, skipped strings and the archive share one set of escape fields.
struct ArchiveReplyReader::State {
    enum class At { start, keyOrEnd, key, inKey, colon, value, inArchive, skipString, skipNested, skipScalar, afterValue, end };
    At at = At::start;
    std::exception_ptr error;
    std::optional<ArchiveReplyError> fault;

    // Strings: an escape in progress (\ seen, or \u with its digits so far).
    bool escape = false;
    int unicodeDigits = -1; // -1: not in \u
    unsigned unicode = 0;
    std::string key;
    bool keyTooLong = false;
    bool found = false;
    int nesting = 0;
    bool nestedInString = false;

    // Base64 of the archive.
    std::array<int, 4> quad{};
    // Between characters this is 0 to 3 while a group is filling, and 4 only once a padded group
    // has closed the data.
    int inQuad = 0;
    int padding = 0;
    std::uint64_t size = 0;
    Sha256Hasher hasher;
    std::shared_ptr<TempFile> file;
    std::vector<std::uint8_t> out;

    // Members kept beside the archive: the raw text of the value being read.
    Options options;
    bool capturing = false;
    std::string raw;
    std::vector<std::pair<std::string, std::string>> kept;
    std::size_t keptBytes = 0;

    // The limit covers the raw text of the kept values, quotes included, but not their names. It
    // is tested before the character is added, so with a limit of 10 the tenth character is kept
    // and the eleventh fails.
    void capture(char c) {
        if (!capturing) return;
        if (keptBytes + raw.size() >= options.keptMembersBytes) {
            return fail(ArchiveReplyError::Fault::notJson, "members larger than the reader keeps");
        }
        raw.push_back(c);
    }
    // Capturing is switched off here for the next member. Duplicate names are looked for among
    // kept members only, so a skipped member may appear twice.
    void endValue() {
        at = At::afterValue;
        if (!capturing) return;
        capturing = false;
        for (const auto& member : kept) {
            if (member.first == key) return fail(ArchiveReplyError::Fault::notJson, "a member given twice");
        }
        keptBytes += raw.size();
        kept.emplace_back(key, std::move(raw));
        raw.clear();
    }

    // Keeps the first fault, so a later one caused by it cannot hide it. Callers may still change
    // the state afterwards; feed() stops on the fault, not on the state.
    void fail(ArchiveReplyError::Fault f, const char* what) {
        if (!fault) fault.emplace(f, what);
        at = At::end;
    }
    bool failed() const { return fault.has_value() || error; }

    // The hash, the file and the size advance together here, so they describe the same bytes. If
    // the write throws, feed() keeps the exception and finish() never reports the partial result.
    void flush() {
        if (out.empty()) return;
        hasher.update(out.data(), out.size());
        writeAll(file->fd(), out.data(), out.size());
        size += out.size();
        out.clear();
    }
    // The bulk of a reply: plain base64 characters of the archive, decoded
    // four at a time without the general state machine. Returns how many
    // characters of `data` it took (0 when the next one needs step()).
    std::size_t fastArchive(const char* data, std::size_t size) {
        // A pending escape or padding needs the full rules of stringChar() and base64Char().
        // Refusing after padding also keeps inQuad below 4, and so the index into quad in range.
        if (at != At::inArchive || escape || unicodeDigits >= 0 || padding > 0) return 0;
        std::size_t i = 0;
        while (i < size) {
            // The cast keeps the index within 0 to 255 where char is signed. A quote, backslash,
            // space or '=' maps to -1 and is left for step().
            const int v = base64Table()[static_cast<unsigned char>(data[i])];
            if (v < 0) break;
            quad[static_cast<std::size_t>(inQuad++)] = v;
            ++i;
            if (inQuad == 4) {
                const unsigned bits = (unsigned(quad[0]) << 18) | (unsigned(quad[1]) << 12) | (unsigned(quad[2]) << 6) |
                                      unsigned(quad[3]);
                const std::uint8_t three[3] = {std::uint8_t(bits >> 16), std::uint8_t(bits >> 8), std::uint8_t(bits)};
                out.insert(out.end(), three, three + 3);
                inQuad = 0;
                // Groups add three bytes, so a run of full groups from an empty buffer first
                // passes the 1 MiB mark at 1,048,578 bytes.
                if (out.size() >= (1 << 20)) flush();
            }
        }
        return i;
    }
    static const std::array<int, 256>& base64Table() {
        static const std::array<int, 256> table = [] {
            std::array<int, 256> t{};
            for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = base64Value(static_cast<char>(c));
            return t;
        }();
        return table;
    }

    void base64Char(char c) {
        if (isSpace(c)) return;
        if (c == '=') {
            // Padding is valid after two or three characters and must complete the group. "QQ=="
            // reaches 2+1, then 2+2 and closes; a third '=' then finds inQuad at 4 and fails.
            if (inQuad < 2 || ++padding + inQuad > 4) return fail(ArchiveReplyError::Fault::notBase64, "bad padding");
            if (padding + inQuad == 4) finishQuad();
            return;
        }
        const int v = base64Value(c);
        if (v < 0 || padding > 0) return fail(ArchiveReplyError::Fault::notBase64, "not base64");
        quad[static_cast<std::size_t>(inQuad++)] = v;
        if (inQuad == 4) finishQuad();
    }
    // Emits one byte fewer than the characters held. "QUI=" has values 16, 20 and 8, giving the
    // bits 0x414200 and the two bytes 0x41 and 0x42; "QQ==" gives 0x41 alone.
    void finishQuad() {
        const unsigned bits = (unsigned(quad[0]) << 18) | (unsigned(quad[1]) << 12) | (unsigned(inQuad > 2 ? quad[2] : 0) << 6) |
                              unsigned(inQuad > 3 ? quad[3] : 0);
        out.push_back(std::uint8_t(bits >> 16));
        if (inQuad > 2) out.push_back(std::uint8_t(bits >> 8));
        if (inQuad > 3) out.push_back(std::uint8_t(bits));
        if (padding == 0) {
            inQuad = 0;
        } else {
            inQuad = 4; // closed: only the end of the string may follow
        }
        if (out.size() >= (1 << 20)) flush();
    }

    // One character of a string's content, escapes decoded; false at its end.
    // `take` gets the decoded characters (code points as UTF-8 bytes).
    template <typename Take>
    bool stringChar(char c, Take&& take) {
        if (unicodeDigits >= 0) {
            const int h = hexValue(c);
            if (h < 0) {
                // After a fault the answer is still true, so that the caller does not take the
                // string as ended and move on.
                fail(ArchiveReplyError::Fault::notJson, "bad \\u escape");
                return true;
            }
            unicode = unicode * 16 + unsigned(h);
            if (++unicodeDigits == 4) {
                unicodeDigits = -1;
                // Only ASCII matters to keys and base64; anything else stays non-ASCII.
                take(unicode < 0x80 ? char(unicode) : char(0x80));
            }
            return true;
        }
        if (escape) {
            escape = false;
            switch (c) {
            case '"': case '\\': case '/': take(c); return true;
            case 'b': take('\b'); return true;
            case 'f': take('\f'); return true;
            case 'n': take('\n'); return true;
            case 'r': take('\r'); return true;
            case 't': take('\t'); return true;
            case 'u': unicodeDigits = 0; unicode = 0; return true;
            default: fail(ArchiveReplyError::Fault::notJson, "bad escape"); return true;
            }
        }
        if (c == '\\') {
            escape = true;
            return true;
        }
        // An escaped quote was consumed above, so this one closes the string, with no escape left
        // pending for the next.
        if (c == '"') return false;
        if (static_cast<unsigned char>(c) < 0x20) {
            fail(ArchiveReplyError::Fault::notJson, "control character in a string");
            return true;
        }
        take(c);
        return true;
    }

    void step(char c) {
        switch (at) {
        case At::start:
            if (isSpace(c)) return;
            if (c != '{') return fail(ArchiveReplyError::Fault::notJson, "not a JSON object");
            at = At::keyOrEnd;
            return;
        case At::keyOrEnd:
        case At::key:
            if (isSpace(c)) return;
            // An empty object is accepted, but after a comma the state is key, so {"a":1,} is
            // refused.
            if (c == '}' && at == At::keyOrEnd) {
                at = At::end;
                return;
            }
            if (c != '"') return fail(ArchiveReplyError::Fault::notJson, "a member name was expected");
            key.clear();
            keyTooLong = false;
            at = At::inKey;
            return;
        case At::inKey:
            if (!stringChar(c, [this](char k) {
                    // Excess characters are dropped but remembered, so a long name cannot pass for
                    // its first 64 characters.
                    if (key.size() < kMaxKey) key.push_back(k); else keyTooLong = true;
                })) {
                at = At::colon;
            }
            return;
        case At::colon:
            if (isSpace(c)) return;
            if (c != ':') return fail(ArchiveReplyError::Fault::notJson, "':' was expected");
            at = At::value;
            return;
        case At::value:
            if (isSpace(c)) return;
            // When the archive is optional, a fileBytesB64 that is not a string falls through and
            // is treated like the other members, leaving found false.
            if (!keyTooLong && key == kArchiveKey && (options.archiveRequired || c == '"')) {
                if (found) return fail(ArchiveReplyError::Fault::noArchive, "two archives in one reply");
                if (c != '"') return fail(ArchiveReplyError::Fault::noArchive, "fileBytesB64 is not a text");
                found = true;
                at = At::inArchive;
                return;
            }
            capturing = options.keptMembersBytes > 0 && !keyTooLong;
            raw.clear();
            if (c == '"') {
                capture(c);
                at = At::skipString;
            } else if (c == '{' || c == '[') {
                capture(c);
                nesting = 1;
                nestedInString = false;
                at = At::skipNested;
            } else if (c == '}' || c == ']' || c == ',' || c == ':') {
                return fail(ArchiveReplyError::Fault::notJson, "a value was expected");
            } else {
                capture(c);
                at = At::skipScalar;
            }
            return;
        case At::inArchive:
            if (!stringChar(c, [this](char b) { base64Char(b); })) {
                // A group may end empty or closed by padding; "QQ" or "QQ=" stops at 2 and is
                // refused. An empty string passes and gives an archive of zero bytes.
                if (inQuad != 0 && inQuad != 4) return fail(ArchiveReplyError::Fault::notBase64, "cut base64");
                at = At::afterValue;
            }
            return;
        case At::skipString:
            capture(c);
            // capture() may have just failed on the closing quote; the test keeps endValue() from
            // storing that value.
            if (!stringChar(c, [](char) {}) && !fault) endValue();
            return;
        case At::skipNested:
            capture(c);
            if (nestedInString) {
                // Brackets inside strings must not count: in {"a":"}"} only the last brace closes
                // the value.
                if (!stringChar(c, [](char) {})) nestedInString = false;
                return;
            }
            if (c == '"') {
                nestedInString = true;
            } else if (c == '{' || c == '[') {
                // The value's own bracket counts as level 1, so 64 levels pass and the 65th fails.
                if (++nesting > kMaxNesting) return fail(ArchiveReplyError::Fault::notJson, "nested too deep");
            } else if (c == '}' || c == ']') {
                if (--nesting == 0) endValue();
            }
            return;
        case At::skipScalar:
            if (isSpace(c) || c == ',' || c == '}') {
                endValue();
                // A number or literal has no closing mark of its own, so the character that ends
                // it belongs to the object and is read again. In {"a":1} the brace ends the 1,
                // then closes the object.
                if (!fault) step(c);
                return;
            }
            capture(c);
            return;
        case At::afterValue:
            if (isSpace(c)) return;
            if (c == ',') {
                at = At::key;
            } else if (c == '}') {
                at = At::end;
            } else {
                fail(ArchiveReplyError::Fault::notJson, "',' or '}' was expected");
            }
            return;
        case At::end:
            if (!isSpace(c) && !fault) fail(ArchiveReplyError::Fault::notJson, "data after the JSON object");
            return;
        }
    }
};

ArchiveReplyReader::ArchiveReplyReader(const std::filesystem::path& dir) : ArchiveReplyReader(dir, Options{}) {}

ArchiveReplyReader::ArchiveReplyReader(const std::filesystem::path& dir, Options options)
    : s_(std::make_unique<State>()) {
    s_->options = options;
    // Directory and file are created up front, so those failures throw from the constructor, where
    // feed() could not.
    std::filesystem::create_directories(dir);
    s_->file = std::make_shared<TempFile>(TempFile::create(dir));
    s_->out.reserve(1 << 20);
}

// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares it.
ArchiveReplyReader::~ArchiveReplyReader() = default;

void ArchiveReplyReader::feed(const char* data, std::size_t size) noexcept {
    if (s_->failed()) return;
    try {
        // A fault stops the loop in the middle of a chunk, and failed() turns away the later ones.
        for (std::size_t i = 0; i < size && !s_->fault;) {
            const std::size_t taken = s_->fastArchive(data + i, size - i);
            if (taken > 0) {
                i += taken;
                continue;
            }
            s_->step(data[i]);
            ++i;
        }
    } catch (...) {
        s_->error = std::current_exception(); // a write that failed
    }
}

ArchiveReplyReader::Result ArchiveReplyReader::finish() {
    State& s = *s_;
    // A stored exception comes first, as it also leaves the JSON unfinished and would otherwise be
    // reported as a cut reply.
    if (s.error) std::rethrow_exception(s.error);
    if (s.fault) throw *s.fault;
    if (s.at != State::At::end) {
        throw ArchiveReplyError(ArchiveReplyError::Fault::notJson, "the reply ends inside its JSON");
    }
    Result result;
    for (const auto& [name, text] : s.kept) {
        // The scanner only found where each value ends. This parse checks its content, with
        // exceptions off so that bad text becomes a notJson fault.
        nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
        if (value.is_discarded()) throw ArchiveReplyError(ArchiveReplyError::Fault::notJson, "a member is not JSON");
        result.members[name] = std::move(value);
    }
    if (!s.found) {
        if (s.options.archiveRequired) {
            throw ArchiveReplyError(ArchiveReplyError::Fault::noArchive, "no fileBytesB64 in the reply");
        }
        // The result has no file here, although the constructor created one.
        return result;
    }
    // Up to the last 1 MiB is still in memory; the digest and size are complete only after this
    // write, which may throw.
    s.flush();
    const Sha256Digest digest = s.hasher.finish();
    // Ownership is shared, so the file can outlive the reader.
    result.file = s.file;
    result.sha256Hex = hexEncode(digest.data(), digest.size());
    result.size = s.size;
    return result;
}

} // namespace tw
