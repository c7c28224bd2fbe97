#pragma once

#include "util/smburl.h"

#include <QByteArray>
#include <QString>
#include <map>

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
    // Not from velt.conf: a file only looked into (a backup being checked) is opened read-only and
    // left in the journal mode it has.
    bool sqliteReadOnly = false;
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
    // The "smb" resolver: the user name the shares are opened with ("name" or "DOMAIN\name"; empty:
    // this system's user), and where computers are reached when the system's name resolution does
    // not know them ([hosts] BUH2 = 192.168.1.12, or with a port 127.0.0.1:44139), by computer name
    // in capitals.
    QString shareUser;
    std::map<QString, SmbEndpoint> shareHosts;
};

struct SettingsLoad
{
    bool ok = false;
    InstallationSettings settings;
    QString error;   // names the file and the key at fault
    QString message; // the same in Russian, for the program's window
};

// A missing file gives the embedded default (SQLite in the program folder) with no secrets.
SettingsLoad loadInstallationSettings(const QString& path, const QString& programFolder);

// Written atomically with mode 0600.
bool saveInstallationSettings(const QString& path, const InstallationSettings& settings, QString* error);
