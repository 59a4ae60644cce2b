#include "platform/property_list.h"

#include <plist/plist.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace plist {
namespace {

struct NodeDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

constexpr std::string_view binaryMagic = "bplist00";

[[noreturn]] void tooDeep()
{
    throw Error("the property list is nested too deeply");
}

// libplist's readers recurse once per container, so the nesting is measured before they see the bytes.

// In XML a "<" only opens markup; text carries it as "&lt;".
int xmlNesting(std::string_view text)
{
    int depth = 0;
    int deepest = 0;
    for (size_t at = text.find('<'); at != text.npos; at = text.find('<', at + 1)) {
        const std::string_view tag = text.substr(at + 1, 7);
        const bool closing = tag.starts_with('/');
        const std::string_view name = tag.substr(closing ? 1 : 0);
        if (!name.starts_with("dict") && !name.starts_with("array"))
            continue;
        const size_t end = text.find('>', at);
        if (end == text.npos)
            break;
        if (text[end - 1] == '/')
            continue;
        depth += closing ? -1 : 1;
        deepest = std::max(deepest, depth);
    }
    return deepest;
}

// A binary list is a table of objects that refer to each other by number; containers are followed without
// recursion, and a reference that leads back into its own chain is a cycle.
class BinaryShape
{
public:
    explicit BinaryShape(std::string_view bytes) : m_bytes(bytes) {}

    // False when the trailer does not describe the bytes; libplist then refuses them itself.
    bool readTrailer()
    {
        constexpr size_t trailerSize = 32;
        if (m_bytes.size() < binaryMagic.size() + trailerSize)
            return false;
        const size_t trailer = m_bytes.size() - trailerSize;
        m_offsetSize = byteAt(trailer + 6);
        m_referenceSize = byteAt(trailer + 7);
        m_objectCount = number(trailer + 8, 8);
        m_root = number(trailer + 16, 8);
        m_table = number(trailer + 24, 8);
        return m_offsetSize >= 1 && m_offsetSize <= 8 && m_referenceSize >= 1 && m_referenceSize <= 8 &&
               m_objectCount > 0 && m_root < m_objectCount && m_table < trailer &&
               (trailer - m_table) / m_offsetSize >= m_objectCount;
    }

    int nesting() const
    {
        struct Step {
            uint64_t object;
            uint64_t nextChild;
        };
        std::vector<Step> chain{{m_root, 0}};
        std::vector<bool> onChain(m_objectCount, false);
        onChain[m_root] = true;
        int deepest = 1;
        while (!chain.empty()) {
            Step &step = chain.back();
            const auto children = childrenOf(step.object);
            if (step.nextChild >= children.count) {
                onChain[step.object] = false;
                chain.pop_back();
                continue;
            }
            const uint64_t child = number(children.first + step.nextChild++ * m_referenceSize, m_referenceSize);
            if (child >= m_objectCount)
                return 0;
            if (onChain[child])
                throw Error("the property list refers to itself");
            if (!childrenOf(child).count)
                continue;
            onChain[child] = true;
            chain.push_back({child, 0});
            deepest = std::max(deepest, static_cast<int>(chain.size()));
            if (deepest > maximumDepth)
                tooDeep();
        }
        return deepest;
    }

    // libplist aborts on reading a text that holds U+0000, which only its UTF-16 texts (0x6_) can carry through it.
    void refuseNulInTexts() const
    {
        for (uint64_t object = 0; object < m_objectCount; ++object) {
            const size_t at = number(m_table + object * m_offsetSize, m_offsetSize);
            const unsigned marker = byteAt(at);
            if (marker >> 4 != 0x6)
                continue;
            const Children units = lengthAfter(marker, at + 1);
            if (units.first > m_bytes.size() || units.count > (m_bytes.size() - units.first) / 2)
                continue;
            for (uint64_t unit = 0; unit < units.count; ++unit)
                if (number(units.first + 2 * unit, 2) == 0)
                    throw Error("a text of the property list holds a NUL character");
        }
    }

private:
    struct Children {
        size_t first = 0;
        uint64_t count = 0;
    };

    unsigned byteAt(size_t at) const { return at < m_bytes.size() ? static_cast<unsigned char>(m_bytes[at]) : 0; }

    uint64_t number(size_t at, unsigned width) const
    {
        uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i)
            value = value << 8 | byteAt(at + i);
        return value;
    }

    // The references of an array (0xA_) or a dictionary (0xD_, keys then values); nothing for other objects.
    Children childrenOf(uint64_t object) const
    {
        const size_t at = number(m_table + object * m_offsetSize, m_offsetSize);
        const unsigned marker = byteAt(at);
        const unsigned kind = marker >> 4;
        if (kind != 0xA && kind != 0xD)
            return {};
        auto [first, count] = lengthAfter(marker, at + 1);
        if (kind == 0xD)
            count *= 2;
        if (first > m_bytes.size() || count > (m_bytes.size() - first) / m_referenceSize)
            return {};
        return {first, count};
    }

    // The count in an object's marker, or in the integer object after it when the marker holds 0xF; where the
    // object's contents begin. A count that cannot be read is 0.
    Children lengthAfter(unsigned marker, size_t first) const
    {
        uint64_t count = marker & 0xF;
        if (count == 0xF) {
            const unsigned widthMarker = byteAt(first);
            if (widthMarker >> 4 != 1)
                return {first, 0};
            const unsigned width = 1u << (widthMarker & 0xF);
            count = number(first + 1, std::min(width, 8u));
            first += 1 + width;
        }
        return {first, count};
    }

    std::string_view m_bytes;
    unsigned m_offsetSize = 0;
    unsigned m_referenceSize = 0;
    uint64_t m_objectCount = 0;
    uint64_t m_root = 0;
    uint64_t m_table = 0;
};

Value fromNode(plist_t node, int depth);

Value containerFromNode(plist_t node, int depth)
{
    if (depth > maximumDepth)
        tooDeep();
    if (plist_get_node_type(node) == PLIST_ARRAY) {
        Array array;
        const uint32_t size = plist_array_get_size(node);
        array.reserve(size);
        for (uint32_t i = 0; i < size; ++i)
            array.push_back(fromNode(plist_array_get_item(node, i), depth + 1));
        return array;
    }
    Dictionary dictionary;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(node, &iterator);
    for (;;) {
        char *key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, iterator, &key, &item);
        if (!key)
            break;
        const std::unique_ptr<char, decltype(&std::free)> ownedKey(key, &std::free);
        dictionary.insert_or_assign(key, fromNode(item, depth + 1));
    }
    std::free(iterator);
    return dictionary;
}

Value fromNode(plist_t node, int depth)
{
    switch (plist_get_node_type(node)) {
    case PLIST_ARRAY:
    case PLIST_DICT: return containerFromNode(node, depth);
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return value != 0;
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return static_cast<int64_t>(value);
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        // Read in place: the copying reader aborts on a text that holds U+0000; it ends the text here.
        uint64_t length = 0;
        const char *text = plist_get_string_ptr(node, &length);
        return text ? std::string(text, strnlen(text, length)) : std::string();
    }
    case PLIST_DATE: {
        int32_t seconds = 0;
        int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        return Date{seconds + microseconds / 1e6};
    }
    case PLIST_DATA: {
        char *bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        const std::unique_ptr<char, decltype(&std::free)> owned(bytes, &std::free);
        return Data(bytes, bytes + length);
    }
    default: return {};
    }
}

Node toNode(const Value &value, int depth);

Node containerToNode(const Value &value, int depth)
{
    if (depth > maximumDepth)
        tooDeep();
    if (const auto *array = boost::any_cast<Array>(&value)) {
        Node node(plist_new_array());
        for (const Value &item : *array)
            if (!item.empty())
                plist_array_append_item(node.get(), toNode(item, depth + 1).release());
        return node;
    }
    Node node(plist_new_dict());
    for (const auto &[key, item] : boost::any_cast<const Dictionary &>(value))
        if (!item.empty())
            plist_dict_set_item(node.get(), key.c_str(), toNode(item, depth + 1).release());
    return node;
}

Node toNode(const Value &value, int depth)
{
    const std::type_info &type = value.type();
    if (type == typeid(Array) || type == typeid(Dictionary))
        return containerToNode(value, depth);
    if (type == typeid(std::string))
        return Node(plist_new_string(boost::any_cast<const std::string &>(value).c_str()));
    if (type == typeid(const char *))
        return Node(plist_new_string(boost::any_cast<const char *>(value)));
    if (type == typeid(bool))
        return Node(plist_new_bool(boost::any_cast<bool>(value)));
    if (type == typeid(int64_t))
        return Node(plist_new_uint(static_cast<uint64_t>(boost::any_cast<int64_t>(value))));
    if (type == typeid(int32_t))
        return Node(plist_new_uint(static_cast<uint64_t>(int64_t{boost::any_cast<int32_t>(value)})));
    if (type == typeid(double))
        return Node(plist_new_real(boost::any_cast<double>(value)));
    if (type == typeid(Date)) {
        const double seconds = boost::any_cast<Date>(value).seconds;
        const double whole = std::floor(seconds);
        if (!(std::abs(whole) <= std::numeric_limits<int32_t>::max()))
            throw Error("the date cannot be written");
        return Node(plist_new_date(static_cast<int32_t>(whole), static_cast<int32_t>((seconds - whole) * 1e6)));
    }
    if (type == typeid(Data)) {
        const Data &bytes = boost::any_cast<const Data &>(value);
        return Node(plist_new_data(bytes.data(), bytes.size()));
    }
    throw Error(std::string("a value of this type cannot be written: ") + type.name());
}

std::string written(const Value &root, void (*writer)(plist_t, char **, uint32_t *), void (*release)(char *))
{
    const Node node = toNode(root, 1);
    char *bytes = nullptr;
    uint32_t length = 0;
    writer(node.get(), &bytes, &length);
    if (!bytes)
        throw Error("the property list could not be written");
    std::string result(bytes, length);
    release(bytes);
    return result;
}

} // namespace

Value read(std::string_view bytes)
{
    if (bytes.empty())
        throw Error("the property list is empty");
    if (bytes.size() > std::numeric_limits<uint32_t>::max())
        throw Error("the property list is too large");
    const bool binary = bytes.starts_with(binaryMagic);
    if (binary) {
        BinaryShape shape(bytes);
        if (shape.readTrailer()) {
            shape.nesting();
            shape.refuseNulInTexts();
        }
    } else if (xmlNesting(bytes) > maximumDepth) {
        tooDeep();
    }
    plist_t root = nullptr;
    if (binary)
        plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    else
        plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root)
        throw Error(binary ? "the binary property list cannot be read" : "the XML property list cannot be read");
    const Node owned(root);
    return fromNode(root, 1);
}

Value fromLibplist(const void *node)
{
    return node ? fromNode(const_cast<plist_t>(node), 1) : Value();
}

std::string writeBinary(const Value &root)
{
    return written(root, plist_to_bin, plist_to_bin_free);
}

std::string writeXml(const Value &root)
{
    return written(root, plist_to_xml, plist_to_xml_free);
}

} // namespace plist
