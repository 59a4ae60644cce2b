#include "platform/held_file.h"

#include "platform/linux/file_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <charconv>
#include <utility>

HeldFile::HeldFile(const std::string &path)
{
    // Without O_NONBLOCK, opening a pipe would wait for its writer.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat status {
    };
    if (file && fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode))
        m_descriptor = file.release();
}

HeldFile::HeldFile(HeldFile &&other) noexcept : m_descriptor(std::exchange(other.m_descriptor, -1)) {}

HeldFile &HeldFile::operator=(HeldFile &&other) noexcept
{
    std::swap(m_descriptor, other.m_descriptor);
    return *this;
}

HeldFile::~HeldFile()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

std::string HeldFile::readPath() const
{
    // The process's link to an open file opens that file again, whatever now stands at the name it was opened by.
    return m_descriptor < 0 ? std::string() : std::string(readPathPrefix) + std::to_string(m_descriptor);
}

int HeldFile::descriptorOf(std::string_view path)
{
    if (!path.starts_with(readPathPrefix))
        return -1;
    const std::string_view number = path.substr(readPathPrefix.size());
    // The process's links are named by digits alone, without a leading zero: "-0" or "07" names no link, and so no
    // descriptor.
    if (number.empty() || number.front() < '0' || number.front() > '9' || (number.front() == '0' && number.size() > 1))
        return -1;
    int descriptor = -1;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), descriptor);
    return error == std::errc() && end == number.data() + number.size() ? descriptor : -1;
}
