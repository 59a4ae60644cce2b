#include "tools/sample_backup/sample_people.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 40> chineseSurnames = {
    "王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周", "徐", "孙", "马", "朱",
    "胡", "郭", "何", "高", "林", "罗", "郑", "梁", "谢", "宋", "唐", "许", "韩", "冯",
    "邓", "曹", "彭", "曾", "肖", "田", "董", "袁", "潘", "于", "蒋", "蔡"};

constexpr std::array<std::string_view, 40> givenNameCharacters = {
    "伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳", "杰", "娟",
    "涛", "明", "超", "秀", "霞", "平", "刚", "桂", "英", "华", "玉", "文", "辉", "建",
    "国", "红", "梅", "晨", "欣", "雨", "思", "嘉", "子", "浩", "宇", "琳"};

constexpr std::array<std::string_view, 30> englishFirstNames = {
    "Emma",  "Liam",   "Olivia", "Noah",  "Ava",   "Ethan", "Sophia", "Mason",  "Mia",    "Lucas",
    "Chloe", "Oliver", "Grace",  "James", "Lily",  "Henry", "Zoe",    "Daniel", "Nora",   "Jack",
    "Ella",  "Samuel", "Ruby",   "Leo",   "Alice", "Owen",  "Clara",  "Isaac",  "Hannah", "Adam"};

constexpr std::array<std::string_view, 30> englishLastNames = {
    "Smith",  "Johnson",  "Brown",  "Taylor", "Miller", "Wilson",  "Moore",  "Clark",  "Lewis",  "Walker",
    "Hall",   "Young",    "King",   "Wright", "Scott",  "Green",   "Baker",  "Adams",  "Nelson", "Hill",
    "Carter", "Mitchell", "Turner", "Parker", "Evans",  "Collins", "Murphy", "Cooper", "Reed",   "Bell"};

constexpr std::array<std::string_view, 6> mobilePrefixes = {"138", "139", "186", "150", "177", "135"};

struct CityAddress {
    std::string_view street;
    std::string_view subLocality;
    std::string_view city;
    std::string_view state;
    std::string_view zip;
};

constexpr std::array<CityAddress, 4> chineseAddresses = {{
    {"建国路88号", "朝阳区", "北京市", "北京", "100022"},
    {"南京西路1266号", "静安区", "上海市", "上海", "200040"},
    {"天河路385号", "天河区", "广州市", "广东省", "510620"},
    {"文三路478号", "西湖区", "杭州市", "浙江省", "310013"},
}};

// A multiplier prime to 10^8, so that distinct indexes give distinct eight-digit numbers.
constexpr std::uint64_t numberSpread = 7919;
constexpr std::uint64_t eightDigits = 100000000;

std::string eightDigitNumber(int index, std::uint64_t offset)
{
    const std::uint64_t value = (static_cast<std::uint64_t>(index) * numberSpread + offset) % eightDigits;
    std::string digits = std::to_string(value);
    return std::string(8 - digits.size(), '0') + digits;
}

SamplePhone chineseMobile(int index)
{
    const std::string prefix(mobilePrefixes[static_cast<std::size_t>(index) % mobilePrefixes.size()]);
    const std::string rest = eightDigitNumber(index, 13572468);
    SamplePhone phone;
    phone.digits = prefix + rest;
    phone.shown = prefix + " " + rest.substr(0, 4) + " " + rest.substr(4);
    phone.searchForms =
        phone.shown + " +86" + phone.digits + " 0086" + phone.digits + " 86" + phone.digits + " " + phone.digits + " ";
    return phone;
}

SamplePhone americanPhone(int index)
{
    const std::string digits = "415" + eightDigitNumber(index, 24681357).substr(1);
    SamplePhone phone;
    phone.digits = digits;
    phone.shown = "(" + digits.substr(0, 3) + ") " + digits.substr(3, 3) + "-" + digits.substr(6);
    phone.searchForms = phone.shown + " +1" + digits + " 0111" + digits + " 001" + digits + " 1" + digits + " " +
                        digits + " " + digits.substr(3) + " ";
    return phone;
}

SamplePostalAddress chineseAddress(int index)
{
    const CityAddress &city = chineseAddresses[static_cast<std::size_t>(index) % chineseAddresses.size()];
    return {std::string(city.street),
            std::string(city.subLocality),
            std::string(city.city),
            std::string(city.state),
            std::string(city.zip),
            "中国",
            "cn"};
}

// Every fourth person has an English name; the others a Chinese one. The index decides the name alone, so that no two
// people share one.
SamplePerson generatedPerson(int index)
{
    SamplePerson person;
    if (index % 4 == 3) {
        const std::size_t n = static_cast<std::size_t>(index / 4);
        person.first = std::string(englishFirstNames[n % englishFirstNames.size()]);
        person.last = std::string(englishLastNames[(n / englishFirstNames.size()) % englishLastNames.size()]);
        const std::size_t names = englishFirstNames.size() * englishLastNames.size();
        if (n >= names)
            *person.last += " " + std::to_string(n / names + 1);
        person.phones.push_back(americanPhone(index));
        std::string mailbox = *person.first + "." + *person.last;
        for (char &c : mailbox)
            c = c == ' ' ? '_' : char(std::tolower(static_cast<unsigned char>(c)));
        person.emails.push_back(mailbox + "@example.com");
        return person;
    }
    const std::size_t n = static_cast<std::size_t>(index - index / 4);
    const std::size_t given = n / chineseSurnames.size();
    const std::size_t characters = givenNameCharacters.size();
    // Given names of one character, then of two, then numbered: together with the surname, unique for any index.
    person.last = std::string(chineseSurnames[n % chineseSurnames.size()]);
    person.first = std::string(givenNameCharacters[given % characters]);
    if (given >= characters)
        *person.first += givenNameCharacters[(given / characters) % characters];
    if (given >= characters * characters)
        *person.first += std::to_string(given / (characters * characters));
    person.phones.push_back(chineseMobile(index));
    if (index % 5 == 0)
        person.phones.push_back(chineseMobile(index + 1000000));
    if (index % 7 == 0)
        person.emails.push_back("user" + std::to_string(index) + "@qq.com");
    if (index % 11 == 0)
        person.addresses.push_back(chineseAddress(index));
    person.hasPicture = index % 9 == 0;
    return person;
}

std::vector<SamplePerson> handMadePeople()
{
    std::vector<SamplePerson> people(5);

    people[0].first = "小雨";
    people[0].last = "林";
    people[0].phones = {chineseMobile(900001), chineseMobile(900002)};
    people[0].emails = {"linxiaoyu@163.com", "xiaoyu.lin@work.example.cn"};
    people[0].urls = {"https://weibo.com/linxiaoyu"};
    people[0].addresses = {chineseAddress(0), chineseAddress(1)};
    people[0].hasPicture = true;

    people[1].organization = "中国移动";
    people[1].phones = {{"10086", "10086", "10086 "}};
    people[1].urls = {"http://www.10086.cn"};

    people[2].first = "Sophie";
    people[2].last = "Martin 🌷";
    people[2].emails = {"sophie.martin@example.org"};
    people[2].addresses = {{"1 Market Street", "", "San Francisco", "CA", "94105", "United States", "us"}};

    people[3].first = "妈妈";
    people[3].last = "❤️";
    people[3].phones = {chineseMobile(900003)};
    people[3].hasPicture = true;

    people[4].first = "老王";
    people[4].phones = {chineseMobile(900004)};
    return people;
}

} // namespace

std::vector<SamplePerson> makeSamplePeople(int count, SampleDeletion deletion)
{
    std::vector<SamplePerson> people = handMadePeople();
    for (int index = 0; static_cast<int>(people.size()) < count; ++index)
        people.push_back(generatedPerson(index));
    people.resize(static_cast<std::size_t>(std::max(count, 0)));

    // Spread out, the deleted rows lie between live ones; in a block, whole pages of the table empty.
    const int handMade = static_cast<int>(handMadePeople().size());
    const int first = deletion.count > count - handMade ? 0 : handMade;
    const int candidates = count - first;
    const int deleted = std::min(deletion.count, candidates);
    for (int i = 0; i < deleted; ++i) {
        const std::int64_t offset =
            deletion.inOneBlock ? (candidates - deleted) / 2 + i : std::int64_t{i} * candidates / deleted;
        people[static_cast<std::size_t>(first + offset)].deleted = true;
    }
    return people;
}

std::string strangerNumber(int index)
{
    return "171" + eightDigitNumber(index, 97531);
}
