/*
 * Checks the plain rules behind messaging, without a window or database: how row keys are built,
 * how mail and chat rows are filled, which key range belongs to a user, and how an event is
 * answered. The fixed moment makes each expected key an exact string.
 */
#include "app/messagingrules.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QDateTime kMoment(QDate(2026, 12, 21), QTime(14, 5, 9));

TEST(MessageIdentifiers, RecipientMomentAndSender)
{
    struct Case
    {
        QString recipient;
        QString sender;
        QString mail;
        QString chat;
    };
    // The mail key ends with the sender's first character, the chat key with the whole name: Boss
    // gives B and Boss. A missing sender is filled with '~', one for mail and a run for chat; a
    // missing recipient leaves the key starting at '>'.
    const Case cases[] = {
        {u"CLERK"_s, u"Boss"_s, u"CLERK>21.12.2026 14:05:09B"_s, u"CLERK>21.12.2026 14:05:09Boss"_s},
        {u"CLERK"_s, QString(), u"CLERK>21.12.2026 14:05:09~"_s, u"CLERK>21.12.2026 14:05:09~~~~~~~~~~~"_s},
        {u"ИВАНОВ"_s, u"ёж"_s, u"ИВАНОВ>21.12.2026 14:05:09ё"_s, u"ИВАНОВ>21.12.2026 14:05:09ёж"_s},
        {QString(), u"Boss"_s, u">21.12.2026 14:05:09B"_s, u">21.12.2026 14:05:09Boss"_s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MakeMailId(c.recipient, kMoment, c.sender), c.mail);
        EXPECT_EQ(MakeChatId(c.recipient, kMoment, c.sender), c.chat);
    }
}

TEST(MessageRows, RecipientInAddressFormAndTheDayAloneInMailDate)
{
    const MailRow mail = composeMail(u"Boss"_s, u"  clerk "_s, u"Привет"_s, kMoment);
    EXPECT_EQ(mail.nameFrom, u"Boss"_s);
    EXPECT_EQ(mail.info, u"Привет"_s);
    EXPECT_EQ(mail.dateIn, u"21.12.2026"_s);
    EXPECT_EQ(mail.timeIn, u"14:05:09"_s);
    EXPECT_EQ(mail.name, u"CLERK"_s);
    EXPECT_EQ(mail.idThis, u"CLERK>21.12.2026 14:05:09B"_s);

    const ChatRow chat = composeChat(u"Boss"_s, u"петров"_s, u"Привет"_s, kMoment);
    EXPECT_EQ(chat.dateIn, u"21.12.2026 14:05:09"_s);
    EXPECT_EQ(chat.name, u"ПЕТРОВ"_s);
    EXPECT_EQ(chat.idThis, u"ПЕТРОВ>21.12.2026 14:05:09Boss"_s);
}

TEST(MessageRange, OwnRowsOnlyEvenForANameThatBeginsAnother)
{
    const MessageRange range = messageRangeOf(u" clerk  "_s);
    EXPECT_EQ(range.low, u"CLERK>"_s);
    // In code point order 'я' is above the digits, so a key such as "CLERK>21.12..." falls between
    // the two bounds.
    EXPECT_EQ(range.high, u"CLERK>"_s + QString(18, u'я'));
    // "CLERKS>..." sorts after every "CLERK>..." key: '>' (0x3E) is below 'S'.
    const QString other = MakeMailId(u"CLERKS"_s, kMoment, u"Boss"_s);
    EXPECT_FALSE(other.startsWith(range.low));
}

TEST(EventReactions, TableOfEventPageAndTab)
{
    struct Case
    {
        QString event;
        bool onPage;
        bool inbox;
        EventReaction reaction;
    };
    // Chat is refreshed on the page whatever the tab and announced off it. Mail needs both the
    // page and the inbox, presence just the page. Names match regardless of case and outer spaces,
    // and an unknown name gives None.
    const Case cases[] = {
        {u"insert_chat"_s, true, false, EventReaction::RefreshChat},
        {u"insert_chat"_s, false, true, EventReaction::AnnounceChat},
        {u" INSERT_Chat "_s, false, false, EventReaction::AnnounceChat},
        {u"insert_mail"_s, true, true, EventReaction::RefreshMail},
        {u"insert_mail"_s, true, false, EventReaction::None},
        {u"insert_mail"_s, false, true, EventReaction::None},
        {u"insert_usersnow"_s, true, false, EventReaction::RefreshPresent},
        {u"DELETE_USERSNOW"_s, true, true, EventReaction::RefreshPresent},
        {u"delete_usersnow"_s, false, true, EventReaction::None},
        {u"something_else"_s, true, true, EventReaction::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reactionToEvent(c.event, c.onPage, c.inbox), c.reaction) << c.event.toStdString();
}

} // namespace
