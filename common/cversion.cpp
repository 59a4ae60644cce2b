#include "common/cversion.h"

#include "common/paths.h"
#include "platform/version.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

namespace {

int toNumber(std::string_view digits)
{
    int number = std::numeric_limits<int>::max(); // Stays when the digits do not fit.
    std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return number;
}

} // namespace

bool isAllDigits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == text.npos;
}

bool CVersion::parse(std::string_view text)
{
    std::vector<int> numbers;
    for (size_t dot = text.find('.'); dot != text.npos; dot = text.find('.')) {
        if (!isAllDigits(text.substr(0, dot)))
            return false;
        numbers.push_back(toNumber(text.substr(0, dot)));
        text.remove_prefix(dot + 1);
    }
    if (isAllDigits(text))
        numbers.push_back(toNumber(text));
    if (numbers.size() < 2)
        return false;
    std::copy_n(numbers.begin(), std::min(numbers.size(), m_parts.size()), m_parts.begin());
    return true;
}

CVersion programCVersion()
{
    return CVersion(programVersion());
}

std::string siblingProgramVersion(const std::string &folder, const std::string &name)
{
    // All our programs carry one version; an ELF file has no version resource to read it from.
    return fileExists(folder + name) ? programVersion() : std::string();
}
