#include "util/installsettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

SettingsLoad loadWithInitialPassword(const QTemporaryDir& dir, const QString& password)
{
    const QString path = dir.filePath(u"velt.conf"_s);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[shares]\ninitial_password=" + password.toUtf8() + '\n');
    f.close();
    ::chmod(QFile::encodeName(path).constData(), 0600);
    return loadInstallationSettings(path, dir.path());
}

// The initial share password is handed to every connection; one that no connection takes is an
// error of the settings file, named there, and its text is not shown.
TEST(SharePasswordLimit, InitialSharePasswordLongerThanAConnectionTakesIsRefused)
{
    QTemporaryDir dir;
    const QString longest(64, u'ж');
    SettingsLoad load = loadWithInitialPassword(dir, longest);
    ASSERT_TRUE(load.ok) << load.error.toStdString();
    EXPECT_EQ(load.settings.initialSharePassword, longest);

    const QString tooLong = longest + u'ж';
    load = loadWithInitialPassword(dir, tooLong);
    EXPECT_FALSE(load.ok);
    EXPECT_TRUE(load.error.contains(u"[shares] initial_password"_s)) << load.error.toStdString();
    EXPECT_FALSE(load.error.contains(tooLong)) << load.error.toStdString();
}

} // namespace
