/*
 * Checks which file operations make a DatabaseFileWatch on velt.db emit written. Each case changes
 * one file in a temporary folder while two watches run, then appends to the file called mark,
 * whose notice tells the test that it may count. A separate test covers folders on which start
 * must return false and leave the watch inactive.
 */
#include "db/databasefilewatch.h"
#include "test_admin_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

void append(const QString& path, const QByteArray& bytes = "page")
{
    // Append mode creates a missing file, so the same call serves to make a file and to write to
    // one. QFile closes at the end of the scope, which hands the bytes to the system before the
    // caller goes on.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

struct WriteCase
{
    const char* name;
    std::function<void(const QDir&)> write;
    bool noticed;
};

void PrintTo(const WriteCase& c, std::ostream* out)
{
    *out << c.name;
}

class DatabaseFileWatchWrites : public ::testing::TestWithParam<WriteCase>
{
};

// The watch is started on velt.db, which exists; a second watch on a file beside it is the mark
// that every notice of the case's writes has been read, so that "not noticed" is seen without waiting
// for a time.
TEST_P(DatabaseFileWatchWrites, NoticesWritesToTheDatabaseAndItsLogOnly)
{
    velt_test::ensureApplication();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir folder(dir.path());
    append(folder.filePath(u"velt.db"_s));
    append(folder.filePath(u"mark"_s));
    // The log must be there before the watch starts in this case alone. ItsLogCreatedAfterTheWatch
    // makes the same write, but there it creates the file.
    if (std::string_view(GetParam().name) == "ItsLogWritten")
        append(folder.filePath(u"velt.db-wal"_s));

    DatabaseFileWatch watch;
    DatabaseFileWatch mark;
    ASSERT_TRUE(watch.start(folder.filePath(u"velt.db"_s)));
    ASSERT_TRUE(mark.start(folder.filePath(u"mark"_s)));
    EXPECT_TRUE(watch.active());
    int notices = 0;
    bool marked = false;
    QObject::connect(&watch, &DatabaseFileWatch::written, &watch, [&] { ++notices; });
    QObject::connect(&mark, &DatabaseFileWatch::written, &mark, [&] { marked = true; });

    GetParam().write(folder);
    append(folder.filePath(u"mark"_s));
    QEventLoop loop;
    // The loop is run only if the mark has not been noticed yet, as a quit before exec would be
    // lost. The ten-second timer merely ends a hopeless wait, and marked is then still false.
    QObject::connect(&mark, &DatabaseFileWatch::written, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if (!marked)
        loop.exec();
    ASSERT_TRUE(marked);
    QCoreApplication::processEvents();
    // Only the presence of a notice is compared, not the number, since one change may give
    // several.
    EXPECT_EQ(notices > 0, GetParam().noticed) << notices << " notices";
}

const WriteCase kWrites[] = {
    {"TheDatabase", [](const QDir& d) { append(d.filePath(u"velt.db"_s)); }, true},
    {"ItsLogWritten", [](const QDir& d) { append(d.filePath(u"velt.db-wal"_s)); }, true},
    {"ItsLogCreatedAfterTheWatch", [](const QDir& d) { append(d.filePath(u"velt.db-wal"_s)); }, true},
    {"ReplacedWhole",
     [](const QDir& d) {
         // The content is written under another name and then moved into place, as a restore would
         // do it.
         append(d.filePath(u"restored"_s));
         ASSERT_TRUE(QFile::remove(d.filePath(u"velt.db"_s)));
         ASSERT_TRUE(QFile::rename(d.filePath(u"restored"_s), d.filePath(u"velt.db"_s)));
     },
     true},
    {"TheSharedIndex", [](const QDir& d) { append(d.filePath(u"velt.db-shm"_s)); }, false},
    {"AnotherDatabasesLog", [](const QDir& d) { append(d.filePath(u"other.db-wal"_s)); }, false},
    {"AnotherFile", [](const QDir& d) { append(d.filePath(u"velt.db.bak"_s)); }, false},
};

INSTANTIATE_TEST_SUITE_P(Writes, DatabaseFileWatchWrites, ::testing::ValuesIn(kWrites),
                         [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST(DatabaseFileWatch, StartFailsWhereTheFolderCannotBeWatched)
{
    velt_test::ensureApplication();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DatabaseFileWatch watch;
    EXPECT_FALSE(watch.start(dir.filePath(u"gone/velt.db"_s)));
    EXPECT_FALSE(watch.active());
    // Here the parent path exists but is a plain file, unlike the missing folder above.
    append(dir.filePath(u"file"_s));
    EXPECT_FALSE(watch.start(dir.filePath(u"file/velt.db"_s))) << "not a folder";
    EXPECT_FALSE(watch.active());
}

} // namespace
