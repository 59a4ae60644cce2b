#pragma once

#include "tools/fake_phone/plist_value.h"

#include <optional>
#include <string>

namespace fake_phone {

/// What a computer keeps after a phone has trusted it, as the usbmuxd daemon stores it: the certificates and keys
/// in PEM, the computer's identifiers and the phone's escrow bag.
struct PairRecord {
    std::string hostId;
    std::string systemBuid;
    std::string deviceCertificate;
    std::string hostCertificate;
    std::string hostPrivateKey;
    std::string rootCertificate;
    std::string rootPrivateKey;
    std::string escrowBag;

    [[nodiscard]] Plist toPlist() const;
    /// Nothing when an identifier or the device certificate is missing.
    [[nodiscard]] static std::optional<PairRecord> fromPlist(plist_t record);
};

} // namespace fake_phone
