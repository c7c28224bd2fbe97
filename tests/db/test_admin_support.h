#pragma once

// Shared by the tests of the event alerter and of velt-admin: the application object, the programs
// beside the test executable, and a fresh PostgreSQL database per test on the server of
// scripts/pg-test-server.

#include "util/installsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <gtest/gtest.h>
#include <optional>

namespace velt_test {

inline void ensureApplication()
{
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "velt_db_tests";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv); // lives for the whole test program
    }
}

inline QString binFolder()
{
    ensureApplication();
    return QCoreApplication::applicationDirPath();
}

inline QString program(const QString& name)
{
    return QDir(binFolder()).filePath(name);
}

struct PgServer
{
    QString host;
    int port = 5432;
    QString database;
    QString user;
};

// The server named by VELT_TEST_PG_*; nullopt when none is named. *mustFail is set when
// VELT_REQUIRE_PG=1 demands one.
inline std::optional<PgServer> pgServerFromEnvironment(bool* mustFail)
{
    const QString host = qEnvironmentVariable("VELT_TEST_PG_HOST");
    const QString db = qEnvironmentVariable("VELT_TEST_PG_DB");
    *mustFail = qEnvironmentVariable("VELT_REQUIRE_PG") == QLatin1StringView("1");
    if (host.isEmpty() || db.isEmpty())
        return std::nullopt;
    *mustFail = false;
    PgServer server;
    server.host = host;
    server.port = qEnvironmentVariableIntValue("VELT_TEST_PG_PORT");
    if (server.port == 0)
        server.port = 5432;
    server.database = db;
    server.user = qEnvironmentVariable("VELT_TEST_PG_USER");
    return server;
}

// In a test body: skips (or fails, under VELT_REQUIRE_PG=1) when no server is named.
#define VELT_REQUIRE_PG_SERVER(server)                                                                                 \
    bool veltPgMustFail_ = false;                                                                                      \
    const auto server = velt_test::pgServerFromEnvironment(&veltPgMustFail_);                                          \
    if (!server) {                                                                                                     \
        if (veltPgMustFail_)                                                                                           \
            FAIL() << "VELT_REQUIRE_PG=1 but VELT_TEST_PG_HOST/PORT/DB/USER are not set";                              \
        GTEST_SKIP() << "no PostgreSQL test server (VELT_TEST_PG_HOST)";                                               \
    }

// A database of its own for one test, WIN1251 with byte-order collation as an installation has it;
// dropped again by the destructor.
class ScratchPgDatabase final
{
public:
    explicit ScratchPgDatabase(const PgServer& server) : m_server(server)
    {
        ensureApplication();
        m_name = QStringLiteral("velt_t_%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(16));
        m_ok = run(QStringLiteral("CREATE DATABASE %1 ENCODING 'WIN1251' LC_COLLATE 'C' LC_CTYPE 'C' "
                                  "TEMPLATE template0")
                       .arg(m_name));
    }
    ~ScratchPgDatabase()
    {
        if (m_ok)
            run(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
    }
    ScratchPgDatabase(const ScratchPgDatabase&) = delete;
    ScratchPgDatabase& operator=(const ScratchPgDatabase&) = delete;

    bool ok() const { return m_ok; }
    const QString& error() const { return m_error; }
    const QString& name() const { return m_name; }

    InstallationSettings settings() const
    {
        InstallationSettings s;
        s.backend = InstallationSettings::Backend::PostgreSQL;
        s.pgHost = m_server.host;
        s.pgPort = m_server.port;
        s.pgDatabase = m_name;
        s.dbUser = m_server.user;
        return s;
    }

private:
    bool run(const QString& statement)
    {
        const QString connection = QStringLiteral("velt_scratch_admin_%1").arg(m_name);
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
            db.setHostName(m_server.host);
            db.setPort(m_server.port);
            db.setDatabaseName(m_server.database);
            db.setUserName(m_server.user);
            if (db.open()) {
                QSqlQuery query(db);
                ok = query.exec(statement);
                if (!ok)
                    m_error = query.lastError().text();
            } else {
                m_error = db.lastError().text();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
        return ok;
    }

    PgServer m_server;
    QString m_name;
    QString m_error;
    bool m_ok = false;
};

} // namespace velt_test
