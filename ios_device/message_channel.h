#pragma once

// Framed messages and raw bytes on one service connection of a phone: a 4-byte big-endian length, then the
// payload, usually a property list.

#include "ios_device/util/c_error.h"
#include "ios_device/util/interrupt.h"
#include "platform/property_list.h"
#include "platform/service_stream.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

/// The waits of a connection, which tests shorten.
struct channel_timing {
    /// How long a message may go on once a read of it found nothing: counted from that first pause and not moved by
    /// the bytes that come later.
    std::chrono::milliseconds stall_limit{120000};
    /// The longest one message may take however its bytes come, counted from its request (or from its first byte
    /// where that may wait).
    std::chrono::milliseconds message_limit{120000};
    /// How long a closed connection waits to learn whether the phone was unplugged, which it usually was.
    std::chrono::milliseconds detach_grace{1000};
    /// How often a wait looks at the device and the stop request.
    std::chrono::milliseconds poll{100};
    /// How long the phone's pending answer may still come once a patient stop is seen.
    std::chrono::milliseconds stop_grace{1000};
};

/// A stop that gives the phone's pending answer a grace: due once `grace` has passed since a look first found it
/// requested, whatever the phone sent meanwhile. Looked at by one thread.
class patient_stop
{
public:
    patient_stop(std::function<int32_t()> requested, std::chrono::milliseconds grace)
        : m_requested(std::move(requested)), m_grace(grace)
    {
    }

    /// The stop's reasons once it is due, else 0.
    [[nodiscard]] int32_t due();

private:
    std::function<int32_t()> m_requested;
    std::chrono::milliseconds m_grace;
    std::optional<std::chrono::steady_clock::time_point> m_seen;
};

class message_channel
{
public:
    /// `detached` tells whether the phone went away. `stop`, when set, tells whether the owner wants the work to
    /// end; its reason bits are thrown as util::interrupt::thread_interrupted. `largest` is the longest message
    /// taken from the phone: its service's answers never come near it.
    message_channel(ServiceStream &stream, std::function<bool()> detached, channel_timing timing = {},
                    uint32_t largest = largest_frame);
    /// Channels that own their stream derive from this one.
    virtual ~message_channel() = default;
    message_channel(const message_channel &) = delete;
    message_channel &operator=(const message_channel &) = delete;

    void set_stop_check(std::function<int32_t()> stop) { m_stop = std::move(stop); }
    /// A stop that the phone's pending message may still beat: the waits end with its reasons once it is due.
    void set_patient_stop(std::shared_ptr<patient_stop> stop) { m_patientStop = std::move(stop); }
    /// While `unlimited` says so, the first byte of a reply may take any time: the phone waits for its owner's
    /// passcode. Every other wait is under the stall limit.
    void set_unlimited_first_byte(std::function<bool()> unlimited) { m_unlimitedFirstByte = std::move(unlimited); }
    /// Every later wait for the phone's bytes ends by `until` however they come, as a message past its limit does: the
    /// limit of an answer of many messages as a whole.
    void set_deadline(std::chrono::steady_clock::time_point until) { m_deadline = until; }

    /// Sends the length and the payload; 0xE4000019 when the connection fails, or when the phone stops taking
    /// bytes for a stall limit, or the send takes longer than a message limit.
    void send_message(std::string_view payload);
    /// Sends raw bytes, under the same rules.
    void send_bytes(std::string_view bytes);
    void send_plist_dictionary(const plist::Dictionary &dictionary);
    void send_plist_array_binary(const plist::Array &array);
    void send_plist_array_xml(const plist::Array &array);

    /// One framed payload. A message still incomplete a stall limit after a read of it first found nothing, or a
    /// message limit after its request, or a closed connection, is 0xE4000021; so is one longer than `largest` or than
    /// the channel's largest, whose payload is not read.
    [[nodiscard]] std::string receive_message(uint32_t largest = largest_frame);
    /// Refuses what a length of the phone's announces when it is longer than `largest`, before any of it is read: the
    /// connection is lost, since the phone's next bytes belong to what was refused, and this is 0xE4000021.
    void take_length(uint64_t length, uint64_t largest);
    /// Exactly `count` raw bytes, under the same rules.
    [[nodiscard]] std::string receive_bytes(size_t count);
    [[nodiscard]] uint8_t receive_byte();
    [[nodiscard]] uint32_t receive_length();

    /// False for an empty frame.
    [[nodiscard]] bool receive_plist_dictionary(plist::Dictionary &dictionary);
    /// False for an empty frame or one that is no array.
    [[nodiscard]] bool receive_plist_array(plist::Array &array);

    /// The largest frame taken from a phone.
    static constexpr uint32_t largest_frame = 1u << 30;

private:
    /// The clocks of one message, kept by the outermost receive call that reads it.
    class message_scope
    {
    public:
        explicit message_scope(message_channel &channel);
        ~message_scope();
        message_scope(const message_scope &) = delete;
        message_scope &operator=(const message_scope &) = delete;

    private:
        message_channel &m_channel;
    };
    using clock_type = std::chrono::steady_clock;

    void fill(bool messageBegun);
    [[nodiscard]] bool overdue(clock_type::time_point now) const;
    /// Whether the message's limits hold for this wait: not while its first byte may take any time.
    [[nodiscard]] bool limited(bool messageBegun) const;
    /// The next wait for the phone: the poll, or less where the message's limits end sooner.
    [[nodiscard]] std::chrono::milliseconds wait_within(std::optional<clock_type::time_point> begun,
                                                        std::optional<clock_type::time_point> stalled) const;
    /// A connection that failed: waits a little for the phone's removal and throws the interruption if it comes.
    void await_detach();
    [[noreturn]] void connection_lost(bool closed);
    [[noreturn]] void send_failed(bool closed);
    /// A connection that failed, or one that closed when `closed` says so: the unplug if it was one, else `error`.
    [[noreturn]] void fail(bool closed, const CError &error);
    void check_wanted();
    /// A lost connection fails every later use at once.
    void ensure_usable();

    ServiceStream &m_stream;
    std::function<bool()> m_detached;
    std::function<int32_t()> m_stop;
    std::shared_ptr<patient_stop> m_patientStop;
    channel_timing m_timing;
    uint32_t m_largest;
    bool m_lost = false;
    std::string m_buffer;
    size_t m_read = 0;
    std::function<bool()> m_unlimitedFirstByte;
    int m_scopes = 0;
    std::optional<clock_type::time_point> m_begun;
    std::optional<clock_type::time_point> m_stalled;
    std::optional<clock_type::time_point> m_deadline;
};
