// The earlier originals of a document in the common folder of a central computer reached over SMB
// (a Samba server of the test's own): kept by a rename on the server, whole when the server goes in
// the middle of a write-back, and gone with the document.

#include "app/deleterules.h"
#include "db/documenthistory.h"
#include "db/ttable.h"
#include "dialogs/dbcontrols.h"
#include "tests/app/docs_fixture.h"
#include "tests/smb_test_servers.h"
#include "util/__Str.h"
#include "util/drivetable.h"
#include "util/platform.h"
#include "util/smbshareresolver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace velt_test {
namespace {

// Runs write-back, restore and delete of one document through the program's own commands while its
// common folder sits on a throwaway Samba server named GLAV. SetUp registers plan.doc, starts the
// program and then puts in a drive table whose resolver leads to that server. The tests script the
// answers first, trigger the command next and check last that the answers were used up. Results
// are read from the server's folder on disk and from the database, past the SMB connection, so
// they can be checked even while the server is down.
const QString kFirstQuestion = u"Вы желаете ОРИГИНАЛ  уничтожить, а вместо него копию записать ? "_s;
const QString kLastQuestion = u"Последний раз спрашиваю. Заменим ОРИГИНАЛ на КОПИЮ ? "_s;

// An unreadable file yields a marker instead of an empty array, so a lost original cannot pass for
// an empty one in a comparison.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The ASSERT macros leave this helper but not the test that called it; the test goes on, marked as
// failed. The data is flushed when the QFile closes at the end of the scope.
void put(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size());
}

class SmbDocumentVersions : public DocumentsScenario
{
protected:
    void SetUp() override
    {
        m_servers = smbServersFromEnvironment();
        VELT_REQUIRE_SMB_SERVERS(m_servers);
        DocumentsScenario::SetUp();
        // A skip or a fatal failure inside the base SetUp merely returns from that function, so it
        // has to be asked about here before more is built on it.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_glav = std::make_unique<DisposableSmbServer>(*m_servers);
        ASSERT_TRUE(m_glav->start());
        addSection(1, u"Общий"_s);
        addGroup(1, 1, u"Приказы"_s);
        addSubgroup(1, 1, 1, u"Входящие"_s);
        addUser(u"Петров"_s, u"pw"_s, 0);
        // Set before startAs, so the program starts with the password the Samba server accepts.
        settings().initialSharePassword = m_servers->password;
        // These bytes become version 1 at the first write-back.
        put(share() + u"plan.doc"_s, "registered");
        ASSERT_TRUE(handToServer(m_glav->server(), share() + u"plan.doc"_s, 0660));
        addDocument(1, 1, 1, 1, u"План"_s, u"plan.doc"_s, u"GLAV"_s);
        setCentralComputer(u"GLAV"_s);
        // The administrator's computer, which may also delete the common folder's documents.
        writeIni("[SELF]\r\nNameComp=BUH1\r\n[ADMIN]\r\nIAmAdmin=1\r\n[WORK]\r\nCodeTopStart=1\r\n"
                 "idGrpStart=0001:0001:\r\nidSGrpStart=0001:0001:0001:\r\n");
        startAs(u"Петров"_s, u"pw"_s);
        triggerAction(u"N4"_s);
        prompter.clearRecord();
        // The document's row knows its computer only as GLAV; this map turns the name into the
        // host and port where the test server listens.
        std::map<QString, SmbEndpoint> hosts{{u"GLAV"_s, SmbEndpoint{m_servers->host, m_glav->port()}}};
        auto resolver = std::make_unique<SmbShareResolver>(m_servers->user, hosts);
        // The raw pointer is taken before ownership moves into the drive table and is valid as
        // long as m_drives lives.
        m_resolver = resolver.get();
        m_drives = std::make_unique<DriveTable>(std::move(resolver));
        m_network = std::make_unique<PlatformInstallation>(PlatformServices{&reporter, m_drives.get(), &opener, &sound});
        // The write-back, restore and delete commands work on the current row, so the cursor has
        // to stand on the document.
        ASSERT_TRUE(form().TableDoc->findKey(MakeDocumentId(1, 1, 1, 1)));
    }

    void TearDown() override
    {
        // The installation holds a pointer to m_drives, so it goes first, while the drive table
        // still exists.
        m_network.reset();
        m_glav.reset();
        // GoogleTest calls TearDown even after a skipped SetUp. Without servers the base SetUp did
        // not run, so its TearDown must not run either.
        if (m_servers)
            DocumentsScenario::TearDown();
    }

    QString share() const { return m_glav->share() + u'/'; }
    QString versionsFolder() const { return share() + kVersionsFolder + u'/'; }
    // Looks the row up by the CODE the fixture gave it. Gives -1 when the query fails or the row
    // is gone, so after a deletion it can no longer be used to build version file names.
    qint64 documentId()
    {
        QSqlQuery query(checkDatabase().sql());
        return query.exec(u"SELECT VELT_ID FROM LISTDOC WHERE CODE = 1"_s) && query.next()
                   ? query.value(0).toLongLong()
                   : -1;
    }
    // The version files on the server's disk, by number.
    QMap<int, QByteArray> versionFiles()
    {
        // A map sorted by number keeps the comparisons independent of the order in which the
        // directory is listed.
        QMap<int, QByteArray> out;
        const QString prefix = QString::number(documentId()) + u'-';
        for (const QString& name : QDir(versionsFolder()).entryList(QDir::Files | QDir::Hidden)) {
            EXPECT_TRUE(name.startsWith(prefix)) << name.toStdString();
            // A version file is named by document id, dash and number: with id 5, "5-2" is cut
            // after "5-" and gives 2. A remainder that is not a number turns into key 0, so a
            // stray file shows up in the comparison.
            out.insert(name.mid(prefix.size()).toInt(), contentOf(versionsFolder() + name));
        }
        return out;
    }
    // Places the edited working copy, scripts both confirmations in the order they are asked and
    // triggers the command. It does not check that the questions came; the caller does that with
    // verifyAllAnswered.
    void writeBack(const QByteArray& content)
    {
        put(programFolder() + u"VELTWORK/plan.doc"_s, content);
        prompter.expectConfirm(kFirstQuestion, true);
        prompter.expectConfirm(kLastQuestion, true);
        triggerAction(u"N19"_s);
    }

    // Empty when no servers are configured; TearDown relies on this to know whether the base was
    // set up.
    std::optional<SmbTestServers> m_servers;
    std::unique_ptr<DisposableSmbServer> m_glav;
    SmbShareResolver* m_resolver = nullptr;
    std::unique_ptr<DriveTable> m_drives;
    std::unique_ptr<PlatformInstallation> m_network;
};

// With two versions kept, the third write-back pushes out version 1 ("registered") and leaves 2
// and 3. Restoring 2 makes its bytes the original and stores the replaced "third edit" as version
// 4, so 3 and 4 remain.
TEST_F(SmbDocumentVersions, ThreeWriteBacksKeepTwoVersionsAndARestoreKeepsTheReplacedOne)
{
    form().setVersionsKept(2);
    writeBack("first edit");
    writeBack("second edit");
    writeBack("third edit");
    prompter.verifyAllAnswered();
    EXPECT_EQ(contentOf(share() + u"plan.doc"_s), "third edit");
    EXPECT_EQ(versionFiles(), (QMap<int, QByteArray>{{2, "first edit"}, {3, "second edit"}}));
    // The SHA256 column is compared below, so the digests have to be finished before the rows are
    // read.
    form().waitForVersionDigests();
    const QList<QVariantMap> rows = rowsOf(u"DOCVERSION"_s);
    ASSERT_EQ(rows.size(), 2);
    // The digests of the bytes kept, read back from the share or known from the write before.
    for (const QVariantMap& row : rows) {
        // Row and file are paired by version number. A row without a file gets an empty array here
        // and fails on the digest and the size.
        const QByteArray bytes = versionFiles().value(row.value(u"NUMVERSION"_s).toInt());
        EXPECT_EQ(row.value(u"SHA256"_s).toString(),
                  QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        EXPECT_EQ(row.value(u"SIZEFILE"_s).toLongLong(), bytes.size());
    }
    // Nothing of the writes is left beside the original.
    EXPECT_EQ(QDir(share()).entryList(QDir::Files | QDir::Hidden), QStringList{u"plan.doc"_s});

    prompter.expectConfirm(u"Сделать версию 2 оригиналом документа ? Нынешний оригинал сохранится как версия."_s,
                           true);
    EXPECT_TRUE(form().RestoreVersion(2));
    prompter.verifyAllAnswered();
    EXPECT_EQ(contentOf(share() + u"plan.doc"_s), "first edit");
    EXPECT_EQ(versionFiles(), (QMap<int, QByteArray>{{3, "second edit"}, {4, "third edit"}}));
    // Three write-backs and a restore share one session instead of logging in anew for each
    // command.
    EXPECT_EQ(m_resolver->sessionsOpened(), 1);
}

TEST_F(SmbDocumentVersions, AWriteBackCutOffByTheServerLeavesTheOriginalAndTheVersionsWhole)
{
    writeBack("first edit");
    prompter.verifyAllAnswered();
    ASSERT_EQ(versionFiles(), (QMap<int, QByteArray>{{1, "registered"}}));
    // Eight megabytes against a threshold of one: the server stops well before the copy could be
    // complete.
    const QByteArray big(8 * 1024 * 1024, 'n');
    put(programFolder() + u"VELTWORK/plan.doc"_s, big);
    m_resolver->setWriteObserver([this](qint64 written) {
        if (written >= 1024 * 1024)
            m_glav->stop();
    });
    prompter.expectConfirm(kFirstQuestion, true);
    prompter.expectConfirm(kLastQuestion, true);
    // The message names the local working copy, not the path on the share.
    prompter.expectError(u"НЕ удачное копирование файла : \"%1\"  !"_s.arg(programFolder() + u"VELTWORK/plan.doc"_s));
    triggerAction(u"N19"_s);
    prompter.verifyAllAnswered();
    EXPECT_EQ(contentOf(share() + u"plan.doc"_s), "first edit");
    EXPECT_EQ(versionFiles(), (QMap<int, QByteArray>{{1, "registered"}}));
    const qint64 document = documentId();
    // The database must agree with the disk: the failed write-back leaves no row for a version
    // that does not exist.
    EXPECT_EQ(documentVersions(checkDatabase(), document).size(), 1);

    // With the server back, the next write-back finds everything as it was and goes on; the number
    // the cut write took is not given again.
    m_resolver->setWriteObserver({});
    ASSERT_TRUE(m_glav->restart());
    writeBack("second edit");
    prompter.verifyAllAnswered();
    EXPECT_EQ(contentOf(share() + u"plan.doc"_s), "second edit");
    // The cut write-back used number 2, so the replaced "first edit" is stored as 3 and a gap
    // stays between the two.
    EXPECT_EQ(versionFiles(), (QMap<int, QByteArray>{{1, "registered"}, {3, "first edit"}}));
    EXPECT_EQ(documentVersions(checkDatabase(), document).size(), 2);
}

TEST_F(SmbDocumentVersions, ADeletedDocumentLeavesNoVersionFilesOnTheShare)
{
    writeBack("first edit");
    writeBack("second edit");
    ASSERT_EQ(versionFiles().size(), 2);
    prompter.expectDeleteRecord(true);
    // Two questions come for one click, first the navigator's about the record, then the
    // document's own.
    prompter.expectConfirm(deletetexts::kConfirmDocument, true);
    form().DBNavigator4->click(DBNavigator::Delete);
    prompter.verifyAllAnswered();
    EXPECT_TRUE(rowsOf(u"LISTDOC"_s).isEmpty());
    EXPECT_FALSE(QFile::exists(share() + u"plan.doc"_s));
    // The folder is listed directly, because versionFiles() needs the id of a row that no longer
    // exists. A folder removed altogether gives an empty list as well.
    EXPECT_TRUE(QDir(versionsFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(rowsOf(u"DOCVERSION"_s).isEmpty());
}

} // namespace
} // namespace velt_test
