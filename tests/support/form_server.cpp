#include "tests/support/form_server.h"

#include "tests/support/files.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

namespace {

std::string readUntilHeadEnd(int connection, bool &closed)
{
    std::string data;
    std::array<char, 4096> buffer{};
    closed = false;
    while (data.find("\r\n\r\n") == std::string::npos) {
        const ssize_t count = recv(connection, buffer.data(), buffer.size(), 0);
        if (count <= 0) {
            closed = true;
            break;
        }
        data.append(buffer.data(), static_cast<std::size_t>(count));
    }
    return data;
}

std::string between(const std::string &text, const std::string &open, const std::string &close)
{
    const std::size_t start = text.find(open);
    if (start == std::string::npos)
        return {};
    const std::size_t from = start + open.size();
    return text.substr(from, text.find(close, from) - from);
}

} // namespace

std::string ReceivedRequest::header(const std::string &name) const
{
    for (const auto &[key, value] : headers)
        if (key == name)
            return value;
    return {};
}

std::vector<FormPart> parseMultipart(const std::string &contentType, const std::string &body)
{
    const std::string marker = "boundary=";
    const std::size_t at = contentType.find(marker);
    EXPECT_NE(at, std::string::npos) << contentType;
    if (at == std::string::npos)
        return {};
    const std::string delimiter = "--" + contentType.substr(at + marker.size());
    const std::string closing = delimiter + "--";
    EXPECT_TRUE(body.size() >= closing.size() &&
                body.compare(body.size() - closing.size(), closing.size(), closing) == 0)
        << "The body does not end with the closing delimiter";

    std::vector<FormPart> parts;
    std::size_t position = 0;
    while (body.compare(position, closing.size(), closing) != 0) {
        EXPECT_EQ(body.compare(position, delimiter.size() + 2, delimiter + "\r\n"), 0) << "at " << position;
        if (body.compare(position, delimiter.size() + 2, delimiter + "\r\n") != 0)
            return parts;
        position += delimiter.size() + 2;
        const std::size_t headEnd = body.find("\r\n\r\n", position);
        const std::string head = body.substr(position, headEnd - position + 2);
        position = headEnd + 4;
        const std::size_t dataEnd = body.find("\r\n" + delimiter, position);
        EXPECT_NE(dataEnd, std::string::npos);
        if (dataEnd == std::string::npos)
            return parts;
        FormPart part;
        part.name = between(head, "name=\"", "\"");
        part.fileName = between(head, "filename=\"", "\"");
        part.contentType = between(head, "Content-Type: ", "\r\n");
        part.data = body.substr(position, dataEnd - position);
        parts.push_back(std::move(part));
        position = dataEnd + 2;
    }
    EXPECT_EQ(position + closing.size(), body.size()) << "Bytes follow the closing delimiter";
    return parts;
}

std::vector<std::string> fieldList(const std::vector<FormPart> &parts)
{
    std::vector<std::string> fields;
    for (const FormPart &part : parts)
        fields.push_back(part.name + '=' + part.data);
    return fields;
}

FormServer::FormServer(Behaviour behaviour, std::string answer) : m_behaviour(behaviour), m_answer(std::move(answer))
{
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_behaviour == Behaviour::SlowReader) {
        constexpr int smallWindow = 4096;
        setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &smallWindow, sizeof smallWindow);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(m_listener, reinterpret_cast<sockaddr *>(&address), size) != 0 || listen(m_listener, 16) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size) != 0 ||
        pipe2(m_stopPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("The test server cannot listen");
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

FormServer::~FormServer()
{
    close(m_stopPipe[1]);
    m_thread.join();
    for (std::thread &handler : m_handlers)
        handler.join();
    close(m_stopPipe[0]);
    close(m_listener);
}

std::string FormServer::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

void FormServer::useForForms() const
{
    useServiceIni("[Forms]\nBaseUrl = " + baseUrl() + "\n");
}

std::vector<ReceivedRequest> FormServer::requests() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

int FormServer::closedPort()
{
    const FormServer server;
    return server.port();
}

void FormServer::serve()
{
    for (;;) {
        std::array<pollfd, 2> watched{{{m_listener, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}}};
        if (poll(watched.data(), watched.size(), -1) < 0 || watched[1].revents)
            return;
        const int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        ++m_connections;
        m_handlers.emplace_back([this, connection] { handle(connection); });
    }
}

void FormServer::drip(int connection) const
{
    std::array<pollfd, 1> stop{{{m_stopPipe[0], POLLIN, 0}}};
    const char byte = m_answer.empty() ? 'x' : m_answer.front();
    while (poll(stop.data(), stop.size(), 20) == 0) {
        if (send(connection, &byte, 1, MSG_NOSIGNAL) != 1)
            return;
    }
}

void FormServer::handle(int connection)
{
    const auto waitForStop = [&] {
        std::array<pollfd, 1> stop{{{m_stopPipe[0], POLLIN, 0}}};
        poll(stop.data(), stop.size(), -1);
    };
    if (m_behaviour == Behaviour::Stalled) {
        waitForStop();
        close(connection);
        return;
    }
    bool closed = false;
    std::string data = readUntilHeadEnd(connection, closed);
    if (data.empty()) {
        ++m_emptyConnections;
        close(connection);
        return;
    }
    ReceivedRequest request;
    const std::size_t headEnd = data.find("\r\n\r\n");
    const std::string head = data.substr(0, headEnd);
    request.body = headEnd == std::string::npos ? std::string() : data.substr(headEnd + 4);
    std::size_t lineStart = 0;
    for (std::size_t lineEnd; (lineEnd = head.find("\r\n", lineStart)) != std::string::npos || lineStart < head.size();
         lineStart = lineEnd + 2) {
        if (lineEnd == std::string::npos)
            lineEnd = head.size();
        const std::string line = head.substr(lineStart, lineEnd - lineStart);
        if (request.requestLine.empty()) {
            request.requestLine = line;
            continue;
        }
        const std::size_t colon = line.find(": ");
        request.headers.emplace_back(line.substr(0, colon), colon == std::string::npos ? "" : line.substr(colon + 2));
        if (lineEnd == head.size())
            break;
    }
    const std::string lengthText = request.header("Content-Length");
    const std::size_t expected = lengthText.empty() ? 0 : std::stoull(lengthText);
    std::array<char, 65536> buffer{};
    const std::size_t piece = m_behaviour == Behaviour::SlowReader ? 512 : buffer.size();
    while (!closed && request.body.size() < expected) {
        const ssize_t count = recv(connection, buffer.data(), std::min(piece, expected - request.body.size()), 0);
        if (count <= 0)
            break;
        request.body.append(buffer.data(), static_cast<std::size_t>(count));
    }
    // Anything more would be a body longer than announced.
    if (recv(connection, buffer.data(), buffer.size(), MSG_DONTWAIT) > 0)
        request.body += '+';
    request.lengthMatches = request.body.size() == expected;
    {
        const std::lock_guard lock(m_mutex);
        m_requests.push_back(std::move(request));
    }
    if (m_behaviour == Behaviour::Silent)
        waitForStop();
    else if (m_behaviour == Behaviour::Dripping)
        drip(connection);
    else
        send(connection, m_answer.data(), m_answer.size(), MSG_NOSIGNAL);
    close(connection);
}
