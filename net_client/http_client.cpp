#include "net_client/http_client.h"

#include "net_client/content_types.h"
#include "platform/form_encoding.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

namespace {

constexpr std::size_t fileChunkSize = 1'048'576;
/// The upload speed for which a request's limit leaves room: bytes a second.
constexpr std::uint64_t slowestUpload = 65'536;
constexpr std::string_view boundaryPrefix = "----QELVOBackupForBoundary";
constexpr int boundaryRandomLength = 16;
constexpr std::string_view headEnd = "\r\n\r\n";

constexpr int receiveIdle = 100;
constexpr int receiveMore = 102;
constexpr int receiveComplete = 104;
constexpr int receiveStop = 101;
/// Only the status of an answer is used: a head longer than this is no answer, and of a body no more is kept.
constexpr std::size_t largestHead = 64 * 1024;
constexpr std::size_t largestKeptBody = fileChunkSize;
constexpr int headStatusAccepted = 1;
constexpr int headComplete = 3;
constexpr int uploadStreaming = 1;
constexpr int uploadDone = 2;

// What the socket must become before TLS can go on after an error of that kind; 0 when waiting cannot help.
short tlsWaitEvents(int error)
{
    if (error == SSL_ERROR_WANT_READ)
        return POLLIN;
    if (error == SSL_ERROR_WANT_WRITE)
        return POLLOUT;
    return 0;
}

/// A part header must not end early: quotes and line breaks in names are written as in a URL.
std::string quotedHeaderValue(std::string_view text)
{
    std::string result = "\"";
    for (const char c : text) {
        if (c == '"')
            result += "%22";
        else if (c == '\r')
            result += "%0D";
        else if (c == '\n')
            result += "%0A";
        else
            result += c;
    }
    return result + '"';
}

std::string fileNameOfPath(std::string_view path)
{
    return std::string(path.substr(path.rfind('/') + 1));
}

/// The diagnostic copy of a head or answer, without what a cookie holds.
std::string withoutCookieValues(std::string_view text)
{
    std::string result;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.starts_with("Cookie:") || line.starts_with("Set-Cookie:"))
            result.append(line.substr(0, line.find(':') + 1)).append(" ...");
        else
            result.append(line);
        if (end == std::string_view::npos)
            break;
        result += '\n';
        text.remove_prefix(end + 1);
    }
    return result;
}

/// SSL_write may reach a peer that has gone away: the signal that would end the process is kept pending and dropped.
class SigpipeBlock
{
public:
    SigpipeBlock()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
    }
    ~SigpipeBlock()
    {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) && !sigismember(&m_previous, SIGPIPE)) {
            const timespec none{};
            while (sigtimedwait(&m_pipe, nullptr, &none) > 0) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    SigpipeBlock(const SigpipeBlock &) = delete;
    SigpipeBlock &operator=(const SigpipeBlock &) = delete;

private:
    sigset_t m_pipe{};
    sigset_t m_previous{};
};

/// A name lookup runs on a thread of its own, since getaddrinfo cannot be stopped: a request that gives up leaves
/// it behind, and it holds nothing but this.
struct Lookup {
    int pipe[2] = {-1, -1};
    std::mutex mutex;
    std::string address;
    ~Lookup()
    {
        for (const int end : pipe)
            if (end >= 0)
                close(end);
    }
};

std::string firstIpv4Address(const std::string &host)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    std::string address;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 && found) {
        std::array<char, INET_ADDRSTRLEN> text{};
        const auto *ipv4 = reinterpret_cast<const sockaddr_in *>(found->ai_addr);
        if (inet_ntop(AF_INET, &ipv4->sin_addr, text.data(), text.size()))
            address = text.data();
    }
    if (found)
        freeaddrinfo(found);
    return address;
}

std::string_view lineAt(std::string_view text, std::size_t position)
{
    if (position >= text.size())
        return {};
    const std::size_t end = text.find("\r\n", position);
    return end == std::string_view::npos ? std::string_view{} : text.substr(position, end - position);
}

std::atomic<bool> tracing = false;

} // namespace

void CHttpPtl::SetTracing(bool on)
{
    tracing = on;
}

std::string CHttpPtl::MakeBoundary()
{
    static constexpr std::string_view alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string result(boundaryPrefix);
    for (int i = 0; i < boundaryRandomLength; ++i)
        result += alphabet[pick(random)];
    return result;
}

bool CHttpPtl::ParseUrl(HttpUrl &url, std::string_view text)
{
    const auto startsWithNoCase = [&](std::string_view prefix) {
        if (text.size() < prefix.size())
            return false;
        for (std::size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
                return false;
        return true;
    };
    HttpUrl parsed;
    parsed.url = std::string(text);
    std::string_view rest;
    if (startsWithNoCase("https://")) {
        parsed.isHttps = true;
        parsed.port = 443;
        rest = text.substr(8);
    } else if (startsWithNoCase("http://")) {
        parsed.port = 80;
        rest = text.substr(7);
    } else {
        return false;
    }
    const std::size_t pathStart = std::min(rest.find('/'), rest.find('\\'));
    std::string_view hostAndPort = rest.substr(0, pathStart);
    if (tracing) {
        const std::size_t scanned = std::min(hostAndPort.find(':'), hostAndPort.size());
        for (std::size_t position = 0; position < scanned; ++position)
            std::printf("%.*s\n", static_cast<int>(rest.size() - position), rest.data() + position);
    }
    parsed.path = pathStart == std::string_view::npos ? std::string() : std::string(rest.substr(pathStart));
    if (const std::size_t colon = hostAndPort.find(':'); colon != std::string_view::npos) {
        const std::string_view digits = hostAndPort.substr(colon + 1);
        unsigned port = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        if (error != std::errc() || end != digits.data() + digits.size() || port == 0 || port > 65535)
            return false;
        parsed.port = static_cast<std::uint16_t>(port);
        hostAndPort = hostAndPort.substr(0, colon);
    }
    parsed.host = std::string(hostAndPort);
    url = std::move(parsed);
    return true;
}

CHttpPtl &CHttpPtl::Create()
{
    // Never destroyed: a sender thread that the process leaves behind at exit may still be using it.
    static CHttpPtl *const client = new CHttpPtl;
    return *client;
}

CHttpPtl::CHttpPtl()
    : m_socket(CTcpSocket::Instance()), m_cancelFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_buffer(fileChunkSize)
{
}

CHttpPtl::~CHttpPtl()
{
    Close();
    freeTls();
    if (m_cancelFd >= 0)
        close(m_cancelFd);
}

void CHttpPtl::Reset()
{
    freeTls();
    m_headers.clear();
    m_items.clear();
    m_hasFiles = false;
    m_isHttps = false;
    m_boundary.clear();
    m_callback = nullptr;
    m_progress = {};
    m_uploadState = 0;
    m_raw.clear();
    m_rawHead.clear();
    m_statusText.clear();
    m_cookies.clear();
    m_responseHeaders.clear();
    m_receiveState = receiveIdle;
    m_headState = 0;
}

void CHttpPtl::AddHeader(std::string name, std::string value)
{
    m_headers.emplace_back(std::move(name), std::move(value));
}

void CHttpPtl::AddField(std::string name, std::string value)
{
    std::string header = "Content-Disposition: form-data; name=" + quotedHeaderValue(name) + "\r\n\r\n";
    m_items.push_back({false, std::move(name), std::move(value), std::move(header)});
}

bool CHttpPtl::AddFile(std::string name, std::string path)
{
    m_hasFiles = true;
    std::string header = "Content-Disposition: form-data; name=" + quotedHeaderValue(name) +
                         "; filename=" + quotedHeaderValue(fileNameOfPath(path)) +
                         "\r\nContent-Type: " + std::string(contentTypeForPath(path)) + "\r\n\r\n";
    m_items.push_back({true, std::move(name), std::move(path), std::move(header)});
    return true;
}

void CHttpPtl::SetProgressCallback(HttpProgressCallback callback, int user)
{
    m_callback = callback;
    m_callbackUser = user;
}

void CHttpPtl::Cancel(bool stop)
{
    m_cancel = stop;
    if (m_cancelFd < 0)
        return;
    if (stop) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(m_cancelFd, &one, sizeof one);
    } else {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto drained = read(m_cancelFd, &count, sizeof count);
    }
}

void CHttpPtl::SetIdleTimeout(std::chrono::milliseconds idle)
{
    m_idle = idle;
}

void CHttpPtl::SetRequestTimeout(std::chrono::milliseconds limit)
{
    m_requestLimit = limit;
}

void CHttpPtl::startRequest()
{
    Close();
    m_deadline = std::chrono::steady_clock::now() + m_requestLimit;
}

int CHttpPtl::finish(int code)
{
    if (code == SocketResult::fromErrno(ECANCELED))
        code = HttpCode::cancelled;
    // A stop is meant for the request under way, however that request ends.
    if (cancelled())
        Cancel(false);
    return code;
}

int CHttpPtl::ResolveHost(const std::string &host, std::string &address) const
{
    in_addr dotted{};
    if (inet_pton(AF_INET, host.c_str(), &dotted) == 1) {
        address = host;
        return HttpCode::sent;
    }
    auto lookup = std::make_shared<Lookup>();
    if (pipe2(lookup->pipe, O_CLOEXEC) != 0)
        return HttpCode::hostNotResolved;
    std::thread([lookup, host] {
        std::string found = firstIpv4Address(host);
        const std::lock_guard lock(lookup->mutex);
        lookup->address = std::move(found);
        [[maybe_unused]] const auto written = write(lookup->pipe[1], "", 1);
    }).detach();
    const int waited = waitForSocket(lookup->pipe[0], POLLIN, socketWait());
    if (waited == SocketResult::fromErrno(ECANCELED))
        return HttpCode::cancelled;
    const std::lock_guard lock(lookup->mutex);
    address = lookup->address;
    return waited == SocketResult::ok && !address.empty() ? HttpCode::sent : HttpCode::hostNotResolved;
}

int CHttpPtl::connectTo(const HttpUrl &url)
{
    m_isHttps = url.isHttps;
    if (cancelled())
        return HttpCode::cancelled;
    std::string address;
    if (const int resolved = ResolveHost(url.host, address); resolved != HttpCode::sent)
        return resolved;
    if (m_socket.Init() != SocketResult::ok || m_socket.Create(m_connection) != SocketResult::ok)
        return HttpCode::connectFailed;
    if (const int connected = m_socket.Connect(m_connection, address, url.port, socketWait());
        connected != SocketResult::ok)
        return connected == SocketResult::fromErrno(ECANCELED) ? HttpCode::cancelled : HttpCode::connectFailed;
    if (url.isHttps)
        return StartTls(url.host);
    return HttpCode::sent;
}

int CHttpPtl::StartTls(const std::string &host)
{
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    freeTls();
    m_tlsContext = SSL_CTX_new(TLS_client_method());
    if (!m_tlsContext || SSL_CTX_set_default_verify_paths(m_tlsContext) != 1)
        return HttpCode::tlsSetupFailed;
    SSL_CTX_set_verify(m_tlsContext, SSL_VERIFY_PEER, nullptr);
    m_tls = SSL_new(m_tlsContext);
    if (!m_tls || SSL_set_fd(m_tls, m_connection) != 1)
        return HttpCode::tlsSetupFailed;
    // An address is checked against the certificate's addresses; a name is also sent, for servers of many names.
    in_addr dotted{};
    const bool isAddress = inet_pton(AF_INET, host.c_str(), &dotted) == 1;
    if (isAddress ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_tls), host.c_str()) != 1
                  : SSL_set1_host(m_tls, host.c_str()) != 1 || SSL_set_tlsext_host_name(m_tls, host.c_str()) != 1)
        return HttpCode::tlsSetupFailed;
    for (;;) {
        const SigpipeBlock noSigpipe;
        const int result = SSL_connect(m_tls);
        if (result == 1)
            return HttpCode::sent;
        const int error = SSL_get_error(m_tls, result);
        const short events = tlsWaitEvents(error);
        const int waited = events ? waitForSocket(m_connection, events, socketWait()) : -1;
        if (waited == SocketResult::fromErrno(ECANCELED))
            return HttpCode::cancelled;
        if (waited != SocketResult::ok) {
            if (const unsigned long reason = ERR_get_error(); reason && tracing)
                std::printf("%s\n", ERR_error_string(reason, nullptr));
            ERR_clear_error();
            return HttpCode::tlsHandshakeFailed;
        }
    }
}

void CHttpPtl::freeTls()
{
    if (m_tls)
        SSL_free(m_tls);
    m_tls = nullptr;
    if (m_tlsContext)
        SSL_CTX_free(m_tlsContext);
    m_tlsContext = nullptr;
}

void CHttpPtl::Close()
{
    if (m_tls)
        SSL_free(m_tls);
    m_tls = nullptr;
    m_socket.Close(m_connection);
}

int CHttpPtl::Open(const HttpUrl &url)
{
    startRequest();
    const int result = connectTo(url);
    if (result != HttpCode::sent)
        Close();
    return finish(result);
}

std::string CHttpPtl::BuildRequestLine(const std::string &method, const std::string &target)
{
    return method + ' ' + (target.empty() ? "/" : target) + " HTTP/1.1\r\n";
}

std::string CHttpPtl::requestHead(const std::string &method, const std::string &target) const
{
    std::string head = BuildRequestLine(method, target);
    for (const auto &[name, value] : m_headers)
        head += name + ": " + value + "\r\n";
    return head + "\r\n";
}

int CHttpPtl::Post(const HttpUrl &url)
{
    startRequest();
    int result = connectTo(url);
    if (result == HttpCode::sent && cancelled())
        result = HttpCode::cancelled;
    if (result == HttpCode::sent) {
        m_boundary = MakeBoundary();
        result = BuildMultipartBody(url.path);
    }
    if (result == HttpCode::sent)
        result = ReadResponse();
    if (result != HttpCode::sent) {
        Close();
        return finish(result);
    }
    if (m_hasFiles) {
        m_uploadState = uploadDone;
        report(HttpEvent::finished, &m_uploadState);
    }
    return finish(HttpCode::sent);
}

int CHttpPtl::Get(const HttpUrl &url, const std::string &query)
{
    startRequest();
    int result = connectTo(url);
    if (result == HttpCode::sent)
        result = SendForm(url.path + query);
    if (result == HttpCode::sent)
        result = ReadResponse();
    if (result != HttpCode::sent)
        Close();
    return finish(result);
}

int CHttpPtl::SendForm(const std::string &target)
{
    std::string body;
    for (const HttpFormItem &item : m_items) {
        if (item.isFile)
            continue;
        if (!body.empty())
            body += '&';
        body += percentEncoded(item.name) + '=' + percentEncoded(item.value);
    }
    if (!body.empty()) {
        AddHeader("Content-Length", std::to_string(body.size()));
        SetContentType(0);
    }
    if (!m_cookies.empty())
        AddHeader("Cookie", m_cookies);
    const std::string head = requestHead("GET", target);
    std::printf("\n请求头：\n%s\n", withoutCookieValues(head).c_str());
    return SendText(head + body);
}

void CHttpPtl::SetContentType(int kind)
{
    AddHeader("Content-Type", kind == 0   ? "application/x-www-form-urlencoded"
                              : kind == 1 ? "application/json; charset=UTF-8"
                                          : "");
}

std::uint64_t CHttpPtl::ContentLength(std::uint64_t fileBytes) const
{
    // Each part is its delimiter line, its header, its content and a line break; the closing delimiter ends the body.
    const std::uint64_t delimiterLine = 2 + m_boundary.size() + 2;
    std::uint64_t length = fileBytes + 2 + m_boundary.size() + 2;
    for (const HttpFormItem &item : m_items)
        length += delimiterLine + item.partHeader.size() + 2 + (item.isFile ? 0 : item.value.size());
    return length;
}

int CHttpPtl::BuildMultipartBody(const std::string &target)
{
    std::vector<std::uint64_t> fileSizes;
    std::uint64_t fileBytes = 0;
    for (const HttpFormItem &item : m_items) {
        if (!item.isFile)
            continue;
        struct stat status {
        };
        if (stat(item.value.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || access(item.value.c_str(), R_OK) != 0)
            return HttpCode::attachmentMissing;
        fileSizes.push_back(static_cast<std::uint64_t>(status.st_size));
        fileBytes += fileSizes.back();
    }
    if (cancelled())
        return HttpCode::cancelled;
    if (fileBytes > maxHttpBodySize)
        return HttpCode::bodyTooLarge;

    const std::string delimiter = "--" + m_boundary + "\r\n";
    const std::string closing = "--" + m_boundary + "--";
    const std::uint64_t bodyLength = ContentLength(fileBytes);
    if (bodyLength > maxHttpBodySize)
        return HttpCode::bodyTooLarge;
    m_deadline += std::chrono::seconds(bodyLength / slowestUpload);

    AddHeader("Content-Type", "multipart/form-data; boundary=" + m_boundary);
    AddHeader("Content-Length", std::to_string(bodyLength));
    const std::string head = requestHead("POST", target);
    std::printf("\n请求头：\n%s\n", withoutCookieValues(head).c_str());
    if (const int sent = SendText(head); sent != HttpCode::sent)
        return sent;
    if (cancelled())
        return HttpCode::cancelled;

    auto size = fileSizes.begin();
    for (const HttpFormItem &item : m_items) {
        if (cancelled())
            return HttpCode::cancelled;
        int sent = SendText(delimiter);
        if (sent == HttpCode::sent)
            sent = SendText(item.partHeader);
        if (sent == HttpCode::sent)
            sent = item.isFile ? SendFile(item, *size++) : SendText(item.value);
        if (sent == HttpCode::sent)
            sent = SendText("\r\n");
        if (sent != HttpCode::sent)
            return sent;
    }
    return SendText(closing);
}

int CHttpPtl::SendFile(const HttpFormItem &item, std::uint64_t size)
{
    std::ifstream file(item.value, std::ios::binary);
    if (!file) {
        std::printf("打开文件失败: %s\n", item.value.c_str());
        return HttpCode::attachmentMissing;
    }
    m_progress = {size, 0};
    std::printf("upload file\n");
    const auto stop = [&] {
        std::printf("释放文件句柄\n");
        report(HttpEvent::cancelled, nullptr);
        return HttpCode::cancelled;
    };
    // The head announced `size` bytes: a file that shrank or fails to read ends the request, one that grew is cut.
    while (m_progress.sent < size) {
        if (cancelled())
            return stop();
        m_uploadState = uploadStreaming;
        const std::uint64_t wanted = std::min<std::uint64_t>(fileChunkSize, size - m_progress.sent);
        file.read(m_buffer.data(), static_cast<std::streamsize>(wanted));
        const auto count = static_cast<std::uint64_t>(file.gcount());
        if (cancelled())
            return stop();
        if (count != wanted)
            return HttpCode::attachmentMissing;
        if (const int sent = SendText({m_buffer.data(), count}); sent != HttpCode::sent)
            return sent;
        m_progress.sent += count;
        report(HttpEvent::progress, &m_progress);
    }
    report(HttpEvent::progress, &m_progress);
    return HttpCode::sent;
}

int CHttpPtl::SendText(std::string_view bytes)
{
    if (m_connection < 0)
        return HttpCode::notConnected;
    if (socketWait().expired())
        return SocketResult::fromErrno(ETIMEDOUT);
    if (!m_tls) {
        std::size_t count = 0;
        const int result = m_socket.Send(m_connection, bytes.data(), bytes.size(), count, socketWait());
        if (result == SocketResult::fromErrno(ECANCELED))
            return HttpCode::cancelled;
        return result == SocketResult::ok ? HttpCode::sent : HttpCode::sendFailed;
    }
    const SigpipeBlock noSigpipe;
    while (!bytes.empty()) {
        const int piece = static_cast<int>(std::min<std::size_t>(bytes.size(), fileChunkSize));
        const int written = SSL_write(m_tls, bytes.data(), piece);
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        const int error = SSL_get_error(m_tls, written);
        const short events = tlsWaitEvents(error);
        const int waited = events ? waitForSocket(m_connection, events, socketWait()) : -1;
        if (waited == SocketResult::fromErrno(ECANCELED))
            return HttpCode::cancelled;
        if (waited != SocketResult::ok)
            return HttpCode::tlsWriteFailed;
    }
    return HttpCode::sent;
}

int CHttpPtl::receive(char *buffer, std::size_t size, std::size_t &count)
{
    if (socketWait().expired())
        return SocketResult::fromErrno(ETIMEDOUT);
    if (!m_tls)
        return m_socket.Recv(m_connection, buffer, size, count, socketWait());
    // As over TCP, the buffer's last byte is left for a terminator.
    count = 0;
    if (size <= 1)
        return SocketResult::ok;
    for (;;) {
        const int read = SSL_read(m_tls, buffer, static_cast<int>(size - 1));
        if (read > 0) {
            count = static_cast<std::size_t>(read);
            return SocketResult::ok;
        }
        const int error = SSL_get_error(m_tls, read);
        if (error == SSL_ERROR_ZERO_RETURN)
            return SocketResult::ok;
        const short events = tlsWaitEvents(error);
        if (!events)
            return SocketResult::ok;
        if (const int waited = waitForSocket(m_connection, events, socketWait()); waited != SocketResult::ok)
            return waited;
    }
}

int CHttpPtl::ReadResponse()
{
    std::vector<char> buffer(fileChunkSize);
    std::size_t last = 0;
    for (;;) {
        if (cancelled())
            return HttpCode::cancelled;
        std::size_t count = 0;
        if (const int result = receive(buffer.data(), buffer.size(), count); result != SocketResult::ok)
            return result;
        if (count == 0)
            break;
        last = count;
        if (const int state = AppendReceived(buffer.data(), count); state == receiveComplete || state == receiveStop) {
            Close();
            break;
        }
    }
    std::printf("回复消息：%s\n", withoutCookieValues({buffer.data(), last}).c_str());
    return HttpCode::sent;
}

int CHttpPtl::AppendReceived(const char *data, std::size_t size)
{
    if (size == 0)
        return m_receiveState = receiveStop;
    m_raw.append(data, size);
    if (m_headState != headComplete && ParseHead() == -1)
        return m_receiveState = receiveStop;
    if (m_headState != headComplete)
        return m_receiveState = m_raw.size() > largestHead ? receiveStop : receiveMore;
    if (m_raw.size() - m_rawHead.size() >= largestKeptBody) {
        m_raw.resize(m_rawHead.size() + largestKeptBody);
        return m_receiveState = receiveComplete;
    }
    const auto length = m_responseHeaders.find("Content-Length");
    unsigned long long expected = 0;
    if (length != m_responseHeaders.end())
        std::from_chars(length->second.data(), length->second.data() + length->second.size(), expected);
    const std::size_t bodyLength = m_raw.size() - m_rawHead.size();
    return m_receiveState = expected != 0 && expected > bodyLength ? receiveMore : receiveComplete;
}

int CHttpPtl::ParseHead()
{
    const std::size_t end = m_raw.find(headEnd);
    if (end == std::string::npos)
        return 0;
    m_rawHead = m_raw.substr(0, end + headEnd.size());
    const auto malformed = [this] {
        m_rawHead.clear();
        return -1;
    };
    if (!m_rawHead.starts_with("HTTP"))
        return malformed();
    m_headState = headStatusAccepted;

    std::string status(lineAt(m_rawHead, 0));
    if (status.size() < 8)
        return malformed();
    status.erase(0, 8);
    trimLeadingSpaces(status);
    if (status.empty() || status.find(' ') == std::string::npos)
        return malformed();
    m_statusText = textBefore(status, ' ');

    std::size_t position = lineAt(m_rawHead, 0).size() + 2;
    for (;;) {
        const std::string_view line = lineAt(m_rawHead, position);
        if (line.empty()) {
            m_headState = headComplete;
            return 1;
        }
        std::string name;
        std::string value;
        if (!splitHeaderLine(line, ':', name, value) || name.empty())
            return malformed();
        if (name == "Set-Cookie")
            m_cookies += value;
        else
            m_responseHeaders[name] = std::move(value);
        position += line.size() + 2;
    }
}

int CHttpPtl::StatusCode() const
{
    int code = 0;
    if (m_statusText.size() != 3 ||
        std::from_chars(m_statusText.data(), m_statusText.data() + 3, code).ptr != m_statusText.data() + 3)
        return HttpCode::noStatus;
    return code;
}

std::size_t CHttpPtl::RawHead(std::vector<char> &head) const
{
    head.insert(head.end(), m_rawHead.begin(), m_rawHead.end());
    return m_rawHead.size();
}

bool CHttpPtl::SetTimeout(int milliseconds, int side)
{
    if (m_connection < 0)
        return false;
    const timeval limit{milliseconds / 1000, static_cast<suseconds_t>(milliseconds % 1000) * 1000};
    return setsockopt(m_connection, SOL_SOCKET, side == 0 ? SO_RCVTIMEO : SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

void CHttpPtl::report(int event, const void *record) const
{
    if (m_callback)
        m_callback(event, record, 0, m_callbackUser);
}

std::string percentEncoded(std::string_view text)
{
    std::string result;
    appendFormEncoded(result, text);
    return result;
}

void appendQueryParam(std::string &text, std::string_view name, std::string_view value)
{
    text += text.empty() ? '?' : '&';
    text += percentEncoded(name) + '=' + percentEncoded(value);
}

bool CHttpPtl::ReadAllTls(std::string &text)
{
    if (!m_tls)
        return false;
    // A read of its own, with a limit of its own: the request that opened the connection may be long over.
    m_deadline = std::chrono::steady_clock::now() + m_requestLimit;
    constexpr std::size_t pieceSize = 260;
    for (;;) {
        std::array<char, pieceSize> piece{};
        std::size_t count = 0;
        if (receive(piece.data(), piece.size(), count) != SocketResult::ok || count == 0)
            break;
        text.append(piece.data(), count);
    }
    return !text.empty();
}

bool CHttpPtl::TlsInfo()
{
    if (!m_tls)
        return false;
    const SSL_CIPHER *cipher = SSL_get_current_cipher(m_tls);
    m_tlsCipher = cipher ? SSL_CIPHER_get_name(cipher) : "";
    // The session keeps the certificate; only the texts made from it are ours to free.
    X509 *certificate = SSL_get_certificate(m_tls);
    if (!certificate)
        return false;
    const auto oneLine = [](X509_NAME *name) {
        char *text = X509_NAME_oneline(name, nullptr, 0);
        std::string result = text ? text : "";
        OPENSSL_free(text);
        return result;
    };
    m_tlsSubject = oneLine(X509_get_subject_name(certificate));
    m_tlsIssuer = oneLine(X509_get_issuer_name(certificate));
    return true;
}

bool CHttpPtl::FormTokens(std::string &lt, std::string &execution) const
{
    if (m_raw.empty())
        return false;
    const std::string_view body = std::string_view(m_raw).substr(m_rawHead.size());
    const auto valueAfter = [&](std::string_view marker, std::string &value) {
        const std::size_t found = body.find(marker);
        if (found == std::string_view::npos)
            return false;
        value = textBetween(body.substr(found + marker.size()), '"', '"');
        return true;
    };
    const bool hasLt = valueAfter("name=\"lt\" value=", lt);
    const bool hasExecution = valueAfter("name=\"execution\" value=", execution);
    return hasLt && hasExecution;
}

int CHttpPtl::ReplyCode(std::string_view text)
{
    const std::size_t question = text.rfind('?');
    if (question == std::string_view::npos || question == 0 || text[question - 1] != '0')
        return 0;
    const std::string_view tail = text.substr(question - 1);
    const std::size_t bar = tail.find('|');
    if (bar == std::string_view::npos)
        return 0;
    return std::atoi(std::string(tail.substr(bar + 1)).c_str());
}

void trimLeadingSpaces(std::string &text)
{
    if (const std::size_t first = text.find_first_not_of(' '); first != std::string::npos)
        text.erase(0, first);
}

std::string textBefore(std::string_view text, char character)
{
    const std::size_t found = text.find(character);
    return found == std::string_view::npos ? std::string() : std::string(text.substr(0, found));
}

bool splitHeaderLine(std::string_view line, char separator, std::string &name, std::string &value)
{
    const std::size_t found = line.find(separator);
    if (line.empty() || found == std::string_view::npos)
        return false;
    name = std::string(line.substr(0, found));
    std::string_view rest = line.substr(found + 1);
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    value = std::string(rest);
    return true;
}

std::string bytesToText(const std::vector<char> &bytes)
{
    if (bytes.empty())
        return {};
    std::string text(bytes.begin(), bytes.end());
    text += '\0';
    return text;
}

std::string textBetween(std::string_view text, char open, char close)
{
    const std::size_t start = text.find(open);
    if (start == std::string_view::npos)
        return {};
    const std::size_t end = text.find(close, start + 1);
    return end == std::string_view::npos ? std::string() : std::string(text.substr(start + 1, end - start - 1));
}
