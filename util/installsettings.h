#pragma once

#include <QByteArray>
#include <QString>

// The settings of one installation, read once from velt.conf. Nobody else parses that file.
// The file holds credentials: it must be readable by its owner only, and no value of it is
// ever logged or shown.
struct InstallationSettings
{
    enum class Backend
    {
        SQLite,
        PostgreSQL
    };

    Backend backend = Backend::SQLite;
    QString sqlitePath; // absolute; <ProgramFolder>/velt.db by default
    QString pgHost;
    int pgPort = 5432;
    QString pgDatabase;
    QString dbUser;
    QString dbPassword;
    // Argon2id hash of the system administrator's password in capitals: that password is
    // not case-sensitive.
    QString adminPasswordHash;
    QString initialSharePassword;
    // Key of the share password kept in MYSYSINFO (crypto_secretbox, 32 bytes).
    QByteArray secretKey;
    QString shareResolver = QStringLiteral("folder");
    QString shareFolderTemplate; // e.g. /srv/velt/{COMPUTER}/{SHARE}
};

struct SettingsLoad
{
    bool ok = false;
    InstallationSettings settings;
    QString error; // names the file and the key at fault
};

// A missing file gives the embedded default (SQLite in the program folder) with no secrets.
SettingsLoad loadInstallationSettings(const QString& path, const QString& programFolder);

// Written atomically with mode 0600.
bool saveInstallationSettings(const QString& path, const InstallationSettings& settings, QString* error);
