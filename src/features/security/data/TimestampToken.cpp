/*
 * Parses a time-stamp token, DER or base64, with OpenSSL and compares the digest it carries with
 * an archive's hash. The parsing step copies what it needs out of the OpenSSL structures, so the
 * comparison works on plain values; input that fails to decode or parse yields no token and the
 * final answer is then false.
 */
#include "features/security/data/TimestampToken.h"

#include "core/crypto/Encoding.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>

#include <memory>

namespace tw {

std::optional<TimestampToken> TimestampToken::read(const Bytes& der) {
    if (der.empty()) return std::nullopt;
    // d2i_PKCS7 moves p past the bytes it consumed, which is what makes the end-of-input check
    // below possible.
    const unsigned char* p = der.data();
    std::unique_ptr<PKCS7, decltype(&PKCS7_free)> cms(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())),
                                                      PKCS7_free);
    // Trailing bytes after the structure mean it is not one token.
    if (!cms || p != der.data() + der.size()) return std::nullopt;
    std::unique_ptr<TS_TST_INFO, decltype(&TS_TST_INFO_free)> info(PKCS7_to_TS_TST_INFO(cms.get()),
                                                                   TS_TST_INFO_free);
    if (!info) return std::nullopt;

    TimestampToken token;
    // These getters return pointers that info still owns, hence the copies into token.
    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
    const X509_ALGOR* algorithm = TS_MSG_IMPRINT_get_algo(imprint);
    const ASN1_OCTET_STRING* digest = TS_MSG_IMPRINT_get_msg(imprint);
    if (!algorithm || !digest) return std::nullopt;
    const int nid = OBJ_obj2nid(algorithm->algorithm);
    // An algorithm unknown to OpenSSL leaves the name empty: the token still reads, but stamps
    // answers false.
    if (const char* name = nid == NID_undef ? nullptr : OBJ_nid2sn(nid)) token.digestAlgorithm = name;
    token.imprint.assign(digest->data, digest->data + digest->length);
    if (const ASN1_GENERALIZEDTIME* time = TS_TST_INFO_get_time(info.get())) {
        token.genTime.assign(reinterpret_cast<const char*>(time->data), static_cast<std::size_t>(time->length));
    }
    return token;
}

std::optional<TimestampToken> TimestampToken::readBase64(std::string_view tokenB64) {
    const auto der = base64Decode(tokenB64);
    if (!der) return std::nullopt;
    return read(*der);
}

bool TimestampToken::stamps(std::string_view fileHash) const {
    if (digestAlgorithm != "SHA256" || imprint.size() != 32) return false;
    return hexEncode(imprint) == fileHash;
}

bool timestampTokenStamps(std::string_view tokenB64, std::string_view fileHash) {
    const auto token = TimestampToken::readBase64(tokenB64);
    return token && token->stamps(fileHash);
}

} // namespace tw
