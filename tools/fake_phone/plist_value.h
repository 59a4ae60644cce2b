#pragma once

#include <plist/plist.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fake_phone {

/// Owns one property-list node of libplist: what the phone reads from and writes to the wire.
class Plist
{
public:
    Plist() = default;
    /// Takes ownership of a node that has no parent.
    explicit Plist(plist_t node) : m_node(node) {}
    Plist(const Plist &other) : m_node(other.m_node ? plist_copy(other.m_node) : nullptr) {}
    Plist(Plist &&other) noexcept : m_node(std::exchange(other.m_node, nullptr)) {}
    Plist &operator=(Plist other) noexcept
    {
        std::swap(m_node, other.m_node);
        return *this;
    }
    ~Plist()
    {
        if (m_node)
            plist_free(m_node);
    }

    static Plist dictionary() { return Plist(plist_new_dict()); }
    static Plist array() { return Plist(plist_new_array()); }
    static Plist string(std::string_view text) { return Plist(plist_new_string(std::string(text).c_str())); }
    static Plist integer(int64_t value) { return Plist(plist_new_uint(static_cast<uint64_t>(value))); }
    static Plist boolean(bool value) { return Plist(plist_new_bool(value)); }
    static Plist real(double value) { return Plist(plist_new_real(value)); }
    static Plist data(std::string_view bytes) { return Plist(plist_new_data(bytes.data(), bytes.size())); }
    /// An array of texts, such as a list of device paths.
    static Plist strings(const std::vector<std::string> &texts);

    /// Reads XML or binary; nothing when the bytes are neither.
    [[nodiscard]] static std::optional<Plist> parse(std::string_view bytes);

    [[nodiscard]] plist_t get() const { return m_node; }
    [[nodiscard]] plist_t release() { return std::exchange(m_node, nullptr); }
    explicit operator bool() const { return m_node != nullptr; }
    [[nodiscard]] plist_type type() const { return m_node ? plist_get_node_type(m_node) : PLIST_NONE; }

    /// Dictionary entries, copied in; they return the dictionary so that they chain.
    Plist &set(const std::string &key, Plist value);
    Plist &set(const std::string &key, std::string_view text) { return set(key, string(text)); }
    Plist &set(const std::string &key, const char *text) { return set(key, string(text)); }
    /// Array elements.
    Plist &append(Plist value);

    [[nodiscard]] std::string toXml() const;
    [[nodiscard]] std::string toBinary() const;

private:
    plist_t m_node = nullptr;
};

/// Views of nodes that the phone received; a node of another type reads as nothing.
[[nodiscard]] plist_t item(plist_t dictionary, const char *key);
[[nodiscard]] std::optional<std::string> stringOf(plist_t node);
[[nodiscard]] std::optional<std::string> dataOf(plist_t node);
[[nodiscard]] std::optional<int64_t> integerOf(plist_t node);
[[nodiscard]] std::optional<bool> booleanOf(plist_t node);
[[nodiscard]] std::optional<std::string> stringAt(plist_t dictionary, const char *key);
/// The array's elements, or none when it is no array.
[[nodiscard]] std::vector<plist_t> elements(plist_t array);
/// The first element of a DeviceLink message that is the given type, or null.
[[nodiscard]] plist_t firstOfType(plist_t array, plist_type type);
/// The message name of a DeviceLink message: its first element when that is text.
[[nodiscard]] std::string messageName(plist_t array);

/// A DeviceLink message: its name followed by its parameters.
[[nodiscard]] Plist deviceLinkMessage(std::string_view name, std::initializer_list<Plist> parameters);

} // namespace fake_phone
