#pragma once

#include <QString>

class TTable;

// The exclusive edit lock: its decisions and texts, and the conditional write of the holder into a
// document row. Free of the window so that they can be checked alone and raced between processes.

// The system administrator's login, named by his title in the lock's messages.
bool isSystemAdministratorName(const QString& holder);

// "Вы опоздали ..." with the holder as the refusal to take the lock names him.
QString lockTakenByOtherMessage(const QString& holder);
// The refusal to release somebody else's lock.
QString lockReleaseRefusedMessage(const QString& holder);

enum class TakeDecision
{
    Take,        // free: write the current user's name
    AlreadyMine, // held by the current user already: nothing is written
    HeldByOther
};

// holder is the trimmed lock field; the user names are compared exactly.
TakeDecision decideTake(const QString& holder, const QString& currentUser);
// A release is allowed of a free lock, of one's own, and on the administrator's computer of any.
bool releaseAllowed(const QString& holder, const QString& currentUser, bool computerAdministrator);

enum class LockWrite
{
    Written,
    Lost,  // the stored holder was no longer what this program saw: nothing written, the row re-read
    NoRow, // the list is empty: nothing to lock (an edit there begins an insert, which is cancelled)
};

// Writes holder into NAMEUSEREDIT of the current row of doc and posts it. The write changes the row
// only if the stored holder is still the one this program holds in its row (an empty one matching a
// NULL), so of two programs that both saw the lock free only one takes it; after a lost write the
// component stands on the row as it is now. Errors of the database and refusals of the post handlers
// travel on, with the edit cancelled.
LockWrite writeLockHolder(TTable& doc, const QString& holder);
