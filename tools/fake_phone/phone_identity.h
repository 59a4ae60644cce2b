#pragma once

#include "tools/fake_phone/pair_record.h"

#include <openssl/ssl.h>

#include <memory>
#include <string>

namespace fake_phone {

struct FreeSslContext {
    void operator()(SSL_CTX *context) const { SSL_CTX_free(context); }
};
using SslContext = std::unique_ptr<SSL_CTX, FreeSslContext>;

/// The phone's own key pair, made when the phone is made: nothing secret is kept anywhere else.
class PhoneIdentity
{
public:
    PhoneIdentity();
    ~PhoneIdentity();
    PhoneIdentity(const PhoneIdentity &) = delete;
    PhoneIdentity &operator=(const PhoneIdentity &) = delete;

    /// The public key as the phone hands it out before pairing: PEM, in the RSA form.
    [[nodiscard]] const std::string &publicKeyPem() const { return m_publicKeyPem; }

    /// A complete record of a computer that this phone already trusts, as if it had paired earlier.
    [[nodiscard]] PairRecord trustedComputer(const std::string &hostId, const std::string &systemBuid,
                                             const std::string &escrowBag) const;

    /// A TLS server that presents the device certificate of a pairing with this phone's key, and takes only a
    /// computer whose certificate the pairing's authority signed; null when the certificate is not one of this key
    /// or the authority's cannot be read.
    [[nodiscard]] SslContext serverContext(const std::string &deviceCertificatePem,
                                           const std::string &rootCertificatePem) const;

private:
    struct Key;
    std::unique_ptr<Key> m_key;
    std::string m_publicKeyPem;
};

} // namespace fake_phone
