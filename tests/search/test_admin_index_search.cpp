// velt-admin index and search on a real installation: an imported tree is found by its texts at
// once, an unreadable original is named and skipped, another computer's original is read through
// the share resolver, and a private document stays hidden from a non-member.
#include "db/connection.h"
#include "documentfiles.h"
#include "qstringprinter.h"
#include "test_admin_support.h"
#include "tests/smb_test_servers.h"
#include "util/__Str.h"
#include "util/installsettings.h"
#include "util/win1251.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// What one run of velt-admin left behind.
struct AdminRun
{
    // Stays -1 when the program did not start or finish in time, so a check for 0 fails.
    int code = -1;
    QString out;
    QString err;
};

// Gives every test its own installation in a temporary folder and drives the real velt-admin
// program against it. The tests also reach the same database directly through m_settings, to set
// up rows that no command makes here.
class AdminIndexSearch : public ::testing::Test
{
protected:
    // The init command has to run first, since it leaves the velt.conf that is then loaded,
    // changed and saved. A failed assertion here keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_home = m_dir.filePath(u"home"_s);
        ASSERT_TRUE(QDir().mkpath(m_home));
        const AdminRun r = admin({u"init"_s});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        // Other computers' VELTREG shares lie under one folder, as the folder resolver finds them.
        const QString conf = QDir(m_home).filePath(u"velt.conf"_s);
        SettingsLoad load = loadInstallationSettings(conf, m_home);
        ASSERT_TRUE(load.ok) << load.error.toStdString();
        load.settings.shareResolver = u"folder"_s;
        load.settings.shareFolderTemplate = m_dir.filePath(u"shares/{COMPUTER}/{SHARE}"_s);
        QString error;
        ASSERT_TRUE(saveInstallationSettings(conf, load.settings, &error)) << error.toStdString();
        // Kept for sql() and for tests that open the database themselves or change the settings
        // further.
        m_settings = load.settings;
    }

    // Runs the program to its end and collects both outputs. The home folder is added here, so
    // callers pass just the command and its own options.
    AdminRun admin(QStringList arguments)
    {
        arguments << u"--home"_s << m_home;
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A VELT_HOME inherited from the developer's shell must not compete with the test's home.
        env.remove(u"VELT_HOME"_s);
        // A UTF-8 locale goes with the Cyrillic arguments and with the output being decoded as
        // UTF-8 below.
        env.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
        process.setProcessEnvironment(env);
        process.start(velt_test::program(u"velt-admin"_s), arguments);
        AdminRun run;
        // On a timeout the default result goes back, and the QProcess destructor kills a program
        // still running.
        if (!process.waitForStarted(10000) || !process.waitForFinished(60000))
            return run;
        run.code = process.exitCode();
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    // Takes the second of the two tab-separated fields of each result line. The names are sorted,
    // so the tests do not depend on the order of the hits. EXPECT is used because ASSERT cannot
    // stand in a function that returns a value.
    QStringList names(const AdminRun& run)
    {
        QStringList out;
        for (const QString& line : run.out.split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(u'\t');
            EXPECT_EQ(fields.size(), 2) << line.toStdString();
            out << fields.value(1);
        }
        out.sort();
        return out;
    }

    // Runs one statement on a connection of its own, which is gone before the next velt-admin run.
    // Values fill the question marks in order. A failed ASSERT leaves this helper only: the test
    // is marked failed but its body goes on.
    void sql(const QString& statement, const QVariantList& values = {})
    {
        VeltDatabase db(m_settings);
        QString error;
        ASSERT_TRUE(db.open(&error)) << error.toStdString();
        QSqlQuery query(db.sql());
        ASSERT_TRUE(query.prepare(statement));
        for (const QVariant& v : values)
            query.addBindValue(v);
        ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
    }

    // An empty name gives the innermost folder itself, which the tests create before writing into
    // it.
    QString tree(const QString& relative) { return m_dir.filePath(u"tree/Договоры/Поставки/2024/"_s + relative); }

    QTemporaryDir m_dir;
    QString m_home;
    InstallationSettings m_settings;
};

TEST_F(AdminIndexSearch, AnImportedTreeIsFoundByItsTexts)
{
    ASSERT_TRUE(QDir().mkpath(tree(QString())));
    ASSERT_TRUE(velt_test::writeDocx(tree(u"order.docx"_s), {u"Договор поставки бумаги"_s}));
    // These bytes are Windows-1251, while memo.txt in the next test is UTF-8, so plain text is
    // covered in both encodings.
    ASSERT_TRUE(velt_test::writeBytes(tree(u"note.txt"_s), *win1251::encode(u"Претензия по договорам"_s)));
    // It has the PDF signature but no objects behind it, so it is recognised by type and yet
    // cannot be read.
    ASSERT_TRUE(velt_test::writeBytes(tree(u"broken.pdf"_s), "%PDF-1.4\ngarbage\n"));
    ASSERT_TRUE(velt_test::writeBytes(tree(u"price.rtf"_s), velt_test::rtfOf({u"Prices for contracts"_s})));

    const AdminRun imported = admin({u"import"_s, m_dir.filePath(u"tree"_s), u"--computer"_s, u"COMP1"_s});
    // An unreadable original does not fail the import: the exit code stays 0 and the file is
    // reported on the error output.
    ASSERT_EQ(imported.code, 0) << imported.err.toStdString();
    EXPECT_TRUE(imported.err.contains(u"unreadable: "_s)) << imported.err.toStdString();
    EXPECT_TRUE(imported.err.contains(u"broken"_s)) << imported.err.toStdString();
    // The three are order, note and price; the fourth is broken.
    EXPECT_TRUE(imported.err.contains(u"indexed 3, unreadable 1"_s)) << imported.err.toStdString();

    AdminRun found = admin({u"search"_s, u"договор"_s});
    ASSERT_EQ(found.code, 0) << found.err.toStdString();
    // One query word finds both "Договор" and "договорам", whatever the case or ending.
    EXPECT_EQ(names(found), (QStringList{u"note"_s, u"order"_s}));
    EXPECT_EQ(names(admin({u"search"_s, u"contract"_s})), QStringList{u"price"_s});
    // Quotes ask for a phrase. The note has a form of the first word but not the second, and in
    // order.docx the phrase runs across the split between two runs.
    EXPECT_EQ(names(admin({u"search"_s, u"\"договор поставки\""_s})), QStringList{u"order"_s});
    EXPECT_TRUE(admin({u"search"_s, u"garbage"_s}).out.isEmpty());

    // A document made private is found only by members of its group.
    sql(u"UPDATE LISTDOC SET CODEGRPPRIVATE = 3 WHERE NAMEDOC = ?"_s, {u"order"_s});
    // The group number 3 must agree with the CODEGRPPRIVATE set above and with the number inside
    // the member identifier.
    sql(u"INSERT INTO UGRPPRIVATE (NAME, CODEGRP, IDTHIS) VALUES (?, 3, ?)"_s,
        {u"Кассир"_s, MakeMemberId(3, u"Кассир"_s)});
    EXPECT_EQ(names(admin({u"search"_s, u"договор"_s, u"--user"_s, u"Кассир"_s})),
              (QStringList{u"note"_s, u"order"_s}));
    // Петров has no row in UGRPPRIVATE, so the private order drops out and the open note remains.
    EXPECT_EQ(names(admin({u"search"_s, u"договор"_s, u"--user"_s, u"Петров"_s})), QStringList{u"note"_s});

    // Nothing is missing; --all reads every original again, and a repaired one is found.
    const AdminRun again = admin({u"index"_s, u"--computer"_s, u"COMP1"_s});
    // The count of 0 covers broken.pdf as well: an original found unreadable is not tried again by
    // a plain index run.
    EXPECT_TRUE(again.err.contains(u"0 documents to index"_s)) << again.err.toStdString();
    QDir registration(QDir(m_home).filePath(u"VELTREG"_s));
    // The import put its copy into VELTREG. It is looked up by extension, so the test need not
    // know the stored name, and there must be exactly one match.
    const QStringList pdfs = registration.entryList({u"*.pdf"_s}, QDir::Files);
    ASSERT_EQ(pdfs.size(), 1);
    ASSERT_TRUE(velt_test::writePdf(registration.filePath(pdfs.first()), {u"Акт сверки расчётов"_s}));
    const AdminRun all = admin({u"index"_s, u"--all"_s, u"--computer"_s, u"COMP1"_s});
    EXPECT_EQ(all.code, 0) << all.err.toStdString();
    EXPECT_TRUE(all.err.contains(u"indexed 4, unreadable 0"_s)) << all.err.toStdString();
    // The query is spelled with е and the text with ё, in another case form. The document keeps
    // the name it was imported under.
    EXPECT_EQ(names(admin({u"search"_s, u"расчеты"_s})), QStringList{u"broken"_s});
}

TEST_F(AdminIndexSearch, AnImportWithoutIndexLeavesTheTextsToIndex)
{
    ASSERT_TRUE(QDir().mkpath(tree(QString())));
    ASSERT_TRUE(velt_test::writeBytes(tree(u"memo.txt"_s), "служебная записка"));
    const AdminRun imported =
        admin({u"import"_s, m_dir.filePath(u"tree"_s), u"--computer"_s, u"COMP1"_s, u"--no-index"_s});
    ASSERT_EQ(imported.code, 0) << imported.err.toStdString();
    // With --no-index even the line that announces indexing is absent.
    EXPECT_FALSE(imported.err.contains(u"documents to index"_s)) << imported.err.toStdString();
    EXPECT_TRUE(admin({u"search"_s, u"записка"_s}).out.isEmpty());
    // The document was registered without its text, so a plain index run picks up exactly this
    // one.
    const AdminRun indexed = admin({u"index"_s, u"--computer"_s, u"COMP1"_s});
    EXPECT_TRUE(indexed.err.contains(u"1 documents to index"_s)) << indexed.err.toStdString();
    EXPECT_EQ(names(admin({u"search"_s, u"записки"_s})), QStringList{u"memo"_s});
}

TEST_F(AdminIndexSearch, AnotherComputersOriginalIsReadThroughItsShare)
{
    // The path is what the template from SetUp gives for computer COMP2 and share VELTREG.
    const QString share = m_dir.filePath(u"shares/COMP2/VELTREG"_s);
    ASSERT_TRUE(QDir().mkpath(share));
    ASSERT_TRUE(velt_test::writeOdt(QDir(share).filePath(u"lease.odt"_s), {u"Договор аренды склада"_s}));
    // The rows go straight into LISTDOC because no import was made on those computers. All three
    // name a computer other than COMP1, so none is read from the local folder.
    sql(u"INSERT INTO LISTDOC (CODE, NAMEDOC, IDTHISFULL, NAMEFILE, NETCOMPREG) VALUES (1, ?, ?, ?, ?)"_s,
        {u"Аренда"_s, u"0001:0001:0001:0001"_s, u"lease.odt"_s, u"COMP2"_s});
    // No folder is made for COMP3, which stands for a computer that is switched off.
    sql(u"INSERT INTO LISTDOC (CODE, NAMEDOC, IDTHISFULL, NAMEFILE, NETCOMPREG) VALUES (2, ?, ?, ?, ?)"_s,
        {u"Далёкий"_s, u"0001:0001:0001:0002"_s, u"far.txt"_s, u"COMP3"_s});
    // The file name climbs out of the share with "..", and is expected to count as unreadable
    // rather than as not reached.
    sql(u"INSERT INTO LISTDOC (CODE, NAMEDOC, IDTHISFULL, NAMEFILE, NETCOMPREG) VALUES (3, ?, ?, ?, ?)"_s,
        {u"Чужой путь"_s, u"0001:0001:0001:0003"_s, u"../lease.odt"_s, u"COMP2"_s});

    const AdminRun run = admin({u"index"_s, u"--computer"_s, u"COMP1"_s});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    // In order: lease.odt is read, the name with ".." is refused, and COMP3 is away. None of this
    // makes the exit code other than 0.
    EXPECT_TRUE(run.err.contains(u"indexed 1, unreadable 1, not reached 1"_s)) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(u"not reached: 0001:0001:0001:0002"_s)) << run.err.toStdString();
    EXPECT_EQ(names(admin({u"search"_s, u"склады"_s})), QStringList{u"Аренда"_s});
    // A computer that was away is tried again next time; a bad name is not.
    const AdminRun next = admin({u"index"_s, u"--computer"_s, u"COMP1"_s});
    // Only the COMP3 document is still waiting.
    EXPECT_TRUE(next.err.contains(u"1 documents to index"_s)) << next.err.toStdString();
}

TEST_F(AdminIndexSearch, AnOriginalOnAnSmbShareIsReadThroughLibsmbclient)
{
    const std::optional<velt_test::SmbTestServers> servers = velt_test::smbServersFromEnvironment();
    // Has to come before the first use of servers, which is empty when the environment describes
    // none.
    VELT_REQUIRE_SMB_SERVERS(servers);
    const QString conf = QDir(m_home).filePath(u"velt.conf"_s);
    // Replaces the folder resolver that SetUp chose. The program reads these values from
    // velt.conf, so they must be saved before it runs.
    m_settings.shareResolver = u"smb"_s;
    m_settings.shareUser = servers->user;
    // The key has to equal the NETCOMPREG value of the row below; it ties the computer name to the
    // test server's host and port.
    m_settings.shareHosts[u"BUH2"_s] = SmbEndpoint{servers->host, servers->buh2.port};
    m_settings.initialSharePassword = servers->password;
    QString error;
    ASSERT_TRUE(saveInstallationSettings(conf, m_settings, &error)) << error.toStdString();
    const QString name = velt_test::uniqueShareName(u"index"_s, u".docx"_s);
    const QString local = m_dir.filePath(name);
    ASSERT_TRUE(velt_test::writeDocx(local, {u"Доверенность на получение груза"_s}));
    // The package is built locally, since libzip needs a path, and its finished bytes are then
    // placed on the share.
    QFile file(local);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(velt_test::placeOnShare(servers->buh2, name, file.readAll()));
    sql(u"INSERT INTO LISTDOC (CODE, NAMEDOC, IDTHISFULL, NAMEFILE, NETCOMPREG) VALUES (1, ?, ?, ?, 'BUH2')"_s,
        {u"Доверенность"_s, u"0001:0001:0001:0001"_s, name});

    const AdminRun run = admin({u"index"_s, u"--computer"_s, u"COMP1"_s});
    // Removed before the results are checked, so the share is cleaned up whatever the run
    // returned.
    QFile::remove(servers->buh2.folder + u'/' + name);
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(u"indexed 1, unreadable 0, not reached 0"_s)) << run.err.toStdString();
    // The query words stand in another order and other forms than in the text, with further words
    // between them.
    EXPECT_EQ(names(admin({u"search"_s, u"грузы доверенности"_s})), QStringList{u"Доверенность"_s});
}

TEST_F(AdminIndexSearch, CtrlCKeepsTheTextsReadAndTheNextRunGoesOn)
{
    // Large enough that the signal should arrive while originals are still being read; with few
    // documents the run could end first.
    constexpr int kDocuments = 20000;
    const QString registration = QDir(m_home).filePath(u"VELTREG"_s);
    ASSERT_TRUE(QDir().mkpath(registration));
    {
        // The inner block closes this connection before the program opens the same database.
        VeltDatabase db(m_settings);
        QString error;
        ASSERT_TRUE(db.open(&error)) << error.toStdString();
        // One transaction for all the rows, since committing 20000 inserts one at a time would be
        // slow.
        VeltDatabase::WriteTransaction transaction(db);
        QSqlQuery insert(db.sql());
        ASSERT_TRUE(insert.prepare(
            u"INSERT INTO LISTDOC (CODE, NAMEDOC, IDTHISFULL, NAMEFILE, NETCOMPREG) VALUES (?, ?, ?, ?, 'COMP1')"_s));
        for (int i = 0; i < kDocuments; ++i) {
            const QString file = u"d%1.txt"_s.arg(i);
            ASSERT_TRUE(velt_test::writeBytes(QDir(registration).filePath(file), "служебная записка"));
            insert.addBindValue(i + 1);
            insert.addBindValue(u"Записка %1"_s.arg(i));
            // Numbers run from 1 to 20000, within the five digits an identifier gives a document,
            // so they stay distinct.
            insert.addBindValue(MakeDocumentId(1, 1, 1, i + 1));
            insert.addBindValue(file);
            ASSERT_TRUE(insert.exec());
        }
        transaction.commit();
    }
    // Started by hand because admin() waits for the end, and here a signal must reach the program
    // while it runs.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"VELT_HOME"_s);
    process.setProcessEnvironment(env);
    process.start(velt_test::program(u"velt-admin"_s), {u"index"_s, u"--computer"_s, u"COMP1"_s, u"--home"_s, m_home});
    ASSERT_TRUE(process.waitForStarted(10000));
    // waitForReadyRead watches the current read channel, and the awaited message comes on the
    // error output.
    process.setReadChannel(QProcess::StandardError);
    QByteArray err;
    // The output is gathered because the message may arrive in pieces. The loop also ends when the
    // program exits or stays silent for ten seconds, and the assertion below tells these cases
    // apart.
    while (!err.contains("documents to index") && process.waitForReadyRead(10000))
        err += process.readAllStandardError();
    ASSERT_TRUE(err.contains("documents to index")) << err.constData();
    ::kill(pid_t(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(30000));
    err += process.readAllStandardError();
    const QString said = QString::fromUtf8(err);
    // An interrupted run ends by itself with code 2, not 0 as a complete one does.
    ASSERT_EQ(process.exitCode(), 2) << said.toStdString();
    EXPECT_TRUE(said.contains(u"stopped: the texts read so far are kept"_s)) << said.toStdString();

    VeltDatabase db(m_settings);
    QString error;
    ASSERT_TRUE(db.open(&error)) << error.toStdString();
    // The query is local to the call, so no open SELECT remains on the database while the next run
    // writes.
    auto entries = [&db] {
        QSqlQuery count(db.sql());
        EXPECT_TRUE(count.exec(u"SELECT COUNT(*) FROM DOCTEXT"_s) && count.next());
        return count.value(0).toInt();
    };
    const int kept = entries();
    // Proves the run was really cut short. Zero kept texts would pass too, since the moment of the
    // signal is not fixed.
    EXPECT_LT(kept, kDocuments);

    const AdminRun rest = admin({u"index"_s, u"--computer"_s, u"COMP1"_s});
    ASSERT_EQ(rest.code, 0) << rest.err.toStdString();
    // If 1500 texts were kept, 18500 must be announced: kept texts are not read again.
    EXPECT_TRUE(rest.err.contains(u"%1 documents to index"_s.arg(kDocuments - kept))) << rest.err.toStdString();
    // One row per document in the end, with nothing lost or doubled over the two runs.
    EXPECT_EQ(entries(), kDocuments);
}

} // namespace
