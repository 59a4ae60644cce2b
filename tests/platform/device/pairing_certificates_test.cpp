#include "platform/openssl_pointers.h"
#include "platform/pairing_certificates.h"
#include "tests/support/time_limit.h"

#include <gtest/gtest.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>

using namespace transport;

namespace {

/// Frees an OpenSSL object with its own function.
template <auto free>
struct Freed {
    template <class Object>
    void operator()(Object *object) const
    {
        free(object);
    }
};
template <class Object, auto free>
using Owned = std::unique_ptr<Object, Freed<free>>;

/// A phone's key pair, with its public half as lockdown hands it out: "type-specific" is the RSA form.
struct PhoneKey {
    openssl::KeyPointer pair{EVP_RSA_gen(2048)};

    [[nodiscard]] std::string publicPem(const char *structure) const
    {
        const Owned<OSSL_ENCODER_CTX, OSSL_ENCODER_CTX_free> encoder(
            OSSL_ENCODER_CTX_new_for_pkey(pair.get(), EVP_PKEY_PUBLIC_KEY, "PEM", structure, nullptr));
        const openssl::BioPointer bio(BIO_new(BIO_s_mem()));
        if (!encoder || OSSL_ENCODER_to_bio(encoder.get(), bio.get()) != 1)
            return {};
        return openssl::memoryText(bio.get());
    }
};

openssl::CertificatePointer certificate(const std::string &pem)
{
    const openssl::BioPointer bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return openssl::CertificatePointer(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

openssl::KeyPointer privateKey(const std::string &pem)
{
    const openssl::BioPointer bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return openssl::KeyPointer(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

/// What a strict verifier says of the certificate with the pairing's authority as the only one trusted.
std::string verified(const PairingCertificates &made, const std::string &pem)
{
    const Owned<X509_STORE, X509_STORE_free> store(X509_STORE_new());
    const auto root = certificate(made.rootCertificate);
    const auto leaf = certificate(pem);
    if (!store || !root || !leaf || X509_STORE_add_cert(store.get(), root.get()) != 1)
        return "unreadable";
    X509_STORE_set_flags(store.get(), X509_V_FLAG_X509_STRICT);
    const Owned<X509_STORE_CTX, X509_STORE_CTX_free> context(X509_STORE_CTX_new());
    if (X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), nullptr) != 1)
        return "unreadable";
    return X509_verify_cert(context.get()) == 1
               ? "ok"
               : X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get()));
}

/// One side of a TLS handshake that trusts only the pairing's authority and asks the other side for a certificate.
Owned<SSL_CTX, SSL_CTX_free> side(bool server, const PairingCertificates &made, const std::string &pem, EVP_PKEY *key)
{
    Owned<SSL_CTX, SSL_CTX_free> context(SSL_CTX_new(server ? TLS_server_method() : TLS_client_method()));
    const auto own = certificate(pem);
    const auto root = certificate(made.rootCertificate);
    if (!context || !own || !root || SSL_CTX_use_certificate(context.get(), own.get()) != 1 ||
        SSL_CTX_use_PrivateKey(context.get(), key) != 1 ||
        X509_STORE_add_cert(SSL_CTX_get_cert_store(context.get()), root.get()) != 1)
        return nullptr;
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    return context;
}

} // namespace

// The certificates of a pairing are signed by its own authority, so that each side of the session's TLS, checking
// the other's certificate against that authority, accepts it; the phone's certificate carries the phone's own key.
TEST(PairingCertificates, EachCertificateVerifiesAgainstThePairingsAuthority)
{
    const PhoneKey phone;
    for (const char *structure : {"type-specific", "SubjectPublicKeyInfo"}) {
        SCOPED_TRACE(structure);
        const std::optional<PairingCertificates> made = makePairingCertificates(phone.publicPem(structure));
        ASSERT_TRUE(made.has_value());
        EXPECT_EQ(verified(*made, made->hostCertificate), "ok");
        EXPECT_EQ(verified(*made, made->deviceCertificate), "ok");
        EXPECT_EQ(verified(*made, made->rootCertificate), "ok");
        const auto device = certificate(made->deviceCertificate);
        ASSERT_TRUE(device);
        EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(device.get()), phone.pair.get()), 1);
        for (const auto &[pem, keyPem] : {std::pair{made->hostCertificate, made->hostPrivateKey},
                                          std::pair{made->rootCertificate, made->rootPrivateKey}}) {
            const auto owner = certificate(pem);
            const auto key = privateKey(keyPem);
            ASSERT_TRUE(owner && key);
            EXPECT_EQ(X509_check_private_key(owner.get(), key.get()), 1);
        }
    }
    EXPECT_FALSE(makePairingCertificates("").has_value());
    EXPECT_FALSE(makePairingCertificates("-----BEGIN RSA PUBLIC KEY-----\nAAAA\n-----END RSA PUBLIC KEY-----\n"));
}

// A session's TLS, as phone and computer speak it: the phone shows its certificate with its own key, the computer
// its host certificate, and each accepts the other's.
TEST(PairingCertificates, APhoneAndItsComputerShakeHandsEachCheckingTheOther)
{
    const TimeLimit limit(std::chrono::seconds(60));
    const PhoneKey phone;
    const std::optional<PairingCertificates> made = makePairingCertificates(phone.publicPem("type-specific"));
    ASSERT_TRUE(made.has_value());
    const auto hostKey = privateKey(made->hostPrivateKey);
    const auto phoneSide = side(true, *made, made->deviceCertificate, phone.pair.get());
    const auto hostSide = side(false, *made, made->hostCertificate, hostKey.get());
    ASSERT_TRUE(phoneSide && hostSide);
    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    const Owned<SSL, SSL_free> server(SSL_new(phoneSide.get()));
    const Owned<SSL, SSL_free> client(SSL_new(hostSide.get()));
    SSL_set_fd(server.get(), sockets[0]);
    SSL_set_fd(client.get(), sockets[1]);
    int accepted = 0;
    std::thread phoneThread([&] {
        accepted = SSL_accept(server.get());
        // The computer waits for the phone's word on its certificate.
        if (accepted == 1)
            SSL_write(server.get(), "ok", 2);
        else
            ::shutdown(sockets[0], SHUT_RDWR);
    });
    const int connected = SSL_connect(client.get());
    char answer[2] = {};
    const int read = connected == 1 ? SSL_read(client.get(), answer, sizeof answer) : 0;
    phoneThread.join();
    EXPECT_EQ(connected, 1) << X509_verify_cert_error_string(SSL_get_verify_result(client.get()));
    EXPECT_EQ(accepted, 1) << X509_verify_cert_error_string(SSL_get_verify_result(server.get()));
    EXPECT_EQ(read, 2);
    ::close(sockets[0]);
    ::close(sockets[1]);
}

TEST(PairingCertificates, HostIdsAreRandomUuidsInCapitals)
{
    const std::string first = newPairingHostId();
    const std::string second = newPairingHostId();
    EXPECT_NE(first, second);
    ASSERT_EQ(first.size(), 36u);
    for (const size_t dash : {8, 13, 18, 23})
        EXPECT_EQ(first[dash], '-');
    EXPECT_EQ(first[14], '4');
    EXPECT_NE(std::string("89AB").find(first[19]), std::string::npos);
    EXPECT_EQ(first.find_first_of("abcdef"), std::string::npos);
}
