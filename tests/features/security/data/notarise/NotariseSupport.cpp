#include "NotariseSupport.h"

#include "core/crypto/Encoding.h"
#include "support/TestSupport.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509_vfy.h>

#include <cstdio>
#include <memory>

namespace tw::test {

std::string checkTimestampToken(const std::string& tokenB64, const Bytes& hash, const std::string& authorityPem) {
    const auto der = base64Decode(tokenB64);
    if (!der) return "token is not base64";
    const unsigned char* p = der->data();
    std::unique_ptr<PKCS7, decltype(&PKCS7_free)> token(d2i_PKCS7(nullptr, &p, static_cast<long>(der->size())),
                                                        PKCS7_free);
    if (!token) return "token is not a CMS structure";
    std::unique_ptr<TS_TST_INFO, decltype(&TS_TST_INFO_free)> info(PKCS7_to_TS_TST_INFO(token.get()),
                                                                   TS_TST_INFO_free);
    if (!info) return "token carries no TSTInfo";
    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
    const ASN1_OCTET_STRING* digest = TS_MSG_IMPRINT_get_msg(imprint);
    if (OBJ_obj2nid(TS_MSG_IMPRINT_get_algo(imprint)->algorithm) != NID_sha256) return "imprint is not SHA-256";
    if (Bytes(digest->data, digest->data + digest->length) != hash) return "imprint is not the file hash";
    if (authorityPem.empty()) return {};

    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(authorityPem.data(), static_cast<int>(authorityPem.size())),
                                                  BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
    if (!cert) return "authority certificate does not parse";
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, cert.get());
    X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
    std::unique_ptr<TS_VERIFY_CTX, decltype(&TS_VERIFY_CTX_free)> ctx(TS_VERIFY_CTX_new(), TS_VERIFY_CTX_free);
    TS_VERIFY_CTX_set_flags(ctx.get(), TS_VFY_VERSION | TS_VFY_SIGNATURE | TS_VFY_IMPRINT);
    TS_VERIFY_CTX_set_store(ctx.get(), store); // owned by ctx from here
    auto* copy = static_cast<unsigned char*>(OPENSSL_malloc(hash.size()));
    std::copy(hash.begin(), hash.end(), copy);
    TS_VERIFY_CTX_set_imprint(ctx.get(), copy, static_cast<long>(hash.size()));
    if (TS_RESP_verify_token(ctx.get(), token.get()) != 1) return "token signature does not verify";
    return {};
}

std::string unzipTest(const Bytes& zip) {
    TempDir dir;
    const auto file = dir / "archive.zip";
    writeFile(file, zip);
    const std::string command = "unzip -tq '" + file.string() + "' 2>&1";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "unzip could not be started";
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = ::pclose(pipe);
    return status == 0 ? std::string() : (output.empty() ? "unzip failed" : output);
}

} // namespace tw::test
