#pragma once

#include <cstdint>
#include <map>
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
    struct ValueRef {
        size_t offset = 0;
        size_t length = 0;
    };

    void parse();

    std::string m_bytes;
    std::map<std::string, ValueRef> m_values;
};
