#pragma once

#include "recovery/wechat/profiles/mmkv_buffer.h"
#include "recovery/wechat/profiles/mmkv_coded_input.h"

#include <map>
#include <memory>
#include <string>

/// Reads the key-value settings file in which the chat app keeps an account's profile. The file is read whole and
/// only read; items are base-128 varints and length-prefixed bytes, a later item replacing an earlier one of the same
/// key and an empty value removing it. A malformed file keeps the items before the fault.
class WxMmkvReader
{
public:
    explicit WxMmkvReader(const std::string &path);

    /// The key's value decoded as a string; empty when absent or malformed.
    [[nodiscard]] std::string getString(const std::string &key) const;

    [[nodiscard]] size_t size() const { return m_values.size(); }

private:
    void parse();

    std::unique_ptr<MmkvBuffer> m_buffer;
    std::map<std::string, MmkvValueRef> m_values;
};

/// The whole file, or null when it cannot be opened or read (said on the settings log) or is empty.
[[nodiscard]] std::unique_ptr<MmkvBuffer> readWholeFile(const std::string &path);
