#include "tools/fake_phone/phone_identity.h"

#include "platform/openssl_pointers.h"
#include "platform/pairing_certificates.h"

#include <openssl/bio.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace fake_phone {
namespace {

// The host's TLS stack refuses shorter keys at Debian's default security level.
constexpr unsigned keyBits = 2048;

struct FreeEncoder {
    void operator()(OSSL_ENCODER_CTX *encoder) const { OSSL_ENCODER_CTX_free(encoder); }
};

using openssl::BioPointer;
using openssl::CertificatePointer;
using openssl::KeyPointer;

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

std::string rsaPublicKeyPem(EVP_PKEY *key)
{
    const std::unique_ptr<OSSL_ENCODER_CTX, FreeEncoder> encoder(
        OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_PUBLIC_KEY, "PEM", "type-specific", nullptr));
    const BioPointer bio(BIO_new(BIO_s_mem()));
    check(encoder && OSSL_ENCODER_to_bio(encoder.get(), bio.get()) == 1, "write a public key");
    return openssl::memoryText(bio.get());
}

CertificatePointer readCertificate(const std::string &pem)
{
    const BioPointer bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return CertificatePointer(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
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
    const std::optional<transport::PairingCertificates> made = transport::makePairingCertificates(m_publicKeyPem);
    check(made.has_value(), "make the certificates of a pairing");
    PairRecord record;
    record.hostId = hostId;
    record.systemBuid = systemBuid;
    record.deviceCertificate = made->deviceCertificate;
    record.hostCertificate = made->hostCertificate;
    record.hostPrivateKey = made->hostPrivateKey;
    record.rootCertificate = made->rootCertificate;
    record.rootPrivateKey = made->rootPrivateKey;
    record.escrowBag = escrowBag;
    return record;
}

SslContext PhoneIdentity::serverContext(const std::string &deviceCertificatePem,
                                        const std::string &rootCertificatePem) const
{
    const CertificatePointer certificate = readCertificate(deviceCertificatePem);
    const CertificatePointer root = readCertificate(rootCertificatePem);
    SslContext context(SSL_CTX_new(TLS_server_method()));
    if (!certificate || !root || !context ||
        X509_STORE_add_cert(SSL_CTX_get_cert_store(context.get()), root.get()) != 1)
        return nullptr;
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    // Hosts sign the phone's certificate with whatever digest they were built with, old ones with SHA-1.
    SSL_CTX_set_security_level(context.get(), 0);
    if (SSL_CTX_use_certificate(context.get(), certificate.get()) != 1 ||
        SSL_CTX_use_PrivateKey(context.get(), m_key->pair.get()) != 1 || SSL_CTX_check_private_key(context.get()) != 1)
        return nullptr;
    return context;
}

} // namespace fake_phone
