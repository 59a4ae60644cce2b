#include "tools/fake_phone/socket_channel.h"

#include "tools/fake_phone/byte_order.h"

#include <openssl/bio.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

namespace fake_phone {
namespace {

constexpr size_t lengthSize = 4;
// Far above any message of the services (move and remove lists run to many megabytes); a larger length is garbage
// and ends the connection.
constexpr uint32_t largestFrame = 512u << 20;
// Memory is taken as bytes arrive, not on the peer's word.
constexpr size_t largestReservation = 1u << 20;
// A TLS record begins with its content type, which is never 0; a plain frame's length begins with 0 for any frame
// the phone can be sent.
constexpr unsigned char plainFrameFirstByte = 0;
// Neither a property list nor a packet header begins with this byte.
constexpr char garbageByte = static_cast<char>(0xA5);
constexpr size_t keptOfGarbage = 4;
constexpr int silencePollMs = 20;
// Small enough to split a frame's length and a packet's header.
constexpr size_t pieceSize = 3;
// A file-service packet begins with this magic; its header's second word is the packet's whole length.
constexpr std::string_view afcMagic = "CFA6LPAA";
constexpr size_t afcHeaderSize = 40;
constexpr size_t streamPiece = 64 * 1024;
// A TLS record's type, version and 16-bit length.
constexpr size_t tlsRecordHeader = 5;

} // namespace

std::string frame(std::string_view payload)
{
    return bigEndian(static_cast<uint32_t>(payload.size())).append(payload);
}

SocketChannel::SocketChannel(FileDescriptor socket) : m_socket(std::move(socket)) {}

SocketChannel::~SocketChannel()
{
    if (m_tls)
        SSL_free(m_tls);
}

std::optional<std::string> SocketChannel::readSome(size_t count)
{
    if (count > m_waits().stillReadsUpTo && !unreadWhileFaulty())
        return std::nullopt;
    std::string bytes(count, '\0');
    if (m_tls) {
        size_t read = 0;
        if (SSL_read_ex(m_tls, bytes.data(), count, &read) == 1) {
            bytes.resize(read);
            return bytes;
        }
        if (SSL_get_error(m_tls, 0) != SSL_ERROR_ZERO_RETURN)
            return std::nullopt;
        // The host has closed TLS and goes on in plain text.
        endTls();
    }
    const ssize_t read = TEMP_FAILURE_RETRY(::recv(m_socket.get(), bytes.data(), count, 0));
    if (read <= 0)
        return std::nullopt;
    bytes.resize(static_cast<size_t>(read));
    return bytes;
}

std::optional<std::string> SocketChannel::readExact(size_t count)
{
    std::string bytes;
    bytes.reserve(std::min(count, largestReservation));
    while (bytes.size() < count) {
        auto piece = readSome(count - bytes.size());
        if (!piece)
            return std::nullopt;
        bytes += *piece;
    }
    return bytes;
}

bool SocketChannel::writeAll(std::string_view bytes)
{
    if (m_faults)
        if (const std::optional<ServiceFault> fault = m_faults(true))
            return failWrite(*fault, bytes);
    return send(bytes);
}

bool SocketChannel::failWrite(ServiceFault fault, std::string_view bytes)
{
    switch (fault) {
    case ServiceFault::HangUp: close(); return false;
    case ServiceFault::SilentBeforeMessage: return silentWhileFaulty() && send(bytes);
    case ServiceFault::SilentMidMessage: {
        const size_t half = std::max<size_t>(bytes.size() / 2, 1);
        return send(bytes.substr(0, half)) && silentWhileFaulty() && send(bytes.substr(half));
    }
    case ServiceFault::Garbage: {
        // The frame's length or packet's magic stays, so that what follows it is read and found to mean nothing.
        std::string garbage(bytes.substr(0, keptOfGarbage));
        garbage.resize(std::max(bytes.size(), keptOfGarbage + 1), garbageByte);
        return send(garbage);
    }
    case ServiceFault::Drip: return sendSlowly(bytes, 1, m_waits().drip);
    case ServiceFault::Pieces: return sendSlowly(bytes, pieceSize, m_waits().splitPause);
    case ServiceFault::SilentMidRecord: {
        std::string wire;
        if (!onTheWire(bytes, wire))
            return false;
        const size_t cut = std::clamp<size_t>(m_waits().keptOfRecord, 1, wire.size() - 1);
        return sendRaw(std::string_view(wire).substr(0, cut)) && silentWhileFaulty() &&
               sendRaw(std::string_view(wire).substr(cut));
    }
    // The services that lie shape their lies themselves, and one that stops reading answers what it read.
    case ServiceFault::Lies:
    case ServiceFault::StopsReading: return send(bytes);
    case ServiceFault::Huge: return sendHugeAnswer(bytes);
    case ServiceFault::HangsUpAfterAnswer:
        (void)send(bytes);
        close();
        return false;
    case ServiceFault::ClosesTls: return closeAndWait();
    case ServiceFault::ClosesTlsAfterAByte: {
        std::string wire;
        return onTheWire(bytes.substr(0, 1), wire, true) && sendRaw(wire) && closeAndWait(false);
    }
    // The rest of the announced answer never comes: the connection is out of step once the phone speaks again.
    case ServiceFault::AnnouncesThenSilent:
        if (send(announcing(bytes, m_waits().announced)))
            (void)silentWhileFaulty();
        return false;
    case ServiceFault::CutShort: {
        std::string wire;
        if (!onTheWire(bytes, wire))
            return false;
        if (m_waits().keptOfCut >= wire.size())
            return sendRaw(wire);
        (void)sendRaw(std::string_view(wire).substr(0, m_waits().keptOfCut));
        close();
        return false;
    }
    }
    return false;
}

bool SocketChannel::unreadWhileFaulty()
{
    const auto stopsReading = [this] { return m_faults && m_faults(false) == ServiceFault::StopsReading; };
    if (!stopsReading())
        return true;
    (void)m_faults(true);
    return silentWhile(stopsReading);
}

std::string SocketChannel::announcing(std::string_view bytes, uint64_t length)
{
    if (bytes.substr(0, afcMagic.size()) == afcMagic && bytes.size() >= afcHeaderSize) {
        std::string head(bytes.substr(0, afcHeaderSize));
        head.replace(afcMagic.size(), sizeof(uint64_t), littleEndian<uint64_t>(afcHeaderSize + length));
        return head;
    }
    return bigEndian<uint32_t>(static_cast<uint32_t>(length));
}

// The answer's own length gives way to `hugeAnswer`: a file-service packet keeps its header and announces that much
// data after it, a frame announces that much payload.
bool SocketChannel::sendHugeAnswer(std::string_view bytes)
{
    if (!send(announcing(bytes, hugeAnswer)))
        return false;
    const std::string zeros(streamPiece, '\0');
    while (send(zeros)) {
    }
    return false;
}

bool SocketChannel::closeAndWait(bool close)
{
    if (close && m_tls)
        SSL_shutdown(m_tls);
    else if (close || !m_tls)
        ::shutdown(m_socket.get(), SHUT_WR);
    dropUntilHangUp();
    return false;
}

void SocketChannel::dropUntilHangUp()
{
    std::string dropped(streamPiece, '\0');
    while (TEMP_FAILURE_RETRY(::recv(m_socket.get(), dropped.data(), dropped.size(), 0)) > 0) {
    }
}

bool SocketChannel::sendSlowly(std::string_view bytes, size_t piece, std::chrono::milliseconds pause, bool raw)
{
    while (!bytes.empty()) {
        const std::string_view next = bytes.substr(0, piece);
        if (!(raw ? sendRaw(next) : send(next)))
            return false;
        bytes.remove_prefix(next.size());
        // The pause ends early when the host hangs up.
        pollfd ready{m_socket.get(), POLLRDHUP, 0};
        if (TEMP_FAILURE_RETRY(::poll(&ready, 1, static_cast<int>(pause.count()))) > 0 &&
            (ready.revents & (POLLRDHUP | POLLHUP | POLLERR)))
            return false;
    }
    return true;
}

bool SocketChannel::silentWhileFaulty()
{
    return silentWhile([this] { return m_faults(false).has_value(); });
}

bool SocketChannel::silentWhile(const std::function<bool()> &faulty)
{
    while (faulty()) {
        pollfd ready{m_socket.get(), POLLIN, 0};
        if (TEMP_FAILURE_RETRY(::poll(&ready, 1, silencePollMs)) <= 0)
            continue;
        if (ready.revents & (POLLHUP | POLLERR))
            return false;
        // What the host sends meanwhile is read once the phone speaks again; only its end is looked for.
        char next = 0;
        if (TEMP_FAILURE_RETRY(::recv(m_socket.get(), &next, 1, MSG_PEEK | MSG_DONTWAIT)) == 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(silencePollMs));
    }
    return true;
}

bool SocketChannel::send(std::string_view bytes)
{
    if (!m_tls)
        return sendRaw(bytes);
    while (!bytes.empty()) {
        size_t written = 0;
        if (SSL_write_ex(m_tls, bytes.data(), bytes.size(), &written) != 1)
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

bool SocketChannel::sendRaw(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = TEMP_FAILURE_RETRY(::send(m_socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL));
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

bool SocketChannel::onTheWire(std::string_view bytes, std::string &wire, bool thenClose)
{
    if (!m_tls) {
        wire = bytes;
        return true;
    }
    // TLS writes into memory for once; the socket's own BIO, which also reads, is put back after.
    BIO *socketBio = SSL_get_wbio(m_tls);
    BIO *memory = BIO_new(BIO_s_mem());
    if (!memory || BIO_up_ref(socketBio) != 1) {
        BIO_free(memory);
        return false;
    }
    SSL_set0_wbio(m_tls, memory);
    size_t written = 0;
    const bool sealed = SSL_write_ex(m_tls, bytes.data(), bytes.size(), &written) == 1 && written == bytes.size() &&
                        (!thenClose || SSL_shutdown(m_tls) >= 0);
    char *data = nullptr;
    const long length = BIO_get_mem_data(memory, &data);
    wire.assign(data, static_cast<size_t>(std::max(length, 0L)));
    SSL_set0_wbio(m_tls, socketBio);
    return sealed && !wire.empty();
}

std::optional<std::string> SocketChannel::readFrame()
{
    if (m_tls && plainTextIsNext())
        endTls();
    const auto length = readExact(lengthSize);
    if (!length || readBigEndian<uint32_t>(*length) > largestFrame)
        return std::nullopt;
    return readExact(readBigEndian<uint32_t>(*length));
}

bool SocketChannel::writeFrame(std::string_view payload)
{
    if (payload.size() > std::numeric_limits<uint32_t>::max())
        return false;
    return writeAll(frame(payload));
}

bool SocketChannel::startTls(SSL_CTX *context)
{
    m_tls = SSL_new(context);
    const std::optional<ServiceFault> fault = m_handshakeFaults ? m_handshakeFaults(true) : std::nullopt;
    const bool accepted =
        m_tls && (fault ? acceptFaultily(*fault) : SSL_set_fd(m_tls, m_socket.get()) == 1 && SSL_accept(m_tls) == 1);
    if (!accepted) {
        SSL_free(m_tls);
        m_tls = nullptr;
        return false;
    }
    return true;
}

bool SocketChannel::acceptFaultily(ServiceFault fault)
{
    BIO *fromHost = BIO_new(BIO_s_mem());
    BIO *toHost = BIO_new(BIO_s_mem());
    if (!fromHost || !toHost) {
        BIO_free(fromHost);
        BIO_free(toHost);
        return false;
    }
    SSL_set_bio(m_tls, fromHost, toHost);
    const auto sendFlight = [&](std::string_view flight) {
        switch (fault) {
        case ServiceFault::HangUp: close(); return false;
        case ServiceFault::ClosesTls:
            ::shutdown(m_socket.get(), SHUT_WR);
            dropUntilHangUp();
            return false;
        case ServiceFault::Drip: return sendSlowly(flight, 1, m_waits().drip, true);
        case ServiceFault::Pieces: return sendSlowly(flight, pieceSize, m_waits().splitPause, true);
        default: return silentWhile([this] { return m_handshakeFaults(false).has_value(); }) && sendRaw(flight);
        }
    };
    const auto readRaw = [this](size_t count) -> std::optional<std::string> {
        std::string bytes(count, '\0');
        for (size_t have = 0; have < count;) {
            const ssize_t read = TEMP_FAILURE_RETRY(::recv(m_socket.get(), bytes.data() + have, count - have, 0));
            if (read <= 0)
                return std::nullopt;
            have += static_cast<size_t>(read);
        }
        return bytes;
    };
    for (;;) {
        const int accepted = SSL_accept(m_tls);
        char *data = nullptr;
        const long length = BIO_get_mem_data(toHost, &data);
        const std::string flight(data, static_cast<size_t>(std::max(length, 0L)));
        (void)BIO_reset(toHost);
        if (!flight.empty() && !sendFlight(flight))
            return false;
        if (accepted == 1)
            break;
        if (SSL_get_error(m_tls, accepted) != SSL_ERROR_WANT_READ)
            return false;
        const auto header = readRaw(tlsRecordHeader);
        const auto body = header ? readRaw((size_t{static_cast<unsigned char>((*header)[3])} << 8) |
                                           static_cast<unsigned char>((*header)[4]))
                                 : std::nullopt;
        if (!body ||
            BIO_write(fromHost, (*header + *body).data(), static_cast<int>(header->size() + body->size())) <= 0)
            return false;
    }
    // From now on TLS speaks over the socket itself.
    return SSL_set_fd(m_tls, m_socket.get()) == 1;
}

void SocketChannel::endTls()
{
    SSL_free(m_tls);
    m_tls = nullptr;
}

bool SocketChannel::plainTextIsNext()
{
    // The host may leave TLS with or without a close notice; either way its next plain frame must not be read as a
    // TLS record. Bytes that TLS has already taken off the socket are TLS.
    if (SSL_pending(m_tls) > 0)
        return false;
    unsigned char first = 0;
    const ssize_t peeked = TEMP_FAILURE_RETRY(::recv(m_socket.get(), &first, 1, MSG_PEEK));
    return peeked == 1 && first == plainFrameFirstByte;
}

void SocketChannel::close()
{
    ::shutdown(m_socket.get(), SHUT_RDWR);
}

} // namespace fake_phone
