// make-sample-backup DIR [--size small|medium|large]: writes a made-up, repeatable backup of an iPhone.

#include "tools/sample_backup/sample_backup.h"
#include "tools/sample_chats/sample_chats.h"

#include <cstdio>
#include <exception>
#include <string_view>

namespace {

int usage()
{
    std::fputs("usage: make-sample-backup DIR [--size small|medium|large]\n", stderr);
    return 2;
}

/// The chat app's side: a believable history in the small sample, one busy account of 500-message chats in the others.
void writeSampleChats(const char *folder, SampleSize size)
{
    constexpr int messagesPerConversation = 500;
    if (size == SampleSize::Small)
        writeDemoChats(folder);
    else
        writeChatVolume(folder, size == SampleSize::Large ? 2000 : 200, messagesPerConversation);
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
    try {
        writeSampleBackup(folder, options);
        writeSampleChats(folder, options.size);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "make-sample-backup: %s\n", error.what());
        return 1;
    }
    return 0;
}
