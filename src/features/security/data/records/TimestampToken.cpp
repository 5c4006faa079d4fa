/*
 * Decodes time-stamp tokens with OpenSSL and finds out what a record's token was issued over.
 * Base64 text becomes DER, then a PKCS7 structure, then a TS_TST_INFO, from which the imprint and
 * time are copied out. checkTimestampToken compares that imprint with the record's fileHash first,
 * then with the SHA-256 of its signed form. Two independent helpers at the end format a time and
 * match provider labels.
 */
#include "features/security/data/records/TimestampToken.h"

#include "core/crypto/Encoding.h"
#include "core/crypto/hash/Sha256.h"
#include "features/security/data/records/NotarisationModel.h"

#include <nlohmann/json.hpp>

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>

#include <QDateTime>

#include <ctime>
#include <memory>

namespace tw {

namespace {

std::optional<std::int64_t> secondsOf(const ASN1_GENERALIZEDTIME* time) {
    std::tm tm{};
    // The null test comes first because ASN1_TIME_to_tm fills in the current time for a null
    // pointer.
    if (!time || ASN1_TIME_to_tm(time, &tm) != 1) return std::nullopt;
    // timegm takes the fields as UTC; mktime would shift them by the local time zone.
    return static_cast<std::int64_t>(timegm(&tm));
}

} // namespace

std::optional<TimestampToken> TimestampToken::read(const Bytes& der) {
    if (der.empty()) return std::nullopt;
    const unsigned char* p = der.data();
    // d2i_PKCS7 moves p past what it parsed, which the trailing-bytes test below relies on.
    std::unique_ptr<PKCS7, decltype(&PKCS7_free)> cms(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())),
                                                      PKCS7_free);
    // Trailing bytes after the structure mean it is not one token.
    if (!cms || p != der.data() + der.size()) return std::nullopt;
    // A separate object with its own owner. It is null when the CMS content is something other
    // than time-stamp information, such as an ordinary signature.
    std::unique_ptr<TS_TST_INFO, decltype(&TS_TST_INFO_free)> info(PKCS7_to_TS_TST_INFO(cms.get()),
                                                                   TS_TST_INFO_free);
    if (!info) return std::nullopt;

    TimestampToken token;
    // The pointers taken from info are borrowed and end with it, so the token copies the bytes.
    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
    const X509_ALGOR* algorithm = TS_MSG_IMPRINT_get_algo(imprint);
    const ASN1_OCTET_STRING* digest = TS_MSG_IMPRINT_get_msg(imprint);
    if (!algorithm || !digest) return std::nullopt;
    const int nid = OBJ_obj2nid(algorithm->algorithm);
    // An unknown algorithm leaves the name empty: the token still reads, but stamps() is false for
    // it.
    if (const char* name = nid == NID_undef ? nullptr : OBJ_nid2sn(nid)) token.digestAlgorithm = name;
    token.imprint.assign(digest->data, digest->data + digest->length);
    // A token without a time still reads, with an empty genTime and no seconds.
    if (const ASN1_GENERALIZEDTIME* time = TS_TST_INFO_get_time(info.get())) {
        token.genTime.assign(reinterpret_cast<const char*>(time->data), static_cast<std::size_t>(time->length));
        token.genTimeSeconds = secondsOf(time);
    }
    return token;
}

std::optional<TimestampToken> TimestampToken::readBase64(std::string_view tokenB64) {
    const auto der = base64Decode(tokenB64);
    if (!der) return std::nullopt;
    return read(*der);
}

bool TimestampToken::stamps(std::string_view fileHash) const {
    // Another digest, such as SHA-512, is refused before its imprint is compared with a SHA-256
    // hash.
    if (digestAlgorithm != "SHA256" || imprint.size() != 32) return false;
    return hexEncode(imprint) == fileHash;
}

bool timestampTokenStamps(std::string_view tokenB64, std::string_view fileHash) {
    const auto token = TimestampToken::readBase64(tokenB64);
    return token && token->stamps(fileHash);
}

// Tokens are issued over the hash of these exact bytes: changing the key order, the spacing or v
// would stop existing tokens from matching.
std::string proofSignedForm(const NotarisationModel& record) {
    nlohmann::ordered_json form = nlohmann::ordered_json::object();
    form["fileHash"] = record.fileHash;
    form["pqcAlgorithm"] = record.pqcAlgorithm;
    form["publicKey"] = record.publicKey;
    form["signature"] = record.signature;
    form["v"] = 1;
    // Compact, with non-ASCII text left unescaped; invalid UTF-8 becomes U+FFFD instead of
    // throwing.
    return form.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

TimestampCheck checkTimestampToken(const NotarisationModel& record) {
    TimestampCheck check;
    if (!record.tsSignatureB64) return check;
    // From here on the state is set to the outcome that holds if the next step fails, so each
    // early return already carries the right answer.
    check.state = TimestampTokenState::unreadable;
    if (record.tsSignatureB64->empty()) return check;
    const auto der = base64Decode(*record.tsSignatureB64);
    if (!der) return check;
    // Set before parsing, so a notAToken result has a size too.
    check.tokenSize = der->size();
    const auto token = TimestampToken::read(*der);
    if (!token) {
        check.state = TimestampTokenState::notAToken;
        return check;
    }
    check.state = TimestampTokenState::otherSubject;
    if (token->stamps(record.fileHash)) {
        check.state = TimestampTokenState::stampsFile;
    } else {
        // Computed only when the file hash did not match, so stampsFile takes precedence.
        const Sha256Digest signedForm = sha256(proofSignedForm(record));
        if (token->stamps(hexEncode(signedForm.data(), signedForm.size()))) {
            check.state = TimestampTokenState::stampsSignedForm;
        }
    }
    // The time of a token over something else is withheld, as it says nothing about this proof.
    if (check.matches()) check.genTimeSeconds = token->genTimeSeconds;
    return check;
}

std::string utcDateTimeText(std::int64_t secondsSinceEpoch) {
    const QDateTime u = QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, Qt::UTC);
    // Pads to two digits, 5 becoming "05", so 0 seconds gives "01/01/1970 00:00:00 UTC".
    auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("%1/%2/%3 %4:%5:%6 UTC")
        .arg(two(u.date().day()), two(u.date().month()), QString::number(u.date().year()), two(u.time().hour()),
             two(u.time().minute()), two(u.time().second()))
        .toStdString();
}

// The match is a case-sensitive substring search. With "Foo, Bar" the first comma is at 3, the
// second name starts at 4 and is trimmed to "Bar"; then comma is clamped to the size, 8, and start
// becomes 9, which ends the loop.
bool isQualifiedTsaLabel(std::string_view label, std::string_view qualifiedNames) {
    std::size_t start = 0;
    while (start <= qualifiedNames.size()) {
        const std::size_t comma = std::min(qualifiedNames.find(',', start), qualifiedNames.size());
        std::string_view name = qualifiedNames.substr(start, comma - start);
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        if (!name.empty() && label.find(name) != std::string_view::npos) return true;
        start = comma + 1;
    }
    return false;
}

} // namespace tw
