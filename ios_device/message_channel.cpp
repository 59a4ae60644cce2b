#include "ios_device/message_channel.h"

#include "ios_device/util/c_error.h"
#include "ios_device/util/plist_conversions.h"
#include "platform/device_transport.h"

#include <boost/thread/thread.hpp>

#include <algorithm>

namespace {

constexpr size_t readSize = size_t{256} * 1024;

} // namespace

int32_t patient_stop::due()
{
    const int32_t reasons = m_requested();
    if (!reasons)
        return 0;
    const auto now = std::chrono::steady_clock::now();
    if (!m_seen)
        m_seen = now;
    return now - *m_seen >= m_grace ? reasons : 0;
}

message_channel::message_channel(ServiceStream &stream, std::function<bool()> detached, channel_timing timing,
                                 uint32_t largest)
    : m_stream(stream), m_detached(std::move(detached)), m_timing(timing), m_largest(std::min(largest, largest_frame))
{
}

message_channel::message_scope::message_scope(message_channel &channel) : m_channel(channel)
{
    if (m_channel.m_scopes++ == 0) {
        m_channel.m_begun.reset();
        m_channel.m_stalled.reset();
    }
}

message_channel::message_scope::~message_scope()
{
    --m_channel.m_scopes;
}

void message_channel::check_wanted()
{
    if (m_detached && m_detached())
        util::interrupt::throw_interrupted();
    if (m_stop)
        if (const int32_t reasons = m_stop())
            throw util::interrupt::thread_interrupted{reasons, 0};
    if (m_patientStop)
        if (const int32_t reasons = m_patientStop->due())
            throw util::interrupt::thread_interrupted{reasons, 0};
    // The owner of the thread asked it to stop, as the checks before a scan are once nobody waits for them.
    if (transport::stopRequested())
        throw util::interrupt::thread_interrupted{util::interrupt::stop_requested, 0};
    boost::this_thread::interruption_point();
}

void message_channel::ensure_usable()
{
    if (m_lost)
        connection_lost(false);
}

void message_channel::await_detach()
{
    // A phone often drops its connections just before its removal is announced.
    if (!m_detached)
        return;
    // A stop ends the wait as it ends any other, and a phone found still plugged in is waited for no longer.
    const auto until = clock_type::now() + m_timing.detach_grace;
    while (!m_detached() && clock_type::now() < until && !m_stream.stillPluggedIn()) {
        check_wanted();
        boost::this_thread::sleep_for(boost::chrono::milliseconds(m_timing.poll.count() / 4 + 1));
    }
    if (m_detached())
        util::interrupt::throw_interrupted();
}

void message_channel::connection_lost(bool closed)
{
    fail(closed, make_error(KESTRA_HERE, error_code::receive_failed, "An IO error occurred while receiving the data."));
}

void message_channel::send_failed(bool closed)
{
    fail(closed, make_error(KESTRA_HERE, error_code::send_failed, "Data transmission failure."));
}

void message_channel::fail(bool closed, const CError &error)
{
    if (closed)
        await_detach();
    if (m_detached && m_detached())
        util::interrupt::throw_interrupted();
    throw error;
}

bool message_channel::overdue(clock_type::time_point now) const
{
    return (m_stalled && now - *m_stalled > m_timing.stall_limit) ||
           (m_begun && now - *m_begun > m_timing.message_limit) || (m_deadline && now >= *m_deadline);
}

bool message_channel::limited(bool messageBegun) const
{
    // Bytes of the phone's that have begun to come are no wait for its owner.
    return messageBegun || m_stream.bytesBegun() || !m_unlimitedFirstByte || !m_unlimitedFirstByte();
}

// A limit whose moment has not come yet runs from now: no wait outlasts a limit by more than a moment.
std::chrono::milliseconds message_channel::wait_within(std::optional<clock_type::time_point> begun,
                                                       std::optional<clock_type::time_point> stalled) const
{
    const auto now = clock_type::now();
    const auto until =
        std::min({begun.value_or(now) + m_timing.message_limit, stalled.value_or(now) + m_timing.stall_limit,
                  m_deadline.value_or(clock_type::time_point::max())});
    return std::min(m_timing.poll,
                    std::max(std::chrono::ceil<std::chrono::milliseconds>(until - now), std::chrono::milliseconds(1)));
}

// Reads what has arrived into the buffer, waiting for at least one byte. The stop and the unplug are looked at
// after every wait, whatever it brought, so that a phone that trickles cannot hold them off.
void message_channel::fill(bool messageBegun)
{
    if (m_read == m_buffer.size()) {
        m_buffer.clear();
        m_read = 0;
    }
    const size_t kept = m_buffer.size();
    for (;;) {
        m_buffer.resize(kept + readSize);
        const auto wait = limited(messageBegun) ? wait_within(m_begun, m_stalled) : m_timing.poll;
        const long received = m_stream.receiveSome(m_buffer.data() + kept, readSize, wait);
        m_buffer.resize(kept + static_cast<size_t>(std::max(received, 0L)));
        if (received == ServiceStream::closed)
            connection_lost(true);
        check_wanted();
        const auto now = clock_type::now();
        const bool isLimited = limited(messageBegun);
        if ((isLimited || received > 0) && !m_begun)
            m_begun = now;
        if (received <= 0 && isLimited && !m_stalled)
            m_stalled = now;
        if (isLimited && overdue(now))
            connection_lost(false);
        if (received > 0)
            return;
    }
}

std::string message_channel::receive_bytes(size_t count)
{
    ensure_usable();
    const message_scope scope(*this);
    std::string bytes;
    bytes.reserve(std::min<size_t>(count, readSize));
    while (bytes.size() < count) {
        if (m_read == m_buffer.size())
            fill(true);
        const size_t taken = std::min(count - bytes.size(), m_buffer.size() - m_read);
        bytes.append(m_buffer, m_read, taken);
        m_read += taken;
    }
    return bytes;
}

uint8_t message_channel::receive_byte()
{
    ensure_usable();
    const message_scope scope(*this);
    if (m_read == m_buffer.size())
        fill(false);
    return static_cast<uint8_t>(m_buffer[m_read++]);
}

uint32_t message_channel::receive_length()
{
    const message_scope scope(*this);
    const auto first = static_cast<char>(receive_byte());
    return bigEndianLength(first + receive_bytes(3));
}

void message_channel::take_length(uint64_t length, uint64_t largest)
{
    if (length <= largest)
        return;
    m_lost = true;
    connection_lost(false);
}

std::string message_channel::receive_message(uint32_t largest)
{
    const message_scope scope(*this);
    const uint32_t length = receive_length();
    take_length(length, std::min(largest, m_largest));
    std::string payload = receive_bytes(length);
    if (payload.empty() && m_detached && m_detached())
        util::interrupt::throw_interrupted();
    return payload;
}

// A phone that stops reading, or takes a byte at a time, is held to the limits of a message that stalls, and the
// stop and the unplug are looked at after every wait, whatever it took. A send that ends with part of its bytes taken
// leaves the phone waiting for the rest, which no later send may be read as: the connection sends no more.
void message_channel::send_bytes(std::string_view bytes)
{
    if (m_lost)
        send_failed(false);
    const auto begun = clock_type::now();
    std::optional<clock_type::time_point> stalled;
    const auto nextWait = [&](std::optional<long> taken) -> std::optional<std::chrono::milliseconds> {
        if (taken) {
            if (*taken > 0)
                m_lost = true;
            check_wanted();
            const auto now = clock_type::now();
            if (*taken <= 0 && !stalled)
                stalled = now;
            if (now - begun > m_timing.message_limit || (stalled && now - *stalled > m_timing.stall_limit))
                return std::nullopt;
        }
        return wait_within(begun, stalled);
    };
    switch (sendWhole(m_stream, bytes, nextWait)) {
    case SendEnd::whole: m_lost = false; return;
    case SendEnd::closed: send_failed(true);
    case SendEnd::over: send_failed(false);
    }
}

void message_channel::send_message(std::string_view payload)
{
    if (payload.size() > largest_frame)
        throw make_error(KESTRA_HERE, error_code::send_failed, "Data transmission failure.");
    std::string frame = bigEndianLength(static_cast<uint32_t>(payload.size()));
    frame += payload;
    send_bytes(frame);
}

void message_channel::send_plist_dictionary(const plist::Dictionary &dictionary)
{
    send_message(plist_util::to_binary(dictionary));
}

void message_channel::send_plist_array_binary(const plist::Array &array)
{
    send_message(plist_data::array_to_bytes(array));
}

void message_channel::send_plist_array_xml(const plist::Array &array)
{
    try {
        send_message(plist::writeXml(array));
    } catch (const plist::Error &error) {
        throw make_general_error(KESTRA_HERE, "Conver plist falied, msg: %s", error.what());
    }
}

bool message_channel::receive_plist_dictionary(plist::Dictionary &dictionary)
{
    const std::string payload = receive_message();
    if (payload.empty())
        return false;
    dictionary = plist_util::to_dictionary(payload);
    return true;
}

bool message_channel::receive_plist_array(plist::Array &array)
{
    const std::string payload = receive_message();
    if (payload.empty())
        return false;
    try {
        array = plist_util::to_array(payload);
        return true;
    } catch (const CError &) {
        return false;
    } catch (const boost::bad_any_cast &) {
        return false;
    }
}
