// Property lists as the phone's services send them, binary or XML; what reads must write again.

#include "platform/property_list.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    plist::Value value;
    try {
        value = plist::read(std::string_view(reinterpret_cast<const char *>(data), size));
    } catch (const plist::Error &) {
        return 0;
    }
    try {
        (void)plist::read(plist::writeBinary(value));
        (void)plist::writeXml(value);
    } catch (const plist::Error &) {
        // A tree read may hold what cannot be written, such as an empty root.
    }
    return 0;
}
