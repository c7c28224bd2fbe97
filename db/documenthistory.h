#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

class VeltDatabase;

// What was done to each document (DOCHISTORY, appended to only) and the earlier originals kept of
// it (DOCVERSION). A document is named by its row id in LISTDOC, which outlives a change of its
// classification. Every function throws EDatabaseError as the table layer does.

// Stored as numbers: the words shown for them may change, the rows stay.
enum class DocumentAction
{
    Registered = 1,
    Fetched = 2,
    Opened = 3,
    Locked = 4,
    Released = 5,
    WrittenBack = 6,
    Replaced = 7,
    MovedToCommon = 8,
    Reclassified = 9,
    Renamed = 10,
    Deleted = 11,
    Restored = 12,
    VersionFetched = 13,
};

// The Russian words for an action ("скопирован себе", ...); the number itself for one unknown.
QString documentActionText(int action);

struct HistoryEntry
{
    qint64 document = 0;
    DocumentAction action = DocumentAction::Registered;
    QString nameDoc;
    QString user;
    QString computer;
    QString detail; // cut to the column's size
};

struct HistoryRow
{
    qint64 id = 0;
    qint64 document = 0;
    int action = 0;
    QString nameDoc;
    QString user;
    QString computer;
    QDateTime when; // UTC, the database's clock
    QString detail;
};

// One row, stamped with the database's clock (UTC).
void appendHistory(VeltDatabase& database, const HistoryEntry& entry);
// The statement that appends an entry for the document of an IDTHISFULL, its name as stored, for a
// writer of many rows (the import): binds ACTION, NAMEUSER, NETCOMP, INFO and the IDTHISFULL.
QString historyOfKeyStatement(VeltDatabase& database);
// The row after which a document's own history begins: the deletion of an earlier document that
// had its row id (SQLite gives a new row the id of a deleted last one again), 0 when none.
qint64 historyOwnFrom(VeltDatabase& database, qint64 document);
// A document's rows in the order they were written, from after the row afterId, at most limit.
QList<HistoryRow> documentHistory(VeltDatabase& database, qint64 document, qint64 afterId, int limit);
// The documents whose history names them by this name (any name they had), most recent first.
QList<qint64> documentsNamed(VeltDatabase& database, const QString& nameDoc);
// Empties the history (the system administrator's clearing).
void clearHistory(VeltDatabase& database);

struct VersionRow
{
    qint64 id = 0;
    qint64 document = 0;
    int number = 0;
    QString nameFile; // the original's file name when it was kept
    qint64 size = 0;
    QString sha256; // lower-case hex
    QString user;
    QString computer;
    QDateTime when; // UTC
};

// A document's versions, oldest first; those still being kept (reserved, not yet finished) only
// when asked, for the commands that take a document's files along.
QList<VersionRow> documentVersions(VeltDatabase& database, qint64 document, bool unfinishedToo = false);
std::optional<VersionRow> documentVersion(VeltDatabase& database, qint64 document, int number);
// The number the next version of the document takes: one more than the highest given.
int nextVersionNumber(VeltDatabase& database, qint64 document);
// Stamped with the database's clock, as the history.
void insertVersion(VeltDatabase& database, const VersionRow& version);
// A version's number taken, in a transaction of its own (or the caller's), before its file is put
// in place: two computers writing back the same document at once never take the same number, and
// a file is never in the versions folder under a number nobody holds. The row stays out of the
// lists until finished. One whose write failed stays so: a write cut off may still have put its
// file in place (a server that did the rename and went before it answered), so its number is
// never given again, and the file goes with the document's others.
int reserveVersion(VeltDatabase& database, const VersionRow& version);
// The reserved row made a version: its size, digest and moment (the database's clock).
void finishVersion(VeltDatabase& database, qint64 document, int number, qint64 size, const QString& sha256);
void deleteVersionRow(VeltDatabase& database, qint64 document, int number);
// The digest and size of a version, once read (a row gone meanwhile stays gone).
void setVersionDigest(VeltDatabase& database, qint64 document, int number, const QString& sha256, qint64 size);
void deleteVersionRows(VeltDatabase& database, qint64 document);

// The hidden folder of a registration folder that keeps the versions ("VELTREG/.velt-versions/"),
// and a version's file name in it: made of numbers only, whatever the original was called.
inline const QString kVersionsFolder = QStringLiteral(".velt-versions");
QString versionFileName(qint64 document, int number);
// The name a fetched version takes in the work folder: "план.doc" version 3 -> "план (версия 3).doc".
QString versionCopyName(const QString& nameFile, int number);

// The system setting (MYSYSINFO) of how many versions each document keeps, and its default.
inline const QString kVersionsKeptItem = QStringLiteral("VERSIONSKEPT");
inline constexpr int kDefaultVersionsKept = 10;
// The setting's value as stored: a whole number from 0; anything else is the default.
int versionsKeptOf(const QString& stored);
