/*
 * Keeps the log of actions on documents (DOCHISTORY) and the records of their stored versions
 * (DOCVERSION), with SQL that serves both SQLite and PostgreSQL and row times taken from the
 * database. A version is recorded in two steps: reserveVersion inserts a row with the next number
 * and size -1, and finishVersion later fills in size and digest. Until then documentVersion passes
 * over the row, and documentVersions does so unless asked otherwise. The functions work inside
 * whatever transaction the caller has open; only reserveVersion starts one itself, when there is
 * none.
 */
#include "db/documenthistory.h"

#include "db/connection.h"
#include "db/errors.h"
#include "db/schema.h"

#include <QSqlQuery>
#include <QTimeZone>
#include <QVariant>
#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The size of a reserved version whose file is not in place yet.
constexpr qint64 kUnfinishedVersionSize = -1;

bool isSqlite(VeltDatabase& database)
{
    return database.backend() == InstallationSettings::Backend::SQLite;
}

QString nowSql(VeltDatabase& database)
{
    // ISO text on SQLite, which orders as the moments do; the server's own clock on PostgreSQL.
    return isSqlite(database) ? u"strftime('%Y-%m-%dT%H:%M:%f', 'now')"_s
                              : u"(clock_timestamp() AT TIME ZONE 'UTC')"_s;
}

// DATEIN is stored in UTC but arrives without a zone, as text or as a QDateTime. The date and
// clock reading are therefore kept and only labelled UTC, not converted: 10:00 stays 10:00. An
// unreadable value stays invalid.
QDateTime momentOf(const QVariant& value)
{
    QDateTime moment = value.metaType().id() == QMetaType::QDateTime
                           ? value.toDateTime()
                           : QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (moment.isValid())
        moment = QDateTime(moment.date(), moment.time(), QTimeZone::utc());
    return moment;
}

// Cuts the text to the size the schema gives the column: with a size of 10, a text of 12
// characters keeps its first 10. A table or column the schema does not know leaves the text whole.
QString fitted(const QString& text, QStringView table, QStringView column)
{
    const schema::TableDef* def = schema::findTable(table);
    const schema::ColumnDef* col = def ? def->column(column) : nullptr;
    return col && text.size() > col->size ? text.left(col->size) : text;
}

// Reads by position, so the order here must match kVersionColumns; a column added or moved there
// has to be changed here as well.
VersionRow versionOf(const QSqlQuery& query)
{
    VersionRow row;
    row.id = query.value(0).toLongLong();
    row.document = query.value(1).toLongLong();
    row.number = query.value(2).toInt();
    row.nameFile = query.value(3).toString();
    row.size = query.value(4).toLongLong();
    row.sha256 = query.value(5).toString();
    row.user = query.value(6).toString();
    row.computer = query.value(7).toString();
    row.when = momentOf(query.value(8));
    return row;
}

const QString kVersionColumns = u"VELT_ID, IDDOC, NUMVERSION, NAMEFILE, SIZEFILE, SHA256, NAMEUSER, NETCOMP, DATEIN"_s;

} // namespace

// The switch has no default: a number that matches no case falls through and is shown as its
// digits, so a row with an unfamiliar action still gets a text.
QString documentActionText(int action)
{
    switch (DocumentAction(action)) {
    case DocumentAction::Registered:
        return u"зарегистрирован"_s;
    case DocumentAction::Fetched:
        return u"скопирован себе"_s;
    case DocumentAction::Opened:
        return u"запущен"_s;
    case DocumentAction::Locked:
        return u"монопольно захвачен"_s;
    case DocumentAction::Released:
        return u"монополия снята"_s;
    case DocumentAction::WrittenBack:
        return u"КОПИЯ -> ОРИГИНАЛ"_s;
    case DocumentAction::Replaced:
        return u"файл документа заменён"_s;
    case DocumentAction::MovedToCommon:
        return u"перенесён в ОБЩУЮ папку"_s;
    case DocumentAction::Reclassified:
        return u"изменена классификация"_s;
    case DocumentAction::Renamed:
        return u"переименован"_s;
    case DocumentAction::Deleted:
        return u"удалён"_s;
    case DocumentAction::Restored:
        return u"восстановлена версия"_s;
    case DocumentAction::VersionFetched:
        return u"версия скопирована себе"_s;
    }
    return QString::number(action);
}

// The time goes into the statement as an SQL expression rather than a bound value, so the database
// works it out when the row is inserted.
void appendHistory(VeltDatabase& database, const HistoryEntry& entry)
{
    QSqlQuery query(database.sql());
    database.prepare(query, u"INSERT INTO DOCHISTORY (IDDOC, ACTION, NAMEDOC, NAMEUSER, NETCOMP, DATEIN, INFO) "
                            "VALUES (?, ?, ?, ?, ?, %1, ?)"_s.arg(nowSql(database)));
    query.addBindValue(entry.document);
    query.addBindValue(int(entry.action));
    query.addBindValue(fitted(entry.nameDoc, u"DOCHISTORY", u"NAMEDOC"));
    query.addBindValue(fitted(entry.user, u"DOCHISTORY", u"NAMEUSER"));
    query.addBindValue(fitted(entry.computer, u"DOCHISTORY", u"NETCOMP"));
    query.addBindValue(fitted(entry.detail, u"DOCHISTORY", u"INFO"));
    database.execute(query);
}

// The values to bind are, in order, action, user, computer, detail and the IDTHISFULL key.
// Document id and name come from the LISTDOC row itself, so the statement must run while that row
// exists; with no match it inserts nothing.
QString historyOfKeyStatement(VeltDatabase& database)
{
    return u"INSERT INTO DOCHISTORY (IDDOC, ACTION, NAMEDOC, NAMEUSER, NETCOMP, DATEIN, INFO) SELECT VELT_ID, ?, "
           "NAMEDOC, ?, ?, %1, ? FROM LISTDOC WHERE IDTHISFULL = ?"_s.arg(nowSql(database));
}

// Pages by id: pass the last id received as afterId. With ids 3, 7 and 9 and a limit of 2, afterId
// 0 gives 3 and 7, and afterId 7 gives 9.
QList<HistoryRow> documentHistory(VeltDatabase& database, qint64 document, qint64 afterId, int limit)
{
    QSqlQuery query(database.sql());
    query.setForwardOnly(true);
    // The index on IDDOC holds the row id after it on both engines: one range read per page.
    database.prepare(query, u"SELECT VELT_ID, IDDOC, ACTION, NAMEDOC, NAMEUSER, NETCOMP, DATEIN, INFO FROM DOCHISTORY "
                            "WHERE IDDOC = ? AND VELT_ID > ? ORDER BY IDDOC, VELT_ID LIMIT ?"_s);
    query.addBindValue(document);
    query.addBindValue(afterId);
    query.addBindValue(limit);
    database.execute(query);
    QList<HistoryRow> rows;
    while (database.next(query)) {
        HistoryRow row;
        row.id = query.value(0).toLongLong();
        row.document = query.value(1).toLongLong();
        row.action = query.value(2).toInt();
        row.nameDoc = query.value(3).toString();
        row.user = query.value(4).toString();
        row.computer = query.value(5).toString();
        row.when = momentOf(query.value(6));
        row.detail = query.value(7).toString();
        rows << row;
    }
    return rows;
}

// The id of the document's latest Deleted entry, which can serve as afterId in documentHistory to
// leave out everything up to that deletion. MAX over no rows is NULL, which reads as 0, so without
// a deletion nothing is left out.
qint64 historyOwnFrom(VeltDatabase& database, qint64 document)
{
    QSqlQuery query(database.sql());
    query.setForwardOnly(true);
    database.prepare(query, u"SELECT MAX(VELT_ID) FROM DOCHISTORY WHERE IDDOC = ? AND ACTION = ?"_s);
    query.addBindValue(document);
    query.addBindValue(int(DocumentAction::Deleted));
    database.execute(query);
    return database.next(query) ? query.value(0).toLongLong() : 0;
}

// Each document comes once, the one with the newest entry under that name first: entries 5 and 9
// of document 1 and entry 8 of document 2 give 1, 2.
QList<qint64> documentsNamed(VeltDatabase& database, const QString& nameDoc)
{
    QSqlQuery query(database.sql());
    query.setForwardOnly(true);
    database.prepare(query, u"SELECT IDDOC, MAX(VELT_ID) FROM DOCHISTORY WHERE NAMEDOC = ? GROUP BY IDDOC "
                            "ORDER BY 2 DESC"_s);
    query.addBindValue(nameDoc);
    database.execute(query);
    QList<qint64> out;
    while (database.next(query))
        out << query.value(0).toLongLong();
    return out;
}

void clearHistory(VeltDatabase& database)
{
    database.exec(u"DELETE FROM DOCHISTORY"_s);
}

// With unfinishedToo the size condition is dropped, and reserved rows can be told by their
// negative size.
QList<VersionRow> documentVersions(VeltDatabase& database, qint64 document, bool unfinishedToo)
{
    QSqlQuery query(database.sql());
    query.setForwardOnly(true);
    database.prepare(query, u"SELECT %1 FROM DOCVERSION WHERE IDDOC = ?%2 ORDER BY NUMVERSION"_s.arg(
                                kVersionColumns, unfinishedToo ? QString() : u" AND SIZEFILE >= 0"_s));
    query.addBindValue(document);
    database.execute(query);
    QList<VersionRow> rows;
    while (database.next(query))
        rows << versionOf(query);
    return rows;
}

// Empty both for a number that does not exist and for one reserved but not finished.
std::optional<VersionRow> documentVersion(VeltDatabase& database, qint64 document, int number)
{
    QSqlQuery query(database.sql());
    query.setForwardOnly(true);
    database.prepare(query, u"SELECT %1 FROM DOCVERSION WHERE IDDOC = ? AND NUMVERSION = ? AND SIZEFILE >= 0"_s.arg(
                                kVersionColumns));
    query.addBindValue(document);
    query.addBindValue(number);
    database.execute(query);
    if (!database.next(query))
        return std::nullopt;
    return versionOf(query);
}

// Reserved rows count as well, so with 4 and 5 finished and 6 reserved the result is 7; with no
// rows it is 1. The number is only read, not held: a caller must insert it within the same write
// transaction.
int nextVersionNumber(VeltDatabase& database, qint64 document)
{
    // Pruning keeps the newest, so the highest number is never given twice while any is kept.
    QSqlQuery query(database.sql());
    query.setForwardOnly(true);
    database.prepare(query, u"SELECT MAX(NUMVERSION) FROM DOCVERSION WHERE IDDOC = ?"_s);
    query.addBindValue(document);
    database.execute(query);
    return (database.next(query) ? query.value(0).toInt() : 0) + 1;
}

// The id and when of the given row are not used: the id is left to the database and the time is
// its own clock.
void insertVersion(VeltDatabase& database, const VersionRow& version)
{
    QSqlQuery query(database.sql());
    database.prepare(query, u"INSERT INTO DOCVERSION (IDDOC, NUMVERSION, NAMEFILE, SIZEFILE, SHA256, NAMEUSER, "
                            "NETCOMP, DATEIN) VALUES (?, ?, ?, ?, ?, ?, ?, %1)"_s.arg(nowSql(database)));
    query.addBindValue(version.document);
    query.addBindValue(version.number);
    query.addBindValue(version.nameFile);
    query.addBindValue(version.size);
    query.addBindValue(version.sha256);
    query.addBindValue(fitted(version.user, u"DOCVERSION", u"NAMEUSER"));
    query.addBindValue(fitted(version.computer, u"DOCVERSION", u"NETCOMP"));
    database.execute(query);
}

int reserveVersion(VeltDatabase& database, const VersionRow& version)
{
    // Write transactions do not nest, so one is begun only if the caller has none. Reading the
    // highest number and inserting the next under one transaction keeps two programs from choosing
    // the same. If the insert throws, the destructor rolls back a transaction begun here; a
    // caller's is left to the caller.
    std::optional<VeltDatabase::WriteTransaction> transaction;
    if (!database.inTransaction())
        transaction.emplace(database);
    VersionRow reserved = version;
    reserved.number = nextVersionNumber(database, version.document);
    reserved.size = kUnfinishedVersionSize;
    reserved.sha256.clear();
    insertVersion(database, reserved);
    if (transaction)
        transaction->commit();
    return reserved.number;
}

void finishVersion(VeltDatabase& database, qint64 document, int number, qint64 size, const QString& sha256)
{
    QSqlQuery query(database.sql());
    database.prepare(query, u"UPDATE DOCVERSION SET SIZEFILE = ?, SHA256 = ?, DATEIN = %1 WHERE IDDOC = ? AND "
                            "NUMVERSION = ?"_s.arg(nowSql(database)));
    // A negative size would leave the row marked as unfinished, so it is raised to 0.
    query.addBindValue(std::max<qint64>(size, 0));
    query.addBindValue(sha256);
    query.addBindValue(document);
    query.addBindValue(number);
    database.execute(query);
    // No row changed means the reservation was deleted in the meantime; throwing keeps the caller
    // from taking the version as recorded.
    if (query.numRowsAffected() < 1)
        throw EDatabaseError(u"Версия %1 документа удалена другим пользователем"_s.arg(number));
}

// A missing row is no error. Deleting the highest number frees it: once 5 is gone and 4 is the
// highest, nextVersionNumber gives 5 again.
void deleteVersionRow(VeltDatabase& database, qint64 document, int number)
{
    QSqlQuery query(database.sql());
    database.prepare(query, u"DELETE FROM DOCVERSION WHERE IDDOC = ? AND NUMVERSION = ?"_s);
    query.addBindValue(document);
    query.addBindValue(number);
    database.execute(query);
}

// Unlike finishVersion, this leaves DATEIN as it was and does not report a missing row.
void setVersionDigest(VeltDatabase& database, qint64 document, int number, const QString& sha256, qint64 size)
{
    QSqlQuery query(database.sql());
    database.prepare(query, u"UPDATE DOCVERSION SET SHA256 = ?, SIZEFILE = ? WHERE IDDOC = ? AND NUMVERSION = ?"_s);
    query.addBindValue(sha256);
    query.addBindValue(size);
    query.addBindValue(document);
    query.addBindValue(number);
    database.execute(query);
}

void deleteVersionRows(VeltDatabase& database, qint64 document)
{
    QSqlQuery query(database.sql());
    database.prepare(query, u"DELETE FROM DOCVERSION WHERE IDDOC = ?"_s);
    query.addBindValue(document);
    database.execute(query);
}

// The hyphen keeps the pairs apart: document 1 version 23 is 1-23, document 12 version 3 is 12-3.
QString versionFileName(qint64 document, int number)
{
    return u"%1-%2"_s.arg(document).arg(number);
}

// The tag goes before the last extension, so a.tar.gz with number 2 becomes "a.tar (версия 2).gz".
// A name with no dot, or with its only dot in front like .profile, gets the tag at its end.
QString versionCopyName(const QString& nameFile, int number)
{
    const qsizetype dot = nameFile.lastIndexOf(u'.');
    const QString tag = u" (версия %1)"_s.arg(number);
    if (dot <= 0)
        return nameFile + tag;
    return nameFile.left(dot) + tag + nameFile.mid(dot);
}

// 0 is a valid setting and is kept; text that is not a number, or a negative one such as -1, gives
// the default.
int versionsKeptOf(const QString& stored)
{
    bool ok = false;
    const int n = stored.trimmed().toInt(&ok);
    return ok && n >= 0 ? n : kDefaultVersionsKept;
}
