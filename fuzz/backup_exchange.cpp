// The phone's side of a backup: framed property lists of requests and the raw streams of uploaded files, served into a
// backup folder that is emptied before each input.

#include "ios_device/backup/backup_exchange.h"

#include "fuzz/input_file.h"
#include "ios_device/util/c_error.h"
#include "ios_device/util/ferror.h"

#include <boost/thread/exceptions.hpp>

#include <algorithm>
#include <cstring>

namespace {

constexpr const char *udid = "00008030-001A2C3E0E38802E";

// The phone's bytes come from the input, then it hangs up; what the computer sends is dropped.
class InputStream final : public ServiceStream
{
public:
    explicit InputStream(std::string_view bytes) : m_bytes(bytes) {}

    long sendSome(const char *, size_t length, std::chrono::milliseconds) override { return static_cast<long>(length); }

    long receiveSome(char *buffer, size_t capacity, std::chrono::milliseconds) override
    {
        if (m_bytes.empty())
            return closed;
        const size_t count = std::min(capacity, m_bytes.size());
        std::memcpy(buffer, m_bytes.data(), count);
        m_bytes.remove_prefix(count);
        return static_cast<long>(count);
    }

private:
    std::string_view m_bytes;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const backup_target target((fuzz::scratchFolder() / "backups").string(), udid, udid);
    std::filesystem::remove_all(target.directory());
    std::filesystem::create_directories(target.directory());

    InputStream stream(std::string_view(reinterpret_cast<const char *>(data), size));
    message_channel channel(stream, nullptr, {.stall_limit = {}, .detach_grace = {}, .poll = {}});
    backup_exchange exchange(channel, target, nullptr);
    // These are how a backup ends in failure; anything else escaping would end the backup worker.
    try {
        exchange.run();
    } catch (const CError &) {
    } catch (const util::ferror &) {
    } catch (const util::interrupt::thread_interrupted &) {
    }
    return 0;
}
