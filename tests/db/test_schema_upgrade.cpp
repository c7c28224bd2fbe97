// A database made by the first version of the program is refused by the program with what to do,
// and upgraded in place by velt-admin init (createOrCheckSchema), keeping its rows.
#include "db/fulltextschema.h"
#include "db_fixture.h"

#include <QProcess>

using namespace Qt::StringLiterals;

namespace {

class SchemaUpgrade : public velt_test::DbTest
{
protected:
    // The database as version 1 left it: no heartbeat of presence.
    void makeVersionOne()
    {
        makeVersionTwo();
        exec(u"ALTER TABLE USERSNOW DROP COLUMN HEARTBEAT"_s);
        exec(u"UPDATE VELT_SCHEMA SET VERSION = 1"_s);
    }

    // Version 2: no history of documents, no earlier originals.
    void makeVersionTwo()
    {
        makeVersionThree();
        exec(u"DROP TABLE DOCHISTORY"_s);
        exec(u"DROP TABLE DOCVERSION"_s);
        exec(u"UPDATE VELT_SCHEMA SET VERSION = 2"_s);
    }

    // Version 3: no full-text index.
    void makeVersionThree()
    {
        for (const QString& statement : schema::fullTextDropStatements(isSqlite()))
            exec(statement);
        exec(u"UPDATE VELT_SCHEMA SET VERSION = 3"_s);
    }
};

TEST_P(SchemaUpgrade, VersionOneIsRefusedByTheProgramAndUpgradedKeepingItsRows)
{
    exec(u"INSERT INTO USERSNOW (NAME, DATEIN) VALUES ('clerk', NULL)"_s);
    exec(u"INSERT INTO LISTTOPIC (CODE, NAME) VALUES (1, 'Приказы')"_s);
    makeVersionOne();

    QString error;
    EXPECT_FALSE(checkSchema(db(), &error));
    EXPECT_TRUE(error.contains(u"версии 1"_s)) << error.toStdString();
    EXPECT_TRUE(error.contains(u"velt-admin init"_s)) << error.toStdString();

    ASSERT_TRUE(createOrCheckSchema(db(), &error)) << error.toStdString();
    EXPECT_TRUE(checkSchema(db(), &error)) << error.toStdString();
    QSqlQuery version(db().sql());
    ASSERT_TRUE(version.exec(u"SELECT VERSION FROM VELT_SCHEMA"_s) && version.next());
    EXPECT_EQ(version.value(0).toInt(), schema::kVersion);
    version.finish();
    EXPECT_EQ(column(u"USERSNOW"_s, u"NAME"_s), QStringList{u"clerk"_s});
    EXPECT_EQ(column(u"LISTTOPIC"_s, u"NAME"_s), QStringList{u"Приказы"_s});
    // The new column is there and empty for the old row.
    EXPECT_EQ(count(u"USERSNOW WHERE HEARTBEAT IS NULL"_s), 1);
    // And a second run finds nothing to do.
    EXPECT_TRUE(createOrCheckSchema(db(), &error)) << error.toStdString();
}

TEST_P(SchemaUpgrade, VersionTwoGainsTheHistoryAndTheVersionsOfDocuments)
{
    exec(u"INSERT INTO LISTTOPIC (CODE, NAME) VALUES (1, 'Приказы')"_s);
    makeVersionTwo();
    QString error;
    EXPECT_FALSE(checkSchema(db(), &error));
    ASSERT_TRUE(createOrCheckSchema(db(), &error)) << error.toStdString();
    EXPECT_TRUE(checkSchema(db(), &error)) << error.toStdString();
    EXPECT_EQ(column(u"LISTTOPIC"_s, u"NAME"_s), QStringList{u"Приказы"_s});
    // A size beyond 32 bits fits on both engines.
    exec(u"INSERT INTO DOCVERSION (IDDOC, NUMVERSION, SIZEFILE) VALUES (1, 1, 5000000000)"_s);
    EXPECT_EQ(count(u"DOCVERSION WHERE SIZEFILE = 5000000000"_s), 1);
    EXPECT_EQ(count(u"DOCHISTORY"_s), 0);
}

TEST_P(SchemaUpgrade, VersionThreeGainsTheFullTextIndexKeepingItsDocuments)
{
    exec(u"INSERT INTO LISTDOC (CODE, NAMEDOC, IDTHISFULL) VALUES (1, 'Договор', '0001:0001:0001:0001')"_s);
    makeVersionThree();
    QString error;
    EXPECT_FALSE(checkSchema(db(), &error));
    ASSERT_TRUE(createOrCheckSchema(db(), &error)) << error.toStdString();
    EXPECT_TRUE(checkSchema(db(), &error)) << error.toStdString();
    EXPECT_EQ(column(u"LISTDOC"_s, u"NAMEDOC"_s), QStringList{u"Договор"_s});
    EXPECT_EQ(count(u"DOCTEXT"_s), 0);
    // The trigger that drops a document's text with it is there.
    exec(u"INSERT INTO DOCTEXT (DOCID, IDTHISFULL, STATE) SELECT VELT_ID, IDTHISFULL, 0 FROM LISTDOC"_s);
    exec(u"DELETE FROM LISTDOC"_s);
    EXPECT_EQ(count(u"DOCTEXT"_s), 0);
}

TEST_P(SchemaUpgrade, ANewerVersionIsRefused)
{
    exec(u"UPDATE VELT_SCHEMA SET VERSION = 99"_s);
    QString error;
    EXPECT_FALSE(checkSchema(db(), &error));
    EXPECT_TRUE(error.contains(u"более новой"_s)) << error.toStdString();
    EXPECT_FALSE(createOrCheckSchema(db(), &error));
}

INSTANTIATE_TEST_SUITE_P(Backends, SchemaUpgrade,
                         ::testing::Values(InstallationSettings::Backend::SQLite,
                                           InstallationSettings::Backend::PostgreSQL),
                         velt_test::backendName);

} // namespace
