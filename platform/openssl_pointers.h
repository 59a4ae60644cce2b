#pragma once

// Owning pointers of the OpenSSL objects that keys and certificates are made with, and the text a memory buffer
// holds. No Qt.

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace openssl {

struct FreeKey {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct FreeCertificate {
    void operator()(X509 *certificate) const { X509_free(certificate); }
};
struct FreeBio {
    void operator()(BIO *bio) const { BIO_free(bio); }
};
using KeyPointer = std::unique_ptr<EVP_PKEY, FreeKey>;
using CertificatePointer = std::unique_ptr<X509, FreeCertificate>;
using BioPointer = std::unique_ptr<BIO, FreeBio>;

/// What has been written to a memory buffer.
inline std::string memoryText(BIO *bio)
{
    char *text = nullptr;
    const long length = BIO_get_mem_data(bio, &text);
    return length > 0 ? std::string(text, static_cast<size_t>(length)) : std::string();
}

} // namespace openssl
