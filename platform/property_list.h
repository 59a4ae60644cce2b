#pragma once

// Property lists, the language of the phone's services, as a tree of values that the device library works on.

#include <boost/any.hpp>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace plist {

/// One value: a Dictionary, an Array, std::string, std::int64_t (std::int32_t and `const char *` are accepted when
/// writing), bool, double, Date or Data. An empty value stands for nothing and is left out of containers.
using Value = boost::any;
/// Keys are UTF-8 and sorted, so the same tree is always written as the same bytes.
using Dictionary = std::map<std::string, Value>;
using Array = std::vector<Value>;
using Data = std::vector<char>;

/// An instant, in seconds since 2001-01-01 00:00 UTC as property lists count them.
struct Date {
    double seconds = 0;

    /// Seconds between 1970-01-01 and 2001-01-01.
    static constexpr double unixOffset = 978307200;
    [[nodiscard]] static Date fromUnix(double unixSeconds) { return {unixSeconds - unixOffset}; }
    [[nodiscard]] double toUnix() const { return seconds + unixOffset; }
    bool operator==(const Date &) const = default;
};

/// Bytes that are no property list, or a tree that cannot be written.
class Error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// Containers nested deeper than this are refused, so hostile input cannot exhaust the stack.
inline constexpr int maximumDepth = 256;

/// Reads a binary property list (bytes beginning "bplist00") or an XML one.
[[nodiscard]] Value read(std::string_view bytes);

/// Converts a libplist node, which the caller keeps, for the device transport.
[[nodiscard]] Value fromLibplist(const void *node);

[[nodiscard]] std::string writeBinary(const Value &root);
[[nodiscard]] std::string writeXml(const Value &root);

} // namespace plist
