#include "net_client/http_client.h"
#include "tests/support/files.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <future>
#include <memory>
#include <thread>

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

Key newKey()
{
    return {EVP_EC_gen("P-256"), &EVP_PKEY_free};
}

/// A certificate for `names` (as in subjectAltName), signed by the issuer or by its own key.
Certificate newCertificate(const std::string &names, EVP_PKEY *key, X509 *issuer, EVP_PKEY *issuerKey,
                           long validFromDays, long validToDays, bool isAuthority = false)
{
    Certificate certificate(X509_new(), &X509_free);
    X509_set_version(certificate.get(), 2);
    static std::atomic<long> serial = 1;
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial++);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), validFromDays * 86400);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), validToDays * 86400);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME *name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(isAuthority ? "Test authority" : "Test server"),
                               -1, -1, 0);
    X509_set_issuer_name(certificate.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer ? issuer : certificate.get(), certificate.get(), nullptr, nullptr, 0);
    const std::pair<int, std::string> extensions[] = {
        {NID_basic_constraints, isAuthority ? "critical,CA:TRUE" : "CA:FALSE"},
        {NID_subject_alt_name, names},
    };
    for (const auto &[nid, value] : extensions) {
        if (value.empty())
            continue;
        X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
        X509_add_ext(certificate.get(), extension, -1);
        X509_EXTENSION_free(extension);
    }
    X509_sign(certificate.get(), issuerKey ? issuerKey : key, EVP_sha256());
    return certificate;
}

/// A TLS server on 127.0.0.1 that answers 200 to every request whose handshake succeeds, or that sends a greeting of
/// its own at once and closes.
class TlsServer
{
public:
    TlsServer(X509 *certificate, EVP_PKEY *key, std::string greeting = {})
        : m_context(SSL_CTX_new(TLS_server_method())), m_greeting(std::move(greeting))
    {
        SSL_CTX_use_certificate(m_context, certificate);
        SSL_CTX_use_PrivateKey(m_context, key);
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(m_listener, reinterpret_cast<sockaddr *>(&address), size) != 0 || listen(m_listener, 4) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size) != 0 ||
            pipe2(m_stop, O_CLOEXEC) != 0)
            throw std::runtime_error("The TLS test server cannot listen");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~TlsServer()
    {
        close(m_stop[1]);
        m_thread.join();
        close(m_stop[0]);
        close(m_listener);
        SSL_CTX_free(m_context);
    }

    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] int requests() const { return m_requests; }

private:
    void serve()
    {
        for (;;) {
            std::array<pollfd, 2> watched{{{m_listener, POLLIN, 0}, {m_stop[0], POLLIN, 0}}};
            if (poll(watched.data(), watched.size(), -1) < 0 || watched[1].revents)
                return;
            const int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            SSL *session = SSL_new(m_context);
            SSL_set_fd(session, connection);
            const bool accepted = SSL_accept(session) == 1;
            if (accepted && !m_greeting.empty()) {
                SSL_write(session, m_greeting.data(), static_cast<int>(m_greeting.size()));
                SSL_shutdown(session);
            } else if (accepted) {
                // The form of the test ends with its closing delimiter, the only "--" at the end of a read.
                std::string request;
                std::array<char, 4096> buffer{};
                for (int count; !request.ends_with("--") &&
                                (count = SSL_read(session, buffer.data(), static_cast<int>(buffer.size()))) > 0;)
                    request.append(buffer.data(), static_cast<std::size_t>(count));
                if (request.starts_with("POST ")) {
                    ++m_requests;
                    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
                    SSL_write(session, answer.data(), static_cast<int>(answer.size()));
                }
            }
            SSL_free(session);
            close(connection);
        }
    }

    SSL_CTX *m_context;
    std::string m_greeting;
    int m_listener = -1;
    int m_port = 0;
    int m_stop[2] = {-1, -1};
    std::atomic<int> m_requests = 0;
    std::thread m_thread;
};

/// Makes OpenSSL trust only `authority` while it lives.
class TrustedAuthority
{
public:
    TrustedAuthority(X509 *authority, const TempFolder &folder) : m_file(folder.path("authority.pem"))
    {
        FILE *file = fopen(m_file.c_str(), "w");
        PEM_write_X509(file, authority);
        fclose(file);
        setenv("SSL_CERT_FILE", m_file.c_str(), 1);
        setenv("SSL_CERT_DIR", folder.path("no-certificates").c_str(), 1);
    }
    ~TrustedAuthority()
    {
        unsetenv("SSL_CERT_FILE");
        unsetenv("SSL_CERT_DIR");
    }

private:
    std::string m_file;
};

/// An authority of the test's own, the only one that OpenSSL trusts while it lives.
struct TrustedTestAuthority {
    TempFolder folder;
    Key key = newKey();
    Certificate certificate = newCertificate("", key.get(), nullptr, nullptr, -1, 365, /*isAuthority=*/true);
    TrustedAuthority trust{certificate.get(), folder};
};

} // namespace

TEST(HttpClientTls, PostsOnlyToAServerWhoseCertificateHolds)
{
    const TrustedTestAuthority trusted;
    X509 *authority = trusted.certificate.get();
    EVP_PKEY *authorityKey = trusted.key.get();

    const Key serverKey = newKey();
    const Key strangerKey = newKey();
    const std::string ours = "DNS:localhost,IP:127.0.0.1";
    struct Case {
        const char *what;
        Certificate certificate;
        const char *host;
        int code;
    };
    Case cases[] = {
        {"trusted", newCertificate(ours, serverKey.get(), authority, authorityKey, -1, 30), "localhost",
         HttpCode::sent},
        {"trusted address", newCertificate(ours, serverKey.get(), authority, authorityKey, -1, 30), "127.0.0.1",
         HttpCode::sent},
        {"untrusted", newCertificate(ours, serverKey.get(), nullptr, strangerKey.get(), -1, 30), "localhost",
         HttpCode::tlsHandshakeFailed},
        {"expired", newCertificate(ours, serverKey.get(), authority, authorityKey, -30, -1), "localhost",
         HttpCode::tlsHandshakeFailed},
        {"wrong name", newCertificate("DNS:example.org,IP:10.0.0.1", serverKey.get(), authority, authorityKey, -1, 30),
         "localhost", HttpCode::tlsHandshakeFailed},
    };
    for (const Case &c : cases) {
        const TlsServer server(c.certificate.get(), serverKey.get());
        HttpUrl url;
        ASSERT_TRUE(CHttpPtl::ParseUrl(url, "https://" + std::string(c.host) + ':' + std::to_string(server.port())));
        CHttpPtl client;
        client.Reset();
        client.AddHeader("Host", c.host);
        client.AddField("product", "6");
        EXPECT_EQ(std::async(std::launch::async, [&] { return client.Post(url); }).get(), c.code) << c.what;
        EXPECT_EQ(server.requests(), c.code == HttpCode::sent ? 1 : 0) << c.what;
        if (c.code == HttpCode::sent) {
            EXPECT_EQ(client.StatusCode(), 200) << c.what;
        }
    }
}

TEST(HttpClientTls, ReadsAllThatAConnectionBringsAndNamesItsCipher)
{
    const TrustedTestAuthority trusted;
    X509 *authority = trusted.certificate.get();
    EVP_PKEY *authorityKey = trusted.key.get();
    const Key serverKey = newKey();
    const Certificate certificate = newCertificate("IP:127.0.0.1", serverKey.get(), authority, authorityKey, -1, 30);
    // Pieces are taken by their length: a zero byte in one keeps what follows it.
    const std::string greeting = std::string(300, 'g') + '\0' + std::string(299, 'g') + "结束";
    const TlsServer server(certificate.get(), serverKey.get(), greeting);

    HttpUrl url;
    ASSERT_TRUE(CHttpPtl::ParseUrl(url, "https://127.0.0.1:" + std::to_string(server.port())));
    CHttpPtl client;
    client.Reset();
    std::string text;
    EXPECT_FALSE(client.ReadAllTls(text)) << "no connection";
    EXPECT_FALSE(client.TlsInfo());
    client.SetRequestTimeout(std::chrono::milliseconds(300));
    ASSERT_EQ(std::async(std::launch::async, [&] { return client.Open(url); }).get(), HttpCode::sent);
    // The client shows no certificate of its own; the server's is not this side's to describe or to free.
    EXPECT_FALSE(client.TlsInfo());
    EXPECT_FALSE(client.TlsCipher().empty());
    // A read of its own is no part of the request that opened the connection, whose limit is long past.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(client.ReadAllTls(text));
    EXPECT_EQ(text, greeting);
    client.Close();
}

TEST(HttpClientTls, OnlyATracingProgramWritesWhyAHandshakeFailed)
{
    const TrustedTestAuthority trusted;
    const Key serverKey = newKey();
    const Key strangerKey = newKey();
    const Certificate untrusted = newCertificate("IP:127.0.0.1", serverKey.get(), nullptr, strangerKey.get(), -1, 30);
    const TlsServer server(untrusted.get(), serverKey.get());
    HttpUrl url;
    ASSERT_TRUE(CHttpPtl::ParseUrl(url, "https://127.0.0.1:" + std::to_string(server.port())));
    for (const bool tracing : {false, true}) {
        CHttpPtl::SetTracing(tracing);
        CHttpPtl client;
        testing::internal::CaptureStdout();
        const int code = std::async(std::launch::async, [&] { return client.Open(url); }).get();
        const std::string written = testing::internal::GetCapturedStdout();
        CHttpPtl::SetTracing(false);
        EXPECT_EQ(code, HttpCode::tlsHandshakeFailed) << tracing;
        EXPECT_EQ(written.find("certificate verify failed") != std::string::npos, tracing) << written;
    }
}
