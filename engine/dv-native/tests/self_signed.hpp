#pragma once
// A throwaway self-signed certificate for 127.0.0.1, written as PEM files, for the HTTPS test.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>

namespace dv::native::test {

inline bool write_self_signed(const std::filesystem::path& cert, const std::filesystem::path& key) {
    EVP_PKEY* pkey = EVP_RSA_gen(2048);
    if (!pkey) return false;
    X509* x = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, pkey);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(x, name);
    bool ok = X509_sign(x, pkey, EVP_sha256()) > 0;
    if (FILE* f = std::fopen(cert.c_str(), "wb")) {
        ok = ok && PEM_write_X509(f, x);
        std::fclose(f);
    } else {
        ok = false;
    }
    if (FILE* f = std::fopen(key.c_str(), "wb")) {
        ok = ok && PEM_write_PrivateKey(f, pkey, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(f);
    } else {
        ok = false;
    }
    X509_free(x);
    EVP_PKEY_free(pkey);
    return ok;
}

}  // namespace dv::native::test
