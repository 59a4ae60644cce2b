#include "tests/support/local_collector.h"

#include "tests/support/widgets.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <sstream>

namespace {

std::string decoded(std::string_view text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            result += ' ';
        } else if (text[i] == '%' && i + 2 < text.size()) {
            result += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            result += text[i];
        }
    }
    return result;
}

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

/// Reads one request: its head up to the blank line, then as many body bytes as it announces.
bool readRequest(int connection, LocalCollector::Request &request)
{
    std::string received;
    std::array<char, 4096> buffer{};
    std::size_t headEnd = std::string::npos;
    while ((headEnd = received.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t count = read(connection, buffer.data(), buffer.size());
        if (count <= 0)
            return false;
        received.append(buffer.data(), static_cast<std::size_t>(count));
    }
    std::istringstream head(received.substr(0, headEnd));
    std::string line;
    std::getline(head, line);
    std::istringstream(line) >> request.method >> request.path;
    while (std::getline(head, line)) {
        if (const std::size_t colon = line.find(':'); colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            value.erase(value.find_last_not_of("\r ") + 1);
            request.headers[lowerCase(line.substr(0, colon))] = value;
        }
    }
    const auto announced = request.headers.find("content-length");
    const std::size_t length = announced == request.headers.end() ? 0 : std::stoul(announced->second);
    request.body = received.substr(headEnd + 4);
    while (request.body.size() < length) {
        const ssize_t count = read(connection, buffer.data(), buffer.size());
        if (count <= 0)
            return false;
        request.body.append(buffer.data(), static_cast<std::size_t>(count));
    }
    return true;
}

} // namespace

std::vector<std::pair<std::string, std::string>> LocalCollector::Request::fields() const
{
    std::vector<std::pair<std::string, std::string>> result;
    std::istringstream parts(body);
    std::string part;
    while (std::getline(parts, part, '&')) {
        const std::size_t equals = part.find('=');
        result.emplace_back(decoded(part.substr(0, equals)),
                            equals == std::string::npos ? "" : decoded(part.substr(equals + 1)));
    }
    return result;
}

LocalCollector::LocalCollector(int status, bool silent)
    : m_status(status), m_silent(silent), m_server([this](int connection) { return answer(connection); })
{
}

std::string LocalCollector::url(const std::string &path) const
{
    return "http://127.0.0.1:" + std::to_string(port()) + path;
}

std::vector<LocalCollector::Request> LocalCollector::requests() const
{
    const std::lock_guard lock(m_lock);
    return m_requests;
}

bool LocalCollector::waitForRequests(std::size_t count) const
{
    return waitUntil([&] { return requests().size() >= count; });
}

bool LocalCollector::answer(int connection)
{
    Request request;
    const bool whole = readRequest(connection, request);
    if (whole) {
        const std::lock_guard lock(m_lock);
        m_requests.push_back(request);
    }
    if (m_silent && whole)
        return false;
    const std::string response =
        "HTTP/1.1 " + std::to_string(m_status) + " Answer\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    (void)!write(connection, response.data(), response.size());
    return true;
}

std::string serviceIniFor(const LocalCollector &collector, const std::string &propertyId)
{
    return "[Statistics]\r\nCollectorUrl = " + collector.url() + "\r\nPropertyId = " + propertyId + "\r\n";
}
