#include "platform/property_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace plist;

namespace {

Dictionary everyKind()
{
    return {
        {"text", std::string("名字 😀")},
        {"small", int64_t{7}},
        {"large", int64_t{0x1234567890LL}},
        {"negative", int64_t{-6}},
        {"narrow", int32_t{-13}},
        {"yes", true},
        {"no", false},
        {"real", 2.0999999046325684},
        {"date", Date::fromUnix(1600000000)},
        {"data", Data{'\0', '\x01', '\xff'}},
        {"list", Array{std::string("a"), Dictionary{{"inner", int64_t{1}}}}},
        {"empty", Dictionary{}},
    };
}

// Compares the way the services read values: 32-bit integers come back as 64-bit ones.
void expectSame(const Value &expected, const Value &actual)
{
    if (expected.type() == typeid(int32_t)) {
        ASSERT_EQ(actual.type(), typeid(int64_t));
        EXPECT_EQ(boost::any_cast<int64_t>(actual), boost::any_cast<int32_t>(expected));
        return;
    }
    ASSERT_EQ(actual.type(), expected.type());
    if (const auto *dictionary = boost::any_cast<Dictionary>(&expected)) {
        const auto &other = boost::any_cast<const Dictionary &>(actual);
        ASSERT_EQ(other.size(), dictionary->size());
        for (const auto &[key, value] : *dictionary) {
            ASSERT_TRUE(other.contains(key)) << key;
            expectSame(value, other.at(key));
        }
    } else if (const auto *array = boost::any_cast<Array>(&expected)) {
        const auto &other = boost::any_cast<const Array &>(actual);
        ASSERT_EQ(other.size(), array->size());
        for (size_t i = 0; i < array->size(); ++i)
            expectSame((*array)[i], other[i]);
    } else if (const auto *text = boost::any_cast<std::string>(&expected)) {
        EXPECT_EQ(boost::any_cast<std::string>(actual), *text);
    } else if (const auto *number = boost::any_cast<int64_t>(&expected)) {
        EXPECT_EQ(boost::any_cast<int64_t>(actual), *number);
    } else if (const auto *flag = boost::any_cast<bool>(&expected)) {
        EXPECT_EQ(boost::any_cast<bool>(actual), *flag);
    } else if (const auto *real = boost::any_cast<double>(&expected)) {
        EXPECT_DOUBLE_EQ(boost::any_cast<double>(actual), *real);
    } else if (const auto *date = boost::any_cast<Date>(&expected)) {
        EXPECT_NEAR(boost::any_cast<Date>(actual).seconds, date->seconds, 1e-5);
    } else {
        EXPECT_EQ(boost::any_cast<Data>(actual), boost::any_cast<Data>(expected));
    }
}

// A small binary list: its objects, which begin at these offsets, then the offset table and the trailer, with offsets
// and references of one byte. The first object is the root.
std::string binaryList(const std::string &objects, const std::vector<size_t> &offsets)
{
    std::string bytes = "bplist00" + objects;
    const size_t table = bytes.size();
    for (const size_t offset : offsets)
        bytes += static_cast<char>(offset);
    std::string trailer(32, '\0');
    trailer[6] = 1; // offset size
    trailer[7] = 1; // reference size
    trailer[15] = static_cast<char>(offsets.size());
    trailer[31] = static_cast<char>(table);
    return bytes + trailer;
}

// Two arrays that hold each other.
std::string cyclicBinary()
{
    return binaryList("\xA1\x01"  // object 0: array holding object 1, at offset 8
                      "\xA1\x00", // object 1: array holding object 0, at offset 10
                      {8, 10});
}

// A dictionary of one entry whose key and value are the encoded objects given.
std::string oneEntryBinary(const std::string &key, const std::string &value)
{
    return binaryList("\xD1\x01\x02" + key + value, {8, 11, 11 + key.size()});
}

} // namespace

TEST(PropertyList, EveryKindSurvivesBinaryAndXml)
{
    const Dictionary tree = everyKind();
    for (const std::string &bytes : {writeBinary(tree), writeXml(tree)}) {
        SCOPED_TRACE(bytes.substr(0, 8));
        expectSame(tree, read(bytes));
    }
    EXPECT_TRUE(writeBinary(tree).starts_with("bplist00"));
    EXPECT_TRUE(writeXml(tree).starts_with("<?xml"));
}

TEST(PropertyList, SameTreeGivesSameBytesWithSortedKeys)
{
    const Dictionary a{{"b", int64_t{1}}, {"a", int64_t{2}}};
    EXPECT_EQ(writeBinary(a), writeBinary(Dictionary(a.rbegin(), a.rend())));
    const std::string xml = writeXml(a);
    EXPECT_LT(xml.find("<key>a</key>"), xml.find("<key>b</key>"));
}

TEST(PropertyList, EmptyValuesAreLeftOutAndLiteralTextIsWritten)
{
    const Dictionary tree{{"gone", Value()}, {"literal", static_cast<const char *>("x")}};
    const auto read_back = boost::any_cast<Dictionary>(read(writeBinary(tree)));
    EXPECT_FALSE(read_back.contains("gone"));
    EXPECT_EQ(boost::any_cast<std::string>(read_back.at("literal")), "x");
}

TEST(PropertyList, RefusesWhatIsNoPropertyList)
{
    for (const std::string &bytes : {std::string(), std::string("bplist00"), std::string("bplist00garbage"),
                                     std::string("<plist><dict><key>a</key>"), std::string(10, '\xff')})
        EXPECT_THROW((void)read(bytes), Error) << bytes;
    EXPECT_THROW((void)writeBinary(Value(3.0f)), Error);
}

TEST(PropertyList, TextsThatHoldNulAreRefusedNotFatal)
{
    // UTF-16 texts (marker 0x63: three units); libplist aborts the program on reading one that holds U+0000.
    const std::string nulText("\x63\x00x\x00\x00\x4e\x2d", 7);
    const std::string plainText("\x63\x00x\x00y\x4e\x2d", 7);
    EXPECT_THROW((void)read(oneEntryBinary("\x51k", nulText)), Error);
    EXPECT_THROW((void)read(oneEntryBinary(nulText, "\x10\x01")), Error);

    const Value fine = read(oneEntryBinary("\x51k", plainText));
    EXPECT_EQ(boost::any_cast<std::string>(boost::any_cast<const Dictionary &>(fine).at("k")), "xy中");
}

TEST(PropertyList, HostileNestingAndCyclesAreRefused)
{
    std::string deepXml = "<plist>";
    for (int i = 0; i < 100000; ++i)
        deepXml += "<array>";
    EXPECT_THROW((void)read(deepXml), Error);

    EXPECT_THROW((void)read(cyclicBinary()), Error);

    Value deep = Array{};
    for (int i = 0; i < maximumDepth + 5; ++i)
        deep = Array{deep};
    EXPECT_THROW((void)writeBinary(deep), Error);

    Value fine = Array{};
    for (int i = 0; i < maximumDepth - 2; ++i)
        fine = Array{fine};
    EXPECT_NO_THROW((void)read(writeBinary(fine)));
    EXPECT_NO_THROW((void)read(writeXml(fine)));
}
