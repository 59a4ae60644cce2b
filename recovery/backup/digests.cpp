#include "recovery/backup/digests.h"

#include "common/texts.h"

#include <cstring>

void sha1Digest(std::uint8_t (&digest)[20], const void *data, std::uint32_t length)
{
    // One hash object a thread: a reader asks for a digest per file it looks for, and making one costs more than the
    // digest of a short path.
    thread_local QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.reset();
    hash.addData(static_cast<const char *>(data), static_cast<int>(length));
    const QByteArray result = hash.result();
    std::memcpy(digest, result.constData(), sizeof digest);
}

std::string backupFileId(std::string_view domain, std::string_view relativePath)
{
    const std::string text = std::string(domain) + '-' + std::string(relativePath);
    std::uint8_t digest[20];
    sha1Digest(digest, text.data(), static_cast<std::uint32_t>(text.size()));
    return hexUpper(std::string_view(reinterpret_cast<const char *>(digest), sizeof digest));
}

Md5::Md5() = default;

Md5::Md5(std::string_view text)
{
    update(text);
}

void Md5::reset()
{
    m_hash.reset();
    m_digest.clear();
}

void Md5::update(const std::uint8_t *data, std::uint32_t length)
{
    m_hash.addData(reinterpret_cast<const char *>(data), static_cast<int>(length));
    m_digest.clear();
}

void Md5::update(std::string_view text)
{
    update(reinterpret_cast<const std::uint8_t *>(text.data()), static_cast<std::uint32_t>(text.size()));
}

std::string Md5::hexDigest()
{
    if (m_digest.empty())
        m_digest = m_hash.result().toHex().toStdString();
    return m_digest;
}
