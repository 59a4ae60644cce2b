#pragma once

// A loopback HTTP server for the form posts, and a multipart reader that shares no code with the client.

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/// One request as the server read it.
struct ReceivedRequest {
    std::string requestLine;
    /// In the order sent.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    /// Whether the body was exactly as long as its Content-Length said before the client stopped sending.
    bool lengthMatches = false;

    [[nodiscard]] std::string header(const std::string &name) const;
};

/// One part of a multipart/form-data body.
struct FormPart {
    std::string name;
    std::string fileName;
    std::string contentType;
    std::string data;
};

/// Reads a multipart body by its Content-Type. Fails the test when the body is not well formed or goes on after the
/// closing delimiter.
[[nodiscard]] std::vector<FormPart> parseMultipart(const std::string &contentType, const std::string &body);

/// The names and values of the parts, as "name=value".
[[nodiscard]] std::vector<std::string> fieldList(const std::vector<FormPart> &parts);

/// An HTTP server on 127.0.0.1 that answers every request alike.
class FormServer
{
public:
    enum class Behaviour {
        /// Sends `answer` after the request.
        Answer,
        /// As Answer, taking the request through a small window in small pieces.
        SlowReader,
        /// Reads the request and never answers.
        Silent,
        /// Takes the connection and reads nothing.
        Stalled,
        /// Reads the request, then sends the first byte of `answer` again and again, one every 20 ms, never ending
        /// the head.
        Dripping,
    };

    explicit FormServer(Behaviour behaviour = Behaviour::Answer,
                        std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    ~FormServer();
    FormServer(const FormServer &) = delete;
    FormServer &operator=(const FormServer &) = delete;

    [[nodiscard]] int port() const { return m_port; }
    /// "http://127.0.0.1:<port>".
    [[nodiscard]] std::string baseUrl() const;
    /// Makes the forms of this test post here.
    void useForForms() const;

    [[nodiscard]] std::vector<ReceivedRequest> requests() const;
    /// Connections that closed without sending a byte.
    [[nodiscard]] int emptyConnections() const { return m_emptyConnections; }
    [[nodiscard]] int connections() const { return m_connections; }

    /// A port on which nothing listens.
    [[nodiscard]] static int closedPort();

private:
    void serve();
    void handle(int connection);
    void drip(int connection) const;

    Behaviour m_behaviour;
    std::string m_answer;
    int m_listener = -1;
    int m_port = 0;
    int m_stopPipe[2] = {-1, -1};
    std::atomic<int> m_connections = 0;
    std::atomic<int> m_emptyConnections = 0;
    mutable std::mutex m_mutex;
    std::vector<ReceivedRequest> m_requests;
    std::vector<std::thread> m_handlers;
    std::thread m_thread;
};
