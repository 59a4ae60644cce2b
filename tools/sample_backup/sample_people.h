#pragma once

// The people of a sample phone: its contacts, and the numbers that call it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct SamplePostalAddress {
    std::string street;
    std::string subLocality;
    std::string city;
    std::string state;
    std::string zip;
    std::string country;
    std::string countryCode;
};

struct SamplePhone {
    std::string shown;  ///< As the address book stores it, such as "138 0013 8000".
    std::string digits; ///< The national number alone, as a call log may hold it.
    /// Its forms in the full-text table: as shown, international, with the prefixes to dial abroad, national.
    std::string searchForms;
};

struct SamplePerson {
    std::optional<std::string> first;
    std::optional<std::string> last;
    std::optional<std::string> organization;
    std::vector<SamplePhone> phones;
    std::vector<std::string> emails;
    std::vector<std::string> urls;
    std::vector<SamplePostalAddress> addresses;
    bool hasPicture = false;
    bool deleted = false;
};

/// Which people are deleted: how many, and whether spread over the table or in one run of rows.
struct SampleDeletion {
    int count = 0;
    bool inOneBlock = false;
};

/// `count` people, some of them deleted. Names and numbers are unique, in Chinese and English; the first few are
/// hand-made and cover the odd cases: a company without a name, a person without a phone, several phones and
/// addresses. Those are deleted only when nearly everybody is.
[[nodiscard]] std::vector<SamplePerson> makeSamplePeople(int count, SampleDeletion deletion);

/// A number that belongs to nobody in the address book; `index` makes it unique.
[[nodiscard]] std::string strangerNumber(int index);
