#include "installer/tandro/outbox_file.h"

#include <boost/archive/binary_iarchive_impl.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_binary_iarchive.ipp>
#include <boost/archive/impl/basic_binary_iprimitive.ipp>
#include <boost/serialization/list.hpp>
#include <boost/serialization/string.hpp>

#include <sstream>

namespace {

/// The library's binary input archive, except that no length it reads may exceed the stored bytes: its own reader
/// would size a text by whatever length a damaged file holds before it finds the file too short.
class bounded_iarchive : public boost::archive::binary_iarchive_impl<bounded_iarchive, char, std::char_traits<char>>
{
    using base = boost::archive::binary_iarchive_impl<bounded_iarchive, char, std::char_traits<char>>;
    friend class boost::archive::detail::interface_iarchive<bounded_iarchive>;
    friend class boost::archive::basic_binary_iarchive<bounded_iarchive>;
    friend class boost::archive::basic_binary_iprimitive<bounded_iarchive, char, std::char_traits<char>>;
    friend class boost::archive::load_access;

public:
    bounded_iarchive(std::istream &stream, std::size_t largestLength) : base(stream, 0), m_largestLength(largestLength)
    {
        init(0);
    }

    using base::load;
    void load(std::size_t &length)
    {
        base::load(length);
        if (length > m_largestLength)
            boost::serialization::throw_exception(
                boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error));
    }

private:
    std::size_t m_largestLength;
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
        bounded_iarchive archive(stream, bytes.size());
        tracking_list events;
        archive >> events;
        return events.size() > outboxLimit ? tracking_list{} : events;
    } catch (...) {
        return {};
    }
}
