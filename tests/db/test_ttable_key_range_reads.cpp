// The bulk read of a key range in batches: every row of the range once, in index order, whatever
// the batch size, on a unique index and on one whose keys repeat.

#include "db/components.h"
#include "db/ttable.h"
#include "db_fixture.h"
#include "util/__Str.h"

using namespace Qt::StringLiterals;
using velt_test::Backend;

namespace {

struct Doc
{
    int code;
    QString find; // NAMEDOCFIND, repeated on purpose
    QString id;   // IDTHISFULL
};

class TTableKeyRangeTest : public velt_test::DbTest
{
protected:
    // Inserted out of order, so that only the index orders them.
    void fillDocuments()
    {
        const QList<Doc> docs{
            {5, u"Б"_s, MakeDocumentId(1, 1, 2, 5)}, {1, u"А"_s, MakeDocumentId(1, 1, 1, 1)},
            {7, u"Б"_s, MakeDocumentId(1, 2, 1, 7)}, {3, u"А"_s, MakeDocumentId(1, 1, 1, 3)},
            {9, u"В"_s, MakeDocumentId(2, 1, 1, 9)}, {2, u"А"_s, MakeDocumentId(1, 1, 1, 2)},
            {6, u"Б"_s, MakeDocumentId(1, 1, 2, 6)}, {4, u"А"_s, MakeDocumentId(1, 1, 1, 4)},
            {8, u"Б"_s, MakeDocumentId(1, 2, 1, 8)},
        };
        for (const Doc& d : docs)
            exec(u"INSERT INTO LISTDOC (CODE, NAMEDOC, NAMEDOCFIND, IDTHISFULL) VALUES (%1, 'Документ %1', '%2', '%3')"_s
                     .arg(d.code)
                     .arg(d.find, d.id));
    }

    // The codes of the range [low, high] read `batch` rows at a time; each row carries the fields
    // asked for alone, in their order.
    static QList<int> readAll(TTable& doc, const QVariant& low, const QVariant& high, int batch)
    {
        const std::vector<int> fields{doc.keyField(), doc.fieldByName(u"CODE"_s).index()};
        QList<int> codes;
        QVariant fromKey;
        qint64 fromId = 0;
        for (int guard = 0; guard < 100; ++guard) {
            const TColumns rows = doc.fetchKeyRange(low, high, fields, fromKey, fromId, batch);
            EXPECT_EQ(rows.width, 2);
            EXPECT_EQ(rows.cellCount(), rows.size() * 2);
            for (qsizetype row = 0; row < rows.size(); ++row)
                codes << rows.at(row, 1).toInt();
            if (rows.size() < batch)
                return codes;
            fromKey = rows.at(rows.size() - 1, 0);
            fromId = rows.ids.back();
        }
        ADD_FAILURE() << "the reads never end";
        return codes;
    }
};

TEST_P(TTableKeyRangeTest, BatchesOfAUniqueIndexGiveEveryRowOfTheRangeOnceInKeyOrder)
{
    fillDocuments();
    TTable doc(db(), components::TableDoc());
    doc.open();
    for (int batch : {1, 2, 3, 4, 100}) {
        EXPECT_EQ(readAll(doc, MakeDocumentId(1, 0, 0, 0), MakeDocumentId(1, 9999, 9999, 99999), batch),
                  (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}))
            << batch;
        EXPECT_EQ(readAll(doc, MakeDocumentId(1, 1, 1, 2), MakeDocumentId(1, 1, 2, 5), batch),
                  (QList<int>{2, 3, 4, 5}))
            << "the bounds belong to the range; batch " << batch;
    }
}

TEST_P(TTableKeyRangeTest, BatchesOfAnIndexWithRepeatedKeysNeitherSkipNorRepeatRowsOfOneKey)
{
    fillDocuments();
    TTable doc(db(), components::TableDoc());
    doc.open();
    doc.setIndexName(u"LISTDOC_NAMEDOCFIND"_s);
    for (int batch : {1, 2, 3, 100}) {
        // Rows of one key come in the order they were stored: their row ids.
        EXPECT_EQ(readAll(doc, u"А"_s, u"Б"_s, batch), (QList<int>{1, 3, 2, 4, 5, 7, 6, 8})) << batch;
    }
}

TEST_P(TTableKeyRangeTest, KeysWithQuotesAndBackslashesAreValuesNotStatementText)
{
    fillDocuments();
    exec(u"INSERT INTO LISTDOC (CODE, NAMEDOC, NAMEDOCFIND, IDTHISFULL) VALUES (21, 'Д', 'Д''АРТАНЬЯН', '%1')"_s.arg(
        MakeDocumentId(3, 1, 1, 21)));
    exec(u"INSERT INTO LISTDOC (CODE, NAMEDOC, NAMEDOCFIND, IDTHISFULL) VALUES (22, 'Д', 'Д\\Х', '%1')"_s.arg(
        MakeDocumentId(3, 1, 1, 22)));
    TTable doc(db(), components::TableDoc());
    doc.open();
    doc.setIndexName(u"LISTDOC_NAMEDOCFIND"_s);
    EXPECT_EQ(readAll(doc, u"Д'АРТАНЬЯН"_s, u"Д'АРТАНЬЯН"_s, 10), QList<int>{21});
    EXPECT_EQ(readAll(doc, u"Д\\Х"_s, u"Д\\Х"_s, 10), QList<int>{22});
    EXPECT_EQ(readAll(doc, u"А' OR '1'='1"_s, u"А' OR '1'='1"_s, 10), QList<int>{});
    // A batch that ends on a key with a quote goes on after it.
    EXPECT_EQ(readAll(doc, u"Д"_s, u"Е"_s, 1), (QList<int>{21, 22}));
}

INSTANTIATE_TEST_SUITE_P(Backends, TTableKeyRangeTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         velt_test::backendName);

} // namespace
