/*
 * Hashes and checks passwords with Argon2id and seals texts with libsodium's secret box. The
 * functions that need libsodium's state go through sodiumReady first and report failure by an
 * empty, absent or false result. The two stored forms are told apart by shape: a hash must match
 * as a whole, a sealed text only by its prefix. A hash carries its own salt and limits, so
 * checking it needs nothing else, while a sealed text opens only with the key that made it.
 */
#include "util/secrets.h"

#include <QRegularExpression>
#include <limits>
#include <sodium.h>

using namespace Qt::StringLiterals;

namespace {

constexpr QLatin1StringView kSecretPrefix = "enc1:"_L1;

bool sodiumReady()
{
    // sodium_init gives 0 on the first call, 1 when already initialised and -1 on failure, so 1
    // counts as ready. The static runs it once, and a failure is remembered for the whole process.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

PasswordHashCost InteractiveHashCost()
{
    return {2, std::size_t(19) << 20};
}

PasswordHashCost CheapHashCost()
{
    return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

QString HashPassword(const QString& password)
{
    return HashPassword(password, InteractiveHashCost());
}

QString HashPassword(const QString& password, const PasswordHashCost& cost)
{
    if (!sodiumReady())
        return {};
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()), cost.opsLimit,
                              cost.memLimit, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    return QString::fromLatin1(out);
}

bool VerifyPassword(const QString& hash, const QString& password)
{
    if (!sodiumReady() || !LooksLikePasswordHash(hash))
        return false;
    const QByteArray hashText = hash.toLatin1();
    const QByteArray utf8 = password.toUtf8();
    return crypto_pwhash_str_verify(hashText.constData(), utf8.constData(),
                                    static_cast<unsigned long long>(utf8.size())) == 0;
}

bool LooksLikePasswordHash(const QString& stored)
{
    static const QRegularExpression form(
        u"^\\$argon2id\\$v=19\\$m=[0-9]+,t=[0-9]+,p=[0-9]+\\$[A-Za-z0-9+/]+\\$[A-Za-z0-9+/]+$"_s);
    // crypto_pwhash_STRBYTES counts the terminating NUL, so the text itself must be shorter than
    // that.
    return stored.size() < static_cast<qsizetype>(crypto_pwhash_STRBYTES) && form.match(stored).hasMatch();
}

std::optional<PasswordHashCost> StoredHashCost(const QString& stored)
{
    if (!LooksLikePasswordHash(stored))
        return std::nullopt;
    static const QRegularExpression limits(u"\\$m=([0-9]+),t=([0-9]+),"_s);
    const QRegularExpressionMatch match = limits.match(stored);
    bool memoryOk = false;
    bool opsOk = false;
    const qulonglong kib = match.captured(1).toULongLong(&memoryOk);
    const qulonglong ops = match.captured(2).toULongLong(&opsOk);
    // m= counts KiB; a figure too large for a size is no hash this program could check.
    if (!match.hasMatch() || !memoryOk || !opsOk || kib > (std::numeric_limits<std::size_t>::max() >> 10))
        return std::nullopt;
    // The shift turns KiB into bytes: m=19456 gives 19922944, the memory limit of
    // InteractiveHashCost. The bound checked above keeps it from overflowing.
    return PasswordHashCost{ops, static_cast<std::size_t>(kib) << 10};
}

QByteArray NewSecretKey()
{
    QByteArray key(kSecretKeySize, Qt::Uninitialized);
    if (!sodiumReady())
        return {};
    crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key.data()));
    return key;
}

QString EncryptSecret(const QByteArray& key, const QString& plain)
{
    static_assert(crypto_secretbox_KEYBYTES == kSecretKeySize);
    if (!sodiumReady() || key.size() != kSecretKeySize)
        return {};
    const QByteArray message = plain.toUtf8();
    // Layout: nonce, then authentication tag, then ciphertext as long as the UTF-8 text. With 24
    // and 16 bytes for the first two, a text of 10 bytes gives 50 before base64.
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + message.size(), Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    // A fresh nonce for each call: reusing one with the same key would break the encryption. It is
    // not secret and travels in front of the box.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(message.constData()),
                          static_cast<unsigned long long>(message.size()), nonce,
                          reinterpret_cast<const unsigned char*>(key.constData()));
    return kSecretPrefix + QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> DecryptSecret(const QByteArray& key, const QString& stored)
{
    if (!sodiumReady() || key.size() != kSecretKeySize || !LooksLikeEncryptedSecret(stored))
        return std::nullopt;
    // Without the abort option Qt skips invalid characters, and a damaged text would be decoded as
    // something shorter.
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(kSecretPrefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // Exactly nonce plus tag is allowed: that is a sealed empty text. Anything shorter would make
    // the sizes below negative.
    if (!decoded || decoded.decoded.size() < qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return std::nullopt;
    const QByteArray& sealed = decoded.decoded;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    const qsizetype boxSize = sealed.size() - qsizetype(crypto_secretbox_NONCEBYTES);
    QByteArray message(boxSize - qsizetype(crypto_secretbox_MACBYTES), Qt::Uninitialized);
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(message.data()),
                                   nonce + crypto_secretbox_NONCEBYTES, static_cast<unsigned long long>(boxSize), nonce,
                                   reinterpret_cast<const unsigned char*>(key.constData())) != 0)
        return std::nullopt;
    return QString::fromUtf8(message);
}

bool LooksLikeEncryptedSecret(const QString& stored)
{
    return stored.startsWith(kSecretPrefix);
}
