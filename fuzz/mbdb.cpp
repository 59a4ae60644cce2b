// The binary catalogue of older backups: a header, then records of length-prefixed fields.

#include "fuzz/input_file.h"
#include "recovery/backup/backup_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    BackupIndex index;
    (void)index.readMbdb(fuzz::writeInput(data, size, "Manifest.mbdb"));
    for (const BackupFileEntry &entry : index.entries())
        (void)index.pathOf(entry.domain, entry.relativePath);
    return 0;
}
