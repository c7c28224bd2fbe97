#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <openssl/evp.h>

// SHA-256 through OpenSSL's libcrypto, which uses the processor's SHA instructions where it has them:
// a backup hashes a register's rows twice, and Qt's own SHA-256 takes its input a byte at a time,
// several times slower. The digest is the same whoever computes it.
class Sha256 final
{
public:
    Sha256() : m_context(EVP_MD_CTX_new(), EVP_MD_CTX_free)
    {
        if (!m_context || EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) != 1)
            throw std::bad_alloc();
    }
    // Rows come as many pieces of a few bytes each: they are gathered and handed on in blocks, since
    // a call into libcrypto costs more than hashing a few bytes.
    void add(const char* bytes, size_t size)
    {
        // An empty piece may come without any bytes behind it (a null pointer), which memcpy must
        // not be given.
        if (size == 0)
            return;
        if (m_pendingSize + size > sizeof m_pending) {
            flush();
            if (size >= sizeof m_pending) {
                EVP_DigestUpdate(m_context.get(), bytes, size);
                return;
            }
        }
        std::memcpy(m_pending + m_pendingSize, bytes, size);
        m_pendingSize += size;
    }
    // The digest in lower-case hex; the hash begins anew.
    QByteArray hexResult()
    {
        flush();
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_DigestFinal_ex(m_context.get(), digest, &size);
        EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr);
        return QByteArray(reinterpret_cast<const char*>(digest), qsizetype(size)).toHex();
    }

private:
    void flush()
    {
        if (m_pendingSize > 0)
            EVP_DigestUpdate(m_context.get(), m_pending, m_pendingSize);
        m_pendingSize = 0;
    }
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> m_context;
    char m_pending[1 << 14];
    size_t m_pendingSize = 0;
};
