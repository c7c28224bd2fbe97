/*
 * Checks ExportWriter, which takes titles, documents and table rows from the calling thread,
 * queues them and writes them to an ExportFile. Most tests build the expected bytes by another
 * way, through a second file written directly or by encoding ExportDocumentLine, and compare whole
 * files. The order of calls is to open the file, hand over the rows, call finish() and then
 * commit(). After a failure or stop(), finish() returns false and the file is left to discard().
 */
#include "app/exportfile.h"
#include "app/exportwriter.h"
#include "db/ttable.h"
#include "util/win1251.h"

#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <limits>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

// Switches on two columns, the name 60 characters wide and the computer 12. The test of the cells
// counts on these widths: its 75-letter name and its 19-letter computer name go past them.
ExportLayout defaultLayout()
{
    ExportLayout layout;
    layout.columns.at(size_t(ExportColumn::DocumentName)) = {true, 60};
    layout.columns.at(size_t(ExportColumn::Computer)) = {true, 12};
    return layout;
}

// The same number gives the same document each time, so a test can hand over one and build the
// expected line from another. Computers run from BUH0 to BUH6.
ExportDocument documentNumber(int n)
{
    ExportDocument document;
    document.code = QString::number(n);
    document.values.at(size_t(ExportColumn::DocumentName)) = u"Документ номер %1"_s.arg(n);
    document.values.at(size_t(ExportColumn::Computer)) = u"BUH%1"_s.arg(n % 7);
    return document;
}

// An unreadable file comes back empty, so two missing files would compare equal; the test of the
// order counts lines first for that reason.
QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file limit of the process for one test: writes past it fail as on a full disk.
class FileSizeLimit final
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that
        // the code can report, so it has to be set before the limit.
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_was);
        rlimit limit = m_was;
        // Only the soft limit is lowered, so the destructor can raise it again without special
        // rights. It counts for the whole process and therefore for the writer's thread too.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_was);
        std::signal(SIGXFSZ, m_signal);
    }
    // A copy would lift the limit at its own end, while the test still needs it.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_was{};
    void (*m_signal)(int) = nullptr;
};

class ExportWriterTest : public ::testing::Test
{
protected:
    QTemporaryDir folder;
    QString path(const QString& name) const { return folder.path() + u'/' + name; }
};

TEST_F(ExportWriterTest, LinesComeOutInTheOrderTheyWereHandedOverAsTheFileWritesThem)
{
    // Enough lines for many batches, titles and documents interleaved as a walk hands them over.
    const ExportLayout layout = defaultLayout();
    ExportFile direct(path(u"direct.txt"_s));
    ExportFile threaded(path(u"threaded.txt"_s));
    ASSERT_TRUE(direct.open());
    ASSERT_TRUE(threaded.open());
    {
        ExportWriter writer(threaded, layout, false);
        for (int n = 1; n <= 30000; ++n) {
            // A title comes before documents 1, 26, 51 and so on: 30,000 / 25 = 1,200 titles,
            // numbered from 0 to 1199.
            if (n % 25 == 1) {
                const QString title = u"Подгруппа : %1.  Входящие"_s.arg(n / 25);
                writer.writeLine(title);
                ASSERT_TRUE(direct.writeLine(title));
            }
            writer.writeDocument(documentNumber(n));
            ASSERT_TRUE(direct.writeLine(ExportDocumentLine(layout, documentNumber(n))));
        }
        // finish() returns once everything handed over is written, so the count is final here.
        // Titles are not part of it.
        EXPECT_TRUE(writer.finish());
        EXPECT_EQ(writer.documentsWritten(), 30000);
    }
    ASSERT_TRUE(direct.commit());
    ASSERT_TRUE(threaded.commit());
    const QByteArray expected = contentsOf(path(u"direct.txt"_s));
    // 30,000 documents and 1,200 titles. The count also makes sure the comparison below is not
    // between two empty files.
    EXPECT_EQ(expected.count('\n'), 30000 + 1200);
    // Compared as a plain condition, so a mismatch does not print megabytes of text.
    EXPECT_TRUE(contentsOf(path(u"threaded.txt"_s)) == expected);
}

TEST_F(ExportWriterTest, SpreadsheetRowsCarryTheTitleOfTheBlockTheyWereHandedUnder)
{
    ExportLayout layout = defaultLayout();
    ExportFile file(path(u"rows.csv"_s), ExportFile::Encoding::Utf8);
    ASSERT_TRUE(file.open());
    ExportWriter writer(file, layout, true);
    ExportBlockTitle first{u"1"_s, u"Общий"_s, u"1"_s, u"Приказы"_s, u"1"_s, u"Входящие"_s};
    ExportBlockTitle second{u"2"_s, u"Архив"_s, u"5"_s, u"Отчеты"_s, u"7"_s, u"Годовые"_s};
    // A title counts for the rows handed over after it. The second one may be set while the first
    // row still waits in the queue, and that row must keep the title it came under.
    writer.setTitle(first);
    writer.writeDocument(documentNumber(1));
    writer.setTitle(second);
    writer.writeDocument(documentNumber(2));
    ASSERT_TRUE(writer.finish());
    ASSERT_TRUE(file.commit());
    const QString text = QString::fromUtf8(contentsOf(path(u"rows.csv"_s)));
    const QStringList lines = text.split(u"\r\n"_s);
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines.at(0).contains(u"Входящие"_s)) << lines.at(0).toStdString();
    EXPECT_TRUE(lines.at(1).contains(u"Годовые"_s)) << lines.at(1).toStdString();
    EXPECT_FALSE(lines.at(1).contains(u"Входящие"_s)) << lines.at(1).toStdString();
}

TEST_F(ExportWriterTest, RowsAsReadBecomeTheLinesOfTheirValues)
{
    // Values where a stream of the table puts them: the key first, then the code and the columns.
    ExportLayout layout;
    for (int column = 0; column < kExportColumns; ++column)
        layout.columns.at(size_t(column)) = {true, 20};
    ExportRowPlaces places;
    // Places are indexes into the row: 0 is the key, which is not written, 1 the code and 2 to 6
    // the five columns. The kinds say how the value at each place becomes text.
    places.code = 1;
    places.columns = {2, 3, 4, 5, 6};
    places.kinds = {ExportRowPlaces::Kind::Text, ExportRowPlaces::Kind::Text, ExportRowPlaces::Kind::Text,
                    ExportRowPlaces::Kind::Integer, ExportRowPlaces::Kind::Date};
    ExportFile file(path(u"rows.txt"_s));
    ASSERT_TRUE(file.open());
    ExportWriter writer(file, layout, false, places);
    writer.writeRow({u"0001:0001:0001:00007:"_s, 7, u"Акт сверки"_s, u"akt.xls"_s, u"BUH2"_s, 42,
                     QDateTime(QDate(2026, 3, 1), QTime(14, 5, 9))});
    // The second row has the edge cases: a null name and a null integer must give empty cells, and
    // a time of midnight is left out, while 14:05:09 in the first row is kept.
    writer.writeRow({u"0001:0001:0001:00008:"_s, 8, QVariant(), u"b.doc"_s, u"GLAV"_s, QVariant(),
                     QDateTime(QDate(2026, 3, 2), QTime(0, 0))});
    ASSERT_TRUE(writer.finish());
    ASSERT_TRUE(file.commit());

    ExportDocument first;
    first.code = u"7"_s;
    first.values = {u"Акт сверки"_s, u"akt.xls"_s, u"BUH2"_s, u"42"_s, u"01.03.2026 14:05:09"_s};
    ExportDocument second;
    second.code = u"8"_s;
    second.values = {QString(), u"b.doc"_s, u"GLAV"_s, QString(), u"02.03.2026"_s};
    QByteArray expected;
    for (const ExportDocument& document : {first, second})
        expected += *win1251::encode(ExportDocumentLine(layout, document)) + "\r\n";
    EXPECT_EQ(contentsOf(path(u"rows.txt"_s)), expected);
}

TEST_F(ExportWriterTest, SlicesOfABulkReadComeOutRowByRowInTheirOrder)
{
    // A read of 10,000 rows (key, code, name, computer) handed over in slices of uneven sizes,
    // as the walk hands over its blocks; some rows of the read belong to no slice.
    auto rows = std::make_shared<TColumns>();
    // The width is the number of cells per row. Each row adds one id and then exactly that many
    // cells, or later rows would shift.
    rows->width = 4;
    for (int n = 1; n <= 10000; ++n) {
        rows->ids << n;
        for (const QVariant& value : {QVariant(QString::number(n)), QVariant(n),
                                      QVariant(u"Документ номер %1"_s.arg(n)), QVariant(u"BUH%1"_s.arg(n % 7))})
            rows->append(value);
    }
    ExportRowPlaces places;
    places.code = 1;
    // Columns in the order name, file name, computer, integer and date; -1 marks one that this
    // read does not have.
    places.columns = {2, -1, 3, -1, -1};
    ExportFile file(path(u"slices.txt"_s));
    ASSERT_TRUE(file.open());
    ExportWriter writer(file, defaultLayout(), false, places);
    QByteArray expected;
    // Slices run up to but not including end, and three rows are left out after each: 0 to 1, then
    // 4 to 7, then 10 to 17. The step goes 1, 3, 7, 15 up to 511, then 1022 % 997 + 1 = 26, which
    // mixes tiny and large slices.
    for (qsizetype begin = 0, step = 1; begin < rows->size(); begin += step + 3, step = step * 2 % 997 + 1) {
        const qsizetype end = std::min(rows->size(), begin + step);
        writer.writeRows({rows, begin, end});
        for (qsizetype row = begin; row < end; ++row)
            expected += *win1251::encode(ExportDocumentLine(defaultLayout(), documentNumber(int(row) + 1))) + "\r\n";
        // A single line after each slice shows that slices and lines keep their common order.
        writer.writeLine(u"--"_s);
        expected += "--\r\n";
    }
    ASSERT_TRUE(writer.finish());
    ASSERT_TRUE(file.commit());
    EXPECT_TRUE(contentsOf(path(u"slices.txt"_s)) == expected);
}

// The cells of a bulk read as the writer makes them without a copy: row numbers of every sign and
// size in decimal (as QString::number writes them), null ones empty, texts kept in UTF-8 or UTF-16,
// and a text that ends the line cut to its width.
TEST_F(ExportWriterTest, CellsOfABulkReadAreWrittenAsTheirValuesRead)
{
    struct Row
    {
        QVariant code;
        QString name;
        // Chooses how the name is stored, as UTF-8 or as UTF-16; the computer is stored as UTF-8
        // in every row.
        bool utf8;
        QString computer;
    };
    const QList<Row> table{
        {std::numeric_limits<int>::min(), u"Акт №1 — «ёлка»"_s, true, u"BUH1"_s},
        {-1, u"  с пробелами  "_s, false, u"GLAV"_s},
        {0, u""_s, true, u""_s},
        {7, QString(70, u'я') + u"хвост"_s, true, u"SKLAD-COMPUTER-LONG"_s},
        {std::numeric_limits<int>::max(), u"plain"_s, false, u"Ё€"_s},
        {QVariant(), u"без номера"_s, true, u"OTDEL3"_s},
    };
    auto rows = std::make_shared<TColumns>();
    rows->width = 3;
    QByteArray expected;
    for (const Row& r : table) {
        rows->ids << rows->size() + 1;
        rows->append(r.code);
        if (r.utf8)
            rows->appendUtf8(r.name.toUtf8());
        else
            rows->appendText(r.name);
        rows->appendUtf8(r.computer.toUtf8());
        ExportDocument document;
        // A null code leaves the number empty, whereas a code of 0 must be written as 0.
        if (!r.code.isNull())
            document.code = QString::number(r.code.toInt());
        document.values.at(size_t(ExportColumn::DocumentName)) = r.name;
        document.values.at(size_t(ExportColumn::Computer)) = r.computer;
        expected += *win1251::encode(ExportDocumentLine(defaultLayout(), document)) + "\r\n";
    }
    ExportRowPlaces places;
    // This read has no key in front, so the code is the first cell.
    places.code = 0;
    places.columns = {1, -1, 2, -1, -1};
    ExportFile file(path(u"cells.txt"_s));
    ASSERT_TRUE(file.open());
    ExportWriter writer(file, defaultLayout(), false, places);
    writer.writeRows({rows, 0, rows->size()});
    ASSERT_TRUE(writer.finish());
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(contentsOf(path(u"cells.txt"_s)), expected);
    // The smallest int is -2147483648, 11 characters long, of which the first six are kept.
    EXPECT_TRUE(expected.startsWith("-21474|")) << "the row number is cut to its 6 characters";
}

TEST_F(ExportWriterTest, AnUnencodableNameStopsTheWritingAndTheFileSaysWhichLine)
{
    ExportFile file(path(u"bad.txt"_s));
    ASSERT_TRUE(file.open());
    ExportWriter writer(file, defaultLayout(), false);
    for (int n = 1; n <= 50000; ++n) {
        ExportDocument document = documentNumber(n);
        // One character outside Windows-1251 in the middle of the run. The loop still hands over
        // the remaining 47,000 documents, which must neither block nor reach the file.
        if (n == 3000)
            document.values.at(size_t(ExportColumn::DocumentName)) = u"Отчет 文"_s;
        writer.writeDocument(std::move(document));
    }
    EXPECT_FALSE(writer.finish());
    EXPECT_TRUE(writer.failed());
    EXPECT_EQ(writer.documentsWritten(), 2999) << "nothing after the failed line is written";
    EXPECT_TRUE(file.failed());
    EXPECT_TRUE(file.error().contains(u"U+6587"_s)) << file.error().toStdString();
    // The error quotes the start of the line, where the number fills six characters: two blanks
    // and 3000.
    EXPECT_TRUE(file.error().contains(u"  3000|"_s)) << file.error().toStdString();
}

TEST_F(ExportWriterTest, AWriteThatTheDiskRefusesIsAnInputOutputErrorAndTheWindowThreadHearsOfIt)
{
    ExportFile file(path(u"full.txt"_s));
    ASSERT_TRUE(file.open());
    ExportWriter writer(file, defaultLayout(), false);
    bool heard = false;
    {
        // The limit is 1 MiB. With 6 characters for the number and 60 for the name, 200,000 lines
        // make more than 12 MB, so the refusal is bound to come during the loop.
        const FileSizeLimit limit(1 << 20);
        // Far more than the limit and the writer's queue: the window thread must not wait forever
        // for room once the writing has failed.
        for (int n = 1; n <= 200000 && !heard; ++n) {
            writer.writeDocument(documentNumber(n));
            heard = writer.failed();
        }
        // Called while the limit still stands, so the writing cannot recover at the end; the limit
        // is lifted before the file is discarded.
        EXPECT_FALSE(writer.finish());
    }
    EXPECT_TRUE(heard) << "the failure is seen while the rows are still handed over";
    EXPECT_TRUE(file.error().contains(u"Ошибка ввода-вывода"_s)) << file.error().toStdString();
    file.discard();
    EXPECT_FALSE(QFile::exists(path(u"full.txt"_s)));
}

TEST_F(ExportWriterTest, StopEndsTheWritingSoThatTheFileCanBeDropped)
{
    ExportFile file(path(u"stopped.txt"_s));
    ASSERT_TRUE(file.open());
    ExportWriter writer(file, defaultLayout(), false);
    for (int n = 1; n <= 100000; ++n)
        writer.writeDocument(documentNumber(n));
    // stop() does not promise that the queue is written out. It promises that the writing is over
    // when it returns, which is what allows discard() below.
    writer.stop();
    // How many documents got through depends on timing, so the test only requires that the number
    // no longer changes.
    const qint64 written = writer.documentsWritten();
    file.discard();
    EXPECT_EQ(writer.documentsWritten(), written) << "nothing is written after stop()";
    // Being stopped is not a failure: failed() stays false, and finish() alone tells that the
    // output is incomplete.
    EXPECT_FALSE(writer.failed());
    EXPECT_FALSE(writer.finish()) << "a stopped writer has not written everything";
    EXPECT_FALSE(QFile::exists(path(u"stopped.txt"_s)));
}

} // namespace
