#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <optional>

// Password hashes (Argon2id through libsodium's crypto_pwhash_str) and the secret box that keeps
// the share password in the database. Texts go into libsodium as UTF-8.

struct PasswordHashCost
{
    unsigned long long opsLimit = 0;
    std::size_t memLimit = 0;
};

// What the program stores: OWASP's Argon2id setting of 19 MiB and two passes (libsodium runs one
// lane). A login's check needs that much memory for a moment. Hashes stored at other limits keep
// verifying: each carries its own.
PasswordHashCost InteractiveHashCost();
// libsodium's smallest limits, for tests that hash many passwords.
PasswordHashCost CheapHashCost();

// An empty result means libsodium could not hash (out of memory).
QString HashPassword(const QString& password);
QString HashPassword(const QString& password, const PasswordHashCost& cost);

// Exact comparison, case included. False for anything that is not a hash.
bool VerifyPassword(const QString& hash, const QString& password);

// True for a stored value in the form that HashPassword writes; a legacy plain password is not.
bool LooksLikePasswordHash(const QString& stored);

// The limits a stored hash was made with (its m= and t=); nullopt for anything that is not a hash.
std::optional<PasswordHashCost> StoredHashCost(const QString& stored);

inline constexpr int kSecretKeySize = 32;

QByteArray NewSecretKey();

// "enc1:" followed by base64 of nonce and box. Empty when the key is not kSecretKeySize bytes.
QString EncryptSecret(const QByteArray& key, const QString& plain);

// nullopt for a wrong key, a damaged or foreign value.
std::optional<QString> DecryptSecret(const QByteArray& key, const QString& stored);

bool LooksLikeEncryptedSecret(const QString& stored);
