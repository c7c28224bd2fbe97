/*
 * Parameterised by backend: each test gets its connection settings first, then an open database
 * built from them. A second connection is made from the same settings, so both work on the same
 * data. The helpers read tables through plain SQL, past the table components, to show what was
 * really stored. At the end the connection is closed before the PostgreSQL database behind it goes
 * away.
 */
#pragma once

// A fresh database of each backend for one test: a new SQLite file, or a new PostgreSQL database
// on the server of scripts/pg-test-server, with the schema created by createOrCheckSchema.

#include "db/connection.h"
#include "db/schema.h"
#include "test_admin_support.h"
#include "util/installsettings.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace velt_test {

using Backend = InstallationSettings::Backend;

inline std::string backendName(const ::testing::TestParamInfo<Backend>& info)
{
    return info.param == Backend::SQLite ? "SQLite" : "PostgreSQL";
}

class DbTest : public ::testing::TestWithParam<Backend>
{
protected:
    // A failed assertion or a skip returns from here at once, and Google Test then leaves out the
    // test body, so db() is not dereferenced there without an open database. TearDown still runs.
    void SetUp() override
    {
        ensureApplication();
        if (GetParam() == Backend::SQLite) {
            ASSERT_TRUE(m_dir.isValid());
            m_settings.backend = Backend::SQLite;
            m_settings.sqlitePath = m_dir.filePath(QStringLiteral("velt.db"));
        } else {
            bool mustFail = false;
            const auto server = pgServerFromEnvironment(&mustFail);
            if (!server) {
                if (mustFail)
                    FAIL() << "VELT_REQUIRE_PG=1 but VELT_TEST_PG_HOST/PORT/DB/USER are not set";
                GTEST_SKIP() << "no PostgreSQL test server (VELT_TEST_PG_HOST)";
            }
            m_scratch = std::make_unique<ScratchPgDatabase>(*server);
            ASSERT_TRUE(m_scratch->ok()) << m_scratch->error().toStdString();
            m_settings = m_scratch->settings();
        }
        m_db = std::make_unique<VeltDatabase>(m_settings);
        QString error;
        ASSERT_TRUE(m_db->open(&error)) << error.toStdString();
        ASSERT_TRUE(createOrCheckSchema(*m_db, &error)) << error.toStdString();
    }

    void TearDown() override
    {
        // PostgreSQL does not drop a database that still has sessions, so the connection goes
        // first. Both pointers may be empty after an early return from SetUp; reset allows that.
        m_db.reset();
        m_scratch.reset();
    }

    bool isSqlite() const { return GetParam() == Backend::SQLite; }
    VeltDatabase& db() { return *m_db; }

    // A second connection, as another program on the same database.
    std::unique_ptr<VeltDatabase> secondConnection()
    {
        auto other = std::make_unique<VeltDatabase>(m_settings);
        QString error;
        EXPECT_TRUE(other->open(&error)) << error.toStdString();
        return other;
    }

    // Values of one column over the whole table in row id order, as the database holds them.
    QStringList column(const QString& table, const QString& name, const QString& where = {})
    {
        // The arguments are pasted in as SQL text, with the condition given without its keyword:
        // column("CHAT", "INFO", "NAME='a'") runs SELECT INFO FROM CHAT WHERE NAME='a' ORDER BY
        // VELT_ID. NULL comes out as an empty string.
        QSqlQuery query(m_db->sql());
        const QString sql = QStringLiteral("SELECT %1 FROM %2%3 ORDER BY VELT_ID")
                                .arg(name, table, where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where);
        EXPECT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
        QStringList out;
        while (query.next())
            out << query.value(0).toString();
        return out;
    }

    qint64 count(const QString& table)
    {
        QSqlQuery query(m_db->sql());
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)));
        // -1 keeps a failed query apart from an empty table, which gives 0.
        return query.next() ? query.value(0).toLongLong() : -1;
    }

    void exec(const QString& statement) { m_db->exec(statement); }

    InstallationSettings m_settings;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ScratchPgDatabase> m_scratch;
    std::unique_ptr<VeltDatabase> m_db;
};

} // namespace velt_test
