#include "ios_device/util/plist_conversions.h"

#include "ios_device/util/c_error.h"

namespace {

template <class Container>
std::string written(const Container &container, const char *failure)
{
    try {
        return plist::writeBinary(container);
    } catch (const std::exception &) {
        throw make_general_error(KESTRA_HERE, "%s", failure);
    }
}

template <class Container>
Container parsed(std::string_view bytes)
{
    plist::Value root;
    try {
        root = plist::read(bytes);
    } catch (const plist::Error &error) {
        throw make_general_error(KESTRA_HERE, "Conver plist falied, data len[%zx] msg[%s]", bytes.size(), error.what());
    }
    return boost::any_cast<Container>(std::move(root));
}

} // namespace

namespace plist_data {

std::string dictionary_to_bytes(const plist::Dictionary &dictionary)
{
    return written(dictionary, "Conver plist falied");
}

std::string array_to_bytes(const plist::Array &array)
{
    return written(array, "Conver plist falied");
}

plist::Dictionary bytes_to_dictionary(std::string_view bytes)
{
    return parsed<plist::Dictionary>(bytes);
}

plist::Array bytes_to_array(std::string_view bytes)
{
    return parsed<plist::Array>(bytes);
}

} // namespace plist_data

namespace plist_util {

std::string to_binary(const plist::Dictionary &dictionary)
{
    return written(dictionary, "conver plist to binary bytes falied");
}

plist::Dictionary to_dictionary(std::string_view bytes)
{
    return plist_data::bytes_to_dictionary(bytes);
}

plist::Array to_array(std::string_view bytes)
{
    return plist_data::bytes_to_array(bytes);
}

std::optional<plist::Dictionary> answer_dictionary(std::string_view bytes)
{
    try {
        return to_dictionary(bytes);
    } catch (const CError &) {
    } catch (const boost::bad_any_cast &) {
    }
    return std::nullopt;
}

} // namespace plist_util

namespace plist_value {

std::string text(const plist::Value &value)
{
    if (const auto *string = boost::any_cast<std::string>(&value))
        return *string;
    if (const auto *literal = boost::any_cast<const char *>(&value))
        return *literal ? *literal : "";
    return {};
}

int64_t integer(const plist::Value &value, int64_t fallback)
{
    if (const auto *wide = boost::any_cast<int64_t>(&value))
        return *wide;
    if (const auto *narrow = boost::any_cast<int32_t>(&value))
        return *narrow;
    return fallback;
}

const plist::Value &entry(const plist::Dictionary &dictionary, const std::string &key)
{
    static const plist::Value nothing;
    const auto found = dictionary.find(key);
    return found == dictionary.end() ? nothing : found->second;
}

} // namespace plist_value
