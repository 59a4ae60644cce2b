#include "tools/fake_phone/phone_identity.h"

#include <openssl/bio.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace fake_phone {
namespace {

// The host's TLS stack refuses shorter keys at Debian's default security level.
constexpr unsigned keyBits = 2048;
constexpr long tenYears = 10L * 365 * 24 * 3600;

struct FreeKey {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct FreeCertificate {
    void operator()(X509 *certificate) const { X509_free(certificate); }
};
struct FreeBio {
    void operator()(BIO *bio) const { BIO_free(bio); }
};
struct FreeEncoder {
    void operator()(OSSL_ENCODER_CTX *encoder) const { OSSL_ENCODER_CTX_free(encoder); }
};
using KeyPointer = std::unique_ptr<EVP_PKEY, FreeKey>;
using CertificatePointer = std::unique_ptr<X509, FreeCertificate>;
using BioPointer = std::unique_ptr<BIO, FreeBio>;

void check(bool succeeded, const char *what)
{
    if (!succeeded)
        throw std::runtime_error(std::string("Cannot ") + what);
}

KeyPointer newKey()
{
    KeyPointer key(EVP_RSA_gen(keyBits));
    check(key != nullptr, "make an RSA key");
    return key;
}

std::string bioText(BIO *bio)
{
    char *text = nullptr;
    const long length = BIO_get_mem_data(bio, &text);
    return std::string(text, static_cast<size_t>(length));
}

std::string certificatePem(X509 *certificate)
{
    const BioPointer bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(bio.get(), certificate) == 1, "write a certificate");
    return bioText(bio.get());
}

std::string privateKeyPem(EVP_PKEY *key)
{
    const BioPointer bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "write a key");
    return bioText(bio.get());
}

std::string rsaPublicKeyPem(EVP_PKEY *key)
{
    const std::unique_ptr<OSSL_ENCODER_CTX, FreeEncoder> encoder(
        OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_PUBLIC_KEY, "PEM", "type-specific", nullptr));
    const BioPointer bio(BIO_new(BIO_s_mem()));
    check(encoder && OSSL_ENCODER_to_bio(encoder.get(), bio.get()) == 1, "write a public key");
    return bioText(bio.get());
}

CertificatePointer readCertificate(const std::string &pem)
{
    const BioPointer bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return CertificatePointer(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

/// A certificate for `subject`, signed by `issuerKey`; a certificate authority when it signs itself.
CertificatePointer newCertificate(EVP_PKEY *subject, EVP_PKEY *issuerKey, long serial)
{
    CertificatePointer certificate(X509_new());
    check(certificate != nullptr, "make a certificate");
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), tenYears);
    X509_set_pubkey(certificate.get(), subject);
    const char *constraints = subject == issuerKey ? "critical,CA:TRUE" : "critical,CA:FALSE";
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, NID_basic_constraints, constraints);
    check(extension != nullptr, "add certificate constraints");
    X509_add_ext(certificate.get(), extension, -1);
    X509_EXTENSION_free(extension);
    check(X509_sign(certificate.get(), issuerKey, EVP_sha256()) > 0, "sign a certificate");
    return certificate;
}

} // namespace

struct PhoneIdentity::Key {
    KeyPointer pair = newKey();
};

PhoneIdentity::PhoneIdentity() : m_key(std::make_unique<Key>()), m_publicKeyPem(rsaPublicKeyPem(m_key->pair.get())) {}

PhoneIdentity::~PhoneIdentity() = default;

PairRecord PhoneIdentity::trustedComputer(const std::string &hostId, const std::string &systemBuid,
                                          const std::string &escrowBag) const
{
    const KeyPointer rootKey = newKey();
    const KeyPointer hostKey = newKey();
    const CertificatePointer root = newCertificate(rootKey.get(), rootKey.get(), 0);
    const CertificatePointer host = newCertificate(hostKey.get(), rootKey.get(), 1);
    const CertificatePointer device = newCertificate(m_key->pair.get(), rootKey.get(), 2);

    PairRecord record;
    record.hostId = hostId;
    record.systemBuid = systemBuid;
    record.deviceCertificate = certificatePem(device.get());
    record.hostCertificate = certificatePem(host.get());
    record.hostPrivateKey = privateKeyPem(hostKey.get());
    record.rootCertificate = certificatePem(root.get());
    record.rootPrivateKey = privateKeyPem(rootKey.get());
    record.escrowBag = escrowBag;
    return record;
}

SslContext PhoneIdentity::serverContext(const std::string &deviceCertificatePem) const
{
    const CertificatePointer certificate = readCertificate(deviceCertificatePem);
    SslContext context(SSL_CTX_new(TLS_server_method()));
    if (!certificate || !context)
        return nullptr;
    // Hosts sign the phone's certificate with whatever digest they were built with, old ones with SHA-1.
    SSL_CTX_set_security_level(context.get(), 0);
    if (SSL_CTX_use_certificate(context.get(), certificate.get()) != 1 ||
        SSL_CTX_use_PrivateKey(context.get(), m_key->pair.get()) != 1 || SSL_CTX_check_private_key(context.get()) != 1)
        return nullptr;
    return context;
}

} // namespace fake_phone
