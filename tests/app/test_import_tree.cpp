// velt-admin import on the installation of a scenario: a folder tree becomes classifier entries and
// registered documents; a second run, and a run after one that was killed, add only what is missing.

#include "tests/app/harness.h"
#include "util/__Str.h"
#include "util/installsettings.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>

using namespace Qt::StringLiterals;

namespace velt_test {
namespace {

// What one run of velt-admin left behind. The code stays -1 when the program could not be started
// or did not end in time, so a test that asserts code 0 fails on those cases too.
struct AdminRun
{
    int code = -1;
    QString out;
    QString err;
};

QString adminProgram()
{
    // The program is looked for beside the test executable, so both have to be built into the same
    // folder.
    return QDir(QCoreApplication::applicationDirPath()).filePath(u"velt-admin"_s);
}

QProcessEnvironment adminEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With VELT_HOME taken out, --home is the one place where a run is told its installation,
    // whatever the shell that started the tests had set.
    env.remove(u"VELT_HOME"_s);
    return env;
}

// Creates the missing parent folders as well. A failed ASSERT leaves only this helper: the calling
// test goes on with the failure recorded.
void writeFile(const QString& path, const QByteArray& content)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // The marker tells a file that cannot be opened from one that is empty, so a comparison of
    // contents shows which of the two it met.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The files of a folder with their contents, by name.
QMap<QString, QByteArray> filesIn(const QString& folder)
{
    QMap<QString, QByteArray> files;
    // The search does not go into subfolders, so the staging folder stays out of the comparison,
    // while a stray hidden file in the folder itself would show up.
    QDirIterator it(folder, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        it.next();
        files.insert(it.fileName(), readFile(it.filePath()));
    }
    return files;
}

// The copies an import has made so far: those named in the registration folder and those still
// waiting for their rows in its staging folders.
int copiesMade(const QString& registrationFolder)
{
    // The named files are counted before the staged ones. A file that gets its name between the
    // two counts is therefore missed rather than counted twice, and a number taken while an import
    // runs serves as a threshold, not as an exact count.
    int count = int(QDir(registrationFolder).entryList(QDir::Files).size());
    QDirIterator staged(registrationFolder + u"/.velt-staging"_s, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
    while (staged.hasNext()) {
        staged.next();
        ++count;
    }
    return count;
}

// The file names the register holds, sorted for comparison with a folder listing. A name held by
// two rows appears twice, so a doubled registration makes the comparison fail.
QStringList namedFiles(AppFixture& fixture)
{
    QStringList named;
    for (const QVariantMap& row : fixture.rowsOf(u"LISTDOC"_s))
        named << TrimmedBlanks(row.value(u"NAMEFILE"_s).toString());
    named.sort();
    return named;
}

// A row as the test compares it: the columns named, in order.
QStringList cells(const QVariantMap& row, const QStringList& columns)
{
    // A column that is NULL or not in the row gives an empty string, so the comparisons cannot
    // tell these from an empty text.
    QStringList out;
    for (const QString& column : columns)
        out << row.value(column).toString();
    return out;
}

QList<QStringList> table(AppFixture& fixture, const QString& name, const QStringList& columns)
{
    QList<QStringList> rows;
    for (const QVariantMap& row : fixture.rowsOf(name))
        rows << cells(row, columns);
    // Rows are ordered as text, column by column from the first, so code "10" would come before
    // "2". Expected lists have to be written, or sorted, in the same order.
    std::sort(rows.begin(), rows.end());
    return rows;
}

const QStringList kTopicColumns{u"CODE"_s, u"NAME"_s};
const QStringList kGroupColumns{u"CODE"_s, u"NAME"_s, u"CODETOPIC"_s, u"IDTHIS"_s};
const QStringList kSubgroupColumns{u"CODE"_s, u"NAME"_s, u"CODETOPIC"_s, u"CODEGROUP"_s, u"IDGROUP"_s, u"IDTHIS"_s};
// The order here is the order of the values in the expected rows of the small tree test, so a
// column added or moved has to be changed there too. The registration date and the search key are
// not among them: they hold the moment of the run and are checked apart.
const QStringList kDocumentColumns{u"IDTHISFULL"_s,   u"CODE"_s,       u"NAMEDOC"_s,   u"NAMEFILE"_s,
                                   u"NETCOMPREG"_s,   u"CREATOR"_s,    u"CODETOPIC"_s, u"CODEGROUP"_s,
                                   u"CODESUBGROUP"_s, u"IDSUBGROUP"_s, u"IDGROUP"_s};

// The whole register as the comparisons see it; the search key without its moment, which differs
// between runs by the clock.
struct Register
{
    QList<QStringList> topics;
    QList<QStringList> groups;
    QList<QStringList> subgroups;
    QList<QStringList> documents;
    QStringList searchKeys;
    QMap<QString, QByteArray> registrationFolder;

    // The defaulted comparison takes in every field, so a field added to the struct becomes part
    // of what the tests call the same register. The document history is not in it.
    bool operator==(const Register&) const = default;
};

Register registerOf(AppFixture& fixture)
{
    Register r;
    r.topics = table(fixture, u"LISTTOPIC"_s, kTopicColumns);
    r.groups = table(fixture, u"LISTGROUP"_s, kGroupColumns);
    r.subgroups = table(fixture, u"LISTSUBGROUP"_s, kSubgroupColumns);
    r.documents = table(fixture, u"LISTDOC"_s, kDocumentColumns);
    // Only the part of the key before the first '>' is kept, which is the upper-cased document
    // name; the user at the end of the key goes with the moment.
    for (const QVariantMap& row : fixture.rowsOf(u"LISTDOC"_s))
        r.searchKeys << row.value(u"NAMEDOCFIND"_s).toString().section(u'>', 0, 0);
    r.searchKeys.sort();
    r.registrationFolder = filesIn(fixture.programFolder() + u"VELTREG"_s);
    return r;
}

// Runs each scenario on SQLite and on PostgreSQL. The helpers take the fixture as an argument
// instead of using the test itself, so that a scenario can prepare and fill a second installation
// as its reference.
class ImportTree : public ScenarioTestOnBoth
{
protected:
    void SetUp() override
    {
        ScenarioTestOnBoth::SetUp();
        // A return or a fatal failure in the base SetUp does not stop this one, so the state is
        // asked before anything is written to an installation that may not exist.
        if (IsSkipped() || HasFatalFailure())
            return;
        prepareInstallation(*this);
        // The path ends with a slash because the scenarios append relative paths to it directly.
        m_tree = m_treeDir.path() + u"/tree/"_s;
    }

    // Gives the separate process what it needs to work on the database of the fixture: the
    // connection settings in velt.conf, the computer name in the ini file and an empty
    // registration folder.
    static void prepareInstallation(AppFixture& fixture)
    {
        QString error;
        ASSERT_TRUE(saveInstallationSettings(fixture.programFolder() + u"velt.conf"_s, fixture.settings(), &error))
            << error.toStdString();
        // The name is in lower case on purpose of the checks: the registered rows are expected to
        // hold BUH1.
        fixture.writeIni("[SELF]\r\nNameComp=buh1\r\n");
        ASSERT_TRUE(QDir().mkpath(fixture.programFolder() + u"VELTREG"_s));
    }

    // Runs one import to its end and collects both output streams. The command comes first and
    // --home last, so callers pass just the tree and their own options.
    static AdminRun import(AppFixture& fixture, QStringList arguments)
    {
        QProcess process;
        process.setProcessEnvironment(adminEnvironment());
        arguments.prepend(u"import"_s);
        arguments << u"--home"_s << fixture.programFolder();
        process.start(adminProgram(), arguments);
        AdminRun run;
        if (!process.waitForStarted(10000)) {
            run.err = process.errorString();
            return run;
        }
        // With its input closed, a program that tried to read an answer would get the end of input
        // instead of waiting until the time limit.
        process.closeWriteChannel();
        // After a timeout the result keeps code -1 and empty texts, and the QProcess destructor
        // kills the program that is still running.
        if (!process.waitForFinished(120000))
            return run;
        run.code = process.exitCode();
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    // The small tree of the scenarios, over a register that holds one of its files already:
    //   Договоры/Аренда офиса/2025 год/ договор №1.doc (registered), акт сверки.xls four levels down,
    //     日本.txt (not in Windows-1251); Договоры/Аренда офиса/ план.txt; Договоры/ устав.pdf;
    //   Бухгалтерия/Отчеты/Квартал/ отчет 1 кв.xls; Ωμέγα/ (a folder name outside Windows-1251);
    //   readme.txt at the top; .hidden at the top.
    void buildTree()
    {
        // The codes have gaps so that the numbering can be seen: after sections 1 and 5 the next
        // is 6, after group 3 comes 4, after subgroup 2 comes 3 and after document 4 comes 5.
        addSection(1, u"Договоры"_s);
        addSection(5, u"Архив"_s);
        addGroup(1, 3, u"Аренда офиса"_s);
        addSubgroup(1, 3, 2, u"2025 год"_s);
        addDocument(1, 3, 2, 4, u"договор №1"_s, u"договор №1.doc"_s, u"BUH1"_s);
        writeFile(programFolder() + u"VELTREG/договор №1.doc"_s, "registered before");

        const QString lease = m_tree + u"Договоры/Аренда офиса/"_s;
        writeFile(lease + u"2025 год/договор №1.doc"_s, "registered before");
        // Folders below the third level get no entries of their own: this file is expected in
        // subgroup "2025 год" as document 0001:0003:0002:00005:.
        writeFile(lease + u"2025 год/приложения/сканы/акт сверки.xls"_s, "akt");
        writeFile(lease + u"2025 год/日本.txt"_s, "nihon");
        // A file that lies above the subgroup level gets "Разное" for each missing level. This one
        // goes to Договоры/Аренда офиса/Разное, устав.pdf to Договоры/Разное/Разное and readme.txt
        // to Разное/Разное/Разное.
        writeFile(lease + u"план.txt"_s, "plan");
        writeFile(m_tree + u"Договоры/устав.pdf"_s, "ustav");
        writeFile(m_tree + u"Бухгалтерия/Отчеты/Квартал/отчет 1 кв.xls"_s, "otchet");
        writeFile(m_tree + u"Ωμέγα/omega.txt"_s, "omega");
        writeFile(m_tree + u"readme.txt"_s, "readme");
        writeFile(m_tree + u".hidden"_s, "hidden");
    }

    QTemporaryDir m_treeDir;
    QString m_tree;
};

TEST_P(ImportTree, SmallTreeGivesExactlyTheExpectedRowsAndFilesAndASecondRunChangesNothing)
{
    buildTree();
    const AdminRun run = import(*this, {m_tree});
    ASSERT_EQ(run.code, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(u"日本.txt: the name holds a character that Windows-1251 cannot hold"_s))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(u"Ωμέγα: the folder name holds a character that Windows-1251 cannot hold"_s))
        << run.err.toStdString();
    // The three counts add up to 8 of the 9 files in the tree: .hidden is in none of them, not
    // even among the skipped. The two skipped are 日本.txt and the one file in Ωμέγα.
    EXPECT_TRUE(run.out.contains(u"documents registered: 5, already registered: 1, skipped: 2"_s))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(u"sections created: 2, groups: 3, subgroups: 4"_s)) << run.out.toStdString();

    // New codes follow the highest of their level, in name order: Бухгалтерия before Разное.
    const QList<QStringList> topics{
        {u"1"_s, u"Договоры"_s}, {u"5"_s, u"Архив"_s}, {u"6"_s, u"Бухгалтерия"_s}, {u"7"_s, u"Разное"_s}};
    EXPECT_EQ(table(*this, u"LISTTOPIC"_s, kTopicColumns), topics);
    // An identifier is made of the codes from the section down, four digits and a colon each:
    // group 3 of section 1 is 0001:0003:. Codes start at 1 again under each parent, so "Разное" is
    // group 4 in section 1 and group 1 in section 7.
    const QList<QStringList> groups{{u"1"_s, u"Отчеты"_s, u"6"_s, u"0006:0001:"_s},
                                    {u"1"_s, u"Разное"_s, u"7"_s, u"0007:0001:"_s},
                                    {u"3"_s, u"Аренда офиса"_s, u"1"_s, u"0001:0003:"_s},
                                    {u"4"_s, u"Разное"_s, u"1"_s, u"0001:0004:"_s}};
    EXPECT_EQ(table(*this, u"LISTGROUP"_s, kGroupColumns), groups);
    const QList<QStringList> subgroups{{u"1"_s, u"Квартал"_s, u"6"_s, u"1"_s, u"0006:0001:"_s, u"0006:0001:0001:"_s},
                                       {u"1"_s, u"Разное"_s, u"1"_s, u"4"_s, u"0001:0004:"_s, u"0001:0004:0001:"_s},
                                       {u"1"_s, u"Разное"_s, u"7"_s, u"1"_s, u"0007:0001:"_s, u"0007:0001:0001:"_s},
                                       {u"2"_s, u"2025 год"_s, u"1"_s, u"3"_s, u"0001:0003:"_s, u"0001:0003:0002:"_s},
                                       {u"3"_s, u"Разное"_s, u"1"_s, u"3"_s, u"0001:0003:"_s, u"0001:0003:0003:"_s}};
    EXPECT_EQ(table(*this, u"LISTSUBGROUP"_s, kSubgroupColumns), subgroups);

    // Builds an expected row and takes the classifier columns from the identifier. From
    // 0001:0003:0002:00005: come section 1, group 3, subgroup 2, the subgroup identifier
    // 0001:0003:0002: and the group identifier 0001:0003:. The colon at the end gives an empty
    // last part, which is not used.
    const auto doc = [](const QString& id, const QString& code, const QString& name, const QString& file) {
        const QStringList parts = id.split(u':');
        return QStringList{id,
                           code,
                           name,
                           file,
                           u"BUH1"_s,
                           u"SYSDBA"_s,
                           QString::number(parts[0].toInt()),
                           QString::number(parts[1].toInt()),
                           QString::number(parts[2].toInt()),
                           parts.mid(0, 3).join(u':') + u':',
                           parts.mid(0, 2).join(u':') + u':'};
    };
    QList<QStringList> documents{doc(u"0001:0003:0002:00005:"_s, u"5"_s, u"акт сверки"_s, u"акт сверки.xls"_s),
                                 doc(u"0001:0003:0003:00001:"_s, u"1"_s, u"план"_s, u"план.txt"_s),
                                 doc(u"0001:0004:0001:00001:"_s, u"1"_s, u"устав"_s, u"устав.pdf"_s),
                                 doc(u"0006:0001:0001:00001:"_s, u"1"_s, u"отчет 1 кв"_s, u"отчет 1 кв.xls"_s),
                                 doc(u"0007:0001:0001:00001:"_s, u"1"_s, u"readme"_s, u"readme.txt"_s)};
    // The row that was there before the import keeps its empty CREATOR: finding the file already
    // registered must not fill it in.
    QStringList before{u"0001:0003:0002:00004:"_s,
                       u"4"_s,
                       u"договор №1"_s,
                       u"договор №1.doc"_s,
                       u"BUH1"_s,
                       QString(),
                       u"1"_s,
                       u"3"_s,
                       u"2"_s,
                       u"0001:0003:0002:"_s,
                       u"0001:0003:"_s};
    documents << before;
    std::sort(documents.begin(), documents.end());
    EXPECT_EQ(table(*this, u"LISTDOC"_s, kDocumentColumns), documents);

    for (const QVariantMap& row : rowsOf(u"LISTDOC"_s)) {
        // Leaves out the document registered before the import, the only one with code 4 in
        // section 1, since its key and date were not made by the run.
        if (row.value(u"CODE"_s).toInt() == 4 && row.value(u"CODETOPIC"_s).toInt() == 1)
            continue;
        const QString key = row.value(u"NAMEDOCFIND"_s).toString();
        EXPECT_TRUE(key.startsWith(UpperCasedCyr(row.value(u"NAMEDOC"_s).toString()) + u'>')) << key.toStdString();
        EXPECT_TRUE(key.endsWith(u">SYSDBA"_s)) << key.toStdString();
        EXPECT_EQ(row.value(u"DATEREG"_s).toDateTime().date(), QDate::currentDate());
    }

    // The comparison is exact, so it also proves that nothing was copied for the hidden file and
    // the two skipped ones.
    const QMap<QString, QByteArray> copies{{u"договор №1.doc"_s, "registered before"},
                                           {u"акт сверки.xls"_s, "akt"},
                                           {u"план.txt"_s, "plan"},
                                           {u"устав.pdf"_s, "ustav"},
                                           {u"отчет 1 кв.xls"_s, "otchet"},
                                           {u"readme.txt"_s, "readme"}};
    EXPECT_EQ(filesIn(programFolder() + u"VELTREG"_s), copies);

    // Each document registered begins its history with its registration; the one there before has none.
    QStringList registered;
    for (const QVariantMap& entry : rowsOf(u"DOCHISTORY"_s)) {
        EXPECT_EQ(entry.value(u"ACTION"_s).toInt(), 1);
        EXPECT_EQ(entry.value(u"NAMEUSER"_s).toString(), u"SYSDBA"_s);
        EXPECT_EQ(entry.value(u"NETCOMP"_s).toString(), u"BUH1"_s);
        registered << entry.value(u"NAMEDOC"_s).toString();
    }
    registered.sort();
    EXPECT_EQ(registered, (QStringList{u"readme"_s, u"акт сверки"_s, u"отчет 1 кв"_s, u"план"_s, u"устав"_s}));

    // Whole rows are kept here, with the registration moment and the full search key that Register
    // leaves out, so that a second run may not even renew a time.
    QList<QVariantMap> rowsBefore = rowsOf(u"LISTDOC"_s);
    const Register first = registerOf(*this);
    const AdminRun again = import(*this, {m_tree});
    ASSERT_EQ(again.code, 0) << again.err.toStdString();
    // The 5 documents of the first run and the one from before it make 6; the same two files are
    // skipped again.
    EXPECT_TRUE(again.out.contains(u"documents registered: 0, already registered: 6, skipped: 2"_s))
        << again.out.toStdString();
    EXPECT_TRUE(again.out.contains(u"sections created: 0, groups: 0, subgroups: 0"_s)) << again.out.toStdString();
    EXPECT_EQ(registerOf(*this), first);
    EXPECT_EQ(rowsOf(u"LISTDOC"_s), rowsBefore);
    EXPECT_EQ(rowsOf(u"DOCHISTORY"_s).size(), 5) << "a second run registers nothing";
}

// Files are copied ahead of their rows; a copy whose row is not written (the document lies on
// another computer, or its subgroup has no code left) is taken away again.
TEST_P(ImportTree, AFileNotRegisteredLeavesNoCopyBehind)
{
    addSection(1, u"Договоры"_s);
    addGroup(1, 1, u"Аренда"_s);
    addSubgroup(1, 1, 1, u"2025"_s);
    // The document is in the same subgroup under the same file name but belongs to BUH2, while the
    // import runs as BUH1. It is counted as already registered, and its file must not stay in the
    // folder of BUH1.
    addDocument(1, 1, 1, 1, u"смета"_s, u"смета.xls"_s, u"BUH2"_s);
    // 9999 is the highest code that four digits can hold, so the folder "Новая" can get no
    // subgroup and its file is the one counted as skipped.
    addSubgroup(1, 1, 9999, u"Последняя"_s);
    writeFile(m_tree + u"Договоры/Аренда/2025/смета.xls"_s, "on buh2");
    writeFile(m_tree + u"Договоры/Аренда/2025/новый.doc"_s, "new");
    writeFile(m_tree + u"Договоры/Аренда/Новая/лишний.doc"_s, "no subgroup code left");

    const AdminRun run = import(*this, {m_tree});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(u"documents registered: 1, already registered: 1, skipped: 1"_s))
        << run.out.toStdString();
    EXPECT_EQ(filesIn(programFolder() + u"VELTREG"_s), (QMap<QString, QByteArray>{{u"новый.doc"_s, "new"}}));
}

TEST_P(ImportTree, AFileNamedWithAControlCharacterIsSkippedAndNamedOnOneLine)
{
    // A line feed is legal in a Linux file name, but printed as it is it would break the message
    // into two lines.
    writeFile(m_tree + u"Договоры/Аренда/2025/две\nстроки.txt"_s, "lf");
    writeFile(m_tree + u"Договоры/Аренда/2025/таб\t.txt"_s, "tab");
    writeFile(m_tree + u"Договоры/Аренда/2025/акт.doc"_s, "akt");
    const AdminRun run = import(*this, {m_tree});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(u"documents registered: 1, already registered: 0, skipped: 2"_s))
        << run.out.toStdString();
    // Control characters are expected as a backslash, an x and two hex digits: the line feed as
    // \x0a, the tab as \x09. The line feed that closes the expected text proves that the message
    // ends on the same line.
    for (const QString& name : {u"две\\x0aстроки.txt"_s, u"таб\\x09.txt"_s})
        EXPECT_TRUE(run.err.contains(u"2025/%1: the name holds a control character\n"_s.arg(name)))
            << run.err.toStdString();
    EXPECT_EQ(filesIn(programFolder() + u"VELTREG"_s), (QMap<QString, QByteArray>{{u"акт.doc"_s, "akt"}}));
    EXPECT_EQ(table(*this, u"LISTDOC"_s, {u"NAMEFILE"_s}), QList<QStringList>{{u"акт.doc"_s}});
}

TEST_P(ImportTree, DryRunPrintsWhatWouldBeCreatedAndChangesNothing)
{
    buildTree();
    const Register before = registerOf(*this);
    const AdminRun run = import(*this, {m_tree, u"--dry-run"_s});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    // The codes announced are those a real run gives for the same tree: section 6, subgroup 3 of
    // group 1/3 and document 5 of subgroup 1/3/2.
    EXPECT_TRUE(run.out.contains(u"would create section 6 \"Бухгалтерия\""_s)) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(u"would create subgroup 1/3/3 \"Разное\""_s)) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(u"as document 1/3/2/5 \"акт сверки\""_s)) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(u"documents would be registered: 5, already registered: 1, skipped: 2"_s))
        << run.out.toStdString();
    // The comparison covers the classifier, the documents and the registration folder, so neither
    // rows nor named copies may appear.
    EXPECT_EQ(registerOf(*this), before);
}

TEST_P(ImportTree, KilledHalfWayThenRunAgainGivesTheRegisterOfOneRun)
{
    // Enough files that the kill lands in the middle; the same names in two subgroups as well.
    for (int s = 0; s < 2; ++s)
        for (int f = 0; f < 1000; ++f)
            writeFile(m_tree + u"Раздел %1/Группа/Подгруппа/файл %2 из %1.txt"_s.arg(s).arg(f, 4, 10, QChar(u'0')),
                      QByteArray::number(s * 10000 + f));
    // All documents of a computer share one flat registration folder, so only one of two files
    // with the same name can be registered. An import in two runs has to leave out the same one as
    // an import in a single run.
    writeFile(m_tree + u"Раздел 0/Группа/Подгруппа/вдвоем.txt"_s, "first");
    writeFile(m_tree + u"Раздел 1/Группа/Подгруппа/вдвоем.txt"_s, "second");

    // A second installation on the same kind of database receives the tree in one undisturbed run
    // and serves as the expected result.
    AppFixture reference;
    ASSERT_TRUE(reference.setUp(GetParam()));
    prepareInstallation(reference);
    const AdminRun whole = import(reference, {m_tree, u"--computer"_s, u"buh1"_s});
    ASSERT_EQ(whole.code, 0) << whole.err.toStdString();
    EXPECT_TRUE(whole.err.contains(u"for another document of BUH1"_s)) << "the second вдвоем.txt is left out";

    QProcess process;
    process.setProcessEnvironment(adminEnvironment());
    // Started directly and not through import(), which would come back only after the program had
    // ended.
    process.start(adminProgram(), {u"import"_s, m_tree, u"--home"_s, programFolder()});
    ASSERT_TRUE(process.waitForStarted(10000));
    const QString copies = programFolder() + u"VELTREG"_s;
    bool killed = false;
    for (int i = 0; i < 60000 && process.state() == QProcess::Running; ++i) {
        // 300 copies out of 2002 files are enough for rows to have been written and leave most of
        // the work undone.
        if (copiesMade(copies) >= 300) {
            ::kill(pid_t(process.processId()), SIGKILL);
            killed = true;
            break;
        }
        QThread::msleep(1);
    }
    // The killed process has to be gone before the register is read, so that nothing changes
    // during the comparison.
    process.waitForFinished(60000);
    ASSERT_TRUE(killed) << "the import ended before it could be killed";
    // Proves that the kill came before the work was complete; otherwise the second run would have
    // nothing to make up.
    EXPECT_NE(registerOf(*this), registerOf(reference));
    // Checks one direction only. After a kill, a file under its final name must have its row, but
    // a row may still lack its named copy and staged copies may be left over; the next run has to
    // put that right.
    const QStringList rows = namedFiles(*this);
    for (const QString& lying : QDir(copies).entryList(QDir::Files | QDir::Hidden))
        ASSERT_TRUE(rows.contains(lying)) << "a named copy without its row: " << lying.toStdString();

    const AdminRun rest = import(*this, {m_tree});
    ASSERT_EQ(rest.code, 0) << rest.err.toStdString();
    // The folder is part of the comparison, so the second run must also supply the copies that the
    // killed one still owed, and under the same document codes.
    EXPECT_EQ(registerOf(*this), registerOf(reference));
}

TEST_P(ImportTree, TheProgressEndsWithTheCountOfFilesDone)
{
    writeFile(m_tree + u"Договоры/Аренда/2025/смета.xls"_s, "smeta");
    writeFile(m_tree + u"Договоры/Аренда/2025/акт.doc"_s, "akt");
    const AdminRun run = import(*this, {m_tree});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    QStringList lines = run.err.split(u'\n', Qt::SkipEmptyParts);
    // The import's own lines end before the full-text index reads what it registered.
    const qsizetype indexing = lines.indexOf(u"2 documents to index"_s);
    // The position is -1 when the line is missing, and 0 would leave no line for last() to read
    // after the cut.
    ASSERT_GT(indexing, 0) << run.err.toStdString();
    lines.resize(indexing);
    EXPECT_EQ(lines.last().toStdString(), "2 of 2 files done") << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(u"files: \n"_s)) << "no progress line without its file";
}

TEST_P(ImportTree, AnInterruptedImportStopsWithItsSummaryAndLeavesNoCopyWithoutItsRow)
{
    for (int f = 0; f < 2000; ++f)
        writeFile(m_tree + u"Раздел/Группа/Подгруппа/файл %1.txt"_s.arg(f, 4, 10, QChar(u'0')), QByteArray::number(f));
    AppFixture reference;
    ASSERT_TRUE(reference.setUp(GetParam()));
    prepareInstallation(reference);
    ASSERT_EQ(import(reference, {m_tree, u"--computer"_s, u"buh1"_s}).code, 0);

    QProcess process;
    process.setProcessEnvironment(adminEnvironment());
    process.start(adminProgram(), {u"import"_s, m_tree, u"--home"_s, programFolder()});
    ASSERT_TRUE(process.waitForStarted(10000));
    const QString copies = programFolder() + u"VELTREG"_s;
    bool interrupted = false;
    for (int i = 0; i < 60000 && process.state() == QProcess::Running; ++i) {
        // Waits for 300 of the 2000 copies, so that the signal finds the import in the middle of
        // its work.
        if (copiesMade(copies) >= 300) {
            ::kill(pid_t(process.processId()), SIGINT);
            interrupted = true;
            break;
        }
        QThread::msleep(1);
    }
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_TRUE(interrupted) << "the import ended before it could be interrupted";
    // A normal exit shows that the program handled SIGINT itself; ended by the signal, it would be
    // reported as CrashExit. The exit code must still tell the caller that the import is not
    // complete.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(process.exitCode(), 0);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(err.contains(u"the import stopped: interrupted"_s)) << err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardOutput()).contains(u"documents registered: "_s));

    QStringList lying = QDir(copies).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    // Sorted again in the plain string order that namedFiles uses, since the order of a QDir
    // listing can differ from it.
    lying.sort();
    // Stricter than after a kill: an interrupted import has time to finish its step, so files and
    // rows must match in both directions.
    EXPECT_EQ(lying.join(u'|').toStdString(), namedFiles(*this).join(u'|').toStdString())
        << "every copy has its row and every row its copy";
    // copiesMade adds the staged files to the named ones, so equal numbers mean that the staging
    // folders are empty.
    EXPECT_EQ(copiesMade(copies), lying.size()) << "no staged copy is left";

    const AdminRun rest = import(*this, {m_tree});
    ASSERT_EQ(rest.code, 0) << rest.err.toStdString();
    EXPECT_EQ(registerOf(*this), registerOf(reference));
}

// Two imports of one tree at once on one database, from one program folder or from two computers:
// each takes up the entries and documents the other made, so both end well, every file is
// registered once in its subgroup, and every row has its copy and every copy its row.
TEST_P(ImportTree, TwoImportsAtOnceOfOneTreeBothSucceedAndRegisterEveryFileOnce)
{
    QMap<QString, QByteArray> tree; // path in the tree, content
    // Makes 3 * 3 * 4 * 60 = 2160 files. Each name carries all four numbers, as in "Раздел
    // 2/Группа 0/Подгруппа 3/файл 2-0-3-59.txt", so no two files compete for one name in the flat
    // registration folder. The content is the path itself, which would give away a copy stored
    // under a wrong name.
    for (int s = 0; s < 3; ++s)
        for (int g = 0; g < 3; ++g)
            for (int sg = 0; sg < 4; ++sg)
                for (int f = 0; f < 60; ++f) {
                    const QString path = u"Раздел %1/Группа %2/Подгруппа %3/файл %4-%5-%6-%7.txt"_s.arg(
                        QString::number(s), QString::number(g), QString::number(sg), QString::number(s),
                        QString::number(g), QString::number(sg), QString::number(f));
                    tree.insert(path, path.toUtf8());
                }
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        writeFile(m_tree + it.key(), it.value());

    for (const bool twoComputers : {false, true}) {
        SCOPED_TRACE(twoComputers ? "two computers" : "one program folder");
        if (twoComputers) {
            // The second pass starts from an empty register. Rows are deleted from the documents
            // upwards, so that no entry goes before those under it.
            for (const QString& table : {u"LISTDOC"_s, u"LISTSUBGROUP"_s, u"LISTGROUP"_s, u"LISTTOPIC"_s})
                checkDatabase().exec(u"DELETE FROM %1"_s.arg(table));
            QDir(programFolder() + u"VELTREG"_s).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(programFolder() + u"VELTREG"_s));
        }
        // Declared ahead of the processes, so the folder is removed only after they have been
        // destroyed.
        QTemporaryDir otherHome;
        ASSERT_TRUE(otherHome.isValid());
        const QString second = twoComputers ? otherHome.path() + u'/' : programFolder();
        if (twoComputers) {
            QString error;
            // The second home has its own registration folder but the same database settings. It
            // gets no ini file, since both runs are given their computer name by --computer.
            ASSERT_TRUE(saveInstallationSettings(second + u"velt.conf"_s, settings(), &error)) << error.toStdString();
            ASSERT_TRUE(QDir().mkpath(second + u"VELTREG"_s));
        }
        const QStringList homes{programFolder(), second};
        const QStringList computers{u"BUH1"_s, twoComputers ? u"BUH2"_s : u"BUH1"_s};

        QProcess runs[2];
        // Both programs are started before either is waited for, so that they work at the same
        // time.
        for (int i = 0; i < 2; ++i) {
            runs[i].setProcessEnvironment(adminEnvironment());
            runs[i].start(adminProgram(), {u"import"_s, m_tree, u"--computer"_s, computers[i], u"--home"_s, homes[i]});
        }
        for (QProcess& run : runs) {
            ASSERT_TRUE(run.waitForFinished(120000));
            EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().right(2000).toStdString();
        }

        // Every classifier entry once under its parent, every document under an entry that exists.
        QMap<int, QString> topics;
        for (const QVariantMap& row : rowsOf(u"LISTTOPIC"_s))
            topics.insert(row.value(u"CODE"_s).toInt(), row.value(u"NAME"_s).toString());
        // The map is keyed by code and the set holds the names. If both imports had created
        // "Раздел 1" under different codes, there would be 4 codes but only 3 names.
        EXPECT_EQ(QSet<QString>(topics.cbegin(), topics.cend()).size(), topics.size());
        // Groups and subgroups are compared by their path of names, because "Группа 0" rightly
        // occurs in each of the three sections.
        QMap<QString, QString> groups; // IDTHIS, path of names
        for (const QVariantMap& row : rowsOf(u"LISTGROUP"_s)) {
            const int topic = row.value(u"CODETOPIC"_s).toInt();
            ASSERT_TRUE(topics.contains(topic));
            groups.insert(row.value(u"IDTHIS"_s).toString(), topics[topic] + u'/' + row.value(u"NAME"_s).toString());
        }
        EXPECT_EQ(QSet<QString>(groups.cbegin(), groups.cend()).size(), groups.size());
        QMap<QString, QString> subgroups;
        for (const QVariantMap& row : rowsOf(u"LISTSUBGROUP"_s)) {
            const QString group = row.value(u"IDGROUP"_s).toString();
            ASSERT_TRUE(groups.contains(group));
            subgroups.insert(row.value(u"IDTHIS"_s).toString(), groups[group] + u'/' + row.value(u"NAME"_s).toString());
        }
        EXPECT_EQ(QSet<QString>(subgroups.cbegin(), subgroups.cend()).size(), subgroups.size());
        EXPECT_EQ(subgroups.size(), 3 * 3 * 4);

        QMap<QString, QStringList> registered; // path in the tree, computers holding it
        QMap<QString, QSet<QString>> named;    // computer, NAMEFILE of its documents
        for (const QVariantMap& row : rowsOf(u"LISTDOC"_s)) {
            const QString subgroup = row.value(u"IDSUBGROUP"_s).toString();
            ASSERT_TRUE(subgroups.contains(subgroup));
            const QString file = TrimmedBlanks(row.value(u"NAMEFILE"_s).toString());
            const QString computer = TrimmedBlanks(row.value(u"NETCOMPREG"_s).toString());
            // Puts the path in the tree together again from the names of the entries, so the keys
            // can be compared with those of the tree. A file registered by both imports would have
            // two computers in its list.
            registered[subgroups[subgroup] + u'/' + file] << computer;
            named[computer].insert(file);
        }
        EXPECT_EQ(registered.size(), tree.size());
        for (auto it = tree.cbegin(); it != tree.cend(); ++it)
            EXPECT_EQ(registered.value(it.key()).size(), 1) << it.key().toStdString();

        // In the first pass both runs share one folder and one computer name, so a single check
        // covers them.
        for (int i = 0; i < (twoComputers ? 2 : 1); ++i) {
            const QMap<QString, QByteArray> copies = filesIn(homes[i] + u"VELTREG"_s);
            QStringList lying = copies.keys();
            QStringList rows = named.value(computers[i]).values();
            lying.sort();
            rows.sort();
            EXPECT_EQ(lying.join(u'|').toStdString(), rows.join(u'|').toStdString())
                << "every copy has its row and every row its copy";
            for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
                const QString file = it.key().section(u'/', -1);
                // With two computers a file lies only in the folder of the one that registered it,
                // so a file missing here is no failure; the comparison of names above has already
                // settled which belong here.
                if (copies.contains(file)) {
                    EXPECT_EQ(copies[file], it.value()) << file.toStdString();
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ImportTree, ::testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

} // namespace
} // namespace velt_test
