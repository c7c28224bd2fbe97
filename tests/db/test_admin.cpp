/*
 * Runs velt-admin as a separate process against a temporary home folder and compares its exit
 * code, its printed text and the data it stored with what is expected. runAdmin passes passwords
 * on standard input and returns a Result; the VeltAdmin fixture supplies the folder and then reads
 * velt.conf and the database directly, so a test need not rely on the program's own report. A test
 * that needs settings and tables calls init() first, since that command creates them. The expected
 * exit codes are 0 for success, 1 for a wrong command line and 2 for a well-formed command that is
 * refused or finds a problem.
 */
#include "db/connection.h"
#include "db/documenthistory.h"
#include "db/fulltextschema.h"
#include "db/schema.h"
#include "test_admin_support.h"
#include "util/installsettings.h"
#include "util/secrets.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// The code stays -1 when the program did not start, did not finish in time or crashed, so such a
// run cannot be mistaken for an expected 0, 1 or 2.
struct Result
{
    int code = -1;
    QString out;
    QString err;
    // Both streams together, for failure messages and for checks that a secret was printed on
    // neither of them.
    QString all() const { return out + err; }
};

// Drops VELT_HOME so that a value set on the developer's machine cannot point a test at another
// installation; the folder then has to come from --home.
QProcessEnvironment environmentWithoutHome()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"VELT_HOME"_s);
    return env;
}

// Runs the program to its end, with the input as the whole of its standard input. Failures to
// start or finish are reported through err and a code of -1 rather than by an assertion, so the
// caller's own check on the code fails and shows the reason.
Result runAdmin(const QStringList& arguments, const QByteArray& input = {},
                const QProcessEnvironment& environment = environmentWithoutHome())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(velt_test::program(u"velt-admin"_s), arguments);
    Result result;
    if (!process.waitForStarted(10000)) {
        result.err = u"velt-admin did not start: "_s + process.errorString();
        return result;
    }
    // The channel closes once the buffered bytes are written, which gives the program an end of
    // input. Without the close, a program that reads to the end would wait until the timeout
    // below. Empty input therefore means an immediate end of file.
    process.write(input);
    process.closeWriteChannel();
    // An exit code means something only after a normal exit, so a crash is treated like a timeout.
    // A process still running at this point is killed when the QProcess is destroyed.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        result.err = u"velt-admin did not finish"_s;
        return result;
    }
    result.code = process.exitCode();
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

// One row of LISTUSER. DATEIN is reduced to whether it is set, since its value depends on when the
// test ran.
struct UserRow
{
    QString name;
    QString psw;
    int level = -1;
    bool datein = false;
};

// GoogleTest builds a new fixture for each test, so each one starts with its own empty folder,
// which QTemporaryDir removes afterwards.
class VeltAdmin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests open databases in this process through Qt's SQL classes, which need an
        // application object. A fatal failure in SetUp keeps the test body from running.
        velt_test::ensureApplication();
        ASSERT_TRUE(m_dir.isValid());
    }

    QString home() const { return m_dir.path(); }
    QString conf() const { return m_dir.filePath(u"velt.conf"_s); }
    // Puts --home last. Arguments that must follow a "--" therefore have to be appended to the
    // returned list, or --home itself would be read as a name.
    QStringList withHome(QStringList arguments) const { return arguments << u"--home"_s << home(); }

    // Also used for a second run on the same folder. A failed ASSERT leaves only this helper, not
    // the test that called it.
    void init()
    {
        const Result r = runAdmin(withHome({u"init"_s}));
        ASSERT_EQ(r.code, 0) << r.all().toStdString();
    }

    // Reads velt.conf from disk again on each call, so it shows what the latest run of the program
    // wrote.
    InstallationSettings settings() const
    {
        const SettingsLoad load = loadInstallationSettings(conf(), home());
        EXPECT_TRUE(load.ok) << load.error.toStdString();
        return load.settings;
    }

    // Opens its own connection and reads the table directly, which makes stored hashes visible
    // that the program must not print. If opening or the query fails, the failure is recorded and
    // the list comes back empty.
    QList<UserRow> users() const
    {
        QList<UserRow> rows;
        VeltDatabase db(settings());
        QString error;
        EXPECT_TRUE(db.open(&error)) << error.toStdString();
        {
            // The inner block destroys the query before the connection is closed, as Qt expects of
            // queries that still hold a statement.
            QSqlQuery query(db.sql());
            EXPECT_TRUE(query.exec(u"SELECT NAME, PSW, MODEACCESS, DATEIN FROM LISTUSER ORDER BY NAME"_s));
            while (query.next())
                rows.append({query.value(0).toString(), query.value(1).toString(), query.value(2).toInt(),
                             !query.value(3).isNull()});
        }
        db.close();
        return rows;
    }

    QTemporaryDir m_dir;
};

// Gives the permission bits alone: the mask removes the file type, so a regular file's 0100600
// becomes 0600. The struct starts zeroed, so a failed stat records a failure and returns 0.
mode_t modeOf(const QString& path)
{
    struct stat st
    {
    };
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return st.st_mode & 0777;
}

} // namespace

TEST_F(VeltAdmin, InitCreatesAPrivateConfWithAKeyAndTheSchemaAndCanRunAgain)
{
    init();
    EXPECT_EQ(modeOf(conf()), 0600u);
    const InstallationSettings first = settings();
    EXPECT_EQ(first.backend, InstallationSettings::Backend::SQLite);
    // The loader returns a full path inside the home folder, although the file itself holds only
    // the relative name checked at the end of this test.
    EXPECT_EQ(first.sqlitePath, m_dir.filePath(u"velt.db"_s));
    EXPECT_EQ(first.secretKey.size(), kSecretKeySize);
    EXPECT_TRUE(first.adminPasswordHash.isEmpty());

    {
        VeltDatabase db(first);
        QString error;
        ASSERT_TRUE(db.open(&error)) << error.toStdString();
        QSqlQuery query(db.sql());
        ASSERT_TRUE(query.exec(u"SELECT VERSION FROM VELT_SCHEMA"_s));
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toInt(), schema::kVersion);
        // The query lives as long as the connection in this block, so its statement is released by
        // hand before the close.
        query.finish();
        db.close();
    }

    // Running init again on a finished installation must succeed and leave the secret key as it
    // was.
    init();
    EXPECT_EQ(settings().secretKey, first.secretKey);
    // The database is named relative to the program folder, so the folder can move.
    QFile file(conf());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // "path=" must be followed directly by the name, so an absolute value such as
    // path=/some/folder/velt.db would not match.
    EXPECT_TRUE(file.readAll().contains("path=velt.db\n"));
}

// The command line is complete, with a database name given, so the refusal has code 2 and not the
// usage code 1. The settings must still name SQLite afterwards.
TEST_F(VeltAdmin, InitRefusesAConnectionThatContradictsTheExistingConf)
{
    init();
    const Result r = runAdmin(withHome({u"init"_s, u"--backend"_s, u"postgresql"_s, u"--dbname"_s, u"velt"_s}));
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(u"--backend"_s)) << r.err.toStdString();
    EXPECT_EQ(settings().backend, InstallationSettings::Backend::SQLite);
}

TEST_F(VeltAdmin, AddUserStoresATrimmedNameAndAHashOfTheTrimmedPassword)
{
    init();
    // The outer blanks and the line end are to be removed from both name and password, while the
    // blank inside "tajna slovo" stays.
    const Result r =
        runAdmin(withHome({u"add-user"_s, u"  Clerk Ivanov "_s, u"--level"_s, u"2"_s}), "  tajna slovo \n");
    ASSERT_EQ(r.code, 0) << r.all().toStdString();
    EXPECT_FALSE(r.all().contains(u"tajna"_s));

    const QList<UserRow> rows = users();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].name, u"Clerk Ivanov"_s);
    EXPECT_EQ(rows[0].level, 2);
    EXPECT_TRUE(rows[0].datein);
    EXPECT_TRUE(LooksLikePasswordHash(rows[0].psw)) << rows[0].psw.toStdString();
    EXPECT_FALSE(rows[0].psw.contains(u"tajna"_s));
    EXPECT_TRUE(VerifyPassword(rows[0].psw, u"tajna slovo"_s));
    // A user's password keeps its case, unlike the system administrator's, which is put in
    // capitals before hashing.
    EXPECT_FALSE(VerifyPassword(rows[0].psw, u"TAJNA SLOVO"_s));
}

TEST_F(VeltAdmin, AddUserRefusesADuplicateNameButNamesKeepTheirCase)
{
    init();
    ASSERT_EQ(runAdmin(withHome({u"add-user"_s, u"Бухгалтер"_s, u"--level"_s, u"0"_s}), "первый\n").code, 0);

    // The leading blank shows that names are compared after trimming. This call also covers the
    // "--level=2" spelling of the option.
    const Result again = runAdmin(withHome({u"add-user"_s, u" Бухгалтер"_s, u"--level=2"_s}), "второй\n");
    EXPECT_EQ(again.code, 2);
    EXPECT_TRUE(again.err.contains(u"exists already"_s)) << again.err.toStdString();

    ASSERT_EQ(runAdmin(withHome({u"add-user"_s, u"бухгалтер"_s, u"--level"_s, u"2"_s}), "третий\n").code, 0);
    const QList<UserRow> rows = users();
    ASSERT_EQ(rows.size(), 2);
    // Rows are matched by name, so the test does not depend on how the two spellings sort. Level 0
    // and the first password show that the refused call did not overwrite the existing user.
    for (const UserRow& row : rows) {
        if (row.name == u"Бухгалтер"_s) {
            EXPECT_EQ(row.level, 0);
            EXPECT_TRUE(VerifyPassword(row.psw, u"первый"_s));
        } else {
            EXPECT_EQ(row.name, u"бухгалтер"_s);
            EXPECT_TRUE(VerifyPassword(row.psw, u"третий"_s));
        }
    }
}

TEST_F(VeltAdmin, ListUsersPrintsNamesAndLevelsInKeyOrderAndNoPasswords)
{
    init();
    // With no users the command prints nothing at all, not even a heading.
    EXPECT_EQ(runAdmin(withHome({u"list-users"_s})).out, QString());
    ASSERT_EQ(runAdmin(withHome({u"add-user"_s, u"Яков"_s, u"--level"_s, u"2"_s}), "секрет1\n").code, 0);
    ASSERT_EQ(runAdmin(withHome({u"add-user"_s, u"Анна"_s, u"--level"_s, u"0"_s}), "секрет2\n").code, 0);
    const Result r = runAdmin(withHome({u"list-users"_s}));
    ASSERT_EQ(r.code, 0) << r.all().toStdString();
    // The users were added in the opposite order, so this output shows sorting and not the order
    // of insertion.
    EXPECT_EQ(r.out, u"Анна\t0\nЯков\t2\n"_s);
    EXPECT_FALSE(r.all().contains(u"argon2"_s));
}

// The history of a document, found by its identifier, its name, its file's name, or (deleted) by
// the name its history gives it.
TEST_F(VeltAdmin, HistoryPrintsWhatWasDoneToADocumentOldestFirst)
{
    init();
    {
        VeltDatabase db(settings());
        QString error;
        ASSERT_TRUE(db.open(&error)) << error.toStdString();
        db.exec(u"INSERT INTO LISTDOC (CODE, NAMEDOC, NAMEFILE, IDTHISFULL) VALUES (1, 'План', 'plan.doc', "
                "'0001:0001:0001:00001:')"_s);
        // The insert does not name VELT_ID, so the identifier given to the row has to be read back
        // before history can be attached to it.
        QSqlQuery id(db.sql());
        ASSERT_TRUE(id.exec(u"SELECT VELT_ID FROM LISTDOC"_s) && id.next());
        const qint64 plan = id.value(0).toLongLong();
        id.finish();
        appendHistory(db, {plan, DocumentAction::Registered, u"План"_s, u"Петров"_s, u"BUH1"_s, u"plan.doc"_s});
        appendHistory(db, {plan, DocumentAction::Locked, u"План"_s, u"Иванов"_s, u"BUH2"_s, QString()});
        // An identifier that no row of LISTDOC has stands for a deleted document, which can then
        // be found only through its history.
        appendHistory(db, {plan + 100, DocumentAction::Deleted, u"Старый"_s, u"Петров"_s, u"BUH1"_s, u"old.doc"_s});
    }
    // The time of an entry varies from run to run, so only its shape is checked, up to the tab
    // that ends the first column.
    const QRegularExpression moment(u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\t"_s);
    // Each of the three ways to name the document must give the same two entries. The size check
    // also proves that the deleted document's entry is not mixed in.
    for (const QString& name : {u"План"_s, u"plan.doc"_s, u"0001:0001:0001:00001:"_s}) {
        const Result r = runAdmin(withHome({u"history"_s, name}));
        ASSERT_EQ(r.code, 0) << r.all().toStdString();
        const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << r.out.toStdString();
        EXPECT_TRUE(moment.match(lines.at(0)).hasMatch()) << lines.at(0).toStdString();
        EXPECT_TRUE(lines.at(0).endsWith(u"\tзарегистрирован\tПетров\tBUH1\tplan.doc"_s)) << lines.at(0).toStdString();
        // This entry was stored without a file name, so the line ends with a tab and an empty last
        // column.
        EXPECT_TRUE(lines.at(1).endsWith(u"\tмонопольно захвачен\tИванов\tBUH2\t"_s)) << lines.at(1).toStdString();
    }
    const Result deleted = runAdmin(withHome({u"history"_s, u"Старый"_s}));
    EXPECT_EQ(deleted.code, 0) << deleted.all().toStdString();
    EXPECT_TRUE(deleted.out.contains(u"\tудалён\tПетров\tBUH1\told.doc"_s)) << deleted.out.toStdString();
    const Result unknown = runAdmin(withHome({u"history"_s, u"Нет такого"_s}));
    EXPECT_EQ(unknown.code, 2);
    EXPECT_TRUE(unknown.err.contains(u"no document is named \"Нет такого\""_s)) << unknown.all().toStdString();
    // Leaving out the document is a usage error, 1, while an unknown document above is a failed
    // request, 2.
    EXPECT_EQ(runAdmin(withHome({u"history"_s})).code, 1);
}

TEST_F(VeltAdmin, AddUserRefusesAnEmptyOrMissingPasswordAndStoresNothing)
{
    init();
    // The first input becomes empty only after trimming; the second is an end of file with no line
    // at all. Both must be refused before a row is written.
    for (const QByteArray& input : {QByteArray("   \n"), QByteArray()}) {
        const Result r = runAdmin(withHome({u"add-user"_s, u"clerk"_s, u"--level"_s, u"2"_s}), input);
        EXPECT_EQ(r.code, 2) << r.all().toStdString();
    }
    EXPECT_TRUE(users().isEmpty());
}

// There is deliberately no init() here: the folder is empty, and the message has to name the
// command that prepares it.
TEST_F(VeltAdmin, AddUserNeedsAnInitialisedDatabase)
{
    const Result r = runAdmin(withHome({u"add-user"_s, u"clerk"_s, u"--level"_s, u"2"_s}), "pw\n");
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(u"velt-admin init"_s)) << r.err.toStdString();
}

// The password is trimmed and turned into capitals before hashing, Cyrillic letters included, so
// the spelling as typed no longer verifies. A caller has to capitalise what was entered before
// comparing.
TEST_F(VeltAdmin, SystemAdministratorsPasswordIsHashedInCapitals)
{
    init();
    const Result r = runAdmin(withHome({u"set-admin-password"_s}), " MasterKey-пароль \n");
    ASSERT_EQ(r.code, 0) << r.all().toStdString();
    EXPECT_FALSE(r.all().contains(u"MasterKey"_s));
    const InstallationSettings s = settings();
    EXPECT_TRUE(VerifyPassword(s.adminPasswordHash, u"MASTERKEY-ПАРОЛЬ"_s));
    EXPECT_FALSE(VerifyPassword(s.adminPasswordHash, u"MasterKey-пароль"_s));
    // The command has rewritten velt.conf, and the new contents must not have widened its
    // permissions.
    EXPECT_EQ(modeOf(conf()), 0600u);
}

TEST_F(VeltAdmin, ShareAndDatabasePasswordsAreKeptTrimmedAndNeverPrinted)
{
    init();
    // Pairs a command with the setting it fills. Lambdas without captures convert to plain
    // function pointers, so one loop can serve both commands.
    struct Case
    {
        QString command;
        QString (*stored)(const InstallationSettings&);
    };
    const Case cases[] = {
        {u"set-share-password"_s, [](const InstallationSettings& s) { return s.initialSharePassword; }},
        {u"set-db-password"_s, [](const InstallationSettings& s) { return s.dbPassword; }},
    };
    for (const Case& c : cases) {
        const Result r = runAdmin(withHome({c.command}), "  Veltreg Пароль  \n");
        ASSERT_EQ(r.code, 0) << r.all().toStdString();
        EXPECT_FALSE(r.all().contains(u"Veltreg"_s)) << r.all().toStdString();
        EXPECT_EQ(c.stored(settings()), u"Veltreg Пароль"_s) << c.command.toStdString();
    }
    EXPECT_EQ(modeOf(conf()), 0600u);

    // A connection takes at most 64 characters: a longer share password changes nothing.
    const Result tooLong = runAdmin(withHome({u"set-share-password"_s}), QString(65, u'ж').toUtf8() + "\n");
    EXPECT_EQ(tooLong.code, 2);
    EXPECT_TRUE(tooLong.err.contains(u"longer than 64"_s)) << tooLong.err.toStdString();
    // The value stored by the loop above must survive the refused attempt.
    EXPECT_EQ(settings().initialSharePassword, u"Veltreg Пароль"_s);
}

// Walks one folder through successive states: nothing there, initialised without an
// administrator's password, complete, and complete but with a readable velt.conf. Each step builds
// on the one before, so their order matters.
TEST_F(VeltAdmin, CheckReportsEachProblemWithAFailureCode)
{
    Result r = runAdmin(withHome({u"check"_s}));
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(u"velt-admin init"_s)) << r.err.toStdString();

    init();
    r = runAdmin(withHome({u"check"_s}));
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(u"set-admin-password"_s)) << r.err.toStdString();

    ASSERT_EQ(runAdmin(withHome({u"set-admin-password"_s}), "masterkey\n").code, 0);
    r = runAdmin(withHome({u"check"_s}));
    EXPECT_EQ(r.code, 0) << r.all().toStdString();
    EXPECT_TRUE(r.out.contains(u"schema version: %1"_s.arg(schema::kVersion))) << r.out.toStdString();
    EXPECT_FALSE(r.all().contains(settings().adminPasswordHash));

    // Mode 0644 lets group and others read the file that holds the secrets. Nothing else has
    // changed since the successful check, so the failure comes from the mode.
    ASSERT_EQ(::chmod(QFile::encodeName(conf()).constData(), 0644), 0);
    r = runAdmin(withHome({u"check"_s}));
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(u"chmod 600"_s)) << r.err.toStdString();
}

TEST_F(VeltAdmin, CheckFindsAMissingTable)
{
    init();
    // check also fails while no administrator's password is set, so setting one leaves the dropped
    // table as the problem to be found.
    ASSERT_EQ(runAdmin(withHome({u"set-admin-password"_s}), "masterkey\n").code, 0);
    {
        VeltDatabase db(settings());
        QString error;
        ASSERT_TRUE(db.open(&error)) << error.toStdString();
        db.exec(u"DROP TABLE CHAT"_s);
        db.close();
    }
    const Result r = runAdmin(withHome({u"check"_s}));
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(u"CHAT"_s)) << r.err.toStdString();
}

// This environment is built by hand because the default one removes VELT_HOME. With no --home
// argument, the variable alone must lead both files into the temporary folder.
TEST_F(VeltAdmin, HomeComesFromVeltHomeWhenNotGiven)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"VELT_HOME"_s, home());
    const Result r = runAdmin({u"init"_s}, {}, env);
    ASSERT_EQ(r.code, 0) << r.all().toStdString();
    EXPECT_TRUE(QFile::exists(conf()));
    EXPECT_TRUE(QFile::exists(m_dir.filePath(u"velt.db"_s)));
}

TEST_F(VeltAdmin, BadCommandLinesAreUsageErrors)
{
    // The cases cover a missing or unknown command, bad option values, an option belonging to
    // another command, a PostgreSQL backend without a database name, missing or surplus arguments,
    // names that are too long or hold a refused character, and an option without its value.
    const QStringList cases[] = {
        {},
        {u"frobnicate"_s},
        {u"init"_s, u"--backend"_s, u"oracle"_s},
        {u"init"_s, u"--port"_s, u"x"_s},
        {u"init"_s, u"--level"_s, u"0"_s},
        {u"init"_s, u"--backend"_s, u"postgresql"_s},
        {u"add-user"_s, u"--level"_s, u"0"_s},
        {u"add-user"_s, u"clerk"_s},
        {u"add-user"_s, u"clerk"_s, u"--level"_s, u"5"_s},
        {u"add-user"_s, u"clerk"_s, u"extra"_s, u"--level"_s, u"0"_s},
        {u"add-user"_s, QString(49, u'a'), u"--level"_s, u"0"_s},
        {u"add-user"_s, u"clerk☃"_s, u"--level"_s, u"0"_s},
        {u"check"_s, u"--verbose"_s},
        {u"check"_s, u"--home"_s},
    };
    for (const QStringList& arguments : cases) {
        // The case ending in a bare --home must go as it stands; withHome would append another
        // "--home" and a folder, and the missing value would no longer be missing.
        const QStringList full = arguments.contains(u"--home"_s) ? arguments : withHome(arguments);
        // A password is supplied so that the add-user cases cannot fail merely for want of one.
        const Result r = runAdmin(full, "pw\n");
        EXPECT_EQ(r.code, 1) << full.join(u' ').toStdString() << "\n" << r.all().toStdString();
        EXPECT_TRUE(r.err.contains(u"usage:"_s)) << full.join(u' ').toStdString();
    }
    // None of the rejected init commands may have left a settings file behind.
    EXPECT_FALSE(QFile::exists(conf()));
    EXPECT_EQ(runAdmin({u"--help"_s}).code, 0);
}

// Not a fixture test: it keeps its own folder for velt.conf, while the tables go to a scratch
// database that exists before init runs.
TEST(VeltAdminPostgres, InitCreatesTheTablesInAnExistingDatabaseAndAddsUsers)
{
    VELT_REQUIRE_PG_SERVER(server);
    velt_test::ScratchPgDatabase pg(*server);
    ASSERT_TRUE(pg.ok()) << pg.error().toStdString();
    QTemporaryDir dir;
    QStringList arguments = {u"init"_s,      u"--home"_s,     dir.path(),
                             u"--backend"_s, u"postgresql"_s, u"--host"_s,
                             server->host,   u"--port"_s,     QString::number(server->port),
                             u"--dbname"_s,  pg.name()};
    // The option is left out when no user is configured, rather than passed with an empty value.
    if (!server->user.isEmpty())
        arguments << u"--user"_s << server->user;
    Result r = runAdmin(arguments);
    ASSERT_EQ(r.code, 0) << r.all().toStdString();

    // No connection options are given this time, so the program has to find the server through the
    // velt.conf that init wrote.
    r = runAdmin({u"add-user"_s, u"clerk"_s, u"--level"_s, u"2"_s, u"--home"_s, dir.path()}, "pw\n");
    ASSERT_EQ(r.code, 0) << r.all().toStdString();

    const SettingsLoad load = loadInstallationSettings(dir.filePath(u"velt.conf"_s), dir.path());
    ASSERT_TRUE(load.ok) << load.error.toStdString();
    EXPECT_EQ(load.settings.backend, InstallationSettings::Backend::PostgreSQL);
    VeltDatabase db(load.settings);
    QString error;
    ASSERT_TRUE(db.open(&error)) << error.toStdString();
    {
        QSqlQuery query(db.sql());
        ASSERT_TRUE(query.exec(u"SELECT NAME, PSW, MODEACCESS FROM LISTUSER"_s));
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toString(), u"clerk"_s);
        EXPECT_TRUE(VerifyPassword(query.value(1).toString(), u"pw"_s));
        EXPECT_EQ(query.value(2).toInt(), 2);
        // Exactly one row: init itself must not have added users.
        EXPECT_FALSE(query.next());
    }
    db.close();
}

namespace {

// Imitates an old database by creating a current one and taking away what version 1 lacked, then
// setting the stored version back. check has to report it, and a plain init has to bring it up to
// date.
TEST_F(VeltAdmin, InitUpgradesADatabaseOfTheFirstVersionThatCheckFindsOld)
{
    init();
    ASSERT_EQ(runAdmin(withHome({u"set-admin-password"_s}), "masterkey\n").code, 0);
    {
        VeltDatabase db(settings());
        QString error;
        ASSERT_TRUE(db.open(&error)) << error.toStdString();
        // This row is there to prove, at the end of the test, that the upgrade keeps existing
        // data.
        db.exec(u"INSERT INTO LISTUSER (NAME, MODEACCESS) VALUES ('clerk', 2)"_s);
        db.exec(u"ALTER TABLE USERSNOW DROP COLUMN HEARTBEAT"_s);
        for (const QString& statement : schema::fullTextDropStatements(true))
            db.exec(statement);
        // Nor had it the history and the versions of documents.
        db.exec(u"DROP TABLE DOCHISTORY"_s);
        db.exec(u"DROP TABLE DOCVERSION"_s);
        // Changing the tables alone is not enough: the stored number has to say 1 as well for the
        // database to present itself as the first version.
        db.exec(u"UPDATE VELT_SCHEMA SET VERSION = 1"_s);
    }
    Result r = runAdmin(withHome({u"check"_s}));
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(u"velt-admin init upgrades it"_s)) << r.all().toStdString();

    // The same command that creates an installation also upgrades one, with no extra option.
    init();
    r = runAdmin(withHome({u"check"_s}));
    EXPECT_EQ(r.code, 0) << r.all().toStdString();
    EXPECT_TRUE(r.out.contains(u"schema version: %1"_s.arg(schema::kVersion))) << r.out.toStdString();
    ASSERT_EQ(users().size(), 1);
    EXPECT_EQ(users().first().name, u"clerk"_s);
}

} // namespace

namespace {

TEST_F(VeltAdmin, CheckFindsADatabaseFileOpenToOtherUsers)
{
    init();
    ASSERT_EQ(runAdmin(withHome({u"set-admin-password"_s}), "masterkey\n").code, 0);
    const QString db = m_dir.filePath(u"velt.db"_s);
    EXPECT_EQ(modeOf(db), mode_t(0600)) << "velt-admin init makes it the owner's only";
    // A successful check first, so that the later failure can come only from the changed mode of
    // the database file.
    ASSERT_EQ(runAdmin(withHome({u"check"_s})).code, 0);
    ASSERT_EQ(::chmod(QFile::encodeName(db).constData(), 0644), 0);
    const Result r = runAdmin(withHome({u"check"_s}));
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(u"chmod 600 %1"_s.arg(db))) << r.all().toStdString();
}

} // namespace

namespace {

// A folder's entries, to see that a command left it as it was.
QStringList entriesOf(const QString& folder)
{
    // Hidden entries count too, so a stray dot file would be noticed. Sorting by name lets two
    // listings be compared directly.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// A check changes nothing: a velt.conf without the database keys points at a database file that is
// not there, and check says so rather than creating it.
TEST_F(VeltAdmin, CheckOfASettingsFileWithoutDatabaseKeysCreatesNoDatabase)
{
    // One text has no database section at all; the other names the backend but gives no path. Both
    // must lead to velt.db in the home folder.
    const QByteArray texts[] = {"[shares]\ninitial_password=veltreg\n", "[database]\nbackend=sqlite\n"};
    for (const QByteArray& text : texts) {
        SCOPED_TRACE(text.toStdString());
        QFile file(conf());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        // Closing flushes the text to disk before the program reads it.
        file.close();
        // The private mode keeps check from objecting to the permissions of velt.conf instead of
        // the missing database.
        ASSERT_EQ(::chmod(QFile::encodeName(conf()).constData(), 0600), 0);
        // Taken after velt.conf is written, so a difference afterwards is the work of check.
        const QStringList before = entriesOf(home());
        const Result r = runAdmin(withHome({u"check"_s}));
        EXPECT_EQ(r.code, 2) << r.all().toStdString();
        EXPECT_TRUE(r.err.contains(u"%1 does not exist"_s.arg(m_dir.filePath(u"velt.db"_s)))) << r.err.toStdString();
        EXPECT_EQ(entriesOf(home()), before) << r.all().toStdString();
    }
}

// "--" ends the options, so a user whose name begins with a dash can be added, changed and removed.
TEST_F(VeltAdmin, NamesAfterADoubleDashAreNamesEvenWhenTheyBeginWithADash)
{
    init();
    // The "--" and the name are added after withHome has placed --home, because everything behind
    // the "--" is read as a plain argument.
    Result r = runAdmin(withHome({u"add-user"_s, u"--level"_s, u"2"_s}) << u"--"_s << u"-rf"_s, "pw\n");
    ASSERT_EQ(r.code, 0) << r.all().toStdString();
    // A user may even be called like an existing option; the first --level sets level 0, and the
    // second is the name.
    r = runAdmin(withHome({u"add-user"_s, u"--level"_s, u"0"_s}) << u"--"_s << u"--level"_s, "pw\n");
    ASSERT_EQ(r.code, 0) << r.all().toStdString();
    ASSERT_EQ(runAdmin(withHome({u"set-level"_s}) << u"--"_s << u"-rf"_s << u"1"_s).code, 0);
    r = runAdmin(withHome({u"list-users"_s}));
    // Both names begin with a dash, and the second dash of "--level" sorts before the "r" of
    // "-rf".
    EXPECT_EQ(r.out, u"--level\t0\n-rf\t1\n"_s) << r.all().toStdString();
    ASSERT_EQ(runAdmin(withHome({u"remove-user"_s}) << u"--"_s << u"--level"_s).code, 0);
    EXPECT_EQ(runAdmin(withHome({u"list-users"_s})).out, u"-rf\t1\n"_s);

    r = runAdmin(withHome({u"add-user"_s, u"-rf"_s, u"--level"_s, u"2"_s}), "pw\n");
    EXPECT_EQ(r.code, 1) << "without -- a dash begins an option";
}

// A name holding "%1" or "%2" is printed as it stands, not taken for a place of the next value.
TEST_F(VeltAdmin, NamesHoldingPercentSignsArePrintedAsTheyAre)
{
    init();
    const QString names[] = {u"Петров %1"_s, u"%2 и %1"_s, u"100%"_s};
    for (const QString& name : names) {
        const Result r = runAdmin(withHome({u"add-user"_s, name, u"--level"_s, u"1"_s}), "pw\n");
        ASSERT_EQ(r.code, 0) << r.all().toStdString();
        // A single arg() does not look for places inside the text it inserts, so the expected line
        // is exact. Filling name and level by two chained calls would go wrong: in a pattern with
        // "%1" and "%2", the name "Петров %1" brings in a new "%1", the level lands there, and the
        // result reads "Петров 1" with "%2" left over.
        EXPECT_EQ(r.out, u"added user \"%1\" with access level 1\n"_s.arg(name));
        const Result level = runAdmin(withHome({u"set-level"_s, name, u"2"_s}));
        EXPECT_EQ(level.out, u"user \"%1\" has access level 2\n"_s.arg(name));
    }
    // The key order puts the percent sign before digits and digits before Cyrillic letters. Level
    // 2 in each line shows that set-level found these names as well.
    EXPECT_EQ(runAdmin(withHome({u"list-users"_s})).out, u"%2 и %1\t2\n100%\t2\nПетров %1\t2\n"_s);
}
