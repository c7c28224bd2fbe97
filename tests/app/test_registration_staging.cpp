// Copies for the registration folder take their names only once their rows are committed: a window
// killed in the middle of a drop leaves no named copy without its row, and the next start names the
// copies whose rows were committed and removes the others.

#include "rules/registrationstaging.h"
#include "tests/app/docs_fixture.h"
#include "tests/app/harness.h"
#include "util/__Str.h"
#include "util/installsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>

using namespace Qt::StringLiterals;

namespace velt_test {
namespace {

// Creates the parent folders first, so a test can name a path inside a folder that does not exist
// yet. The file is closed when the function returns, so its content can be read at once. A failed
// ASSERT leaves only this helper: the calling test is marked failed but goes on.
void put(const QString& path, const QByteArray& content)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

// A file that cannot be opened yields "<missing>", so a failed comparison tells it apart from an
// empty file.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Lists files only and does not descend, so the staging folder and its copies never appear here.
// The order by name lets tests compare the joined list with one string.
QStringList namedIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The names of `names` that `among` lacks, told briefly: how many, and the first.
std::string missing(const QStringList& names, const QStringList& among)
{
    QStringList lacking;
    for (const QString& name : names)
        if (!among.contains(name))
            lacking << name;
    return lacking.isEmpty() ? std::string() : std::to_string(lacking.size()) + " such as " + lacking[0].toStdString();
}

// Every file under the staging folders, running or left behind.
QStringList stagedIn(const QString& registrationFolder)
{
    // Only the last part of each path is kept, so the lists do not tell which run folder held a
    // copy. The iterator promises no order, hence the sort. A staging folder that does not exist
    // gives an empty list.
    QStringList staged;
    QDirIterator it(registrationFolder + u".velt-staging"_s, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        staged << it.next().section(u'/', -1);
    staged.sort();
    return staged;
}

class StagingFolder : public ::testing::Test
{
protected:
    // Ends with a slash because the tests append names directly. The folder itself comes into
    // being with the first file put into it.
    QString folder() const { return m_dir.path() + u"/VELTREG/"_s; }
    // The staging folder of a program that was killed: nobody holds its lock.
    QString leftBehind() const { return folder() + u".velt-staging/run-dead01/"_s; }

    QTemporaryDir m_dir;
};

// Four copies cover the outcomes: new.doc finds its name free, taken.doc meets a file it may not
// replace, old.doc meets one it may, and gone.doc is never named.
TEST_F(StagingFolder, ACopyTakesItsNameOnlyWhenToldAndNeverOverAnotherFileUnlessItReplacesIt)
{
    put(folder() + u"taken.doc"_s, "theirs");
    put(folder() + u"old.doc"_s, "old");
    {
        // The inner block ends the life of this object before the last checks, since its
        // destruction is what clears away gone.doc and the staging folder.
        RegistrationStaging staging(folder());
        for (const QString& name : {u"new.doc"_s, u"taken.doc"_s, u"old.doc"_s, u"gone.doc"_s}) {
            const QString staged = staging.stagedPath(name);
            ASSERT_TRUE(staged.startsWith(folder() + u".velt-staging/"_s)) << staged.toStdString();
            put(staged, "mine " + name.toUtf8());
        }
        EXPECT_EQ(namedIn(folder()).join(u'|'), u"old.doc|taken.doc"_s) << "nothing named yet";
        EXPECT_TRUE(staging.holds(u"new.doc"_s));

        EXPECT_TRUE(staging.name(u"new.doc"_s, false));
        EXPECT_FALSE(staging.name(u"taken.doc"_s, false)) << "another file holds the name";
        EXPECT_TRUE(staging.name(u"old.doc"_s, true));
        // A refused name also ends the staged copy: it is no longer held, and the next check finds
        // only gone.doc staged.
        EXPECT_FALSE(staging.holds(u"taken.doc"_s));
        EXPECT_EQ(stagedIn(folder()).join(u'|'), u"gone.doc"_s);
    }
    EXPECT_EQ(contentOf(folder() + u"new.doc"_s), "mine new.doc");
    EXPECT_EQ(contentOf(folder() + u"taken.doc"_s), "theirs");
    EXPECT_EQ(contentOf(folder() + u"old.doc"_s), "mine old.doc");
    EXPECT_EQ(namedIn(folder()).join(u'|'), u"new.doc|old.doc|taken.doc"_s);
    EXPECT_FALSE(QFileInfo::exists(folder() + u".velt-staging"_s)) << "what was not named goes, with the folder";
}

TEST_F(StagingFolder, ANameIsAvailableWhenFreeOrAWritableFileToReplace)
{
    put(folder() + u"file.doc"_s, "x");
    put(folder() + u"locked.doc"_s, "x");
    ASSERT_TRUE(QFile::setPermissions(folder() + u"locked.doc"_s, QFileDevice::ReadOwner));
    ASSERT_TRUE(QDir().mkpath(folder() + u"folder.doc"_s));
    // The link points to file.doc, which is writable and may be replaced, yet the link is refused
    // in both modes: the entry under the name is judged, not its target.
    ASSERT_TRUE(QFile::link(folder() + u"file.doc"_s, folder() + u"link.doc"_s));
    // `fresh` is the answer expected when the copy may not replace a file, `replacing` the one
    // when it may.
    struct Case
    {
        QString name;
        bool fresh;
        bool replacing;
    };
    const Case cases[] = {
        {u"free.doc"_s, true, true},     {u"file.doc"_s, false, true},  {u"locked.doc"_s, false, false},
        {u"folder.doc"_s, false, false}, {u"link.doc"_s, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RegistrationNameAvailable(folder(), c.name, false), c.fresh) << c.name.toStdString();
        EXPECT_EQ(RegistrationNameAvailable(folder(), c.name, true), c.replacing) << c.name.toStdString();
    }
}

TEST_F(StagingFolder, RecoveryNamesTheCopiesOfCommittedRowsRemovesTheRestAndSparesARunningProgram)
{
    put(leftBehind() + u"committed.doc"_s, "row written");
    put(leftBehind() + u"uncommitted.doc"_s, "no row");
    put(leftBehind() + u"clash.doc"_s, "staged");
    put(folder() + u"clash.doc"_s, "the original");
    // A second dead run, so that recovery has to go through several run folders while still
    // reading the rows once.
    put(folder() + u".velt-staging/run-dead02/other.doc"_s, "no row");
    // Stays alive through the recovery. Its busy.doc is among the committed names below, so only
    // the running owner keeps that copy from being named.
    RegistrationStaging running(folder());
    put(running.stagedPath(u"busy.doc"_s), "still copying");

    int asked = 0;
    const int named = RecoverRegistrationStaging(folder(), [&asked]() -> std::optional<QSet<QString>> {
        ++asked;
        return QSet<QString>{u"committed.doc"_s, u"clash.doc"_s, u"busy.doc"_s};
    });
    // Only committed.doc counts. clash.doc has a row too, but its name is occupied, so the
    // original stays and the staged copy is removed.
    EXPECT_EQ(named, 1);
    EXPECT_EQ(asked, 1) << "the rows are read once";
    EXPECT_EQ(contentOf(folder() + u"committed.doc"_s), "row written");
    EXPECT_EQ(contentOf(folder() + u"clash.doc"_s), "the original");
    EXPECT_EQ(namedIn(folder()).join(u'|'), u"clash.doc|committed.doc"_s);
    EXPECT_EQ(stagedIn(folder()).join(u'|'), u"busy.doc"_s) << "the running program's copy stays";
    EXPECT_TRUE(running.name(u"busy.doc"_s, false));
    EXPECT_EQ(contentOf(folder() + u"busy.doc"_s), "still copying");
}

// No value means that the rows could not be read, which differs from an empty set: with a set,
// copies whose names it lacks are removed; without one, nothing is touched.
TEST_F(StagingFolder, CopiesWaitForTheNextStartWhenTheRowsCannotBeRead)
{
    put(leftBehind() + u"committed.doc"_s, "row written");
    EXPECT_EQ(RecoverRegistrationStaging(folder(), [] { return std::optional<QSet<QString>>(); }), 0);
    EXPECT_EQ(stagedIn(folder()).join(u'|'), u"committed.doc"_s);
    // This call also empties the staging folder, which the last check depends on.
    EXPECT_EQ(RecoverRegistrationStaging(folder(), [] { return std::optional(QSet<QString>{u"committed.doc"_s}); }), 1);
    EXPECT_EQ(namedIn(folder()).join(u'|'), u"committed.doc"_s);
    // Nothing left behind: the rows are not read at all.
    EXPECT_EQ(RecoverRegistrationStaging(folder(),
                                         []() -> std::optional<QSet<QString>> {
                                             ADD_FAILURE() << "no staged copy to decide about";
                                             return std::nullopt;
                                         }),
              0);
}

class KilledDrop : public ScenarioTestOnBoth
{
protected:
    // Runs the event loop until `done` holds or `bound` has passed.
    template <typename Done> void waitUntil(Done done, std::chrono::milliseconds bound)
    {
        // Gives no sign of which condition ended the wait, so callers must check the state
        // afterwards. Processing events lets QProcess notice output and the end of its process.
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < bound.count()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(2);
        }
    }
    // A failed query counts as no rows, so a wait on this number simply goes on.
    int documentRows()
    {
        QSqlQuery query(checkDatabase().sql());
        return query.exec(u"SELECT COUNT(*) FROM LISTDOC"_s) && query.next() ? query.value(0).toInt() : 0;
    }
    QStringList rowFiles()
    {
        QStringList names;
        for (const QVariantMap& row : rowsOf(u"LISTDOC"_s))
            names << TrimmedBlanks(row.value(u"NAMEFILE"_s).toString());
        names.sort();
        return names;
    }
};

TEST_P(KilledDrop, AWindowKilledInTheMiddleOfADropLeavesNoNamedCopyWithoutItsRowAndTheNextStartClearsUp)
{
    addSection(1, u"Общий"_s);
    addGroup(1, 1, u"Приказы"_s);
    addSubgroup(1, 1, 1, u"Входящие"_s);
    addUser(u"peer"_s, u"pw"_s, 0);
    addUser(u"clerk"_s, u"pw"_s, 0);
    writeIni("[SELF]\r\nNameComp=BUH1\r\n[WORK]\r\nCodeTopStart=1\r\nidGrpStart=0001:0001:\r\n"
             "idSGrpStart=0001:0001:0001:\r\n");
    const QString conf = programFolder() + u"velt.conf"_s;
    QString error;
    ASSERT_TRUE(saveInstallationSettings(conf, settings(), &error)) << error.toStdString();
    // Enough files that the kill lands while the rows of the first batch are written.
    constexpr int kFiles = 3000;
    QTemporaryDir scans;
    // Each file holds its own number as text, so its content can later be worked out from its
    // name.
    for (int i = 0; i < kFiles; ++i)
        put(scans.filePath(u"скан %1.pdf"_s.arg(i, 4, 10, QChar(u'0'))), QByteArray::number(i));

    QProcess peer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    peer.setProcessEnvironment(environment);
    peer.start(QCoreApplication::applicationDirPath() + u"/velt_window_peer"_s,
               {conf, programFolder(), u"peer"_s, u"pw"_s, u"1000"_s, u"60000"_s, scans.path()});
    ASSERT_TRUE(peer.waitForStarted(10000));
    // Also true once the peer has ended, so an early exit fails at the next check with its error
    // output instead of using up the whole bound.
    const auto saidALine = [&peer] { return peer.canReadLine() || peer.state() != QProcess::Running; };
    waitUntil(saidALine, std::chrono::seconds(20));
    ASSERT_EQ(peer.readLine().trimmed(), QByteArray("ready")) << peer.readAllStandardError().toStdString();
    waitUntil(saidALine, std::chrono::seconds(10));
    ASSERT_EQ(peer.readLine().trimmed(), QByteArray("dropping")) << peer.readAllStandardError().toStdString();
    waitUntil([&] { return documentRows() > 0 || peer.state() != QProcess::Running; }, std::chrono::seconds(60));
    ASSERT_EQ(peer.state(), QProcess::Running) << peer.readAllStandardError().toStdString();
    ::kill(pid_t(peer.processId()), SIGKILL);
    // Rows and files are compared only after the process is gone, when it can no longer change
    // either.
    ASSERT_TRUE(peer.waitForFinished(10000));

    const QString folder = programFolder() + u"VELTREG/"_s;
    const QStringList rows = rowFiles();
    ASSERT_GT(rows.size(), 0);
    ASSERT_LT(rows.size(), kFiles) << "the drop ended before the kill";
    // Only this direction holds before the next start: a committed row may still have its copy in
    // staging. The reverse is checked after recovery.
    EXPECT_EQ(missing(namedIn(folder), rows), "") << "named copies without a row";
    EXPECT_FALSE(stagedIn(folder).isEmpty()) << "the kill came while copies waited for their rows";

    // The next start: the copies of committed rows take their names, the others go.
    startAs(u"clerk"_s, u"pw"_s);
    EXPECT_EQ(missing(namedIn(folder), rows), "") << "named copies without a row";
    EXPECT_EQ(missing(rows, namedIn(folder)), "") << "rows without their copies";
    EXPECT_TRUE(stagedIn(folder).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder + u".velt-staging"_s));
    // "скан " takes five characters, so for "скан 0042.pdf" mid(5, 4) gives "0042", which becomes
    // 42 and must match the content "42".
    for (const QString& name : rows)
        ASSERT_EQ(contentOf(folder + name), QByteArray::number(name.mid(5, 4).toInt())) << name.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, KilledDrop, ::testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

} // namespace
} // namespace velt_test
