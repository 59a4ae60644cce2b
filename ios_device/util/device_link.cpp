#include "ios_device/util/device_link.h"

#include "ios_device/util/c_error.h"

int dl_find_string(const plist::Array &message, int start, const std::string &value)
{
    for (size_t i = static_cast<size_t>(std::max(start, 0)); i < message.size(); ++i)
        if (const auto *text = boost::any_cast<std::string>(&message[i]); text && (value.empty() || *text == value))
            return static_cast<int>(i);
    return -1;
}

int dl_find_dictionary(const plist::Array &message, int start)
{
    for (size_t i = static_cast<size_t>(std::max(start, 0)); i < message.size(); ++i)
        if (message[i].type() == typeid(plist::Dictionary))
            return static_cast<int>(i);
    return -1;
}

std::vector<int64_t> dl_collect_int64(const plist::Array &message)
{
    std::vector<int64_t> numbers;
    for (const plist::Value &item : message) {
        if (const auto *wide = boost::any_cast<int64_t>(&item))
            numbers.push_back(*wide);
        else if (const auto *narrow = boost::any_cast<int32_t>(&item))
            numbers.push_back(*narrow);
    }
    return numbers;
}

std::string dl_to_xml(const plist::Array &message)
{
    try {
        return plist::writeXml(message);
    } catch (const plist::Error &error) {
        throw make_general_error(KESTRA_HERE, "Conver plist falied, msg: %s", error.what());
    }
}
