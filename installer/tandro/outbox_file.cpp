#include "installer/tandro/outbox_file.h"

#include <boost/archive/binary_iarchive_impl.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_binary_iarchive.ipp>
#include <boost/archive/impl/basic_binary_iprimitive.ipp>
#include <boost/serialization/list.hpp>
#include <boost/serialization/string.hpp>

#include <algorithm>
#include <cstdint>
#include <sstream>

namespace {

/// The least that one stored event takes: the length of each of its four texts.
constexpr std::size_t smallestStoredEvent = 4 * sizeof(std::uint64_t);

/// The library's binary input archive, except that no length and no count it reads may exceed what the stored bytes
/// can hold: its own reader would size a text, or make a list of that many events, by whatever a damaged file says
/// before it finds the file too short.
class bounded_iarchive : public boost::archive::binary_iarchive_impl<bounded_iarchive, char, std::char_traits<char>>
{
    using base = boost::archive::binary_iarchive_impl<bounded_iarchive, char, std::char_traits<char>>;
    friend class boost::archive::detail::interface_iarchive<bounded_iarchive>;
    friend class boost::archive::basic_binary_iarchive<bounded_iarchive>;
    friend class boost::archive::basic_binary_iprimitive<bounded_iarchive, char, std::char_traits<char>>;
    friend class boost::archive::load_access;

public:
    bounded_iarchive(std::istream &stream, std::size_t largestLength, std::size_t largestCount)
        : base(stream, 0), m_largestLength(largestLength), m_largestCount(largestCount)
    {
        init(0);
    }

    using base::load;
    void load(std::size_t &length)
    {
        base::load(length);
        refuseAbove(length, m_largestLength);
    }

    template <typename T>
    void load_override(T &value)
    {
        base::load_override(value);
    }
    void load_override(boost::serialization::collection_size_type &count)
    {
        base::load_override(count);
        refuseAbove(count, m_largestCount);
    }

private:
    static void refuseAbove(std::size_t value, std::size_t largest)
    {
        if (value > largest)
            boost::serialization::throw_exception(
                boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error));
    }

    std::size_t m_largestLength;
    std::size_t m_largestCount;
};

} // namespace

template class boost::archive::basic_binary_iprimitive<bounded_iarchive, char, std::char_traits<char>>;
template class boost::archive::basic_binary_iarchive<bounded_iarchive>;
template class boost::archive::detail::archive_serializer_map<bounded_iarchive>;

std::string saveOutbox(const tracking_list &events)
{
    std::ostringstream stream;
    {
        boost::archive::binary_oarchive archive(stream);
        archive << events;
    }
    return stream.str();
}

tracking_list loadOutbox(std::string_view bytes)
{
    try {
        std::istringstream stream{std::string(bytes)};
        bounded_iarchive archive(stream, bytes.size(), std::min(outboxLimit, bytes.size() / smallestStoredEvent));
        tracking_list events;
        archive >> events;
        return events;
    } catch (...) {
        return {};
    }
}
