#pragma once

// The keys and certificates with which this computer pairs with a phone, made here. No Qt.

#include <optional>
#include <string>
#include <string_view>

namespace transport {

/// What a pairing is made of, in PEM: a certificate authority of this computer's own, this computer's certificate
/// and key, and the phone's certificate for the phone's own public key, both signed by that authority.
struct PairingCertificates {
    std::string rootCertificate;
    std::string rootPrivateKey;
    std::string hostCertificate;
    std::string hostPrivateKey;
    std::string deviceCertificate;
};

/// Makes them for the phone's public key as lockdown hands it out (PEM, in the RSA or the generic form); nothing
/// when that key cannot be read.
[[nodiscard]] std::optional<PairingCertificates> makePairingCertificates(std::string_view devicePublicKeyPem);

/// A new identifier of this computer for one pairing: a random UUID in capitals.
[[nodiscard]] std::string newPairingHostId();

} // namespace transport
