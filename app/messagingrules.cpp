/*
 * Composes mail and chat rows with their ids and chooses the reaction to a database event. An id
 * begins with the normalized recipient and ">", followed by the moment, so messageRangeOf() can
 * select one user's messages as a range of strings.
 */
#include "app/messagingrules.h"

#include "util/__Str.h"
#include "util/datetimetext.h"

using namespace Qt::StringLiterals;

QString AddressName(const QString& name)
{
    return UpperCasedCyr(TrimmedBlanks(name));
}

QString MakeMailId(const QString& recipient, const QDateTime& moment, const QString& sender)
{
    // Mail keeps only the first letter of the sender, chat the whole name: from ПЕТРОВ the ids end
    // in "П" and "ПЕТРОВ".
    const QString from = sender.isEmpty() ? u"~"_s : sender.left(1);
    return recipient + u'>' + DateTimeText(moment) + from;
}

QString MakeChatId(const QString& recipient, const QDateTime& moment, const QString& sender)
{
    const QString from = sender.isEmpty() ? RepeatChar(u'~', 11) : sender;
    return recipient + u'>' + DateTimeText(moment) + from;
}

MessageRange messageRangeOf(const QString& userName)
{
    const QString prefix = AddressName(userName) + u'>';
    // By character code "я" follows digits and capitals, so the upper end lies above the moments.
    // The ">" keeps ИВАНОВА out of the range of ИВАНОВ.
    return {prefix, prefix + RepeatChar(u'я', 18)};
}

MailRow composeMail(const QString& sender, const QString& recipient, const QString& message, const QDateTime& now)
{
    // The same normalized name goes into the row and its id; the sender is stored as given.
    const QString to = AddressName(recipient);
    return {sender, message, DateText(now), TimeText(now), to, MakeMailId(to, now, sender)};
}

ChatRow composeChat(const QString& sender, const QString& recipient, const QString& message, const QDateTime& now)
{
    const QString to = AddressName(recipient);
    return {sender, message, DateTimeText(now), to, MakeChatId(to, now, sender)};
}

EventReaction reactionToEvent(const QString& eventName, bool onMessagingPage, bool inboxShown)
{
    const QString name = AddressName(eventName);
    if (name == "INSERT_CHAT"_L1)
        return onMessagingPage ? EventReaction::RefreshChat : EventReaction::AnnounceChat;
    // Unlike chat, mail is not announced when its list is out of sight.
    if (name == "INSERT_MAIL"_L1)
        return onMessagingPage && inboxShown ? EventReaction::RefreshMail : EventReaction::None;
    if (name == "INSERT_USERSNOW"_L1 || name == "DELETE_USERSNOW"_L1)
        return onMessagingPage ? EventReaction::RefreshPresent : EventReaction::None;
    return EventReaction::None;
}
