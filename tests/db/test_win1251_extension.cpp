// The standard SQLite tools read and write a velt database through the loadable extension
// velt_win1251 in the order velt itself keeps: the real sqlite3 shell and Python's sqlite3 module,
// on a database file made by velt's connection, against velt's table component.
#include "db/components.h"
#include "db/connection.h"
#include "db/schema.h"
#include "db/ttable.h"
#include "test_admin_support.h"

#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Capital and small letters, Ё/ё around Е and Ж, the Cyrillic letters of the upper half (Ђ, Ў,
// Ґ, І, Ї), №, guillemets, prefixes and numbers: their Windows-1251 order is neither the order of
// their code points nor any case-folding order. The last two hold characters Windows-1251 cannot,
// which the collation puts after every byte; the table component refuses them, so they are written
// through velt's connection directly.
const QStringList kNames{
    u"яблоко"_s,
    u"Архив"_s,
    u"ёлка"_s,
    u"Ель"_s,
    u"Ёлка"_s,
    u"архив"_s,
    u"Архивы"_s,
    u"Ежи"_s,
    u"Жёлтые"_s,
    u"Желтые"_s,
    u"Яблоко"_s,
    u"Юбилей"_s,
    u"щит"_s,
    u"Щит"_s,
    u"Эхо"_s,
    u"Объём"_s,
    u"Объем"_s,
    u"Бухгалтерия"_s,
    u"бухгалтерия 2026"_s,
    u"Бюджет"_s,
    u"Іванов"_s,
    u"Ґанок"_s,
    u"Їжак"_s,
    u"Ўзбек"_s,
    u"Ђорђе"_s,
    u"№ 5"_s,
    u"Договор № 12"_s,
    u"Договор №12"_s,
    u"Договоры"_s,
    u"ель"_s,
    u"2027 отчёт"_s,
    u"«Кавычки»"_s,
    u"ёж"_s,
    u"Ёж"_s,
    u"Ѣлка"_s,
    u"Отчёт 中"_s,
};
constexpr int kOutsideCodePage = 2;

struct ProgramRun
{
    int exitCode = -1;
    QString out;
    QString err;

    // Output lines without the final line break.
    QStringList lines() const
    {
        QStringList all = out.split(u'\n');
        if (!all.isEmpty() && all.last().isEmpty())
            all.removeLast();
        return all;
    }
};

ProgramRun runProgram(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, arguments);
    ProgramRun run;
    if (!process.waitForStarted(10000)) {
        run.err = u"could not start "_s + program;
        return run;
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        run.err = program + u" did not finish"_s;
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

std::string joined(const QStringList& lines)
{
    return lines.join(u'|').toStdString();
}

QString extensionPath()
{
    return QString::fromUtf8(VELT_WIN1251_EXTENSION);
}

class Win1251ExtensionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        velt_test::ensureApplication();
        ASSERT_TRUE(m_dir.isValid());
        m_sqlite3 = QStandardPaths::findExecutable(u"sqlite3"_s);
        ASSERT_FALSE(m_sqlite3.isEmpty()) << "no sqlite3 shell (scripts/install-deps installs it)";
        ASSERT_TRUE(QFileInfo::exists(extensionPath())) << VELT_WIN1251_EXTENSION;

        m_settings.backend = InstallationSettings::Backend::SQLite;
        m_settings.sqlitePath = m_dir.filePath(u"velt.db"_s);
        m_db = std::make_unique<VeltDatabase>(m_settings);
        QString error;
        ASSERT_TRUE(m_db->open(&error)) << error.toStdString();
        ASSERT_TRUE(createOrCheckSchema(*m_db, &error)) << error.toStdString();

        TTable grp(*m_db, components::TableGrp());
        grp.setReadOnly(false);
        grp.open();
        const qsizetype encodable = kNames.size() - kOutsideCodePage;
        for (qsizetype i = 0; i < encodable; ++i)
            grp.appendRecord({int(i + 1), kNames[i], QVariant(), 1, kNames[i]});
        QSqlQuery insert(m_db->sql());
        for (qsizetype i = encodable; i < kNames.size(); ++i) {
            ASSERT_TRUE(insert.prepare(u"INSERT INTO LISTGROUP (CODE, NAME, CODETOPIC, IDTHIS) VALUES (?, ?, 1, ?)"_s));
            insert.addBindValue(int(i + 1));
            insert.addBindValue(kNames[i]);
            insert.addBindValue(kNames[i]);
            ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
        }
    }

    // The keys of LISTGROUP as velt's table component walks its index, within a range if given.
    QStringList veltOrder(const QVariant& low = {}, const QVariant& high = {})
    {
        TTable grp(*m_db, components::TableGrp());
        grp.open();
        if (!low.isNull() || !high.isNull())
            grp.setRange(low, high);
        QStringList out;
        for (grp.first(); !grp.eof(); grp.next())
            out << grp.fieldByName(u"IDTHIS"_s).asString();
        return out;
    }

    // The shell on velt's database file, with the extension loaded first unless told otherwise.
    ProgramRun shell(const QString& sql, bool load = true)
    {
        QByteArray input;
        if (load)
            input += ".load " + extensionPath().toUtf8() + '\n';
        input += sql.toUtf8() + ";\n";
        return runProgram(m_sqlite3, {u"-batch"_s, u"-bail"_s, m_settings.sqlitePath}, input);
    }

    QTemporaryDir m_dir;
    QString m_sqlite3;
    InstallationSettings m_settings;
    std::unique_ptr<VeltDatabase> m_db;
};

TEST_F(Win1251ExtensionTest, WithoutTheExtensionTheShellCannotReadTheKeyedTables)
{
    const ProgramRun run = shell(u"SELECT count(*) FROM LISTGROUP"_s, false);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.err.contains(u"no such collation sequence: WIN1251"_s)) << run.err.toStdString();
}

TEST_F(Win1251ExtensionTest, TheShellOrdersAsVeltsTableComponent)
{
    const QStringList velt = veltOrder();
    ASSERT_EQ(velt.size(), kNames.size());
    // The names tell the orders apart: velt's is not the order of the code points.
    QStringList codePoints = kNames;
    std::sort(codePoints.begin(), codePoints.end());
    ASSERT_NE(velt, codePoints);
    const QStringList range = veltOrder(u"Ё"_s, u"Я"_s);
    ASSERT_GT(range.size(), 0);
    ASSERT_LT(range.size(), velt.size());

    const struct
    {
        QString sql;
        QStringList expected;
    } cases[] = {
        {u"SELECT NAME FROM LISTGROUP ORDER BY IDTHIS"_s, velt},
        {u"SELECT IDTHIS FROM LISTGROUP ORDER BY IDTHIS"_s, velt},
        {u"SELECT NAME FROM LISTGROUP ORDER BY NAME"_s, velt},
        {u"SELECT IDTHIS FROM LISTGROUP WHERE IDTHIS BETWEEN 'Ё' AND 'Я' ORDER BY IDTHIS"_s, range},
        {u"SELECT count(*) FROM LISTGROUP"_s, {QString::number(kNames.size())}},
        {u"PRAGMA integrity_check"_s, {u"ok"_s}},
    };
    for (const auto& c : cases) {
        const ProgramRun run = shell(c.sql);
        ASSERT_EQ(run.exitCode, 0) << c.sql.toStdString() << ": " << run.err.toStdString();
        EXPECT_EQ(joined(run.lines()), joined(c.expected)) << c.sql.toStdString();
    }
}

// Rows the shell writes land where velt looks for them in its index.
TEST_F(Win1251ExtensionTest, RowsWrittenByTheShellAreFoundByVelt)
{
    const QStringList added{u"Ёжик"_s, u"жук"_s, u"Ёёё"_s, u"Ђ"_s, u"яяя"_s};
    QString sql;
    int code = 100;
    for (const QString& name : added)
        sql += u"INSERT INTO LISTGROUP (CODE, NAME, CODETOPIC, IDTHIS) VALUES (%1, '%2', 1, '%2');"_s.arg(code++).arg(
            name);
    const ProgramRun run = shell(sql + u"PRAGMA integrity_check"_s);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(joined(run.lines()), "ok");

    TTable grp(*m_db, components::TableGrp());
    grp.open();
    for (const QString& name : added) {
        ASSERT_TRUE(grp.findKey(name)) << name.toStdString();
        EXPECT_EQ(grp.fieldByName(u"NAME"_s).asString().toStdString(), name.toStdString());
    }
    const ProgramRun listed = shell(u"SELECT IDTHIS FROM LISTGROUP ORDER BY IDTHIS"_s);
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    EXPECT_EQ(joined(listed.lines()), joined(veltOrder()));
    QSqlQuery check(m_db->sql());
    ASSERT_TRUE(check.exec(u"PRAGMA integrity_check"_s) && check.next());
    EXPECT_EQ(check.value(0).toString(), u"ok"_s);
}

// Debian's python3, whose sqlite3 module may load extensions.
TEST_F(Win1251ExtensionTest, PythonsSqliteModuleOrdersAsVelt)
{
    const QString python = u"/usr/bin/python3"_s;
    if (!QFileInfo(python).isExecutable())
        GTEST_SKIP() << "no /usr/bin/python3";
    const QString script = uR"(
import sqlite3, sys
con = sqlite3.connect(sys.argv[1])
con.enable_load_extension(True)
con.load_extension(sys.argv[2])
for (name,) in con.execute("SELECT NAME FROM LISTGROUP ORDER BY IDTHIS"):
    sys.stdout.buffer.write(name.encode("utf-8") + b"\n")
)"_s;
    const ProgramRun run = runProgram(python, {u"-I"_s, u"-c"_s, script, m_settings.sqlitePath, extensionPath()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(joined(run.lines()), joined(veltOrder()));
}

} // namespace
