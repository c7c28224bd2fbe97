#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <vector>

class VeltDatabase;
struct sqlite3_stmt;

// One run of a statement the SQLite connection keeps prepared (VeltDatabase::takeSqliteStatement),
// past the Qt driver: the driver makes a QVariant of UTF-16 text of every cell, which for a search
// of twenty rows costs as much as SQLite's own work. The statement is reset and its values unbound
// however the run ends, so that it holds no snapshot of the database between runs. Values are
// bound as UTF-8, the text SQLite keeps. Throws EDatabaseError.
class SqliteQuery final
{
public:
    SqliteQuery(VeltDatabase& database, const QString& statement);
    ~SqliteQuery();
    SqliteQuery(const SqliteQuery&) = delete;
    SqliteQuery& operator=(const SqliteQuery&) = delete;

    // Placeholders are numbered from 1.
    void bind(int placeholder, qint64 value);
    void bind(int placeholder, QStringView text);

    // The next row; false at the end.
    bool next();
    // Runs a statement that returns no rows.
    void run();

    bool isNull(int column) const;
    bool isText(int column) const;
    qint64 integer(int column) const;
    // The text as stored, valid until the next step.
    QByteArrayView utf8(int column) const;
    // A null column gives a null string, as the driver's value does.
    QString text(int column) const;

private:
    void check(int code);

    VeltDatabase& m_database;
    bool m_kept = false;
    sqlite3_stmt* m_statement;
    std::vector<QByteArray> m_bound;
    bool m_started = false;
};
