// What the document list sends to the database when the user enters the whole list and types in
// its search box: the statements a server across a network waits for.

#include "db/connection.h"
#include "tests/app/docs_fixture.h"
#include "util/__Str.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

constexpr int kDocuments = 300;

// Names in another order than the codes, so that the whole list's order is not the subgroup's.
QString nameOf(int code)
{
    return u"Документ %1"_s.arg((code * 37) % kDocuments, 3, 10, QChar(u'0'));
}

class WholeListStatements : public DocumentsScenario, public ::testing::WithParamInterface<Backend>
{
protected:
    void SetUp() override { setUpBackend(GetParam()); }

    void addRegister()
    {
        addSection(1, u"Общий"_s);
        addGroup(1, 1, u"Приказы"_s);
        addSubgroup(1, 1, 1, u"Входящие"_s);
        addSubgroup(1, 1, 2, u"Пустая"_s);
        QStringList rows;
        for (int code = 1; code <= kDocuments; ++code)
            rows << u"(%1, '%2', '%3', 'BUH1', 1, 1, 1, '0001:0001:', '0001:0001:0001:', '%4')"_s.arg(code).arg(
                nameOf(code), UpperCasedCyr(nameOf(code)), MakeDocumentId(1, 1, 1, code));
        checkDatabase().exec(u"INSERT INTO LISTDOC (CODE, NAMEDOC, NAMEDOCFIND, NETCOMPREG, CODETOPIC, CODEGROUP, "
                             "CODESUBGROUP, IDGROUP, IDSUBGROUP, IDTHISFULL) VALUES "_s +
                             rows.join(u", "_s));
    }

    quint64 sent()
    {
        const VeltDatabase::StatementCounts counts = form().TableDoc->database().statementCounts();
        return counts.prepared + counts.executed;
    }

    // What runs before the grid paints: the reads it put off until the event loop came round.
    static void beforePaint() { QCoreApplication::sendPostedEvents(); }

    // Statements sent by the action and the reads of the grid that follow it.
    quint64 statementsOf(const std::function<void()>& action)
    {
        const quint64 before = sent();
        action();
        beforePaint();
        return sent() - before;
    }

    TTableModel& grid() { return *form().DBGrid4->tableModel(); }
};

TEST_P(WholeListStatements, EnteringReadsTheDocumentAndAPageEitherSideOfIt)
{
    addRegister();
    startAt(1, u"0001:0001:"_s, u"0001:0001:0001:"_s, MakeDocumentId(1, 1, 1, 150));
    TForm1& f = form();
    const QString key = f.TableDoc->fieldByName(u"NAMEDOCFIND"_s).asString();
    ASSERT_EQ(key, UpperCasedCyr(nameOf(150)));

    // Once its statements are prepared, as they are after the first time.
    f.BitBtn1->click();
    beforePaint();
    f.BitBtn2->click();
    beforePaint();
    ASSERT_EQ(currentDocument(), MakeDocumentId(1, 1, 1, 150));

    // The find of the document and a page either side for the grid: the window is read once.
    EXPECT_LE(statementsOf([&] { f.BitBtn1->click(); }), 3u);
    ASSERT_TRUE(f.WholeListMode);
    EXPECT_EQ(currentDocument(), MakeDocumentId(1, 1, 1, 150));
    const int at = grid().currentRow();
    EXPECT_EQ(at, TTableModel::kPageSize);
    EXPECT_EQ(grid().rowCount(), 2 * TTableModel::kPageSize + 1);
    EXPECT_EQ(grid().index(at, grid().columnOf(u"NAMEDOC"_s)).data().toString(), nameOf(150));
    EXPECT_EQ(grid().index(at - 1, grid().columnOf(u"NAMEDOC"_s)).data().toString(), u"Документ 149"_s);
}

TEST_P(WholeListStatements, EnteringFromAnEmptySubgroupReadsTheFirstRowsOnce)
{
    addRegister();
    startAt(1, u"0001:0001:"_s, u"0001:0001:0002:"_s, QString());
    TForm1& f = form();
    ASSERT_FALSE(f.TableDoc->hasCurrentRow());
    f.BitBtn1->click();
    beforePaint();
    f.BitBtn2->click();
    beforePaint();
    choose(f.DBGrid3, 1); // back on the empty subgroup, which the return left
    ASSERT_FALSE(f.TableDoc->hasCurrentRow());

    // The failed find, then the list's first rows with the page after them.
    EXPECT_LE(statementsOf([&] { f.BitBtn1->click(); }), 4u);
    EXPECT_EQ(grid().currentRow(), 0);
    EXPECT_EQ(grid().index(0, grid().columnOf(u"NAMEDOC"_s)).data().toString(), u"Документ 000"_s);
    EXPECT_GT(grid().rowCount(), TTableModel::kPageSize);
}

TEST_P(WholeListStatements, ABurstOfTypedKeysFindsForEachKeyAndReadsTheWindowOnce)
{
    addRegister();
    startAt(1, u"0001:0001:"_s, u"0001:0001:0001:"_s, MakeDocumentId(1, 1, 1, 1));
    TForm1& f = form();
    f.BitBtn1->click();
    beforePaint();
    f.EditFind->clear();
    beforePaint();

    const QString typed = u"документ 2"_s;
    // Once its statements are prepared, as they are after the first keys.
    for (const QChar c : typed)
        f.EditFind->insert(QString(c));
    beforePaint();
    f.EditFind->clear();
    beforePaint();
    const quint64 burst = statementsOf([&] {
        for (const QChar c : typed)
            f.EditFind->insert(QString(c));
    });
    // One find for each key, as the search has it, and the grid's window read once after them.
    EXPECT_LE(burst, quint64(typed.size()) + 2);
    EXPECT_EQ(f.TableDoc->fieldByName(u"NAMEDOC"_s).asString(), u"Документ 200"_s);
    EXPECT_EQ(grid().index(grid().currentRow(), grid().columnOf(u"NAMEDOC"_s)).data().toString(), u"Документ 200"_s);
}

INSTANTIATE_TEST_SUITE_P(Backends, WholeListStatements, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         backendName);

} // namespace
