// The decisions of the commands on originals, alone.

#include "app/originalrules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Checks the decisions behind the commands on originals as plain function calls, with no form,
// prompter or database. The functions take names or paths and, for the route, an administrator
// flag. They return a route, a refusal text that is std::nullopt when nothing stands in the way,
// or a yes or no. Only the folder comparison touches a disk, inside a temporary directory.
TEST(OriginalRules, WriteBackRouteFollowsWhereTheOriginalLiesAndWhoAsks)
{
    struct Case
    {
        QString registering, self, central;
        bool administrator;
        WriteBackRoute route;
    };
    // Names match with outer blanks and letter case ignored. Own wins over Central: GLAV against
    // "glav" is both and gives Own. The flag matters only for a third computer's document, where
    // BUH2 seen from BUH1 is ForeignRefused without it and Foreign with it; an unknown name stops
    // even the administrator.
    const Case cases[] = {
        {u" buh1 "_s, u"BUH1"_s, u"GLAV"_s, false, WriteBackRoute::Own},
        // The central computer's own documents are its own.
        {u"GLAV"_s, u"glav"_s, u"GLAV"_s, false, WriteBackRoute::Own},
        {u"glav"_s, u"BUH1"_s, u" GLAV"_s, false, WriteBackRoute::Central},
        {u"GLAV"_s, u"BUH1"_s, u"GLAV"_s, true, WriteBackRoute::Central},
        {u"BUH2"_s, u"BUH1"_s, u"GLAV"_s, false, WriteBackRoute::ForeignRefused},
        {u"BUH2"_s, u"BUH1"_s, u"GLAV"_s, true, WriteBackRoute::Foreign},
        {u"  "_s, u"BUH1"_s, u"GLAV"_s, true, WriteBackRoute::LocationUnknown},
        {u"BUH2"_s, u" "_s, u"GLAV"_s, true, WriteBackRoute::ComputerNameUnknown},
        {u"BUH2"_s, u"BUH1"_s, QString(), true, WriteBackRoute::CentralUnknown},
        // Without a central name an own document is still written back.
        {u"BUH1"_s, u"BUH1"_s, QString(), false, WriteBackRoute::Own},
    };
    for (const Case& c : cases)
        EXPECT_EQ(writeBackRoute({c.registering, c.self, c.central}, c.administrator), c.route)
            << c.registering.toStdString() << " / " << c.self.toStdString() << " / " << c.central.toStdString();
}

TEST(OriginalRules, MoveToTheCommonFolderNeedsBothNamesAndTwoComputers)
{
    EXPECT_EQ(moveToCommonRefusal(u" "_s, u"GLAV"_s), u"Не задано имя ВАШЕГО Компьютера !"_s);
    // With both names missing, the own computer's is reported first.
    EXPECT_EQ(moveToCommonRefusal(QString(), QString()), u"Не задано имя ВАШЕГО Компьютера !"_s);
    EXPECT_EQ(moveToCommonRefusal(u"BUH1"_s, u"  "_s), u"Не задано имя ЦЕНТРАЛЬНОГО Компьютера !"_s);
    EXPECT_EQ(moveToCommonRefusal(u" glav"_s, u"GLAV "_s),
              u"Бестлочь! Ваш Компьютер и есть ЦЕНТРАЛЬНЫЙ !  А Ваша папка и есть ОБЩАЯ !"_s);
    EXPECT_EQ(moveToCommonRefusal(u"BUH1"_s, u"GLAV"_s), std::nullopt);
}

TEST(OriginalRules, AChosenFileNameMustFitTheRegisterAsItIs)
{
    const QString longest(250, u'я');
    for (const QString& name : {u"план.doc"_s, u"Отчёт за 2026 год.xls"_s, u"noext"_s, longest})
        EXPECT_EQ(chosenFileNameRefusal(name), std::nullopt) << name.toStdString();
    // Nothing is trimmed or repaired, so one outer blank is enough for a refusal. The length limit
    // is exact: 250 letters pass, 251 do not.
    const QString refused[] = {u"a/b.doc"_s,         u".."_s,         QString(),        u"план 😀.doc"_s,
                               u"日本.doc"_s,        u" план.doc"_s,  u"план.doc "_s,   longest + u'я',
                               u"две\nстроки.doc"_s, u"план\t.doc"_s, u"план\x7f.doc"_s};
    for (const QString& name : refused)
        EXPECT_NE(chosenFileNameRefusal(name), std::nullopt) << name.toStdString();
    // The emoji takes two QChars; finding it whole between the quotes shows that the pair is not
    // split.
    EXPECT_TRUE(chosenFileNameRefusal(u"план 😀.doc"_s)->contains(u"«😀»"_s));
    // The line feed is shown as its code, \x0a, so the message itself stays on one line.
    EXPECT_EQ(chosenFileNameRefusal(u"две\nстроки.doc"_s),
              u"В имени файла \"две\\x0aстроки.doc\" есть управляющий символ (перевод строки, табуляция и т.п.). "
              u"Переименуйте файл !"_s);
}

TEST(OriginalRules, TheSameFolderHoweverItIsSpelled)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"VELTREG"_s)));
    // Two folders that differ only in case can exist side by side only on a case-sensitive file
    // system.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"veltreg"_s)));
    ASSERT_TRUE(QFile::link(dir.filePath(u"VELTREG"_s), dir.filePath(u"link"_s)));
    const QString folder = dir.path() + u"/VELTREG/"_s;
    EXPECT_TRUE(isInFolder(folder + u"a.doc"_s, folder));
    EXPECT_TRUE(isInFolder(dir.path() + u"/./VELTREG/a.doc"_s, folder));
    EXPECT_TRUE(isInFolder(dir.path() + u"/link/a.doc"_s, folder));
    EXPECT_FALSE(isInFolder(dir.path() + u"/veltreg/a.doc"_s, folder)) << "another folder on Linux";
    EXPECT_FALSE(isInFolder(dir.path() + u"/a.doc"_s, folder));
    // A folder that does not exist contains nothing, even when both paths are spelled alike.
    EXPECT_FALSE(isInFolder(dir.path() + u"/gone/a.doc"_s, dir.path() + u"/gone/"_s));
}

} // namespace
