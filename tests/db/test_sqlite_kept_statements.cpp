// The statements the SQLite connection keeps for the reads past the driver: a statement taken
// while the same one is being stepped is another of its own, so that neither run disturbs the
// other, and the kept one is whole again for the next run.
#include "db/sqlitequery.h"
#include "db_fixture.h"

using namespace Qt::StringLiterals;

namespace {

class SqliteKeptStatements : public velt_test::DbTest
{
};

TEST_P(SqliteKeptStatements, TheSameStatementRunWithinItselfAnswersBothRuns)
{
    exec(u"INSERT INTO LISTTOPIC (CODE, NAME) VALUES (1, 'Один'), (2, 'Два'), (3, 'Три')"_s);
    const QString statement = u"SELECT CODE, NAME FROM LISTTOPIC WHERE CODE >= ? ORDER BY CODE"_s;
    QStringList outer, inner;
    {
        SqliteQuery all(db(), statement);
        all.bind(1, 1);
        while (all.next()) {
            outer << all.text(1);
            SqliteQuery rest(db(), statement);
            rest.bind(1, all.integer(0) + 1);
            QStringList names;
            while (rest.next())
                names << rest.text(1);
            inner << names.join(u',');
        }
    }
    EXPECT_EQ(outer, (QStringList{u"Один"_s, u"Два"_s, u"Три"_s}));
    EXPECT_EQ(inner, (QStringList{u"Два,Три"_s, u"Три"_s, QString()}));

    const quint64 prepared = db().statementCounts().prepared;
    SqliteQuery again(db(), statement);
    again.bind(1, 3);
    ASSERT_TRUE(again.next());
    EXPECT_EQ(again.text(1), u"Три"_s);
    EXPECT_FALSE(again.next());
    EXPECT_EQ(db().statementCounts().prepared, prepared); // the kept one, not prepared anew
}

INSTANTIATE_TEST_SUITE_P(Backends, SqliteKeptStatements, ::testing::Values(InstallationSettings::Backend::SQLite),
                         velt_test::backendName);

} // namespace
