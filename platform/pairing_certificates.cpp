#include "platform/pairing_certificates.h"

#include "platform/openssl_pointers.h"

#include <openssl/bio.h>
#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <cstdio>
#include <memory>

namespace transport {
namespace {

// A phone's TLS stack and Debian's default security level both refuse shorter keys.
constexpr unsigned keyBits = 2048;
constexpr long tenYears = 10L * 365 * 24 * 3600;
constexpr const char *authorityName = "Lumeno pairing authority";
constexpr const char *hostName = "Lumeno";
constexpr const char *phoneName = "Lumeno paired phone";

struct FreeDecoder {
    void operator()(OSSL_DECODER_CTX *decoder) const { OSSL_DECODER_CTX_free(decoder); }
};

using openssl::BioPointer;
using openssl::CertificatePointer;
using openssl::KeyPointer;

KeyPointer publicKey(std::string_view pem)
{
    EVP_PKEY *key = nullptr;
    const std::unique_ptr<OSSL_DECODER_CTX, FreeDecoder> decoder(
        OSSL_DECODER_CTX_new_for_pkey(&key, "PEM", nullptr, "RSA", EVP_PKEY_PUBLIC_KEY, nullptr, nullptr));
    if (!decoder)
        return nullptr;
    const auto *bytes = reinterpret_cast<const unsigned char *>(pem.data());
    size_t left = pem.size();
    if (OSSL_DECODER_from_data(decoder.get(), &bytes, &left) != 1) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    return KeyPointer(key);
}

std::string certificatePem(X509 *certificate)
{
    const BioPointer bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), certificate) != 1)
        return {};
    return openssl::memoryText(bio.get());
}

std::string privateKeyPem(EVP_PKEY *key)
{
    const BioPointer bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    return openssl::memoryText(bio.get());
}

bool addExtension(X509 *certificate, X509V3_CTX &context, int nid, const char *value)
{
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// Names the certificate's owner. A certificate whose owner and issuer had the same name, empty ones included, would
// count as signed by itself, and a peer that checks it against the authority would refuse it.
bool named(X509 *certificate, const char *commonName)
{
    X509_NAME *name = X509_get_subject_name(certificate);
    return X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(commonName),
                                      -1, -1, 0) == 1;
}

// A certificate for `subject` signed by `issuerKey`: the authority's own when it signs itself, otherwise one that
// signs and encrypts but issues nothing. The authority's certificate is also the one that the device library shows the
// phone in a session's TLS, so it signs and encrypts too. Each of a pairing's certificates has a serial number of its
// own.
CertificatePointer newCertificate(EVP_PKEY *subject, const char *commonName, long serial, EVP_PKEY *issuerKey,
                                  X509 *issuer)
{
    CertificatePointer certificate(X509_new());
    if (!certificate)
        return nullptr;
    const bool authority = issuer == nullptr;
    X509_set_version(certificate.get(), X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), tenYears);
    if (X509_set_pubkey(certificate.get(), subject) != 1 || !named(certificate.get(), commonName) ||
        X509_set_issuer_name(certificate.get(), X509_get_subject_name(authority ? certificate.get() : issuer)) != 1)
        return nullptr;
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, authority ? certificate.get() : issuer, certificate.get(), nullptr, nullptr, 0);
    const bool extended = addExtension(certificate.get(), context, NID_basic_constraints,
                                       authority ? "critical,CA:TRUE" : "critical,CA:FALSE") &&
                          addExtension(certificate.get(), context, NID_subject_key_identifier, "hash") &&
                          addExtension(certificate.get(), context, NID_authority_key_identifier, "keyid:always") &&
                          addExtension(certificate.get(), context, NID_key_usage,
                                       authority ? "critical,digitalSignature,keyEncipherment,keyCertSign,cRLSign"
                                                 : "critical,digitalSignature,keyEncipherment");
    if (!extended || X509_sign(certificate.get(), issuerKey, EVP_sha256()) <= 0)
        return nullptr;
    return certificate;
}

} // namespace

std::optional<PairingCertificates> makePairingCertificates(std::string_view devicePublicKeyPem)
{
    const KeyPointer deviceKey = publicKey(devicePublicKeyPem);
    if (!deviceKey)
        return std::nullopt;
    const KeyPointer rootKey(EVP_RSA_gen(keyBits));
    const KeyPointer hostKey(EVP_RSA_gen(keyBits));
    if (!rootKey || !hostKey)
        return std::nullopt;
    const CertificatePointer root = newCertificate(rootKey.get(), authorityName, 1, rootKey.get(), nullptr);
    if (!root)
        return std::nullopt;
    const CertificatePointer host = newCertificate(hostKey.get(), hostName, 2, rootKey.get(), root.get());
    const CertificatePointer device = newCertificate(deviceKey.get(), phoneName, 3, rootKey.get(), root.get());
    if (!host || !device)
        return std::nullopt;
    PairingCertificates made{certificatePem(root.get()), privateKeyPem(rootKey.get()), certificatePem(host.get()),
                             privateKeyPem(hostKey.get()), certificatePem(device.get())};
    for (const std::string *pem : {&made.rootCertificate, &made.rootPrivateKey, &made.hostCertificate,
                                   &made.hostPrivateKey, &made.deviceCertificate})
        if (pem->empty())
            return std::nullopt;
    return made;
}

std::string newPairingHostId()
{
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        return {};
    // Version 4, variant 1.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        std::array<char, 3> pair{};
        std::snprintf(pair.data(), pair.size(), "%02X", bytes[i]);
        text += pair.data();
    }
    return text;
}

} // namespace transport
