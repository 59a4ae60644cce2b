#include "tools/fake_phone/afc_service.h"

#include "tools/fake_phone/byte_order.h"
#include "tools/fake_phone/fake_phone.h"
#include "tools/fake_phone/socket_channel.h"

#include <algorithm>
#include <cctype>

namespace fake_phone {
namespace {

constexpr std::string_view magic = "CFA6LPAA";
constexpr size_t headerSize = 40;
constexpr size_t wordSize = 8;
const std::string channelName = "com.apple.afc";
const std::string photosDatabase = "/PhotoData/Photos.sqlite";
// Far more than any request of the host; a larger announced size is garbage.
constexpr uint64_t largestRequest = 1u << 20;

enum Operation : uint64_t {
    status = 0x01,
    data = 0x02,
    readDirectory = 0x03,
    fileInfo = 0x0A,
    deviceInfo = 0x0B,
    fileOpen = 0x0D,
    fileOpenResult = 0x0E,
    fileRead = 0x0F,
    fileClose = 0x14,
};

enum Status : uint64_t {
    success = 0,
    unknownOperation = 4,
    invalidArgument = 7,
    notFound = 8,
    ioError = 9,
    permissionDenied = 10,
};

/// A path in a request ends at its first NUL.
std::string pathIn(std::string_view bytes)
{
    return std::string(bytes.substr(0, bytes.find('\0')));
}

std::string keyValues(std::initializer_list<std::pair<std::string, std::string>> pairs, bool capitals = false)
{
    const auto cased = [capitals](std::string text) {
        if (capitals)
            std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
        return text;
    };
    std::string text;
    for (const auto &[key, value] : pairs)
        text.append(cased(key)).append(1, '\0').append(cased(value)).append(1, '\0');
    return text;
}

const char *operationName(uint64_t operation)
{
    switch (operation) {
    case readDirectory: return "ReadDirectory";
    case fileInfo: return "GetFileInfo";
    case deviceInfo: return "GetDeviceInfo";
    case fileOpen: return "FileOpen";
    case fileRead: return "FileRead";
    case fileClose: return "FileClose";
    default: return "Unknown";
    }
}

} // namespace

void AfcService::run()
{
    for (;;) {
        const auto header = m_channel.readExact(headerSize);
        if (!header || header->substr(0, magic.size()) != magic)
            return;
        const uint64_t entireLength = readLittleEndian<uint64_t>(std::string_view(*header).substr(8));
        Packet request{readLittleEndian<uint64_t>(std::string_view(*header).substr(24)),
                       readLittleEndian<uint64_t>(std::string_view(*header).substr(32)),
                       {}};
        if (entireLength < headerSize || entireLength - headerSize > largestRequest)
            return;
        const auto body = m_channel.readExact(entireLength - headerSize);
        if (!body)
            return;
        request.data = *body;
        Plist recorded = Plist::dictionary().set("Data", Plist::data(request.data));
        m_phone.m_requests.add(channelName, operationName(request.operation), recorded);
        if (!answer(request))
            return;
    }
}

std::map<std::string, std::string> AfcService::files() const
{
    const PhoneSettings settings = m_phone.settings();
    auto files = settings.mediaFiles;
    if (settings.photos == PhotosDatabase::Present && !files.contains(photosDatabase))
        files[photosDatabase] = "SQLite format 3";
    return files;
}

bool AfcService::answer(const Packet &request)
{
    const auto all = files();
    switch (request.operation) {
    case deviceInfo: {
        const PhoneSettings settings = m_phone.settings();
        return send(request.number, data,
                    keyValues({{"Model", settings.productType},
                               {"FSTotalBytes", std::to_string(settings.totalBytes)},
                               {"FSFreeBytes", std::to_string(settings.freeBytes)},
                               {"FSBlockSize", "4096"}}));
    }
    case fileInfo: {
        const std::string path = pathIn(request.data);
        const auto file = all.find(path);
        if (file == all.end())
            return sendStatus(request.number, notFound);
        // A fixed time, in nanoseconds as the phone writes them.
        const std::string time = "1640995200000000000";
        return send(request.number, data,
                    keyValues({{"st_size", std::to_string(file->second.size() + m_phone.settings().overstatedSizes)},
                               {"st_blocks", std::to_string((file->second.size() + 511) / 512)},
                               {"st_nlink", "1"},
                               {"st_ifmt", "S_IFREG"},
                               {"st_mtime", time},
                               {"st_birthtime", time}},
                              m_phone.settings().capitalAttributeKeys));
    }
    case fileOpen: {
        if (request.data.size() < wordSize)
            return sendStatus(request.number, invalidArgument);
        const std::string path = pathIn(std::string_view(request.data).substr(wordSize));
        if (path == photosDatabase && m_phone.settings().photos == PhotosDatabase::Denied)
            return sendStatus(request.number, permissionDenied);
        if (!all.contains(path))
            return sendStatus(request.number, notFound);
        const uint64_t handle = m_nextHandle++;
        m_open[handle] = {path, 0};
        return send(request.number, fileOpenResult, littleEndian<uint64_t>(handle));
    }
    case fileRead: {
        if (request.data.size() < 2 * wordSize)
            return sendStatus(request.number, invalidArgument);
        const auto open = m_open.find(readLittleEndian<uint64_t>(request.data));
        const uint64_t wanted = readLittleEndian<uint64_t>(std::string_view(request.data).substr(wordSize));
        if (open == m_open.end() || !all.contains(open->second.first))
            return sendStatus(request.number, invalidArgument);
        const std::string &content = all.at(open->second.first);
        auto &[path, position] = open->second;
        const auto failFrom = m_phone.settings().mediaReadsFailFrom;
        if (failFrom && position + wanted > *failFrom)
            return sendStatus(request.number, ioError);
        const std::string piece = content.substr(std::min(position, content.size()), wanted);
        position += piece.size();
        return send(request.number, data, piece);
    }
    case fileClose:
        if (request.data.size() < wordSize || m_open.erase(readLittleEndian<uint64_t>(request.data)) == 0)
            return sendStatus(request.number, invalidArgument);
        return sendStatus(request.number, success);
    case readDirectory: {
        std::string prefix = pathIn(request.data);
        if (!prefix.ends_with('/'))
            prefix += '/';
        std::string names = std::string(".") + '\0' + ".." + '\0';
        for (const auto &[path, content] : all) {
            if (path.starts_with(prefix) && path.find('/', prefix.size()) == std::string::npos)
                names.append(path.substr(prefix.size())).append(1, '\0');
        }
        return send(request.number, data, names);
    }
    default: return sendStatus(request.number, unknownOperation);
    }
}

bool AfcService::send(uint64_t number, uint64_t operation, const std::string &payload)
{
    // The payload follows the header as data, as a phone sends it: a host reads data in as many pieces as it comes,
    // but expects the header's own part in one.
    std::string body = payload;
    uint64_t ownPart = headerSize;
    if (m_phone.faultOf(channelName, false) == ServiceFault::Lies) {
        switch (m_phone.nextLie()) {
        case Lie::OtherOperation: operation = operation == data ? fileOpenResult : data; break;
        case Lie::OtherNumber: ++number; break;
        case Lie::LengthsDisagree: ownPart = headerSize + body.size() + wordSize; break;
        case Lie::MoreThanAsked: body.append(wordSize, '\xA5'); break;
        }
    }
    const uint64_t length = headerSize + body.size();
    std::string packet(magic);
    packet += littleEndian<uint64_t>(length) + littleEndian<uint64_t>(ownPart) + littleEndian<uint64_t>(number) +
              littleEndian<uint64_t>(operation);
    return m_channel.writeAll(packet + body);
}

bool AfcService::sendStatus(uint64_t number, uint64_t code)
{
    return send(number, status, littleEndian<uint64_t>(code));
}

} // namespace fake_phone
