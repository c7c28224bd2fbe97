// The embedded database file: refused at start-up when it is empty, cut short or not a database
// (and left as it was); created readable by its owner only; a database held by another program is
// waited for a bounded time and then refused in Russian.
#include "db/components.h"
#include "db/connection.h"
#include "db/errors.h"
#include "db/schema.h"
#include "db/ttable.h"
#include "test_admin_support.h"
#include "util/installsettings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Each test gets a fresh fixture and so a fresh temporary folder, which means no database file
// carries over from one test to the next. Every helper works on the one path that m_settings also
// names.
class DatabaseFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        velt_test::ensureApplication();
        ASSERT_TRUE(m_dir.isValid());
        m_settings.backend = InstallationSettings::Backend::SQLite;
        m_settings.sqlitePath = path();
    }

    QString path() const { return m_dir.filePath(u"velt.db"_s); }

    // Truncating makes the file hold exactly these bytes. An empty array leaves a file of 0 bytes
    // that exists, which is a different case from a missing file.
    void write(const QByteArray& bytes)
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // A file that cannot be opened reads as an empty array, just like an empty one, so tests that
    // care whether the file exists ask QFile::exists.
    QByteArray read() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A sound database of the program, as velt-admin init leaves it.
    QByteArray soundDatabase()
    {
        {
            // The inner block closes the connection before the side files are removed and the main
            // file is read.
            VeltDatabase db(m_settings);
            QString error;
            EXPECT_TRUE(db.open(&error)) << error.toStdString();
            EXPECT_TRUE(createOrCheckSchema(db, &error)) << error.toStdString();
            // The 200 long names push the file past 8192 bytes, which the tests that cut it short
            // depend on. Both %1 in the statement take the same number.
            for (int i = 0; i < 200; ++i)
                db.exec(u"INSERT INTO LISTTOPIC (CODE, NAME) VALUES (%1, 'Раздел номер %1 с длинным именем')"_s.arg(i));
            // Committed rows may still sit in the write-ahead log. The checkpoint moves them into
            // the main file; without it, removing the log below would lose them and read() would
            // return an incomplete database.
            db.exec(u"PRAGMA wal_checkpoint(TRUNCATE)"_s);
        }
        QFile::remove(path() + u"-wal"_s);
        QFile::remove(path() + u"-shm"_s);
        return read();
    }

    // Returns 0 when the file cannot be examined, which no expected mode equals. The mask drops
    // the file type bits: 0100600 for a regular file becomes 0600.
    static mode_t modeOf(const QString& file)
    {
        struct stat info
        {
        };
        if (::stat(QFile::encodeName(file).constData(), &info) != 0)
            return 0;
        return info.st_mode & 07777;
    }

    QTemporaryDir m_dir;
    InstallationSettings m_settings;
};

// The counterpart of the refusals below: it shows that openForProgram accepts what soundDatabase()
// builds, so a refusal there comes from the damage and not from the way the file was made.
TEST_F(DatabaseFiles, ASoundDatabaseOpensForTheProgram)
{
    soundDatabase();
    VeltDatabase db(m_settings);
    QString error;
    EXPECT_TRUE(openForProgram(db, &error)) << error.toStdString();
}

TEST_F(DatabaseFiles, EmptyCutShortAndForeignFilesAreRefusedNamedAndLeftAsTheyWere)
{
    const QByteArray sound = soundDatabase();
    // Guarantees that cutting to 5000 and to 4096 bytes really takes something away.
    ASSERT_GT(sound.size(), 8192);
    struct Case
    {
        const char* name;
        QByteArray bytes;
        QString says;
    };
    // Overwriting the first five bytes keeps the length at 3000, so this file is neither empty nor
    // something that starts like a database.
    QByteArray junk(3000, 'x');
    junk.replace(0, 5, "hello");
    const QList<Case> cases{
        {"empty", QByteArray(), u"пуст (0 байт)"_s},
        {"cut in the middle of a page", sound.left(5000), u"обрезан"_s},
        {"cut at a page", sound.left(4096), u"обрезан"_s},
        {"junk", junk, u"не является базой данных velt"_s},
        {"another SQLite database", QByteArray(), u"нет таблиц velt"_s},
    };
    // The message must name the file, the reason and the tool to use, and the bytes must be the
    // same before and after the attempt.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path());
        // This case needs a real database without the program's tables, so it is made through a
        // connection of its own. That connection is gone before the bytes are recorded, so its
        // closing cannot be mistaken for a change by openForProgram.
        if (QString::fromLatin1(c.name) == u"another SQLite database"_s) {
            VeltDatabase other(m_settings);
            QString error;
            ASSERT_TRUE(other.open(&error)) << error.toStdString();
            other.exec(u"CREATE TABLE NOTES (TEXT TEXT)"_s);
        } else {
            write(c.bytes);
        }
        const QByteArray before = read();
        VeltDatabase db(m_settings);
        QString error;
        EXPECT_FALSE(openForProgram(db, &error));
        EXPECT_FALSE(db.isOpen());
        EXPECT_TRUE(error.contains(path())) << error.toStdString();
        EXPECT_TRUE(error.contains(c.says)) << error.toStdString();
        EXPECT_TRUE(error.contains(u"velt-admin"_s)) << error.toStdString();
        EXPECT_EQ(read(), before) << "the file was changed";
        // The other four files have to be refused without a write-ahead log appearing beside them.
        // A genuine database must be opened to learn which tables it has, so it is exempt.
        if (QString::fromLatin1(c.name) != u"another SQLite database"_s) {
            EXPECT_FALSE(QFile::exists(path() + u"-wal"_s)) << "SQLite was let near the file";
        }
    }
}

// A plain open() creates a missing file, as other tests here rely on. openForProgram must not, or
// a mistyped path would quietly yield a new empty database.
TEST_F(DatabaseFiles, AMissingFileIsRefusedAndNotCreated)
{
    VeltDatabase db(m_settings);
    QString error;
    EXPECT_FALSE(openForProgram(db, &error));
    EXPECT_EQ(error, u"Нет базы данных %1. Создайте её командой velt-admin init."_s.arg(path()));
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(DatabaseFiles, NewDatabaseFilesAreReadableByTheirOwnerOnly)
{
    // Under mask 022 an ordinary new file gets 0644, so finding 0600 proves that the program
    // narrows the rights itself. The mask belongs to the whole process, hence the restoring call
    // at the end.
    const mode_t old = ::umask(022);
    {
        VeltDatabase db(m_settings);
        QString error;
        ASSERT_TRUE(db.open(&error)) << error.toStdString();
        ASSERT_TRUE(createOrCheckSchema(db, &error)) << error.toStdString();
        // While a connection is open the write-ahead log and its index exist.
        for (const QString& suffix : {u""_s, u"-wal"_s, u"-shm"_s}) {
            SCOPED_TRACE(suffix.toStdString());
            ASSERT_TRUE(QFile::exists(path() + suffix));
            EXPECT_EQ(modeOf(path() + suffix), mode_t(0600));
        }
    }
    ::umask(old);
}

TEST_F(DatabaseFiles, ADatabaseHeldByAnotherProgramIsWaitedForABoundedTimeThenRefusedInRussian)
{
    soundDatabase();
    const QString conf = m_dir.filePath(u"velt.conf"_s);
    QString error;
    ASSERT_TRUE(saveInstallationSettings(conf, m_settings, &error)) << error.toStdString();

    QProcess peer;
    peer.start(velt_test::program(u"velt_event_peer"_s), {conf, m_dir.path(), u"hold"_s, u"4000"_s});
    // The peer prints "held" once it has the database. Reading that line first ensures that the
    // post below meets the lock and does not run ahead of it.
    ASSERT_TRUE(peer.waitForReadyRead(10000)) << peer.readAllStandardError().toStdString();
    ASSERT_EQ(peer.readLine().trimmed(), QByteArray("held"));

    VeltDatabase db(m_settings);
    db.setBusyTimeout(std::chrono::milliseconds(700));
    ASSERT_TRUE(db.open(&error)) << error.toStdString();
    TTable top(db, components::TableTop());
    top.setReadOnly(false);
    top.open();
    top.append();
    // soundDatabase() used codes 0 to 199, so 1000 is free and only the lock can make the post
    // fail.
    top.fieldByName(u"CODE"_s).setAsInteger(1000);
    top.fieldByName(u"NAME"_s).setAsString(u"Новый"_s);
    QElapsedTimer waited;
    waited.start();
    try {
        top.post();
        FAIL() << "the post went through a database held by another program";
    } catch (const EDatabaseError& e) {
        const qint64 ms = waited.elapsed();
        // The wait is set to 700 ms. At least 600 shows that the post did wait, with some slack
        // for the timer; less than 3500 shows that it gave up in bounded time.
        EXPECT_GE(ms, 600);
        EXPECT_LT(ms, 3500);
        EXPECT_TRUE(e.message().startsWith(u"База данных занята (файл %1)"_s.arg(path()))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(u"повторите её чуть позже"_s));
        EXPECT_TRUE(e.message().contains(u"Сообщение драйвера: database is locked"_s)) << e.message().toStdString();
    }
    // The row stays in editing, so nothing typed is lost; it posts once the other program lets go.
    EXPECT_EQ(top.state(), TableState::Insert);
    // Once the peer has exited, the very same pending row is posted again without being typed
    // anew.
    ASSERT_TRUE(peer.waitForFinished(10000));
    EXPECT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    top.post();
    EXPECT_TRUE(top.findKey(1000));
}

} // namespace
