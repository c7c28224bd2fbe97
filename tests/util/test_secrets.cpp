/*
 * Tests the two ways a secret is stored: passwords as salted Argon2id hashes, and other secrets
 * encrypted under a key and marked with enc1:. VerifyPassword takes salt and cost from the hash
 * text, so a hash can be checked without knowing how it was made. DecryptSecret needs the key that
 * EncryptSecret was given and returns no value on failure. Tests that do not look at a particular
 * cost hash through cheapHash, which keeps them quick.
 */
#include "util/secrets.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QString cheapHash(const QString& password)
{
    return HashPassword(password, CheapHashCost());
}

} // namespace

TEST(Secrets, VerifyAcceptsOnlyTheExactPassword)
{
    const QString hash = cheapHash(u"Пароль-7"_s);
    ASSERT_FALSE(hash.isEmpty());
    EXPECT_TRUE(VerifyPassword(hash, u"Пароль-7"_s));

    // The attempts differ from the password by case, by a blank at either end, or by one character
    // too few or too many, so no trimming or case folding may come before the hashing.
    const QString wrong[] = {u"пароль-7"_s, u"ПАРОЛЬ-7"_s, u"Пароль-7 "_s, u" Пароль-7"_s,
                             u"Пароль-"_s,  u""_s,         u"Пароль-77"_s};
    for (const QString& attempt : wrong)
        EXPECT_FALSE(VerifyPassword(hash, attempt)) << attempt.toStdString();
}

TEST(Secrets, SamePasswordGivesDifferentSaltedHashes)
{
    const QString a = cheapHash(u"clerk"_s);
    const QString b = cheapHash(u"clerk"_s);
    // The text is the same in both calls, so the difference comes from the salt. The hash carries
    // its salt, which is why both still verify below.
    EXPECT_NE(a, b);
    EXPECT_TRUE(VerifyPassword(a, u"clerk"_s));
    EXPECT_TRUE(VerifyPassword(b, u"clerk"_s));
    EXPECT_FALSE(a.contains(u"clerk"_s));
}

TEST(Secrets, EmptyPasswordCanBeHashedAndIsNotAWildcard)
{
    const QString hash = cheapHash(QString());
    EXPECT_TRUE(VerifyPassword(hash, QString()));
    EXPECT_FALSE(VerifyPassword(hash, u"x"_s));
}

TEST(Secrets, StoredHashesUseOwaspsArgon2idCost)
{
    const QString hash = HashPassword(u"SYSDBA-password"_s);
    // m counts KiB, so 19456 is 19 MiB.
    EXPECT_TRUE(hash.startsWith(u"$argon2id$v=19$m=19456,t=2,p=1$"_s)) << hash.toStdString();
    EXPECT_TRUE(VerifyPassword(hash, u"SYSDBA-password"_s));
}

TEST(Secrets, HashesStoredAtAnotherCostVerifyWithTheCostTheyCarry)
{
    // libsodium's interactive limits, which earlier versions stored, and its smallest ones.
    const QString older = HashPassword(u"пароль"_s, {2, 64u << 20});
    // The memory limit was given in bytes: 64 << 20 is 67108864, and divided by 1024 that is
    // m=65536. The 2 becomes t=2.
    ASSERT_TRUE(older.startsWith(u"$argon2id$v=19$m=65536,t=2,p=1$"_s)) << older.toStdString();
    EXPECT_TRUE(VerifyPassword(older, u"пароль"_s));
    EXPECT_FALSE(VerifyPassword(older, u"Пароль"_s));
    const QString cheap = cheapHash(u"пароль"_s);
    EXPECT_TRUE(VerifyPassword(cheap, u"пароль"_s));
}

TEST(Secrets, LegacyPlainPasswordsAreNotTakenForHashes)
{
    EXPECT_TRUE(LooksLikePasswordHash(cheapHash(u"a"_s)));
    const QString hash = cheapHash(u"a"_s);
    // Near misses: the prefix alone, parameters without salt and digest, a hash whose last
    // character lies outside base64, a hash behind a blank, and the prefix of another scheme.
    const QString notHashes[] = {u""_s,
                                 u"masterkey"_s,
                                 u"$argon2id$"_s,
                                 u"$argon2id$v=19$m=8,t=1,p=1$"_s,
                                 hash.chopped(1) + u"!"_s,
                                 u" "_s + hash,
                                 u"$2y$10$abcdefghijklmnopqrstuv"_s};
    for (const QString& value : notHashes) {
        EXPECT_FALSE(LooksLikePasswordHash(value)) << value.toStdString();
        // The value is given both as hash and as attempt, so this would pass if a stored plain
        // password were compared as text.
        EXPECT_FALSE(VerifyPassword(value, value));
    }
}

TEST(Secrets, TamperedHashDoesNotVerify)
{
    QString hash = cheapHash(u"clerk"_s);
    const qsizetype last = hash.size() - 1;
    // An A becomes B and anything else becomes A, so the last character is certain to change
    // whatever the random salt led to.
    hash[last] = hash[last] == u'A' ? u'B' : u'A';
    EXPECT_FALSE(VerifyPassword(hash, u"clerk"_s));
}

TEST(Secrets, NewSecretKeysAreRandomAndOfBoxSize)
{
    const QByteArray a = NewSecretKey();
    const QByteArray b = NewSecretKey();
    EXPECT_EQ(a.size(), kSecretKeySize);
    EXPECT_NE(a, b);
}

TEST(Secrets, EncryptedSecretRoundTrips)
{
    const QByteArray key = NewSecretKey();
    const QString plains[] = {u""_s, u"veltreg"_s, u"Пароль доступа ко всем папкам"_s, QString(300, u'я'),
                              u"with\nnewline and = # ;"_s};
    for (const QString& plain : plains) {
        const QString stored = EncryptSecret(key, plain);
        EXPECT_TRUE(LooksLikeEncryptedSecret(stored));
        EXPECT_TRUE(stored.startsWith(u"enc1:"_s));
        // An empty string is contained in any string, so this check would fail for the empty
        // secret.
        if (!plain.isEmpty()) {
            EXPECT_FALSE(stored.contains(plain));
        }
        const auto back = DecryptSecret(key, stored);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, plain);
    }
}

TEST(Secrets, EncryptionUsesAFreshNonceEachTime)
{
    const QByteArray key = NewSecretKey();
    // Key and text are the same, so equal results would mean a repeated nonce and would show that
    // two stored secrets match.
    EXPECT_NE(EncryptSecret(key, u"same"_s), EncryptSecret(key, u"same"_s));
}

TEST(Secrets, DecryptRefusesWrongKeyDamageAndForeignValues)
{
    const QByteArray key = NewSecretKey();
    const QString stored = EncryptSecret(key, u"veltreg"_s);

    EXPECT_FALSE(DecryptSecret(NewSecretKey(), stored).has_value());

    // mid(5) drops the five characters of enc1: and leaves the base64 text. One flipped bit in the
    // last byte must make the whole value fail, not just garble a letter.
    QByteArray raw = QByteArray::fromBase64(stored.mid(5).toLatin1());
    raw[raw.size() - 1] = char(raw[raw.size() - 1] ^ 0x01);
    EXPECT_FALSE(DecryptSecret(key, u"enc1:"_s + QString::fromLatin1(raw.toBase64())).has_value());

    // The last entry has the right prefix and correct base64, but its 30 bytes were not made by
    // EncryptSecret; stored.left(20) is a real value cut short.
    const QString bad[] = {u"veltreg"_s,    u""_s,
                           u"enc1:"_s,      u"enc1:!!!not base64!!!"_s,
                           stored.left(20), u"enc1:"_s + QString::fromLatin1(QByteArray(30, 'x').toBase64())};
    for (const QString& value : bad)
        EXPECT_FALSE(DecryptSecret(key, value).has_value()) << value.toStdString();

    // A key of the wrong length is neither padded nor cut. EncryptSecret then returns an empty
    // string, so a caller must check for that before storing the result.
    EXPECT_FALSE(DecryptSecret(key.left(16), stored).has_value());
    EXPECT_TRUE(EncryptSecret(key.left(16), u"x"_s).isEmpty());
}
