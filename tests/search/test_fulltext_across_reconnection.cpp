// An index kept open across a reconnection of its database (velt-admin index, the indexer of the
// window) goes on storing and finding: the statements it reused belonged to the old session. And
// a connection that searched lets go of its SQLite file when it closes.
#include "db_fixture.h"
#include "qstringprinter.h"
#include "search/fulltext.h"

#include <QFile>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace {

class FullTextAcrossReconnection : public velt_test::DbTest
{
protected:
    qint64 addDocument(const QString& id)
    {
        QSqlQuery query(db().sql());
        query.prepare(u"INSERT INTO LISTDOC (CODE, NAMEDOC, IDTHISFULL) VALUES (?, ?, ?)"_s);
        query.addBindValue(++m_code);
        query.addBindValue(id);
        query.addBindValue(id);
        EXPECT_TRUE(query.exec());
        query.prepare(u"SELECT VELT_ID FROM LISTDOC WHERE IDTHISFULL = ?"_s);
        query.addBindValue(id);
        EXPECT_TRUE(query.exec() && query.next());
        return query.value(0).toLongLong();
    }

    void store(fulltext::Index& index, const QString& id, const QString& text)
    {
        textextract::Result read;
        read.ok = true;
        read.text = text;
        index.store(addDocument(id), id, read);
    }

    QStringList found(fulltext::Index& index, const QString& text)
    {
        QStringList ids;
        for (const fulltext::Hit& hit : index.search(fulltext::parseQuery(text, m_stemmer), u"SYSDBA"_s))
            ids << hit.idThisFull;
        return ids;
    }

    fulltext::Stemmer m_stemmer;
    int m_code = 0;
};

TEST_P(FullTextAcrossReconnection, StoresAndFindsAfterTheConnectionIsMadeAnew)
{
    fulltext::Index index(db());
    store(index, u"BEFORE"_s, u"Договор поставки"_s);
    ASSERT_EQ(found(index, u"договор"_s), QStringList{u"BEFORE"_s});

    QString error;
    ASSERT_TRUE(db().reconnect(&error)) << error.toStdString();

    store(index, u"AFTER"_s, u"Договор аренды"_s);
    EXPECT_EQ(found(index, u"договор аренды"_s), QStringList{u"AFTER"_s});
    EXPECT_EQ(found(index, u"поставки"_s), QStringList{u"BEFORE"_s});
}

TEST_P(FullTextAcrossReconnection, AClosedConnectionLetsGoOfItsFile)
{
    if (!isSqlite())
        GTEST_SKIP() << "a SQLite file";
    {
        fulltext::Index index(db());
        store(index, u"A"_s, u"Акт сверки"_s);
        ASSERT_EQ(found(index, u"акт"_s), QStringList{u"A"_s});
    }
    const QString log = m_settings.sqlitePath + u"-wal"_s;
    ASSERT_TRUE(QFile::exists(log));
    db().close();
    // SQLite removes the log when the last handle on the file is closed; a statement left
    // unfinalized keeps the handle, and so the file, open.
    EXPECT_FALSE(QFile::exists(log));
}

INSTANTIATE_TEST_SUITE_P(Backends, FullTextAcrossReconnection,
                         ::testing::Values(InstallationSettings::Backend::SQLite,
                                           InstallationSettings::Backend::PostgreSQL),
                         velt_test::backendName);

} // namespace
