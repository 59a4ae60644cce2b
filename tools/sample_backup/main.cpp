// make-sample-backup DIR [--size small|medium|large]: writes a made-up, repeatable backup of an iPhone.

#include "tools/sample_backup/sample_backup.h"

#include <cstdio>
#include <exception>
#include <string_view>

namespace {

int usage()
{
    std::fputs("usage: make-sample-backup DIR [--size small|medium|large]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    SampleBackupOptions options;
    const char *folder = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--size" && i + 1 < argc) {
            const auto size = sampleSizeNamed(argv[++i]);
            if (!size)
                return usage();
            options.size = *size;
        } else if (!folder && !argument.starts_with("-")) {
            folder = argv[i];
        } else {
            return usage();
        }
    }
    if (!folder)
        return usage();
    // The chat app's side of the sample joins here, through options.writeChats.
    try {
        writeSampleBackup(folder, options);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "make-sample-backup: %s\n", error.what());
        return 1;
    }
    return 0;
}
