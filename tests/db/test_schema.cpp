/*
 * Runs each case once against SQLite and once against PostgreSQL to check that the schema is
 * created whole, recognised again, and enforced by the server itself. The fixture hands over a
 * database whose schema already exists, so the cases damage it with plain SQL and look at what
 * createOrCheckSchema then reports. Other cases write rows through TTable or bound inserts and
 * read them back with separate queries, covering text sizes, trigger events, key order and
 * connection settings. The two backends share the expectations but differ in how events arrive and
 * in which characters they accept.
 */
#include "db/components.h"
#include "db/errors.h"
#include "db/ttable.h"
#include "db_fixture.h"
#include "util/win1251.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <algorithm>

using namespace Qt::StringLiterals;
using velt_test::Backend;

namespace {

class SchemaTest : public velt_test::DbTest
{
};

TEST_P(SchemaTest, CreatesOnceAndChecksTheVersionAfterwards)
{
    QString error;
    EXPECT_TRUE(createOrCheckSchema(db(), &error)) << error.toStdString(); // second call: checked, unchanged
    for (const schema::TableDef& table : schema::tables())
        EXPECT_EQ(count(table.name), 0) << table.name.toStdString();
    QSqlQuery query(db().sql());
    ASSERT_TRUE(query.exec(u"SELECT VERSION FROM VELT_SCHEMA"_s) && query.next());
    EXPECT_EQ(query.value(0).toInt(), schema::kVersion);
    // The version table must hold a single row; a second one would leave it open which version
    // counts.
    EXPECT_FALSE(query.next());
}

TEST_P(SchemaTest, RefusesAnotherVersionAPartialSchemaAndForeignTables)
{
    QString error;
    exec(u"UPDATE VELT_SCHEMA SET VERSION = 99"_s);
    EXPECT_FALSE(createOrCheckSchema(db(), &error));
    EXPECT_TRUE(error.contains(u"version 99"_s)) << error.toStdString();

    // The right version is put back first, so that the next refusal can come from the missing
    // column alone.
    exec(u"UPDATE VELT_SCHEMA SET VERSION = %1"_s.arg(schema::kVersion));
    exec(u"ALTER TABLE LISTUSER DROP COLUMN DATEIN"_s);
    EXPECT_FALSE(createOrCheckSchema(db(), &error));
    EXPECT_TRUE(error.contains(u"LISTUSER"_s)) << error.toStdString();

    ASSERT_TRUE(dropSchema(db(), &error)) << error.toStdString();
    ASSERT_TRUE(createOrCheckSchema(db(), &error)) << error.toStdString();
    exec(u"DROP TABLE CHAT"_s);
    EXPECT_FALSE(createOrCheckSchema(db(), &error));
    EXPECT_TRUE(error.contains(u"CHAT"_s)) << error.toStdString();

    // Now the one table in the way is a stranger that bears one of our names. It must be refused,
    // not adopted, and once it is gone the creation must succeed, so the refused attempt may leave
    // nothing behind that blocks the next.
    ASSERT_TRUE(dropSchema(db(), &error)) << error.toStdString();
    exec(u"CREATE TABLE LISTDOC (X INTEGER)"_s);
    EXPECT_FALSE(createOrCheckSchema(db(), &error));
    EXPECT_TRUE(error.contains(u"LISTDOC"_s)) << error.toStdString();
    exec(u"DROP TABLE LISTDOC"_s);
    EXPECT_TRUE(createOrCheckSchema(db(), &error)) << error.toStdString();
}

TEST_P(SchemaTest, TheServerHoldsTextToItsSize)
{
    QSqlQuery query(db().sql());
    query.prepare(u"INSERT INTO LISTTOPIC (CODE, NAME) VALUES (1, ?)"_s);
    // One character over the 96 of NAME. The letter takes two bytes in UTF-8, so a limit counted
    // in bytes would also refuse the 96 letters below, which are 192 bytes.
    query.addBindValue(QString(97, u'ж'));
    EXPECT_FALSE(query.exec());
    query.prepare(u"INSERT INTO LISTTOPIC (CODE, NAME) VALUES (1, ?)"_s);
    query.addBindValue(QString(96, u'ж'));
    EXPECT_TRUE(query.exec()) << query.lastError().text().toStdString();
}

TEST_P(SchemaTest, TriggersPostTheFourEvents)
{
    std::unique_ptr<VeltDatabase> listener;
    QStringList heard;
    const QStringList events{u"insert_mail"_s, u"insert_chat"_s, u"insert_usersnow"_s, u"delete_usersnow"_s};
    // PostgreSQL notifies only sessions that already listen, so the second connection subscribes
    // before any row is written. On SQLite the events are rows of VELT_EVENTS and can be read
    // afterwards.
    if (!isSqlite()) {
        listener = secondConnection();
        for (const QString& name : events)
            ASSERT_TRUE(listener->sql().driver()->subscribeToNotification(name)) << name.toStdString();
        QObject::connect(listener->sql().driver(), &QSqlDriver::notification, listener->sql().driver(),
                         [&](const QString& name) { heard << name; });
    }
    TTable mail(db(), components::TableMail());
    mail.open();
    mail.appendRecord({u"Петров"_s, u"привет"_s, QVariant(), QVariant(), u"Иванов"_s});
    TTable chat(db(), components::TableChat());
    chat.open();
    chat.appendRecord({u"Петров"_s, u"привет"_s});
    TTable now(db(), components::TableUserNow());
    now.open();
    now.appendRecord({u"Петров"_s});
    // The row just appended is the current one, so this removes it and raises the last of the four
    // events.
    now.deleteRecord();

    if (isSqlite()) {
        QSqlQuery query(db().sql());
        ASSERT_TRUE(query.exec(u"SELECT NAME FROM VELT_EVENTS ORDER BY ID"_s));
        while (query.next())
            heard << query.value(0).toString();
    } else {
        // Notifications are delivered by the event loop, which has to be turned by hand here; the
        // wait ends at the fourth event or after ten seconds.
        const QDeadlineTimer deadline(10000);
        while (heard.size() < events.size() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_EQ(heard, events);
}

// The collation that SQLite calls must order exactly as the codec compares, also for characters
// outside the code page and for pairs of surrogates.
TEST_P(SchemaTest, KeyOrderMatchesTheCodecForAnyText)
{
    const QList<char16_t> alphabet{u'a',   u'Z',   u' ',   u'0',   0x0401, 0x0451, 0x0410, 0x044F,
                                   0x0416, 0x2116, 0x00A0, 0x20AC, 0x0491, 0x4E2D, 0x00E9};
    // A fixed seed gives the same keys on each run, so a failure can be repeated.
    QRandomGenerator random(1251);
    QStringList keys;
    for (int i = 0; i < 300; ++i) {
        QString key = u""_s;
        // Lengths run from 0 to 5, so the empty key is tried as well.
        const int length = int(random.bounded(6));
        for (int j = 0; j < length; ++j)
            key += QChar(alphabet[int(random.bounded(alphabet.size()))]);
        if (isSqlite() && random.bounded(10) == 0)
            key += u"\U0001F600"_s;
        keys << key;
    }
    if (!isSqlite()) // PostgreSQL refuses what WIN1251 cannot hold; keep what it can
        keys.erase(std::remove_if(keys.begin(), keys.end(), [](const QString& k) { return !win1251::canEncode(k); }),
                   keys.end());
    QSqlQuery insert(db().sql());
    for (const QString& key : std::as_const(keys)) {
        insert.prepare(u"INSERT INTO LISTUSER (NAME) VALUES (?)"_s);
        insert.addBindValue(key);
        // The unique index refuses a key drawn twice, and the expected list drops its repeats to
        // match. An insert refused for another reason shows up as a key missing from the final
        // comparison.
        if (!insert.exec()) // repeated keys
            continue;
    }
    QStringList expected = keys;
    std::sort(expected.begin(), expected.end(),
              [](const QString& a, const QString& b) { return win1251::compare(a, b) < 0; });
    // std::unique removes only neighbouring repeats, so it has to come after the sort.
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());

    QSqlQuery query(db().sql());
    ASSERT_TRUE(query.exec(u"SELECT NAME FROM LISTUSER ORDER BY NAME"_s));
    QStringList actual;
    while (query.next())
        actual << query.value(0).toString();
    EXPECT_EQ(actual.join(u'|').toStdString(), expected.join(u'|').toStdString());
}

TEST_P(SchemaTest, ConnectionSettings)
{
    QSqlQuery query(db().sql());
    if (isSqlite()) {
        ASSERT_TRUE(query.exec(u"PRAGMA journal_mode"_s) && query.next());
        EXPECT_EQ(query.value(0).toString(), u"wal"_s);
        // A second connection of the same program also has the collation.
        QString error;
        ASSERT_TRUE(db().openSibling(u"sibling"_s, &error)) << error.toStdString();
        {
            // The inner block destroys the query before its connection is removed; Qt requires
            // that no query still uses a connection at that point.
            QSqlQuery other(QSqlDatabase::database(u"sibling"_s));
            EXPECT_TRUE(other.exec(u"SELECT NAME FROM LISTUSER ORDER BY NAME"_s))
                << other.lastError().text().toStdString();
        }
        QSqlDatabase::database(u"sibling"_s).close();
        QSqlDatabase::removeDatabase(u"sibling"_s);
    } else {
        // A database whose encoding is not WIN1251 cannot order keys as the program needs.
        InstallationSettings utf8 = m_settings;
        // Relies on the server's postgres database having an encoding other than WIN1251.
        utf8.pgDatabase = u"postgres"_s;
        VeltDatabase wrong(utf8);
        QString error;
        EXPECT_FALSE(wrong.open(&error));
        EXPECT_TRUE(error.contains(u"WIN1251"_s)) << error.toStdString();
        EXPECT_FALSE(wrong.isOpen());
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, SchemaTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         velt_test::backendName);

} // namespace
