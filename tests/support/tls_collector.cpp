#include "tests/support/tls_collector.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <sstream>

namespace {

constexpr long secondsPerDay = 86400;
constexpr auto longestWait = std::chrono::seconds(60);

std::string decoded(const std::string &text)
{
    std::string result;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '%' && at + 2 < text.size()) {
            result += static_cast<char>(std::stoi(text.substr(at + 1, 2), nullptr, 16));
            at += 2;
        } else {
            result += text[at] == '+' ? ' ' : text[at];
        }
    }
    return result;
}

TlsCollector::Fields fieldsOf(const std::string &body)
{
    TlsCollector::Fields fields;
    std::istringstream pairs(body);
    for (std::string pair; std::getline(pairs, pair, '&');) {
        const size_t equals = pair.find('=');
        fields.emplace_back(decoded(pair.substr(0, equals)), decoded(pair.substr(equals + 1)));
    }
    return fields;
}

/// The body of one request, read up to its Content-Length; nothing when the peer went away first.
bool readBody(SSL *session, std::string &body)
{
    std::string request;
    std::array<char, 4096> buffer{};
    size_t headerEnd = std::string::npos;
    size_t length = 0;
    for (;;) {
        if (headerEnd == std::string::npos && (headerEnd = request.find("\r\n\r\n")) != std::string::npos) {
            headerEnd += 4;
            std::string lower = request.substr(0, headerEnd);
            for (char &c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const size_t field = lower.find("content-length:");
            length = field == std::string::npos ? 0 : std::stoul(lower.substr(field + 15));
        }
        if (headerEnd != std::string::npos && request.size() >= headerEnd + length) {
            body = request.substr(headerEnd, length);
            return true;
        }
        const int count = SSL_read(session, buffer.data(), static_cast<int>(buffer.size()));
        if (count <= 0)
            return false;
        request.append(buffer.data(), static_cast<size_t>(count));
    }
}

} // namespace

TlsCollector::TlsCollector(bool expired)
{
    m_key = EVP_EC_gen("P-256");
    m_certificate = X509_new();
    X509_set_version(m_certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(m_certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(m_certificate), expired ? -2 * secondsPerDay : -60);
    X509_gmtime_adj(X509_getm_notAfter(m_certificate), expired ? -secondsPerDay : 3600);
    X509_set_pubkey(m_certificate, m_key);
    X509_NAME *name = X509_get_subject_name(m_certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(m_certificate, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, m_certificate, m_certificate, nullptr, nullptr, 0);
    for (const auto &[nid, value] :
         {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        X509_add_ext(m_certificate, extension, -1);
        X509_EXTENSION_free(extension);
    }
    X509_sign(m_certificate, m_key, EVP_sha256());
    m_context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(m_context, m_certificate);
    SSL_CTX_use_PrivateKey(m_context, m_key);
    m_server = std::make_unique<LoopbackServer>([this](int connection) { return serve(connection); });
}

TlsCollector::~TlsCollector()
{
    m_server.reset();
    SSL_CTX_free(m_context);
    X509_free(m_certificate);
    EVP_PKEY_free(m_key);
}

std::string TlsCollector::host() const
{
    return "127.0.0.1:" + std::to_string(m_server->port());
}

void TlsCollector::writeAuthority(const std::string &path) const
{
    std::FILE *file = std::fopen(path.c_str(), "w");
    PEM_write_X509(file, m_certificate);
    std::fclose(file);
}

void TlsCollector::setStatus(int status)
{
    const std::lock_guard lock(m_lock);
    m_status = status;
}

std::vector<TlsCollector::Fields> TlsCollector::requests() const
{
    const std::lock_guard lock(m_lock);
    return m_requests;
}

bool TlsCollector::waitForRequests(std::size_t count) const
{
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, longestWait, [&] { return m_requests.size() >= count; });
}

bool TlsCollector::waitForConnections(std::size_t count) const
{
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, longestWait, [&] { return m_connections >= count; });
}

bool TlsCollector::serve(int connection)
{
    {
        const std::lock_guard lock(m_lock);
        ++m_connections;
    }
    m_changed.notify_all();
    SSL *session = SSL_new(m_context);
    SSL_set_fd(session, connection);
    std::string body;
    if (SSL_accept(session) == 1 && readBody(session, body)) {
        int status = 0;
        {
            const std::lock_guard lock(m_lock);
            m_requests.push_back(fieldsOf(body));
            status = m_status;
        }
        m_changed.notify_all();
        const std::string response =
            "HTTP/1.1 " + std::to_string(status) + " Answer\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        SSL_write(session, response.data(), static_cast<int>(response.size()));
        SSL_shutdown(session);
    }
    SSL_free(session);
    return true;
}
