/*
 * Converts capture records to and from JSON, and their times to and from ISO 8601 text. Each
 * fromJson checks that it has an object, then pulls its keys through small helpers that throw
 * ConstatFormatError on a missing key or wrong type, so a record is read whole or not at all.
 * WebConstatModel nests the audit report and the captured pages by calling their own toJson and
 * fromJson. Its timestamp goes through formatConstatTime and parseConstatTime, while the other
 * dates stay plain text.
 */
#include "features/web_constat/data/records/WebConstatModel.h"

#include <QDateTime>

#include <cstdio>

namespace tw {
namespace {

using namespace std::chrono;

// The reference points into json, so it is valid only while that object lives unchanged.
const nlohmann::ordered_json& member(const nlohmann::ordered_json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end()) throw ConstatFormatError(std::string("missing key ") + key);
    return *it;
}

std::string requiredText(const nlohmann::ordered_json& json, const char* key) {
    const auto& value = member(json, key);
    if (!value.is_string()) throw ConstatFormatError(std::string(key) + ": expected a string");
    return value.get<std::string>();
}

// A missing key and an explicit null both give nullopt, whereas an empty string is kept as a
// value. Any other type throws.
std::optional<std::string> optionalText(const nlohmann::ordered_json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw ConstatFormatError(std::string(key) + ": expected a string or null");
    return it->get<std::string>();
}

void requireObject(const nlohmann::ordered_json& json, const char* what) {
    if (!json.is_object()) throw ConstatFormatError(std::string(what) + ": expected an object");
}

// Reads exactly count ASCII digits, refusing signs and spaces. The length test comes first, so
// callers may pass a position at or past the end and simply get false.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
    if (at + count > text.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

// Writes UTC with three decimals, or six when there are microseconds left over: 1500 microseconds
// after a full second end in ".001500Z", exactly one millisecond in ".001Z".
std::string formatConstatTime(ConstatTime time) {
    // floor rounds down even before 1970, so the time of day is never negative. One microsecond
    // before the epoch becomes 1969-12-31T23:59:59.999999Z.
    const auto day = floor<days>(time);
    const year_month_day ymd{day};
    const hh_mm_ss<microseconds> hms{time - day};
    const auto micros = hms.subseconds().count();
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03d", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()), static_cast<int>(micros / 1000));
    std::string out = buffer;
    if (micros % 1000 != 0) {
        std::snprintf(buffer, sizeof buffer, "%03d", static_cast<int>(micros % 1000));
        out += buffer;
    }
    return out + "Z";
}

// Accepts a date and time down to the minute, then optional seconds, fraction and zone, and
// returns UTC. Anything else, including trailing text, throws std::invalid_argument.
ConstatTime parseConstatTime(std::string_view text) {
    const auto bad = [&] { return std::invalid_argument("invalid date-time: " + std::string(text)); };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // The order matters: the length test must precede the direct reads of text[4] to text[13],
    // which || then reaches only when 16 characters exist.
    if (!digits(text, 0, 4, y) || text.size() < 16 || text[4] != '-' || !digits(text, 5, 2, mo) || text[7] != '-' ||
        !digits(text, 8, 2, d) || (text[10] != 'T' && text[10] != 't' && text[10] != ' ') ||
        !digits(text, 11, 2, h) || text[13] != ':' || !digits(text, 14, 2, mi)) {
        throw bad();
    }
    std::size_t at = 16;
    std::int64_t micros = 0;
    if (at < text.size() && text[at] == ':') {
        if (!digits(text, at + 1, 2, s)) throw bad();
        at += 3;
        if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
            ++at;
            int count = 0;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                // Digits after the sixth are read but dropped, so ".1234567" gives 123456
                // microseconds, cut and not rounded.
                if (count < 6) micros = micros * 10 + (text[at] - '0');
                ++count;
                ++at;
            }
            if (count == 0) throw bad();
            // Scales a short fraction up to microseconds: ".5" has one digit, so 5 is multiplied
            // by 10 five times to give 500000.
            for (int i = count; i < 6; ++i) micros *= 10;
        }
    }
    const year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
    // ok() refuses dates such as 30 February. Hour 24 and second 60 are refused as well.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59) throw bad();
    // The fields are taken as if they were UTC. The branches below subtract the zone's offset from
    // this value.
    const ConstatTime wall = sys_days(ymd) + hours(h) + minutes(mi) + seconds(s) + microseconds(micros);
    if (at == text.size()) {
        // No zone: the local time of this machine.
        QDateTime local(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
        return wall - seconds(local.offsetFromUtc());
    }
    if ((text[at] == 'Z' || text[at] == 'z') && at + 1 == text.size()) return wall;
    if (text[at] == '+' || text[at] == '-') {
        // East of Greenwich is ahead of UTC, so its offset is subtracted: 12:00+02:00 becomes
        // 10:00 UTC, and 12:00-05:30 becomes 17:30 UTC.
        const int sign = text[at] == '+' ? 1 : -1;
        int oh = 0, om = 0;
        if (!digits(text, at + 1, 2, oh)) throw bad();
        std::size_t next = at + 3;
        // The colon is optional and so are the minutes: "+02", "+0200" and "+02:00" mean the same.
        if (next < text.size() && text[next] == ':') ++next;
        if (next < text.size()) {
            if (!digits(text, next, 2, om)) throw bad();
            next += 2;
        }
        if (next != text.size() || oh > 23 || om > 59) throw bad();
        return wall - sign * (hours(oh) + minutes(om));
    }
    throw bad();
}

// Cut to microseconds, the finest step the text form can hold, so that a time written and read
// back compares equal.
ConstatTime constatNow() { return time_point_cast<microseconds>(system_clock::now()); }

// These words are the ones WebConstatModel::fromJson compares against, so both places must change
// together.
const char* webConstatStatusName(WebConstatStatus status) {
    return status == WebConstatStatus::anchored ? "anchored" : "draft";
}

// ordered_json keeps keys in insertion order, so the order of these assignments is the order in
// the serialised text.
nlohmann::ordered_json ConstatAuditReport::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["ipAddress"] = ipAddress;
    json["ntpOffsetMs"] = ntpOffsetMs;
    json["proxyDetected"] = proxyDetected;
    json["osInfo"] = osInfo;
    json["capturedAt"] = capturedAt;
    return json;
}

ConstatAuditReport ConstatAuditReport::fromJson(const nlohmann::ordered_json& json) {
    requireObject(json, "auditReport");
    ConstatAuditReport out;
    out.ipAddress = requiredText(json, "ipAddress");
    const auto& offset = member(json, "ntpOffsetMs");
    // True for signed and unsigned integers alike, but a number with a decimal point, such as
    // 12.0, is refused.
    if (!offset.is_number_integer()) throw ConstatFormatError("ntpOffsetMs: expected an integer");
    // The parser holds non-negative integers as unsigned. Without this test, 9223372036854775808
    // would turn negative when read as a signed 64-bit value.
    if (offset.is_number_unsigned() && offset.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        throw ConstatFormatError("ntpOffsetMs: out of range");
    }
    out.ntpOffsetMs = offset.get<std::int64_t>();
    const auto& proxy = member(json, "proxyDetected");
    if (!proxy.is_boolean()) throw ConstatFormatError("proxyDetected: expected a boolean");
    out.proxyDetected = proxy.get<bool>();
    out.osInfo = requiredText(json, "osInfo");
    // Only checked to be a string. The text is not parsed as a date, so it is written back exactly
    // as it came.
    out.capturedAt = requiredText(json, "capturedAt");
    return out;
}

nlohmann::ordered_json CapturedPage::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["url"] = url;
    json["screenshotPath"] = screenshotPath;
    json["htmlSource"] = htmlSource;
    json["dnsResult"] = dnsResult;
    json["capturedAt"] = capturedAt;
    return json;
}

CapturedPage CapturedPage::fromJson(const nlohmann::ordered_json& json) {
    requireObject(json, "capture");
    CapturedPage out;
    out.url = requiredText(json, "url");
    out.screenshotPath = requiredText(json, "screenshotPath");
    out.htmlSource = requiredText(json, "htmlSource");
    out.dnsResult = requiredText(json, "dnsResult");
    out.capturedAt = requiredText(json, "capturedAt");
    return out;
}

// Returns an anchored copy with the new txid and leaves this record as it was. The time-stamp
// fields given replace the old ones, and those left unset keep their earlier value, so this call
// cannot clear them.
WebConstatModel WebConstatModel::copyWith(std::string newTxid, TimestampFields fields) const {
    WebConstatModel out = *this;
    out.status = WebConstatStatus::anchored;
    out.txid = std::move(newTxid);
    // An error left from an earlier attempt no longer applies once the record is anchored.
    out.anchorError.reset();
    if (fields.tsSignatureB64) out.tsSignatureB64 = std::move(fields.tsSignatureB64);
    if (fields.timestampedAt) out.timestampedAt = std::move(fields.timestampedAt);
    if (fields.tsaProvider) out.tsaProvider = std::move(fields.tsaProvider);
    if (fields.timestampStatus) out.timestampStatus = std::move(fields.timestampStatus);
    return out;
}

nlohmann::ordered_json WebConstatModel::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["id"] = id;
    json["title"] = title;
    json["timestamp"] = formatConstatTime(timestamp);
    json["status"] = webConstatStatusName(status);
    json["auditReport"] = auditReport.toJson();
    nlohmann::ordered_json pages = nlohmann::ordered_json::array();
    for (const auto& page : captures) pages.push_back(page.toJson());
    json["captures"] = std::move(pages);
    json["fileHash"] = fileHash;
    // txid is written even when unset, as null, while the optional fields further down are left
    // out altogether. fromJson reads both forms back as nullopt.
    json["txid"] = txid ? nlohmann::ordered_json(*txid) : nlohmann::ordered_json(nullptr);
    json["signature"] = signature;
    json["publicKey"] = publicKey;
    const auto optional = [&](const char* key, const std::optional<std::string>& value) {
        if (value) json[key] = *value;
    };
    optional("pqcAlgorithm", pqcAlgorithm);
    optional("anchorError", anchorError);
    optional("tsSignatureB64", tsSignatureB64);
    optional("timestampedAt", timestampedAt);
    optional("tsaProvider", tsaProvider);
    optional("timestampStatus", timestampStatus);
    return json;
}

WebConstatModel WebConstatModel::fromJson(const nlohmann::ordered_json& json) {
    requireObject(json, "record");
    WebConstatModel out;
    out.id = requiredText(json, "id");
    out.title = requiredText(json, "title");
    // parseConstatTime reports bad text as std::invalid_argument. It is rethrown so that callers
    // see the same error type as for other malformed fields.
    try {
        out.timestamp = parseConstatTime(requiredText(json, "timestamp"));
    } catch (const std::invalid_argument& e) {
        throw ConstatFormatError(e.what());
    }
    const std::string status = requiredText(json, "status");
    if (status == "anchored") {
        out.status = WebConstatStatus::anchored;
    } else if (status == "draft") {
        out.status = WebConstatStatus::draft;
    } else {
        // An unknown status is refused and not taken for a draft, which would change its meaning
        // on the next save.
        throw ConstatFormatError("status: unknown value " + status);
    }
    out.auditReport = ConstatAuditReport::fromJson(member(json, "auditReport"));
    const auto& pages = member(json, "captures");
    if (!pages.is_array()) throw ConstatFormatError("captures: expected an array");
    // Pages keep their order. An empty array is accepted, but one malformed page makes the whole
    // record fail.
    for (const auto& page : pages) out.captures.push_back(CapturedPage::fromJson(page));
    out.fileHash = requiredText(json, "fileHash");
    out.txid = optionalText(json, "txid");
    out.signature = requiredText(json, "signature");
    out.publicKey = requiredText(json, "publicKey");
    out.pqcAlgorithm = optionalText(json, "pqcAlgorithm");
    out.anchorError = optionalText(json, "anchorError");
    out.tsSignatureB64 = optionalText(json, "tsSignatureB64");
    out.timestampedAt = optionalText(json, "timestampedAt");
    out.tsaProvider = optionalText(json, "tsaProvider");
    out.timestampStatus = optionalText(json, "timestampStatus");
    return out;
}

} // namespace tw
