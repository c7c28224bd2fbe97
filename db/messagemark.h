#pragma once

#include <QString>

class VeltDatabase;

// What a user's own chat rows or mail are at a moment: how many, the highest row id and the highest
// key among them. The database's events name no addressee, so every window hears of every row of
// the office; comparing marks tells whether this user's rows changed. A row that commits after a
// newer one was seen changes the count; one that comes as another goes changes the highest id or,
// where SQLite gives a freed id again, the highest key (it holds the moment of sending).
struct MessageMark
{
    qint64 rows = 0;
    qint64 lastId = 0;
    QString lastKey;

    bool operator==(const MessageMark&) const = default;
};

enum class MessageTable
{
    Chat, // CHAT
    Mail  // USERMAIL
};

// The mark of the rows of the table whose IDTHIS lies in [low, high], in one statement. Throws
// EDatabaseError.
MessageMark messageMarkOf(VeltDatabase& database, MessageTable table, const QString& low, const QString& high);
