#include "tools/fake_phone/pair_record.h"

#include <array>
#include <utility>

namespace fake_phone {
namespace {

using TextField = std::string PairRecord::*;
constexpr std::array<std::pair<const char *, TextField>, 2> textFields{{
    {"HostID", &PairRecord::hostId},
    {"SystemBUID", &PairRecord::systemBuid},
}};
constexpr std::array<std::pair<const char *, TextField>, 6> dataFields{{
    {"DeviceCertificate", &PairRecord::deviceCertificate},
    {"HostCertificate", &PairRecord::hostCertificate},
    {"HostPrivateKey", &PairRecord::hostPrivateKey},
    {"RootCertificate", &PairRecord::rootCertificate},
    {"RootPrivateKey", &PairRecord::rootPrivateKey},
    {"EscrowBag", &PairRecord::escrowBag},
}};

} // namespace

Plist PairRecord::toPlist() const
{
    Plist record = Plist::dictionary();
    for (const auto &[key, field] : textFields)
        record.set(key, Plist::string(this->*field));
    for (const auto &[key, field] : dataFields) {
        if (!(this->*field).empty())
            record.set(key, Plist::data(this->*field));
    }
    return record;
}

std::optional<PairRecord> PairRecord::fromPlist(plist_t record)
{
    PairRecord result;
    for (const auto &[key, field] : textFields)
        result.*field = stringAt(record, key).value_or("");
    for (const auto &[key, field] : dataFields)
        result.*field = dataOf(item(record, key)).value_or("");
    if (result.hostId.empty() || result.deviceCertificate.empty())
        return std::nullopt;
    return result;
}

} // namespace fake_phone
