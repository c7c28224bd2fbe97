// A read whose rows come from PostgreSQL one by one as they are taken (the bulk read of a key range,
// the history of a document) that fails on the way fails as a whole: the rows before the failure are
// not taken for all there are.

#include "db/components.h"
#include "db/documenthistory.h"
#include "db/errors.h"
#include "db/ttable.h"
#include "db_fixture.h"
#include "util/__Str.h"

using namespace Qt::StringLiterals;
using velt_test::Backend;

namespace {

// SQLite hands every row over from the file as it is taken: nothing comes on the way there.
class StreamedReadFailureTest : public velt_test::DbTest
{
};

// Enough rows ahead of the bad one that they reach this program before the server meets it.
constexpr int kRowsBefore = 20000;

TEST_P(StreamedReadFailureTest, AKeyRangeReadThatFailsOnTheWayIsNoShorterRange)
{
    exec(u"INSERT INTO LISTDOC (CODE, NAMEDOC, IDTHISFULL) SELECT g, 'Документ ' || g, "
         "'0001:0001:0001:' || lpad(g::text, 5, '0') || ':' FROM generate_series(1, %1) g"_s.arg(kRowsBefore));
    // Byte 0x98 is stored by a WIN1251 database, but no character of Windows-1251 comes of it: the
    // server cannot send the row.
    exec(u"INSERT INTO LISTDOC (CODE, NAMEDOC, IDTHISFULL) VALUES (1, 'Счёт ' || convert_from('\\x98'::bytea, "
         "'WIN1251'), '0002:0001:0001:00001:')"_s);
    TTable doc(db(), components::TableDoc());
    doc.open();
    const std::vector<int> fields{doc.keyField(), doc.fieldByName(u"NAMEDOC"_s).index()};
    EXPECT_THROW(doc.fetchKeyRange(MakeDocumentId(1, 0, 0, 0), MakeDocumentId(9, 9999, 9999, 99999), fields,
                                   QVariant(), 0, kRowsBefore + 10),
                 EDatabaseError);
}

TEST_P(StreamedReadFailureTest, AHistoryThatFailsOnTheWayIsNoShorterHistory)
{
    exec(u"INSERT INTO DOCHISTORY (IDDOC, ACTION, NAMEDOC, NAMEUSER, NETCOMP, DATEIN, INFO) SELECT 7, 2, "
         "'План', 'Петров', 'BUH1', LOCALTIMESTAMP, '' FROM generate_series(1, %1)"_s.arg(kRowsBefore));
    exec(u"INSERT INTO DOCHISTORY (IDDOC, ACTION, NAMEDOC, NAMEUSER, NETCOMP, DATEIN, INFO) VALUES (7, 2, "
         "'План', 'Петров', 'BUH1', LOCALTIMESTAMP, convert_from('\\x98'::bytea, 'WIN1251'))"_s);
    EXPECT_THROW(documentHistory(db(), 7, 0, kRowsBefore + 10), EDatabaseError);
}

INSTANTIATE_TEST_SUITE_P(Backends, StreamedReadFailureTest, ::testing::Values(Backend::PostgreSQL), velt_test::backendName);

} // namespace
