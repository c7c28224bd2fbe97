#pragma once

#include "util/installsettings.h"

#include <QSqlDatabase>
#include <QString>

// The connection of one process (Database1). SQLite is opened in WAL mode with a busy timeout and
// the WIN1251 collation registered; PostgreSQL expects a WIN1251 database with collation C.
class VeltDatabase final
{
public:
    explicit VeltDatabase(const InstallationSettings& settings);
    ~VeltDatabase();
    VeltDatabase(const VeltDatabase&) = delete;
    VeltDatabase& operator=(const VeltDatabase&) = delete;

    bool open(QString* error);
    void close();
    bool isOpen() const;

    QSqlDatabase& sql() { return m_db; }
    InstallationSettings::Backend backend() const { return m_settings.backend; }
    const InstallationSettings& settings() const { return m_settings; }
    QString connectionName() const { return m_connectionName; }

    // Opens another connection to the same database under connectionName (for example for the
    // event alerter): same driver options, the collation registered on SQLite. The caller removes it
    // with QSqlDatabase::removeDatabase after dropping every handle to it.
    bool openSibling(const QString& connectionName, QString* error) const;

    // Runs one statement without a result; throws EDatabaseError with the server's text.
    void exec(const QString& statement);

    // A write transaction that is taken before the reads that decide a write, so that two programs
    // cannot both decide on the same state: BEGIN IMMEDIATE on SQLite; on PostgreSQL a transaction
    // holding the installation's advisory write lock. Rolled back unless committed. Not nestable.
    class WriteTransaction final
    {
    public:
        explicit WriteTransaction(VeltDatabase& database); // throws EDatabaseError
        ~WriteTransaction();
        WriteTransaction(const WriteTransaction&) = delete;
        WriteTransaction& operator=(const WriteTransaction&) = delete;

        void commit(); // throws EDatabaseError; the transaction is over either way
        void rollback();

    private:
        VeltDatabase& m_database;
        bool m_active = false;
    };

    bool inTransaction() const { return m_inTransaction; }

private:
    static bool configure(QSqlDatabase& db, InstallationSettings::Backend backend, QString* error);
    QSqlDatabase makeConnection(const QString& name) const;

    InstallationSettings m_settings;
    QString m_connectionName;
    QSqlDatabase m_db;
    bool m_inTransaction = false;
};
