#pragma once

// The digests of backup catalogues and of the chat app, and the file IDs built on SHA-1.

#include <QCryptographicHash>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

/// The SHA-1 digest of the data, in one call.
void sha1Digest(std::uint8_t (&digest)[20], const void *data, std::uint32_t length);

/// The ID under which a backup stores a file: the SHA-1 of domain, "-" and relative path, in upper-case hex digits.
/// Stored files carry the same ID in lower case.
[[nodiscard]] std::string backupFileId(std::string_view domain, std::string_view relativePath);

/// An incremental MD5, handed out as 32 lower-case hex digits.
class Md5
{
public:
    Md5();
    explicit Md5(std::string_view text);

    void reset();
    void update(const std::uint8_t *data, std::uint32_t length);
    void update(std::string_view text);

    /// The digest of everything fed so far; calling it twice gives the same text.
    [[nodiscard]] std::string hexDigest();

private:
    QCryptographicHash m_hash{QCryptographicHash::Md5};
    std::string m_digest;
};
