#include "installer/tandro/outbox_file.h"

#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>

#include <array>
#include <cstdint>
#include <sstream>

namespace {

using Texts = std::array<std::string *, 4>;
using ConstTexts = std::array<const std::string *, 4>;

ConstTexts textsOf(const tracking_info_type &event)
{
    return {&event.id, &event.category, &event.action, &event.label};
}

Texts textsOf(tracking_info_type &event)
{
    return {&event.id, &event.category, &event.action, &event.label};
}

/// The header that this build writes before the outbox. A stored outbox must begin with it: the archive's own check
/// of its header would trust a length in the file.
const std::string &archiveHeader()
{
    static const std::string header = [] {
        std::ostringstream stream;
        {
            boost::archive::binary_oarchive archive(stream);
        }
        return stream.str();
    }();
    return header;
}

} // namespace

std::string saveOutbox(const tracking_list &events)
{
    std::ostringstream stream;
    {
        boost::archive::binary_oarchive archive(stream);
        const auto count = static_cast<std::uint32_t>(events.size());
        archive << count;
        for (const tracking_info_type &event : events)
            for (const std::string *text : textsOf(event)) {
                const std::uint64_t length = text->size();
                archive << length;
                archive.save_binary(text->data(), text->size());
            }
    }
    return stream.str();
}

tracking_list loadOutbox(std::string_view bytes)
{
    if (!bytes.starts_with(archiveHeader()))
        return {};
    try {
        std::istringstream stream{std::string(bytes.substr(archiveHeader().size()))};
        boost::archive::binary_iarchive archive(stream, boost::archive::no_header);
        std::uint32_t count = 0;
        archive >> count;
        if (count > outboxLimit)
            return {};
        tracking_list events;
        for (std::uint32_t index = 0; index < count; ++index) {
            tracking_info_type &event = events.emplace_back();
            for (std::string *text : textsOf(event)) {
                std::uint64_t length = 0;
                archive >> length;
                // No text is longer than the file that holds it.
                if (length > bytes.size())
                    return {};
                text->resize(static_cast<std::size_t>(length));
                archive.load_binary(text->data(), text->size());
            }
        }
        return events;
    } catch (...) {
        return {};
    }
}
