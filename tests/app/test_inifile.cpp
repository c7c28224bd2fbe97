/*
 * Checks how IniFile reads, changes and saves a settings file in Windows-1251. Most tests put
 * exact bytes on the disk, load them, perhaps write values, and compare either the values read or
 * the bytes of the saved file. Values written stay in memory until save() is called, so the tests
 * of the file's contents call it first. The bytes are compared raw, which makes line ends,
 * spelling and unknown lines part of what is checked.
 */
#include "util/inifile.h"
#include "util/win1251.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

// The result of encode is taken without a check, so the text passed in may hold only characters
// that Windows-1251 has.
QByteArray cp1251(const QString& s)
{
    return *win1251::encode(s);
}

class IniFileTest : public ::testing::Test
{
protected:
    QString path() const { return m_dir.filePath(u"VELT.INI"_s); }
    void writeRaw(const QByteArray& bytes) const
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray readRaw() const
    {
        QFile f(path());
        // A file that cannot be opened gives the same empty array as an empty file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
};

TEST_F(IniFileTest, MissingFileReadsAsDefaults)
{
    IniFile ini(path());
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.readString(u"SELF"_s, u"VDisk"_s, u"Z"_s), u"Z"_s);
    EXPECT_EQ(ini.readInteger(u"WORK"_s, u"CodeTopStart"_s, 0), 0);
    // Loading and reading must not create the file; only a save may.
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(IniFileTest, SectionsAndKeysIgnoreCaseAndValuesAreTrimmedAndUnquoted)
{
    // The sample mixes what hand editing leaves: blanks around key and value, both kinds of
    // quotes, other letter case, and one line that ends in a bare line feed.
    writeRaw(cp1251(
        u"; comment\r\n[self]\r\n  namecomp =  бухгалтерия 2  \r\nVDISK=\"y:\"\n[Work]\r\nidGrpStart='0003:0012:'\r\n"_s));
    IniFile ini(path());
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.readString(u"SELF"_s, u"NameComp"_s, {}), u"бухгалтерия 2"_s);
    EXPECT_EQ(ini.readString(u"SELF"_s, u"VDisk"_s, {}), u"y:"_s);
    EXPECT_EQ(ini.readString(u"WORK"_s, u"idGrpStart"_s, {}), u"0003:0012:"_s);
    // A key of another section is not found.
    EXPECT_EQ(ini.readString(u"WORK"_s, u"NameComp"_s, u"-"_s), u"-"_s);
}

TEST_F(IniFileTest, IntegersThatAreNotWholeNumbersGiveTheDefault)
{
    struct Case
    {
        QString text;
        int expected;
    };
    // The default 7 is none of the valid values, so it shows that a text was refused. 99999999999
    // is a whole number but does not fit in 32 bits.
    const Case cases[] = {{u"5"_s, 5},     {u" 12 "_s, 12}, {u"-3"_s, -3}, {u"abc"_s, 7},
                          {u"12abc"_s, 7}, {u""_s, 7},      {u"1.5"_s, 7}, {u"99999999999"_s, 7}};
    for (const Case& c : cases) {
        writeRaw(cp1251(u"[ADMIN]\r\nIAmAdmin="_s + c.text + u"\r\n"_s));
        IniFile ini(path());
        ASSERT_TRUE(ini.load());
        EXPECT_EQ(ini.readInteger(u"ADMIN"_s, u"IAmAdmin"_s, 7), c.expected) << c.text.toStdString();
    }
}

TEST_F(IniFileTest, FreshFileIsWrittenInWriteOrderWithCrLfInWindows1251)
{
    IniFile ini(path());
    ASSERT_TRUE(ini.load());
    ASSERT_TRUE(ini.writeString(u"SELF"_s, u"NameComp"_s, u"ОТДЕЛ"_s));
    ASSERT_TRUE(ini.writeString(u"SELF"_s, u"VDisk"_s, u"Z"_s));
    ASSERT_TRUE(ini.writeInteger(u"WORK"_s, u"CodeTopStart"_s, 3));
    ASSERT_TRUE(ini.writeInteger(u"ADMIN"_s, u"IAmAdmin"_s, 0));
    ASSERT_TRUE(ini.save());
    // Sections and keys stand in the order of the calls above, and each Cyrillic letter takes one
    // byte.
    EXPECT_EQ(readRaw(), QByteArray("[SELF]\r\nNameComp=\xCE\xD2\xC4\xC5\xCB\r\nVDisk=Z\r\n"
                                    "[WORK]\r\nCodeTopStart=3\r\n[ADMIN]\r\nIAmAdmin=0\r\n"));
}

TEST_F(IniFileTest, RewriteKeepsForeignLinesAndSpellingAndPutsNewKeysAtTheEndOfTheirSection)
{
    writeRaw("; hand made\r\n[self]\r\nnamecomp=old\r\nOther=1\r\n\r\n[WORK]\r\nCodeTopStart=4\r\n");
    IniFile ini(path());
    ASSERT_TRUE(ini.load());
    ASSERT_TRUE(ini.writeString(u"SELF"_s, u"NameComp"_s, u"NEW"_s));
    ASSERT_TRUE(ini.writeString(u"SELF"_s, u"VDisk"_s, u"Y"_s));
    ASSERT_TRUE(ini.writeInteger(u"WORK"_s, u"CodeTopStart"_s, 0));
    ASSERT_TRUE(ini.writeString(u"WORK"_s, u"idGrpStart"_s, QString()));
    ASSERT_TRUE(ini.save());
    // The new VDisk goes after Other=1 and before the blank line that closes the section. The
    // changed key keeps its own spelling, namecomp, and a null string is written as a key with
    // nothing after the equals sign.
    EXPECT_EQ(readRaw(), QByteArray("; hand made\r\n[self]\r\nnamecomp=NEW\r\nOther=1\r\nVDisk=Y\r\n\r\n"
                                    "[WORK]\r\nCodeTopStart=0\r\nidGrpStart=\r\n"));
}

TEST_F(IniFileTest, ValueOutsideTheCodePageIsRefusedAndChangesNothing)
{
    writeRaw("[SELF]\r\nNameComp=PC1\r\n");
    IniFile ini(path());
    ASSERT_TRUE(ini.load());
    EXPECT_FALSE(ini.writeString(u"SELF"_s, u"NameComp"_s, u"PC\u4E2D"_s));
    // The refused value must not reach the memory either, or the save below would write it.
    EXPECT_EQ(ini.readString(u"SELF"_s, u"NameComp"_s, {}), u"PC1"_s);
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(readRaw(), QByteArray("[SELF]\r\nNameComp=PC1\r\n"));
}

// Found by fuzzing: the unassigned byte 0x98 decodes to U+FFFD and came back as "?", so a line
// the program does not know was changed by a rewrite.
TEST_F(IniFileTest, LinesItDoesNotKnowSurviveARewriteByteForByteEvenWithAnUnassignedByte)
{
    // The letter z is not a hex digit, so the escape ends after 98 and the z is a character of its
    // own.
    const QByteArray before = "[SELF]\r\nNameComp=BUH1\r\nNote=a\x98z\r\n[OTHER]\r\nKey=\x98\r\n";
    writeRaw(before);
    IniFile ini(path());
    ASSERT_TRUE(ini.load());
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(readRaw(), before);
    ASSERT_TRUE(ini.writeString(u"SELF"_s, u"NameComp"_s, u"BUH2"_s));
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(readRaw(), QByteArray("[SELF]\r\nNameComp=BUH2\r\nNote=a\x98z\r\n[OTHER]\r\nKey=\x98\r\n"));
}

// A write that the file system refuses (a full disk; here the file size limit) leaves the file as
// it was and is told: the settings of the computer are never replaced by an empty or cut file.
TEST_F(IniFileTest, ASaveThatCannotBeWrittenLeavesTheFileAsItWas)
{
    const QByteArray before = "[SELF]\r\nNameComp=BUH1\r\n[ADMIN]\r\nIAmAdmin=1\r\n";
    writeRaw(before);
    IniFile ini(path());
    ASSERT_TRUE(ini.load());
    ASSERT_TRUE(ini.writeString(u"WORK"_s, u"idDocStart"_s, u"0001:0001:0001:00001:"_s));
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error that
    // save() can report.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // 16 bytes are fewer than the 44 already in the file, so no complete version fits. Only the
    // soft limit is lowered, which allows the old value to be set again.
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked after the limit and the signal handler are restored, since
    // both hold for the whole process and would also affect the test's own output to a file.
    const bool saved_ok = ini.save();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(readRaw(), before);
    // The failed save must not leave a half-written helper file beside the original either.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"VELT.INI"_s});
}

} // namespace
