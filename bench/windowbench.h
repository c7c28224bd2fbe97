#pragma once

// What the benchmarks that drive the real main window share: quiet stand-ins for the services a
// window is given, and the installation of a bench register on SQLite or on the PostgreSQL test
// server (VELT_TEST_PG_HOST, VELT_TEST_PG_PORT, VELT_TEST_PG_USER from scripts/pg-test-server).

#include "app/prompter.h"
#include "app/services.h"
#include "util/installsettings.h"
#include "util/platformreporter.h"
#include "util/secrets.h"
#include "util/soundplayer.h"

#include <QDateTime>
#include <QDialog>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <chrono>
#include <cstdio>
#include <optional>

namespace bench {

class Silence final : public SoundPlayer
{
public:
    bool hasOutputDevice() override { return false; }
    void playToEnd(const QString&, std::chrono::milliseconds) override {}
};

class QuietReporter final : public PlatformReporter
{
public:
    void errorBeep() override {}
    void defaultBeep() override {}
    void errorBox(const QString& text) override { std::fprintf(stderr, "error box: %s\n", qUtf8Printable(text)); }
};

class FixedClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime(QDate(2026, 12, 22), QTime(10, 0, 0)); }
};

class FirstRandom final : public RandomSource
{
public:
    int between(int lo, int) override { return lo; }
};

// The benchmarks' prompter: it logs in as `user` with the password "pw" and takes every other box
// for a fault of the run (counted and printed; a benchmark that must stop at once overrides
// unexpected). A benchmark overrides what its commands rightly ask. Progress and the busy cursor
// are counted, so a run can check that they were shown and taken down.
class LoginPrompter : public Prompter
{
public:
    explicit LoginPrompter(QString user) : m_user(std::move(user)) {}

    void message(const QString&, const QString& text) override { unexpected(QStringLiteral("message"), text); }
    using Prompter::message;
    void errorBox(const QString& text) override { unexpected(QStringLiteral("error"), text); }
    bool confirm(const QString& text) override
    {
        unexpected(QStringLiteral("question"), text);
        return false;
    }
    Answer yesNoCancel(const QString& text) override
    {
        unexpected(QStringLiteral("question"), text);
        return Answer::Cancel;
    }
    std::optional<QString> inputBox(const QString&, const QString& prompt, const QString&, bool) override
    {
        unexpected(QStringLiteral("input"), prompt);
        return std::nullopt;
    }
    std::optional<QString> openFileDialog(const QString&, const QString&, const QString&) override { return {}; }
    std::optional<QString> saveFileDialog(const QString&, const QString&, const QString&) override { return {}; }
    bool confirmDeleteRecord() override { return false; }
    int runModal(QDialog& dialog) override
    {
        auto* user = dialog.findChild<QLineEdit*>(QStringLiteral("User"));
        auto* password = dialog.findChild<QLineEdit*>(QStringLiteral("Password"));
        if (dialog.objectName() != QStringLiteral("PswDlg3") || !user || !password)
            return QDialog::Rejected;
        user->setText(m_user);
        password->setText(QStringLiteral("pw"));
        return QDialog::Accepted;
    }
    std::unique_ptr<Progress> startProgress(const QString&, int maximum, bool) override
    {
        progressMaximum = maximum;
        return std::make_unique<CountingProgress>(progressSteps);
    }
    void setBusyCursor(bool busy) override { busyDepth += busy ? 1 : -1; }

    virtual void unexpected(const QString& kind, const QString& text)
    {
        ++unexpectedBoxes;
        std::fprintf(stderr, "unexpected %s: %s\n", qUtf8Printable(kind), qUtf8Printable(text));
    }

    int unexpectedBoxes = 0;
    int progressMaximum = -1;
    int progressSteps = 0;
    int busyDepth = 0;

private:
    class CountingProgress final : public Progress
    {
    public:
        explicit CountingProgress(int& steps) : m_steps(steps) {}
        bool step(int, const QString&) override
        {
            ++m_steps;
            return true;
        }

    private:
        int& m_steps;
    };

    QString m_user;
};

// The settings of a bench installation in `folder` (ending with "/"): velt.db there, or the
// PostgreSQL database `pgDatabase` (WIN1251, collation C), created when missing. The reason in
// *error and nullopt when the server cannot be reached.
inline std::optional<InstallationSettings> benchSettings(InstallationSettings::Backend backend, const QString& folder,
                                                         const QString& pgDatabase, QString* error)
{
    InstallationSettings s;
    s.backend = backend;
    s.adminPasswordHash = HashPassword(QStringLiteral("BENCH"), CheapHashCost());
    s.secretKey = NewSecretKey();
    s.initialSharePassword = QStringLiteral("share");
    if (backend == InstallationSettings::Backend::SQLite) {
        s.sqlitePath = folder + QStringLiteral("velt.db");
        return s;
    }
    s.pgHost = qEnvironmentVariable("VELT_TEST_PG_HOST");
    if (s.pgHost.isEmpty()) {
        *error = QStringLiteral("VELT_TEST_PG_HOST is not set (start a server with scripts/pg-test-server)");
        return std::nullopt;
    }
    s.pgPort = qEnvironmentVariableIntValue("VELT_TEST_PG_PORT");
    s.dbUser = qEnvironmentVariable("VELT_TEST_PG_USER");
    s.pgDatabase = pgDatabase;
    bool ok = true;
    {
        QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("bench_admin"));
        admin.setHostName(s.pgHost);
        admin.setPort(s.pgPort);
        admin.setUserName(s.dbUser);
        admin.setDatabaseName(QStringLiteral("postgres"));
        if (!admin.open()) {
            *error = admin.lastError().text();
            ok = false;
        } else {
            // The queries end before the connection closes: Qt warns of a statement freed without one.
            {
                QSqlQuery exists(admin);
                exists.prepare(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"));
                exists.addBindValue(pgDatabase);
                if (!exists.exec()) {
                    *error = exists.lastError().text();
                    ok = false;
                } else if (!exists.next()) {
                    // The name is the bench's own constant, never outside input.
                    QSqlQuery create(admin);
                    if (!create.exec(QStringLiteral("CREATE DATABASE %1 ENCODING 'WIN1251' LC_COLLATE 'C' LC_CTYPE 'C' "
                                                    "TEMPLATE template0")
                                         .arg(pgDatabase))) {
                        *error = create.lastError().text();
                        ok = false;
                    }
                }
            }
            admin.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench_admin"));
    if (!ok)
        return std::nullopt;
    return s;
}

} // namespace bench
