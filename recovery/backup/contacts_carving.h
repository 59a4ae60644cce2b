#pragma once

// Deleted contacts that the free space of an address book still holds.

#include <string>
#include <vector>

/// One carved row of the address book's full-text table.
struct CarvedContactRow {
    std::string first;
    std::string last;
    std::string phone;
};

/// The carved contact rows of an address-book file, in carving order. Empty when the file cannot be read, has no
/// free space or no full-text table, or when the analysis is stopped.
[[nodiscard]] std::vector<CarvedContactRow> recoverDeletedContacts(const std::string &addressBookPath);

/// The carved contact rows of an address-book file as wide texts, three a row: first name, last name and phone.
[[nodiscard]] std::vector<std::wstring> carveContactNameTable(const std::string &addressBookPath);
