#include "recovery/wechat/profiles/wx_mmkv_reader.h"

#include "common/paths.h"
#include "platform/whole_file.h"
#include "recovery/wechat/profiles/mmkv_log.h"

#include <cerrno>
#include <optional>
#include <stdexcept>

namespace {

// The file begins with the length of its used part, which is not trusted: the items run to the end of the file.
constexpr size_t usedLengthSize = 4;

// Where the settings log says its lines come from.
constexpr const char *logSourceFile = "MemoryFile_Win32";
constexpr int openFailureLine = 243;
constexpr int readFailureLine = 236;
constexpr int warningLevel = 2;

} // namespace

std::unique_ptr<MmkvBuffer> readWholeFile(const std::string &path)
{
    std::optional<std::string> bytes = readFileBytes(path);
    if (!bytes) {
        const int error = errno;
        if (error == EIO)
            mmkvLog(warningLevel, logSourceFile, "readWholeFile", readFailureLine, "fail to read %s: %d", path.c_str(),
                    error);
        else
            mmkvLog(warningLevel, logSourceFile, "readWholeFile", openFailureLine, "fail to open %s: %d", path.c_str(),
                    error);
        return nullptr;
    }
    if (bytes->empty())
        return nullptr;
    return std::make_unique<MmkvBuffer>(std::move(*bytes));
}

WxMmkvReader::WxMmkvReader(const std::string &path)
{
    if (!fileExists(path) && !directoryExists(path))
        return;
    m_buffer = readWholeFile(path);
    if (m_buffer)
        parse();
}

void WxMmkvReader::parse()
{
    MmkvCodedInput input(m_buffer->bytes());
    try {
        input.seek(usedLengthSize);
        input.readInt32();
    } catch (const std::exception &) {
        return;
    }
    try {
        while (!input.atEnd()) {
            MmkvValueRef item;
            std::string key = input.readString(item);
            // An empty key has no value: zero padding is passed byte by byte.
            if (key.empty())
                continue;
            input.readData(item);
            if (item.valueSize > 0)
                m_values[std::move(key)] = item;
            else
                m_values.erase(key);
        }
    } catch (const std::exception &) {
        // What was read before the fault stays.
    }
}

std::string WxMmkvReader::getString(const std::string &key) const
{
    const auto found = m_values.find(key);
    if (found == m_values.end())
        return {};
    const MmkvValueRef &item = found->second;
    const size_t start = size_t{item.offset} + item.headerSize;
    if (start > m_buffer->size() || item.valueSize > m_buffer->size() - start)
        return {};
    const MmkvBuffer value(MmkvBuffer::Borrowing{}, m_buffer->bytes().substr(start, item.valueSize));
    try {
        return MmkvCodedInput(value.bytes()).readString();
    } catch (const std::exception &) {
        return {};
    }
}
