#include "db/components.h"
#include "db/connection.h"
#include "db/schema.h"
#include "db/ttable.h"
#include "test_admin_support.h"
#include "util/installsettings.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// SQLite's locks on a file belong to the process: a second connection of the same process opened
// on the file must not drop the first one's. Otherwise another program that ends takes itself
// for the file's last user and removes the write-ahead log under the connections still open here,
// which then no longer see what other programs commit.
TEST(SqliteLocks, ASecondConnectionInTheProcessKeepsTheOtherProgramsCommitsVisible)
{
    velt_test::ensureApplication();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    InstallationSettings settings;
    settings.sqlitePath = dir.filePath(u"velt.db"_s);
    const QString conf = dir.filePath(u"velt.conf"_s);
    QString error;
    ASSERT_TRUE(saveInstallationSettings(conf, settings, &error)) << error.toStdString();

    VeltDatabase first(settings);
    ASSERT_TRUE(first.open(&error)) << error.toStdString();
    ASSERT_TRUE(createOrCheckSchema(first, &error)) << error.toStdString();
    VeltDatabase second(settings);
    ASSERT_TRUE(second.open(&error)) << error.toStdString();

    const auto runPeer = [&] {
        QProcess peer;
        peer.start(velt_test::program(u"velt_event_peer"_s), {conf, dir.path(), u"chat"_s});
        ASSERT_TRUE(peer.waitForFinished(30000)) << peer.errorString().toStdString();
        ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    };
    const auto rowsSeenBy = [](VeltDatabase& db) {
        TTable chat(db, components::TableChat());
        chat.open();
        return chat.recordCount();
    };
    runPeer();
    EXPECT_TRUE(QFileInfo::exists(settings.sqlitePath + u"-wal"_s)) << "the log of the open connections stays";
    runPeer();
    EXPECT_EQ(rowsSeenBy(first), 2);
    EXPECT_EQ(rowsSeenBy(second), 2);
    second.close();
    first.close();
}

} // namespace
