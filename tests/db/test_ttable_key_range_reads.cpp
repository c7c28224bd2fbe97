// The bulk read of a key range in batches: every row of the range once, in index order, whatever
// the batch size, on a unique index and on one whose keys repeat.

#include "db/components.h"
#include "db/ttable.h"
#include "db_fixture.h"
#include "util/__Str.h"

#include <QSqlError>
#include <QSqlQuery>
#include <limits>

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
            exec(
                u"INSERT INTO LISTDOC (CODE, NAMEDOC, NAMEDOCFIND, IDTHISFULL) VALUES (%1, 'Документ %1', '%2', '%3')"_s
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
        EXPECT_EQ(readAll(doc, MakeDocumentId(1, 1, 1, 2), MakeDocumentId(1, 1, 2, 5), batch), (QList<int>{2, 3, 4, 5}))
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

// The bulk read gives every cell as the component's own read of that row gives it: texts that are
// empty, padded, beyond ASCII and (on SQLite, which keeps any text) beyond Windows-1251 or opening
// with a byte order mark; whole numbers, dates and nulls.
TEST_P(TTableKeyRangeTest, EachCellIsTheValueTheComponentReads)
{
    QStringList names{u"Акт №5 — ёлка «Ё» €"_s, QString(), u""_s, u"  поля  "_s, u"plain ascii"_s};
    if (isSqlite())
        names << u"emoji \U0001F600 文"_s << QString(QChar(0xFEFF)) + u"метка"_s;
    QSqlQuery insert(db().sql());
    ASSERT_TRUE(insert.prepare(
        u"INSERT INTO LISTDOC (CODE, LABELSPEC, NAMEDOC, NAMEFILE, DATEREG, IDTHISFULL) VALUES (?, ?, ?, ?, ?, ?)"_s));
    for (qsizetype n = 0; n < names.size(); ++n) {
        insert.addBindValue(n == 2 ? std::numeric_limits<int>::min() : int(n) - 1);
        insert.addBindValue(n % 3 == 1 ? QVariant() : QVariant(int(n) * 1000));
        insert.addBindValue(names.at(n).isNull() ? QVariant() : QVariant(names.at(n)));
        insert.addBindValue(u"f%1.doc"_s.arg(n));
        insert.addBindValue(n % 2 ? QVariant() : QVariant(QDateTime(QDate(2026, 3, 1), QTime(14, int(n), 9))));
        insert.addBindValue(MakeDocumentId(1, 1, 1, int(n) + 1));
        ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
    }
    // SQLite drops a byte order mark at the start of a text bound to it; written by SQL it stays.
    if (isSqlite())
        exec(u"UPDATE LISTDOC SET NAMEFILE = char(65279) || 'метка', CREATOR = char(65279) WHERE CODE = 0"_s);
    TTable doc(db(), components::TableDoc());
    doc.open();
    const QStringList columns{u"IDTHISFULL"_s, u"CODE"_s,    u"LABELSPEC"_s, u"NAMEDOC"_s,
                              u"NAMEFILE"_s,   u"DATEREG"_s, u"CREATOR"_s};
    std::vector<int> fields;
    for (const QString& name : columns)
        fields.push_back(doc.fieldByName(name).index());
    const TColumns rows =
        doc.fetchKeyRange(MakeDocumentId(1, 0, 0, 0), MakeDocumentId(1, 9999, 9999, 99999), fields, QVariant(), 0, 100);
    ASSERT_EQ(rows.size(), names.size());
    doc.first();
    QString room;
    for (qsizetype row = 0; row < rows.size(); ++row, doc.next()) {
        ASSERT_FALSE(doc.eof());
        for (int j = 0; j < int(fields.size()); ++j) {
            const QVariant expected = doc.fieldByName(columns.at(j)).value();
            const QVariant got = rows.at(row, j);
            EXPECT_EQ(got, expected) << columns.at(j).toStdString() << " of row " << row;
            EXPECT_EQ(got.isNull(), expected.isNull()) << columns.at(j).toStdString() << " of row " << row;
            if (expected.metaType().id() == QMetaType::QString && !expected.isNull()) {
                EXPECT_EQ(rows.textAt(row, j, room), expected.toString()) << columns.at(j).toStdString();
            }
        }
    }
    EXPECT_EQ(rows.kindAt(1, 2), TColumns::Kind::Null);
    EXPECT_EQ(rows.kindAt(0, 1), TColumns::Kind::Integer);
    EXPECT_EQ(rows.integerAt(0, 1), -1);
    EXPECT_EQ(rows.integerAt(2, 1), std::numeric_limits<int>::min());
    EXPECT_EQ(rows.kindAt(1, 3), TColumns::Kind::Null) << "a null name";
    EXPECT_EQ(rows.kindAt(2, 3), TColumns::Kind::Text) << "an empty name";
    if (isSqlite()) {
        EXPECT_EQ(rows.at(1, 4).toString(), QString(QChar(0xFEFF)) + u"метка"_s);
        EXPECT_EQ(rows.at(1, 6).toString(), QString(QChar(0xFEFF)));
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, TTableKeyRangeTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         velt_test::backendName);

} // namespace
