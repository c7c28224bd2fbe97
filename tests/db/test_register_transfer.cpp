// Moving the register between SQLite and PostgreSQL with velt-admin migrate, and its backups:
// backup, verify and restore, run as the administrator runs them, on real files and a real server.

#include "db/connection.h"
#include "db/schema.h"
#include "test_admin_support.h"
#include "util/__Str.h"
#include "util/installsettings.h"
#include "util/secrets.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// The outcome of one velt-admin run. The code stays -1 unless the program ended normally, so a run
// that did not start, hung or crashed can match neither of the exit codes 0 and 2 that the tests
// expect.
struct Result
{
    int code = -1;
    QString out;
    QString err;
    std::string all() const { return (out + err).toStdString(); }
};

// Runs velt-admin to its end and blocks meanwhile: up to 10 seconds for the start and 120 for the
// work. Its output is read only after the exit, so a test that has to act in the middle of a run
// starts its own QProcess instead.
Result runAdmin(const QStringList& arguments)
{
    QProcess process;
    // The program gets the environment of the test run without VELT_HOME, so the folder is the one
    // a test names with --home and not one set on the machine.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"VELT_HOME"_s);
    process.setProcessEnvironment(env);
    process.start(velt_test::program(u"velt-admin"_s), arguments);
    Result result;
    if (!process.waitForStarted(10000))
        return result;
    // With its input closed, a program that asks a question reads the end at once instead of
    // waiting until the time limit.
    process.closeWriteChannel();
    // A timeout and a death by signal are told alike: the process is killed if it still runs, the
    // code stays -1 and the reason goes into err, where the tests print it.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished(5000);
        result.err = u"velt-admin did not finish"_s;
        return result;
    }
    result.code = process.exitCode();
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

// Every row of every table, row id first, in row id order, values as text with NULL told apart.
using Dump = QMap<QString, QStringList>;

// Reads through VeltDatabase whichever backend the settings name, so registers on SQLite and on
// PostgreSQL come out as lists of text that can be compared directly.
Dump dumpOf(const InstallationSettings& settings, const QStringList& tables)
{
    Dump dump;
    VeltDatabase db(settings);
    QString error;
    EXPECT_TRUE(db.open(&error)) << error.toStdString();
    for (const QString& name : tables) {
        // The result is used unchecked: a name passed here must be one that the schema defines.
        const schema::TableDef* table = schema::findTable(name);
        // The row id leads the list because ORDER BY below takes columns.first(). The other
        // columns follow in schema order, so both sides of a comparison line up.
        QStringList columns{schema::kRowIdColumn.toString()};
        for (const schema::ColumnDef& column : table->columns)
            columns << column.name;
        QSqlQuery query(db.sql());
        EXPECT_TRUE(query.exec(u"SELECT %1 FROM %2 ORDER BY %3"_s.arg(columns.join(u", "_s), name, columns.first())));
        while (query.next()) {
            QStringList values;
            for (int i = 0; i < columns.size(); ++i) {
                const QVariant v = query.value(i);
                // Plain toString() would turn NULL into an empty text, and a copy that mixed up
                // the two would pass. The fixture has both: topic 2 is named '' and document 1 has
                // NAMEDOC NULL.
                if (v.isNull())
                    values << u"<NULL>"_s;
                else if (v.metaType().id() == QMetaType::QDateTime)
                    values << v.toDateTime().toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s);
                else
                    values << v.toString();
            }
            // The table's entry is made by its first row, so a table without rows has no key in
            // the dump. Callers therefore read one table with value(), which gives an empty list
            // for a missing key.
            dump[name] << values.join(u'|');
        }
    }
    return dump;
}

QStringList allTables()
{
    QStringList names;
    for (const schema::TableDef& table : schema::tables())
        names << table.name;
    return names;
}

// The tables a migration or a backup is compared on: the whole schema except USERSNOW, whose rows
// are not expected in the target.
QStringList carried()
{
    QStringList names = allTables();
    names.removeAll(u"USERSNOW"_s);
    return names;
}

// Gives each test its own temporary folder with the program folders inside, and keeps the scratch
// server databases it asked for. The usual order is newHome(), then fill(), then runs of
// velt-admin, then dumps of both sides.
class RegisterTransfer : public ::testing::Test
{
protected:
    // A fatal failure here makes the test framework skip the test body, so no test works with a
    // folder that was not created.
    void SetUp() override
    {
        velt_test::ensureApplication();
        ASSERT_TRUE(m_dir.isValid());
    }

    // A program folder with its velt.conf (a fresh secret key each) and an empty database.
    QString newHome(const QString& name, const std::optional<InstallationSettings>& pg = std::nullopt)
    {
        const QString home = m_dir.filePath(name);
        EXPECT_TRUE(QDir().mkpath(home));
        // With server settings given, only velt.conf lies in the folder and the register is on the
        // server. Without them the register is velt.db beside velt.conf.
        InstallationSettings settings = pg ? *pg : InstallationSettings();
        if (!pg) {
            settings.backend = InstallationSettings::Backend::SQLite;
            settings.sqlitePath = home + u"/velt.db"_s;
        }
        // Set after the choice of backend, so it also replaces a key that came with the server
        // settings. Because two homes differ in their keys, a sealed share password copied as it
        // stands could not be opened in the target.
        settings.secretKey = NewSecretKey();
        QString error;
        EXPECT_TRUE(saveInstallationSettings(home + u"/velt.conf"_s, settings, &error)) << error.toStdString();
        // Init has to follow the saving of velt.conf, which tells it where the database is. The
        // tables that fill() and dumpOf() use exist only after it.
        const Result init = runAdmin({u"init"_s, u"--home"_s, home});
        EXPECT_EQ(init.code, 0) << init.all();
        return home;
    }

    // Reads velt.conf anew at each call, so the tests reach the database and the secret key
    // through the same file that velt-admin is given.
    static InstallationSettings settingsOf(const QString& home)
    {
        const SettingsLoad load = loadInstallationSettings(home + u"/velt.conf"_s, home);
        EXPECT_TRUE(load.ok) << load.error.toStdString();
        return load.settings;
    }

    // Binds go to the question marks in order. A failed ASSERT leaves only this function: the test
    // is marked as failed, but the caller goes on with its next statement.
    static void exec(VeltDatabase& db, const QString& statement, const QVariantList& binds = {})
    {
        QSqlQuery query(db.sql());
        ASSERT_TRUE(query.prepare(statement)) << statement.toStdString();
        for (const QVariant& bind : binds)
            query.addBindValue(bind);
        ASSERT_TRUE(query.exec()) << statement.toStdString() << ": " << query.lastError().text().toStdString();
    }

    // Every table filled: Cyrillic with ё, empty and NULL texts, the largest codes, a private group
    // with a member, mail, chat, the protocol, system items with the sealed share password, presence.
    static void fill(const QString& home)
    {
        const InstallationSettings settings = settingsOf(home);
        VeltDatabase db(settings);
        QString error;
        ASSERT_TRUE(db.open(&error)) << error.toStdString();
        // Nulls are bound in different forms: a QString without a value here, and typed QVariants
        // without a value below, one for text and one for numbers.
        const QString nul = QString();
        const QVariant null = QVariant(QMetaType(QMetaType::QString));
        const QVariant nullInt = QVariant(QMetaType(QMetaType::Int));
        // CODEGRPPRIVATE is NULL, 7 and 0 in the three rows, so a copy that turns NULL into 0 is
        // noticed. Code 9999 stands before code 2, so the order of insertion is not the order of
        // codes.
        exec(db, u"INSERT INTO LISTTOPIC (CODE, NAME, CODEGRPPRIVATE) VALUES (1, 'Общий ёлочный', NULL), "
                 "(9999, 'ЁЖИК', 7), (2, '', 0)"_s);
        exec(db, u"INSERT INTO LISTGROUP (CODE, NAME, CODEGRPPRIVATE, CODETOPIC, IDTHIS) VALUES (?, ?, ?, ?, ?)"_s,
             {9999, u"Последняя"_s, 7, 9999, MakeGroupId(9999, 9999)});
        exec(db, u"INSERT INTO LISTSUBGROUP (CODE, NAME, CODEGRPPRIVATE, CODETOPIC, CODEGROUP, IDGROUP, IDTHIS) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?)"_s,
             {9999, u"ё"_s, nullInt, 9999, 9999, MakeGroupId(9999, 9999), MakeSubgroupId(9999, 9999, 9999)});
        // The values sit at the edges of what has to survive: milliseconds in DATEREG, signs
        // outside ASCII, the five-digit code 99999, and 2147483647, the largest signed 32-bit
        // integer, in LABELSPEC.
        exec(db, u"INSERT INTO LISTDOC (CODE, NAMEDOC, DATEREG, CREATOR, NAMEFILE, NETCOMPREG, CODEGRPPRIVATE, "
                 "NAMEDOCFIND, CODETOPIC, CODEGROUP, CODESUBGROUP, IDTHISFULL, IDSUBGROUP, IDGROUP, LABELSPEC, "
                 "NAMEUSEREDIT) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
             {99999, u"Счёт № 5 «поставка»"_s, u"2026-12-21T14:05:09.123"_s, u"Ёлкин"_s, u"счёт.xls"_s, u"BUH1"_s,
              7, u"СЧЁТ № 5>21.12.2026 14:05:09>ЁЛКИН"_s, 9999, 9999, 9999,
              MakeDocumentId(9999, 9999, 9999, 99999), MakeSubgroupId(9999, 9999, 9999), MakeGroupId(9999, 9999),
              2147483647, nul});
        // This document names no subgroup: its IDSUBGROUP stays NULL. It also makes two documents
        // against one subgroup, a difference the test of consistent backups counts on.
        exec(db, u"INSERT INTO LISTDOC (CODE, NAMEDOC, IDTHISFULL) VALUES (1, NULL, '0001:0001:0001:00001:')"_s);
        exec(db, u"INSERT INTO GRPPRIVATE (CODE, NAME) VALUES (7, 'Бухгалтерия')"_s);
        exec(db, u"INSERT INTO UGRPPRIVATE (NAME, CODEGRP, IDTHIS) VALUES (?, 7, ?)"_s,
             {u"Ёлкин"_s, MakeMemberId(7, u"Ёлкин"_s)});
        exec(db, u"INSERT INTO LISTUSER (NAME, PSW, MODEACCESS, DATEIN) VALUES (?, ?, 0, ?)"_s,
             {u"Ёлкин"_s, HashPassword(u"пароль"_s, CheapHashCost()), u"2026-12-20T08:00:00.000"_s});
        exec(db, u"INSERT INTO LISTACCESS (NAME, PSW, MODEACCESS, DATEIN, TIMEIN, DTIN) VALUES "
                 "(?, '', 0, ?, '08:00:00', ?)"_s,
             {u"Ёлкин"_s, u"2026-12-20T00:00:00.000"_s, u"2026-12-20T08:00:00.000"_s});
        exec(db, u"INSERT INTO USERMAIL (NAMEFROM, INFO, DATEIN, TIMEIN, NAME, IDTHIS) VALUES (?, ?, ?, ?, ?, ?)"_s,
             {u"Ёлкин"_s, u"Привет, ёж!"_s, u"2026-12-21T00:00:00.000"_s, u"10:11:12"_s, u"Петров"_s, u"ПЕТРОВ>1"_s});
        // The spaces on both sides of the text show whether a copy trims values.
        exec(db, u"INSERT INTO CHAT (NAMEFROM, INFO, DATEIN, NAME, IDTHIS) VALUES (?, ?, ?, ?, ?)"_s,
             {u"Петров"_s, u"  с пробелами  "_s, u"2026-12-21T10:11:12.000"_s, null, u"ВСЕМ>1"_s});
        // Sealed with the key from this home's own velt.conf, so sharePassword() can open it only
        // with the settings of an installation whose key matches.
        exec(db, u"INSERT INTO MYSYSINFO (NAMEITEM0, VALUE0) VALUES ('GLOBALCOMP', 'BUH1'), ('NETPSWVELT', ?)"_s,
             {EncryptSecret(settings.secretKey, u"сетевой пароль"_s)});
        // A row of presence, so that its absence from the migrated register means something.
        exec(db, u"INSERT INTO USERSNOW (NAME, DATEIN, HEARTBEAT) VALUES ('Петров', ?, ?)"_s,
             {u"2026-12-21T10:00:00.000"_s, u"2026-12-21T10:00:00.000"_s});
    }

    // Opens the stored share password with the home's own key. A missing row gives an empty string
    // and a value that this key does not open gives a marker text, so neither can equal the
    // password expected.
    static QString sharePassword(const QString& home)
    {
        const InstallationSettings settings = settingsOf(home);
        VeltDatabase db(settings);
        QString error;
        EXPECT_TRUE(db.open(&error));
        QSqlQuery query(db.sql());
        EXPECT_TRUE(query.exec(u"SELECT VALUE0 FROM MYSYSINFO WHERE NAMEITEM0 = 'NETPSWVELT'"_s));
        if (!query.next())
            return {};
        return DecryptSecret(settings.secretKey, query.value(0).toString()).value_or(u"<sealed elsewhere>"_s);
    }

    // The same rows, but the share password, which each installation seals with its own key.
    static Dump withoutSharePassword(Dump dump)
    {
        // The whole row shrinks to the item's name, its row id included, but keeps its place in
        // the list. A share password lost or stored twice still makes the dumps differ.
        for (QString& row : dump[u"MYSYSINFO"_s])
            if (row.contains(u"NETPSWVELT"_s))
                row = u"NETPSWVELT"_s;
        return dump;
    }

    // Creates a new scratch database at each call. Without a server it returns nothing and the
    // test skips its server part, but when a server is required the missing one is recorded as a
    // failure first.
    std::optional<InstallationSettings> scratchPg()
    {
        bool mustFail = false;
        const auto server = velt_test::pgServerFromEnvironment(&mustFail);
        if (!server) {
            EXPECT_FALSE(mustFail) << "VELT_REQUIRE_PG=1 but no PostgreSQL test server is named";
            return std::nullopt;
        }
        // The fixture keeps the object until the test ends, since the settings handed out only
        // describe the database and do not hold it.
        m_pg.push_back(std::make_unique<velt_test::ScratchPgDatabase>(*server));
        EXPECT_TRUE(m_pg.back()->ok()) << m_pg.back()->error().toStdString();
        return m_pg.back()->settings();
    }

    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<velt_test::ScratchPgDatabase>> m_pg;
};

// The register makes a round trip over three homes with three keys: SQLite, then PostgreSQL, then
// SQLite again. The server's copy is the source of the second migration.
TEST_F(RegisterTransfer, ARegisterGoesToPostgreSQLAndBackEqualRowForRow)
{
    const auto pg = scratchPg();
    if (!pg)
        GTEST_SKIP() << "no PostgreSQL test server";
    const QString first = newHome(u"first"_s);
    fill(first);
    const QString server = newHome(u"server"_s, pg);
    const QString back = newHome(u"back"_s);

    const Result there = runAdmin({u"migrate"_s, u"--to"_s, server + u"/velt.conf"_s, u"--home"_s, first});
    ASSERT_EQ(there.code, 0) << there.all();
    EXPECT_TRUE(there.out.contains(u"row counts and checksums equal"_s)) << there.all();
    const Result home = runAdmin({u"migrate"_s, u"--to"_s, back + u"/velt.conf"_s, u"--home"_s, server});
    ASSERT_EQ(home.code, 0) << home.all();

    // Both copies are compared with the first register, not with each other, so a failure tells
    // whether the way to the server or the way back changed the rows.
    const Dump original = dumpOf(settingsOf(first), carried());
    EXPECT_EQ(withoutSharePassword(dumpOf(settingsOf(server), carried())), withoutSharePassword(original));
    EXPECT_EQ(withoutSharePassword(dumpOf(settingsOf(back), carried())), withoutSharePassword(original));
    // Sealed anew with each installation's own key.
    EXPECT_EQ(sharePassword(server), u"сетевой пароль"_s);
    EXPECT_EQ(sharePassword(back), u"сетевой пароль"_s);
    // Presence stays with the programs of the first database.
    EXPECT_TRUE(dumpOf(settingsOf(server), {u"USERSNOW"_s}).value(u"USERSNOW"_s).isEmpty());

    // The server draws new row ids after the ones copied.
    VeltDatabase db(settingsOf(server));
    QString error;
    ASSERT_TRUE(db.open(&error));
    // No VELT_ID is given, so the server has to draw one. The copied rows brought their ids with
    // them, and a generator still at its start would offer an id already taken.
    exec(db, u"INSERT INTO LISTTOPIC (CODE, NAME) VALUES (3, 'Новый')"_s);
}

// The same target is tried without and then with --replace, and at last a register is migrated
// onto itself. Both refusals are expected to end with exit code 2.
TEST_F(RegisterTransfer, AMigrationRefusesARegisterThatIsNotEmptyUnlessToldToReplaceIt)
{
    const QString first = newHome(u"first"_s);
    fill(first);
    const QString second = newHome(u"second"_s);
    {
        VeltDatabase db(settingsOf(second));
        QString error;
        ASSERT_TRUE(db.open(&error));
        exec(db, u"INSERT INTO LISTTOPIC (CODE, NAME) VALUES (5, 'Чужой')"_s);
    }
    const Result refused = runAdmin({u"migrate"_s, u"--to"_s, second + u"/velt.conf"_s, u"--home"_s, first});
    EXPECT_EQ(refused.code, 2);
    EXPECT_TRUE(refused.err.contains(u"not empty"_s)) << refused.all();
    // The one row is the target's own topic. The source holds three topics, so a partial or full
    // copy would change the count.
    EXPECT_EQ(dumpOf(settingsOf(second), {u"LISTTOPIC"_s}).value(u"LISTTOPIC"_s).size(), 1);

    const Result replaced =
        runAdmin({u"migrate"_s, u"--to"_s, second + u"/velt.conf"_s, u"--replace"_s, u"--home"_s, first});
    ASSERT_EQ(replaced.code, 0) << replaced.all();
    // Equality also shows that the target's former topic is gone, since an extra row would make
    // the LISTTOPIC lists differ.
    EXPECT_EQ(withoutSharePassword(dumpOf(settingsOf(second), carried())),
              withoutSharePassword(dumpOf(settingsOf(first), carried())));

    const Result self = runAdmin({u"migrate"_s, u"--to"_s, first + u"/velt.conf"_s, u"--home"_s, first});
    EXPECT_EQ(self.code, 2) << self.all();
}

// A copy that the target does not hold as it was sent (here a trigger of the target's changes the
// sections it is given) is refused before it is committed: the target keeps nothing of it.
TEST_F(RegisterTransfer, ACopyTheTargetDoesNotHoldAsSentLeavesTheTargetAsItWas)
{
    const QString first = newHome(u"first"_s);
    fill(first);
    const QString second = newHome(u"second"_s);
    {
        VeltDatabase db(settingsOf(second));
        QString error;
        ASSERT_TRUE(db.open(&error));
        // The trigger renames each topic right after it is inserted. Three topics are sent and
        // three are stored, so the row counts agree and only a comparison of contents can find the
        // change.
        exec(db, u"CREATE TRIGGER ALTER_TOPIC AFTER INSERT ON LISTTOPIC BEGIN "
                 "UPDATE LISTTOPIC SET NAME = 'изменено' WHERE VELT_ID = new.VELT_ID; END"_s);
    }
    const Result migrated = runAdmin({u"migrate"_s, u"--to"_s, second + u"/velt.conf"_s, u"--home"_s, first});
    EXPECT_EQ(migrated.code, 2) << migrated.all();
    EXPECT_TRUE(migrated.err.contains(u"LISTTOPIC"_s)) << migrated.all();
    EXPECT_TRUE(migrated.err.contains(u"the target is as it was"_s)) << migrated.all();
    // A table without rows has no entry in the dump, so with an empty target this loop makes no
    // pass. Any pass is a failure and names its table.
    for (const auto& [table, rows] : dumpOf(settingsOf(second), carried()).toStdMap())
        EXPECT_TRUE(rows.isEmpty()) << table.toStdString();
}

// Ctrl+C in the middle of the copy leaves the target as it was, on the server too.
TEST_F(RegisterTransfer, AnInterruptedMigrationLeavesTheTargetAsItWas)
{
    const auto pg = scratchPg();
    if (!pg)
        GTEST_SKIP() << "no PostgreSQL test server";
    const QString first = newHome(u"first"_s);
    fill(first);
    {
        // The block closes this connection before velt-admin opens the same file.
        VeltDatabase db(settingsOf(first));
        QString error;
        ASSERT_TRUE(db.open(&error));
        // One transaction for about 150,000 inserts spares SQLite a commit to disk for each row.
        ASSERT_TRUE(db.sql().transaction());
        QSqlQuery insert(db.sql());
        ASSERT_TRUE(insert.prepare(u"INSERT INTO LISTDOC (CODE, NAMEDOC, IDTHISFULL) VALUES (?, ?, ?)"_s));
        // Starting at 2 leaves the id 0001:0001:0001:00001: to the document from fill(), which has
        // the same topic, group and subgroup.
        for (int i = 2; i < 150000; ++i) {
            insert.addBindValue(i);
            insert.addBindValue(u"Документ %1"_s.arg(i));
            // The document number must fit five digits, so the subgroup moves on every 90,000
            // rows: 89999 gives subgroup 1, document 89999, then 90000 gives subgroup 2, document
            // 0, and the last, 149999, gives subgroup 2, document 59999.
            insert.addBindValue(MakeDocumentId(1, 1, 1 + i / 90000, i % 90000));
            ASSERT_TRUE(insert.exec());
        }
        ASSERT_TRUE(db.sql().commit());
    }
    const QString server = newHome(u"server"_s, pg);
    QProcess process;
    process.start(velt_test::program(u"velt-admin"_s),
                  {u"migrate"_s, u"--to"_s, server + u"/velt.conf"_s, u"--home"_s, first});
    ASSERT_TRUE(process.waitForStarted(10000));
    // The documents come after the subgroups: once those are copied, the big table is under way.
    QByteArray said;
    // The text is gathered because the awaited word may arrive in pieces. The check of the state
    // ends the loop if the program stops early, when the word would not come at all.
    while (!said.contains("LISTSUBGROUP:") && process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        said += process.readAllStandardError();
    }
    ::kill(pid_t(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(60000));
    // What was said between the last read and the exit is still in the pipe, and the word about
    // the interruption is expected there.
    said += process.readAllStandardError();
    // An unhandled SIGINT would end the process by signal and without a message. The exit code 2
    // together with the message shows that the program took the signal and finished in its own
    // way.
    EXPECT_EQ(process.exitCode(), 2) << said.toStdString();
    EXPECT_TRUE(said.contains("interrupted")) << said.toStdString();
    for (const auto& [table, rows] : dumpOf(settingsOf(server), carried()).toStdMap())
        EXPECT_TRUE(rows.isEmpty()) << table.toStdString();
}

// Another program adds a subgroup and its document in one transaction, again and again, while the
// backup runs: the backup holds each document with its subgroup, as of one moment.
TEST_F(RegisterTransfer, ABackupTakenWhileAnotherProgramWritesIsConsistent)
{
    for (const bool onServer : {false, true}) {
        SCOPED_TRACE(onServer ? "PostgreSQL" : "SQLite");
        std::optional<InstallationSettings> pg;
        if (onServer) {
            pg = scratchPg();
            // Only the server's half is left out here. Skipping the whole test would hide that the
            // SQLite half has run.
            if (!pg)
                continue;
        }
        const QString home = newHome(onServer ? u"pg"_s : u"lite"_s, pg);
        fill(home);
        std::atomic<bool> stopWriting = false;
        std::atomic<int> written = 0;
        // The thread opens its own connection, since Qt allows a database connection to be used
        // only in the thread that created it. The settings are read before the thread starts and
        // are captured by value.
        std::thread writer([&, settings = settingsOf(home)] {
            VeltDatabase db(settings);
            QString error;
            if (!db.open(&error))
                return;
            // The limit keeps the subgroup codes within four digits and below the 9999 that fill()
            // has used. A transaction that cannot begin uses up its number, so the codes may have
            // gaps.
            for (int i = 1; !stopWriting && i < 9000; ++i) {
                if (!db.sql().transaction())
                    continue;
                QSqlQuery query(db.sql());
                query.prepare(u"INSERT INTO LISTSUBGROUP (CODE, NAME, CODETOPIC, CODEGROUP, IDGROUP, IDTHIS) "
                              "VALUES (?, 'Подгруппа', 1, 1, '0001:0001:', ?)"_s);
                query.addBindValue(i);
                query.addBindValue(MakeSubgroupId(1, 1, i));
                bool ok = query.exec();
                query.prepare(u"INSERT INTO LISTDOC (CODE, NAMEDOC, IDSUBGROUP, IDTHISFULL) VALUES (1, 'Д', ?, ?)"_s);
                query.addBindValue(MakeSubgroupId(1, 1, i));
                query.addBindValue(MakeDocumentId(1, 1, i, 1));
                ok = ok && query.exec();
                // Releases the statement before the transaction is ended.
                query.finish();
                // Only a pair that was committed is counted. If either insert or the commit fails,
                // both rows are rolled back, so the live register does not come to hold half a
                // pair.
                if (ok && db.sql().commit())
                    ++written;
                else
                    db.sql().rollback();
            }
        });
        // The backup starts only after 50 committed pairs, so it meets a writer that is already at
        // work and not one still connecting.
        while (written < 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const QString file = m_dir.filePath(onServer ? u"pg.backup"_s : u"lite.backup"_s);
        const Result backup = runAdmin({u"backup"_s, file, u"--home"_s, home});
        // The writer is stopped and joined before the first ASSERT that can leave the test:
        // destroying a thread that is still joinable ends the whole program.
        stopWriting = true;
        writer.join();
        ASSERT_EQ(backup.code, 0) << backup.all();

        // The backup is itself an SQLite register, also when it was taken from the server, so
        // VeltDatabase can open it. Read-only keeps these queries from changing the file that
        // verify examines below.
        InstallationSettings copy;
        copy.sqlitePath = file;
        copy.sqliteReadOnly = true;
        VeltDatabase db(copy);
        QString error;
        ASSERT_TRUE(db.open(&error)) << error.toStdString();
        QSqlQuery query(db.sql());
        // Finds documents copied without their subgroup, as when the subgroups were read before a
        // pair was committed and the documents after it. The document from fill() without an
        // IDSUBGROUP is left out.
        ASSERT_TRUE(query.exec(u"SELECT COUNT(*) FROM LISTDOC WHERE IDSUBGROUP IS NOT NULL AND IDSUBGROUP NOT IN "
                               "(SELECT IDTHIS FROM LISTSUBGROUP)"_s));
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toInt(), 0) << "documents without their subgroup";
        ASSERT_TRUE(query.exec(u"SELECT (SELECT COUNT(*) FROM LISTSUBGROUP) - (SELECT COUNT(*) FROM LISTDOC)"_s));
        ASSERT_TRUE(query.next());
        // The fixture has 1 subgroup and 2 documents, and a pair adds one to both: 300 pairs give
        // 301 - 302 = -1. A subgroup copied without its document raises the result, which the
        // query before cannot see.
        EXPECT_EQ(query.value(0).toInt(), 1 - 2) << "the fixture's subgroup and documents, and pairs";
        // The file is the administrator's alone, as the database is.
        struct stat info
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
        // The mask drops the bits for the kind of file and leaves the permissions: reading and
        // writing for the owner, nothing for the group and others.
        EXPECT_EQ(info.st_mode & 0777, 0600u);

        const Result verify = runAdmin({u"verify"_s, file});
        EXPECT_EQ(verify.code, 0) << verify.all();
    }
}

// The file's rows are read back by several connections, each a run of row ids in its turn: row ids
// with gaps, runs without a row and a last run cut short still give the server's rows in order.
TEST_F(RegisterTransfer, ManyRowsWithGapsInTheirIdsAreReadBackInOrder)
{
    const auto pg = scratchPg();
    if (!pg)
        GTEST_SKIP() << "no PostgreSQL test server";
    const QString home = newHome(u"pg"_s, pg);
    fill(home);
    {
        VeltDatabase db(settingsOf(home));
        QString error;
        ASSERT_TRUE(db.open(&error)) << error.toStdString();
        // The ids are 3, 6, 9 and so on to 36000, so two of every three are missing. The padding
        // makes g = 7 into 0002:0001:0001:00007:.
        exec(db, u"INSERT INTO LISTDOC (VELT_ID, CODE, NAMEDOC, IDTHISFULL) SELECT g * 3, g, 'Документ № ' || g, "
                 "'0002:0001:0001:' || lpad(g::text, 5, '0') || ':' FROM generate_series(1, 12000) g"_s);
        // These ids run from 100001 to 105000. Nothing lies between 36000 and 100001, which gives
        // the runs without a row.
        exec(db, u"INSERT INTO LISTDOC (VELT_ID, CODE, NAMEDOC, IDTHISFULL) SELECT 100000 + g, g, 'Ёлка ' || g, "
                 "'0003:0001:0001:' || lpad(g::text, 5, '0') || ':' FROM generate_series(1, 5000) g"_s);
    }
    const QString file = m_dir.filePath(u"pg.backup"_s);
    const Result backup = runAdmin({u"backup"_s, file, u"--home"_s, home});
    ASSERT_EQ(backup.code, 0) << backup.all();
    const Result verify = runAdmin({u"verify"_s, file});
    EXPECT_EQ(verify.code, 0) << verify.all();
    InstallationSettings copy;
    copy.sqlitePath = file;
    copy.sqliteReadOnly = true;
    // The lists are in row id order and begin with the row id, so a row lost, doubled or given
    // another id makes them differ.
    EXPECT_EQ(dumpOf(copy, {u"LISTDOC"_s}), dumpOf(settingsOf(home), {u"LISTDOC"_s}));
}

// The server's rows are read on a thread of their own while the file is written: a row the reader
// cannot take, deep in the largest table, ends the backup with what is wrong and leaves no file.
TEST_F(RegisterTransfer, ARowTheReaderCannotTakeEndsTheBackupWithNoFileLeft)
{
    const auto pg = scratchPg();
    if (!pg)
        GTEST_SKIP() << "no PostgreSQL test server";
    const QString home = newHome(u"pg"_s, pg);
    fill(home);
    {
        VeltDatabase db(settingsOf(home));
        QString error;
        ASSERT_TRUE(db.open(&error)) << error.toStdString();
        // These 30,000 sound rows come before the bad one, so the reader has already handed over
        // much of the table when it fails.
        exec(db, u"INSERT INTO LISTDOC (CODE, NAMEDOC, IDTHISFULL) SELECT g, 'Документ ' || g, "
                 "'0002:0001:0001:' || lpad(g::text, 5, '0') || ':' FROM generate_series(1, 30000) g"_s);
        // Byte 0x98 is stored by a WIN1251 database but is no character of Windows-1251.
        exec(db, u"INSERT INTO LISTDOC (CODE, NAMEDOC, IDTHISFULL) VALUES (1, "
                 "'Счёт ' || convert_from('\\x98'::bytea, 'WIN1251'), '0003:0001:0001:00001:')"_s);
    }
    const QString file = m_dir.filePath(u"pg.backup"_s);
    const Result backup = runAdmin({u"backup"_s, file, u"--home"_s, home});
    EXPECT_EQ(backup.code, 2) << backup.all();
    EXPECT_TRUE(backup.err.contains(u"LISTDOC"_s) && backup.err.contains(u"0x98"_s)) << backup.all();
    EXPECT_TRUE(backup.err.contains(u"VELT_ID = "_s)) << "the row is named: " << backup.all();
    EXPECT_TRUE(backup.err.contains(u"no backup was written"_s)) << backup.all();
    // The pattern and the hidden files also catch a half-written file under a name derived from
    // the backup's. The home is a folder, so the filter passes it over.
    EXPECT_EQ(QDir(m_dir.path()).entryList({u"*backup*"_s}, QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(RegisterTransfer, ABackupIsRestoredWithTheOriginalsBesideIt)
{
    const QString home = newHome(u"first"_s);
    fill(home);
    ASSERT_TRUE(QDir().mkpath(home + u"/VELTREG"_s));
    QFile original(home + u"/VELTREG/счёт.xls"_s);
    ASSERT_TRUE(original.open(QIODevice::WriteOnly));
    original.write(QByteArray(100000, 'x'));
    // Closing writes out what is still buffered, so velt-admin finds all 100,000 bytes.
    original.close();
    const QString file = m_dir.filePath(u"velt.backup"_s);
    const QString files = m_dir.filePath(u"files"_s);
    const Result backup = runAdmin({u"backup"_s, file, u"--with-files"_s, files, u"--home"_s, home});
    ASSERT_EQ(backup.code, 0) << backup.all();
    QFile copied(files + u"/VELTREG/счёт.xls"_s);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray(100000, 'x'));
    QProcess check;
    // The list is named relative to the folder of copied files, and sha256sum looks up relative
    // names in it from its working directory.
    check.setWorkingDirectory(files);
    check.start(u"sha256sum"_s, {u"-c"_s, u"VELTREG.sha256"_s});
    ASSERT_TRUE(check.waitForFinished(10000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAll().toStdString();

    // The same path as in the first backup, whose file is still there and is restored below.
    const Result again = runAdmin({u"backup"_s, file, u"--home"_s, home});
    EXPECT_EQ(again.code, 2) << "an existing backup is not overwritten";

    const QString restored = newHome(u"restored"_s);
    // No --replace is needed, since the new home holds an empty register.
    const Result restore = runAdmin({u"restore"_s, file, u"--home"_s, restored});
    ASSERT_EQ(restore.code, 0) << restore.all();
    EXPECT_EQ(withoutSharePassword(dumpOf(settingsOf(restored), carried())),
              withoutSharePassword(dumpOf(settingsOf(home), carried())));
}

// A damaged or foreign file is refused with what is wrong, and the database keeps its register.
TEST_F(RegisterTransfer, ARestoreRefusesADamagedOrForeignFileAndChangesNothing)
{
    const QString home = newHome(u"first"_s);
    fill(home);
    const QString good = m_dir.filePath(u"good.backup"_s);
    ASSERT_EQ(runAdmin({u"backup"_s, good, u"--home"_s, home}).code, 0);
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    // One good backup is kept in memory, and most cases below start from these bytes, so each
    // differs from it by its own damage alone.
    const QByteArray bytes = goodFile.readAll();

    const QString target = newHome(u"target"_s);
    {
        VeltDatabase db(settingsOf(target));
        QString error;
        ASSERT_TRUE(db.open(&error));
        exec(db, u"INSERT INTO LISTTOPIC (CODE, NAME) VALUES (5, 'Свой')"_s);
    }
    // All tables are taken here, USERSNOW too, because a refused restore may change nothing at
    // all.
    const Dump before = dumpOf(settingsOf(target), allTables());

    // One bad file: what names it in a failure, make writes it to the path it is given, and said
    // is the text that restore must give as the reason.
    struct Case
    {
        const char* what;
        std::function<void(const QString&)> make;
        QString said;
    };
    // The file is closed when the lambda returns, so its content is on hand for whoever opens the
    // path next. An ASSERT in here leaves only the lambda.
    const auto write = [](const QString& path, const QByteArray& content) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    const Case cases[] = {
        {"no database", [&](const QString& p) { write(p, "velt backup?\n"); }, u"no SQLite database"_s},
        {"cut short", [&](const QString& p) { write(p, bytes.left(bytes.size() / 2 + 100)); }, u"cannot be opened"_s},
        {"pages damaged",
         [&](const QString& p) {
             QByteArray damaged = bytes;
             // The first 4096 bytes stay whole, the SQLite header among them, so the file is still
             // taken for a database. XOR with a value other than zero changes each byte it
             // touches, for example 0x00 into 0x5A.
             for (qsizetype i = 4096; i < damaged.size(); i += 97)
                 damaged[i] = char(damaged[i] ^ 0x5A);
             write(p, damaged);
         },
         u"damaged"_s},
        {"another program's database",
         [&](const QString& p) {
             QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"foreign"_s);
             db.setDatabaseName(p);
             ASSERT_TRUE(db.open());
             QSqlQuery(db).exec(u"CREATE TABLE NOTES (TEXT)"_s);
             db.close();
             // The handle has to let go of the connection before it is removed by name, or Qt
             // warns that the connection is still in use.
             db = QSqlDatabase();
             QSqlDatabase::removeDatabase(u"foreign"_s);
         },
         u"no velt schema"_s},
        {"a row changed after the backup",
         [&](const QString& p) {
             // The file remains a well-formed database with the right schema. Only a comparison
             // with what the backup recorded about its rows can tell that one was changed.
             write(p, bytes);
             InstallationSettings s;
             s.sqlitePath = p;
             VeltDatabase db(s);
             QString error;
             ASSERT_TRUE(db.open(&error));
             exec(db, u"UPDATE LISTDOC SET NAMEDOC = 'Подмена' WHERE CODE = 1"_s);
         },
         u"differs from what was written"_s},
        // Row ids across the whole range of integers: read at once, not as runs between them.
        {"row ids at both ends of the integers",
         [&](const QString& p) {
             write(p, bytes);
             InstallationSettings s;
             s.sqlitePath = p;
             VeltDatabase db(s);
             QString error;
             ASSERT_TRUE(db.open(&error));
             // With the next statement the ids reach from -9223372036854775807 to
             // 9223372036854775807. The distance, 18446744073709551614, does not fit a signed
             // 64-bit integer, so a plain subtraction to divide the range into runs would
             // overflow.
             exec(db, u"UPDATE LISTDOC SET VELT_ID = -9223372036854775807 WHERE CODE = 1"_s);
             exec(db, u"UPDATE LISTDOC SET VELT_ID = 9223372036854775807 WHERE CODE = 99999"_s);
         },
         u"differs from what was written"_s},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new path, from bad1.backup on, so no file is written over that of an
        // earlier case.
        const QString path = m_dir.filePath(u"bad%1.backup"_s.arg(++n));
        c.make(path);
        const Result verify = runAdmin({u"verify"_s, path});
        EXPECT_EQ(verify.code, 2) << verify.all();
        // The target has a topic of its own, so without --replace the restore could be refused for
        // that reason. With it, the refusal has to come from the file.
        const Result restore = runAdmin({u"restore"_s, path, u"--replace"_s, u"--home"_s, target});
        EXPECT_EQ(restore.code, 2) << restore.all();
        EXPECT_TRUE(restore.err.contains(c.said)) << restore.all();
        // Compared after each case, so the case that changed the target is the one named in the
        // failure.
        EXPECT_EQ(dumpOf(settingsOf(target), allTables()), before);
    }
}

} // namespace
