#pragma once

// The address book of a sample backup, its pictures and its full-text table.

#include "tools/sample_backup/sample_people.h"
#include "tools/sample_backup/sample_records.h"

#include <vector>

class BackupWriter;

/// Writes every person as a contact, then deletes the deleted ones as the phone does, so that their full-text rows
/// stay in the file's free space. Returns the contacts that the address book shows, with the deleted ones whose row
/// is still whole in the file and has a first name, a last name and a phone: the others are beyond recovery.
std::vector<SampleContact> writeAddressBook(BackupWriter &backup, const std::vector<SamplePerson> &people);

/// The name that the address book shows for a person: first name followed by last name, "-" for a missing part.
[[nodiscard]] std::string contactName(const SamplePerson &person);
