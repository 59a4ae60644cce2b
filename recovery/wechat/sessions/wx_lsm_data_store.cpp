#include "recovery/wechat/sessions/wx_lsm_data_store.h"

#include "platform/whole_file.h"
#include "recovery/backup/backup_index.h"
#include "recovery/wechat/records/wx_paths.h"

#include <cstring>

namespace {

constexpr size_t lsmFolderOffset = 43;
constexpr std::string_view lsmFolder = "session/lsm_data/";
constexpr size_t levelOffset = 60;
constexpr std::string_view levelPrefix = "level";
constexpr size_t lsmPathLeastLength = 65;

// Each entry: a header whose last eight bytes hold the key and value lengths, then the key, then the value.
constexpr size_t entryHeaderSize = 48;
constexpr size_t keyLengthOffset = 40;
constexpr size_t valueLengthOffset = 44;

std::int32_t littleEndian32(const char *bytes)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return static_cast<std::int32_t>(value);
}

} // namespace

std::string lsmAccountMd5FromPath(const std::string &relativePath)
{
    if (relativePath.size() < lsmPathLeastLength ||
        relativePath.compare(lsmFolderOffset, lsmFolder.size(), lsmFolder) != 0 ||
        relativePath.compare(levelOffset, levelPrefix.size(), levelPrefix) != 0)
        return {};
    return wxAccountMd5FromPath(relativePath);
}

void WxLsmDataStore::addFile(const BackupFileEntry &entry)
{
    const std::string accountMd5 = lsmAccountMd5FromPath(entry.relativePath);
    if (!accountMd5.empty())
        loadFile(m_accounts[accountMd5], entry.storedPath);
}

void WxLsmDataStore::loadFile(WxLsmRecordMap &records, const std::string &storedPath)
{
    const std::optional<std::string> bytes = readFileBytes(storedPath);
    if (!bytes || bytes->size() <= entryHeaderSize)
        return;
    const std::string_view file(*bytes);
    size_t offset = 0;
    while (offset < file.size()) {
        if (file.size() - offset < entryHeaderSize)
            return;
        const std::int32_t keyLength = littleEndian32(file.data() + offset + keyLengthOffset);
        const std::int32_t valueLength = littleEndian32(file.data() + offset + valueLengthOffset);
        if (keyLength < 0 || valueLength < 0)
            return;
        const size_t keyStart = offset + entryHeaderSize;
        if (file.size() - keyStart < static_cast<size_t>(keyLength) + static_cast<size_t>(valueLength))
            return;
        const size_t valueStart = keyStart + static_cast<size_t>(keyLength);
        if (valueLength > 0) {
            WxSessionRecord record;
            if (record.parse(file.substr(valueStart, static_cast<size_t>(valueLength))))
                insertRecord(records, std::string(file.substr(keyStart, static_cast<size_t>(keyLength))),
                             std::move(record));
        }
        offset = valueStart + static_cast<size_t>(valueLength);
    }
}

void WxLsmDataStore::insertRecord(WxLsmRecordMap &records, const std::string &key, WxSessionRecord record)
{
    records[key].try_emplace(record.msg.MesLocalID, std::move(record));
}

WxLsmRecordMap *WxLsmDataStore::attach(const std::string &accountMd5, const std::string &accountUserName)
{
    const auto account = m_accounts.find(accountMd5);
    if (account == m_accounts.end())
        return nullptr;
    for (auto &[key, byId] : account->second) {
        for (auto &[id, record] : byId)
            record.setDirection(accountUserName);
    }
    return &account->second;
}
