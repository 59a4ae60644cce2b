#include "tools/fake_phone/plist_value.h"

#include <cstdlib>
#include <limits>
#include <memory>

namespace fake_phone {
namespace {

struct FreeText {
    void operator()(char *text) const { std::free(text); }
};
using OwnedText = std::unique_ptr<char, FreeText>;

} // namespace

Plist Plist::strings(const std::vector<std::string> &texts)
{
    Plist list = array();
    for (const auto &text : texts)
        list.append(string(text));
    return list;
}

std::optional<Plist> Plist::parse(std::string_view bytes)
{
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    plist_t node = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &node);
    if (!node)
        return std::nullopt;
    return Plist(node);
}

Plist &Plist::set(const std::string &key, Plist value)
{
    plist_dict_set_item(m_node, key.c_str(), value.release());
    return *this;
}

Plist &Plist::append(Plist value)
{
    plist_array_append_item(m_node, value.release());
    return *this;
}

std::string Plist::toXml() const
{
    char *text = nullptr;
    uint32_t length = 0;
    plist_to_xml(m_node, &text, &length);
    const OwnedText owned(text);
    return text ? std::string(text, length) : std::string();
}

std::string Plist::toBinary() const
{
    char *bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(m_node, &bytes, &length);
    const OwnedText owned(bytes);
    return bytes ? std::string(bytes, length) : std::string();
}

plist_t item(plist_t dictionary, const char *key)
{
    if (!dictionary || plist_get_node_type(dictionary) != PLIST_DICT)
        return nullptr;
    return plist_dict_get_item(dictionary, key);
}

std::optional<std::string> stringOf(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    char *text = nullptr;
    plist_get_string_val(node, &text);
    const OwnedText owned(text);
    return std::string(text ? text : "");
}

std::optional<std::string> dataOf(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_DATA)
        return std::nullopt;
    char *bytes = nullptr;
    uint64_t length = 0;
    plist_get_data_val(node, &bytes, &length);
    const OwnedText owned(bytes);
    return bytes ? std::string(bytes, length) : std::string();
}

std::optional<int64_t> integerOf(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_UINT)
        return std::nullopt;
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    return static_cast<int64_t>(value);
}

std::optional<bool> booleanOf(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_BOOLEAN)
        return std::nullopt;
    uint8_t value = 0;
    plist_get_bool_val(node, &value);
    return value != 0;
}

std::optional<std::string> stringAt(plist_t dictionary, const char *key)
{
    return stringOf(item(dictionary, key));
}

std::vector<plist_t> elements(plist_t array)
{
    std::vector<plist_t> result;
    if (!array || plist_get_node_type(array) != PLIST_ARRAY)
        return result;
    const uint32_t count = plist_array_get_size(array);
    for (uint32_t index = 0; index < count; ++index)
        result.push_back(plist_array_get_item(array, index));
    return result;
}

plist_t firstOfType(plist_t array, plist_type type)
{
    for (plist_t element : elements(array)) {
        if (plist_get_node_type(element) == type)
            return element;
    }
    return nullptr;
}

std::string messageName(plist_t array)
{
    const auto all = elements(array);
    return all.empty() ? std::string() : stringOf(all.front()).value_or("");
}

Plist deviceLinkMessage(std::string_view name, std::initializer_list<Plist> parameters)
{
    Plist message = Plist::array();
    message.append(Plist::string(name));
    for (const Plist &parameter : parameters)
        message.append(parameter);
    return message;
}

} // namespace fake_phone
