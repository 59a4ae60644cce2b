#pragma once

// A writer of small binary property lists, for the many records of a catalogue: far fewer allocations than a
// general tree of values.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// Objects are added children first; each call returns the object's reference for its parents.
class BinaryPlist
{
public:
    BinaryPlist();

    int number(std::uint64_t value);
    int text(std::string_view utf8);
    /// A keyed archive's reference to another object.
    int uid(std::uint8_t value);
    int array(std::initializer_list<int> items);
    int dictionary(std::initializer_list<std::pair<int, int>> entries);

    /// The whole list, with `top` as its root.
    [[nodiscard]] std::string finish(int top);

private:
    int begin();
    void appendMarker(std::uint8_t kind, std::size_t count);
    void appendBigEndian(std::uint64_t value, int bytes);

    std::string m_bytes;
    std::vector<std::uint64_t> m_offsets;
};
