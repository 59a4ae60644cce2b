// A stored note: gzip around a protocol buffer that nests the text three fields deep.

#include "recovery/backup/readers/note_body.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    (void)noteBodyText(bytes);
    // The inner message alone, so that the fuzzer need not find a gzip stream to reach it.
    if (const auto document = protobufField(bytes, 2))
        if (const auto note = protobufField(*document, 3))
            (void)protobufField(*note, 2);
    return 0;
}
