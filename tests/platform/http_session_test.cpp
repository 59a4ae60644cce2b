#include "platform/http_session.h"
#include "tests/support/files.h"
#include "tests/support/loopback_server.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <array>
#include <cstdio>
#include <memory>

namespace {

/// A key and a certificate for 127.0.0.1 that is its own authority.
struct SelfSignedCertificate {
    SelfSignedCertificate()
    {
        key = EVP_EC_gen("P-256");
        certificate = X509_new();
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
        X509_set_pubkey(certificate, key);
        X509_NAME *name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1,
                                   -1, 0);
        X509_set_issuer_name(certificate, name);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
        for (const auto &[nid, value] :
             {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
            X509_add_ext(certificate, extension, -1);
            X509_EXTENSION_free(extension);
        }
        X509_sign(certificate, key, EVP_sha256());
    }
    ~SelfSignedCertificate()
    {
        X509_free(certificate);
        EVP_PKEY_free(key);
    }

    void writeTo(const std::string &path) const
    {
        std::FILE *file = std::fopen(path.c_str(), "w");
        PEM_write_X509(file, certificate);
        std::fclose(file);
    }

    EVP_PKEY *key = nullptr;
    X509 *certificate = nullptr;
};

/// An HTTPS server on loopback that answers every request it can read with status 200, until it is destroyed.
class TlsServer
{
public:
    explicit TlsServer(const SelfSignedCertificate &identity)
        : m_context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free),
          m_server([this](int connection) { return serve(connection); })
    {
        SSL_CTX_use_certificate(m_context.get(), identity.certificate);
        SSL_CTX_use_PrivateKey(m_context.get(), identity.key);
    }

    [[nodiscard]] int port() const { return m_server.port(); }

private:
    bool serve(int connection)
    {
        SSL *session = SSL_new(m_context.get());
        SSL_set_fd(session, connection);
        if (SSL_accept(session) == 1)
            answer(session);
        SSL_free(session);
        return true;
    }

    static void answer(SSL *session)
    {
        std::string request;
        std::array<char, 4096> buffer{};
        while (request.find("\r\n\r\n") == std::string::npos) {
            const int count = SSL_read(session, buffer.data(), static_cast<int>(buffer.size()));
            if (count <= 0)
                return;
            request.append(buffer.data(), static_cast<std::size_t>(count));
        }
        const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        SSL_write(session, response.data(), static_cast<int>(response.size()));
        SSL_shutdown(session);
    }

    // The server stops before the context goes.
    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX *)> m_context;
    LoopbackServer m_server;
};

HttpResult post(HttpSession &session, const std::string &host, int port)
{
    const HttpTarget target{.secure = true, .host = host, .port = port, .path = "/collect"};
    return session.send("POST", target, {}, 0, [] { return std::string_view(); });
}

} // namespace

TEST(HttpSession, ChecksTheServersCertificateAndName)
{
    const SelfSignedCertificate identity;
    const TlsServer server(identity);
    HttpSession session("test");
    session.setTimeouts(std::chrono::seconds(60), std::chrono::seconds(60));

    const HttpResult untrusted = post(session, "127.0.0.1", server.port());
    EXPECT_FALSE(untrusted.completed) << "an authority the system does not know";
    EXPECT_NE(untrusted.error, 0);

    const TempFolder folder;
    identity.writeTo(folder.path("ca.pem"));
    session.setCaFile(folder.path("ca.pem"));
    const HttpResult trusted = post(session, "127.0.0.1", server.port());
    EXPECT_TRUE(trusted.completed) << trusted.error;
    EXPECT_EQ(trusted.status, 200);

    const HttpResult otherName = post(session, "localhost", server.port());
    EXPECT_FALSE(otherName.completed) << "the certificate names 127.0.0.1 alone";
}
