/*
 * Checks when two MessageMark values taken for one user's range of messages differ. Rows are
 * inserted by plain SQL, a mark is read before and after, and the two are compared with !=. The
 * row count and the highest id are checked beside it, because the mark must also tell apart states
 * in which one or both of them are unchanged.
 */
#include "db/messagemark.h"
#include "db_fixture.h"

#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace velt_test {
namespace {

class MessageMarkTest : public DbTest
{
protected:
    // The connection is a parameter so that a second sender can write inside its own transaction.
    // NAME is the part of idThis before the first '>', such as CLERK.
    void chatRow(VeltDatabase& on, const QString& idThis)
    {
        QSqlQuery query(on.sql());
        ASSERT_TRUE(query.prepare(u"INSERT INTO CHAT (NAMEFROM, INFO, NAME, IDTHIS) VALUES (?, ?, ?, ?)"_s));
        query.addBindValue(u"ПЕТРОВ"_s);
        query.addBindValue(u"Привет"_s);
        query.addBindValue(idThis.section(u'>', 0, 0));
        query.addBindValue(idThis);
        ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
    }
    void mailRow(const QString& idThis)
    {
        QSqlQuery query(db().sql());
        ASSERT_TRUE(query.prepare(u"INSERT INTO USERMAIL (NAMEFROM, INFO, NAME, IDTHIS) VALUES (?, ?, ?, ?)"_s));
        query.addBindValue(u"ПЕТРОВ"_s);
        query.addBindValue(u"Письмо"_s);
        query.addBindValue(idThis.section(u'>', 0, 0));
        query.addBindValue(idThis);
        ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
    }
    MessageMark chatOf(const QString& user)
    {
        // The range runs from "CLERK>" to "CLERK>" followed by eighteen я. The digit that begins
        // the date sorts before я, so the user's rows fall inside.
        return messageMarkOf(db(), MessageTable::Chat, user + u'>', user + u'>' + QString(18, u'я'));
    }
};

TEST_P(MessageMarkTest, GrowsOnlyWithTheRowsOfItsOwnRange)
{
    const MessageMark empty = chatOf(u"CLERK"_s);
    EXPECT_EQ(empty.rows, 0);
    EXPECT_EQ(empty.lastId, 0);

    chatRow(db(), u"BOSS>22.12.2026 10:00:00ПЕТРОВ"_s);
    // In byte order S comes after '>', so "CLERKS>" lies above the upper end of CLERK's range,
    // while "BOSS>" lies below its start.
    chatRow(db(), u"CLERKS>22.12.2026 10:00:00ПЕТРОВ"_s);
    EXPECT_FALSE(chatOf(u"CLERK"_s) != empty) << "rows of other users, one of a longer name";

    chatRow(db(), u"CLERK>22.12.2026 10:00:01ПЕТРОВ"_s);
    const MessageMark one = chatOf(u"CLERK"_s);
    EXPECT_TRUE(one != empty);
    EXPECT_EQ(one.rows, 1);
    EXPECT_FALSE(chatOf(u"CLERK"_s) != one) << "nothing new since";

    // The mail of the user is another table's.
    mailRow(u"CLERK>22.12.2026 10:00:02П"_s);
    EXPECT_FALSE(chatOf(u"CLERK"_s) != one);
    EXPECT_EQ(messageMarkOf(db(), MessageTable::Mail, u"CLERK>"_s, u"CLERK>"_s + QString(18, u'я')).rows, 1);
}

TEST_P(MessageMarkTest, ARowThatCommitsAfterANewerOneWasSeenStillCounts)
{
    // SQLite has one writer at a time: there the ids follow the commits.
    if (isSqlite())
        GTEST_SKIP() << "one writer at a time";
    // Two senders: the row with the lower id commits last. Its id is below the highest seen, but the
    // count has grown.
    auto other = secondConnection();
    ASSERT_TRUE(QSqlQuery(other->sql()).exec(u"BEGIN"_s));
    // This row takes its id now but stays invisible to the first connection until the commit. With
    // ids 1 and 2, the first mark has one row and last id 2, the second two rows and still last id
    // 2.
    chatRow(*other, u"CLERK>22.12.2026 10:00:00ИВАНОВ"_s);
    chatRow(db(), u"CLERK>22.12.2026 10:00:01ПЕТРОВ"_s);
    const MessageMark seen = chatOf(u"CLERK"_s);
    EXPECT_EQ(seen.rows, 1);
    ASSERT_TRUE(QSqlQuery(other->sql()).exec(u"COMMIT"_s));
    const MessageMark after = chatOf(u"CLERK"_s);
    EXPECT_EQ(after.lastId, seen.lastId);
    EXPECT_TRUE(after != seen);
}

TEST_P(MessageMarkTest, ADeletedRowAndANewOneTogetherStillCount)
{
    chatRow(db(), u"CLERK>22.12.2026 10:00:00ПЕТРОВ"_s);
    const MessageMark before = chatOf(u"CLERK"_s);
    ASSERT_TRUE(QSqlQuery(db().sql()).exec(u"DELETE FROM CHAT"_s));
    EXPECT_TRUE(chatOf(u"CLERK"_s) != before) << "a delete changes the rows too";
    // SQLite gives the freed id to the next row: the count and the highest id are as before.
    chatRow(db(), u"CLERK>22.12.2026 10:00:05ПЕТРОВ"_s);
    const MessageMark after = chatOf(u"CLERK"_s);
    EXPECT_EQ(after.rows, before.rows);
    if (isSqlite()) {
        EXPECT_EQ(after.lastId, before.lastId);
    }
    // The count is 1 both times, and on SQLite the highest id is equal too, so the difference
    // cannot come from those two values there.
    EXPECT_TRUE(after != before);
}

INSTANTIATE_TEST_SUITE_P(Backends, MessageMarkTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         backendName);

} // namespace
} // namespace velt_test
