#pragma once

#include <QDateTime>
#include <QString>

// The rules of mail, chat and the reaction to database events, free of the window so that they
// can be checked alone.

// How a user name addresses mail and chat rows: trimmed and upper-cased.
QString AddressName(const QString& name);

// Recipient (in address form), ">", the moment as the date-and-time text, then the sender's first
// character ("~" for an empty sender). Cut to its column when stored.
QString MakeMailId(const QString& recipient, const QDateTime& moment, const QString& sender);
// As MakeMailId with the whole sender name; eleven "~" for an empty sender.
QString MakeChatId(const QString& recipient, const QDateTime& moment, const QString& sender);

// The key range of the rows addressed to a user: from "N>" to "N>" and eighteen letters я (byte
// 0xFF, the highest of the code page), both included.
struct MessageRange
{
    QString low;
    QString high;
};
MessageRange messageRangeOf(const QString& userName);

// The values of a new mail or chat row.
struct MailRow
{
    QString nameFrom;
    QString info;
    QString dateIn; // the day alone
    QString timeIn;
    QString name;
    QString idThis;
};
MailRow composeMail(const QString& sender, const QString& recipient, const QString& message, const QDateTime& now);

struct ChatRow
{
    QString nameFrom;
    QString info;
    QString dateIn; // date and time
    QString name;
    QString idThis;
};
ChatRow composeChat(const QString& sender, const QString& recipient, const QString& message, const QDateTime& now);

// What the window does when a database event has fired.
enum class EventReaction
{
    None,
    RefreshChat,
    AnnounceChat, // the default beep and "Пришло сообщение"
    RefreshMail,
    RefreshPresent
};
// onMessagingPage: the page "Пообщаться" is shown; inboxShown: its mail notebook is on "Входящая".
// The event name counts trimmed and in any letter case.
EventReaction reactionToEvent(const QString& eventName, bool onMessagingPage, bool inboxShown);
