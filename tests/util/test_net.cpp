/*
 * Checks drive letters that stand for shares of other computers, with each share played by a local
 * folder. A connection passes from the remote name through a resolver, which turns computer and
 * share into a folder, to a drive table that ties the folder to a letter; file functions then
 * resolve paths such as Z:plan.doc through that table. The free functions reach the table and the
 * reporter through an installation object, which must therefore exist while they are called.
 * Results are checked as system error codes, and messages to the user as events noted by a
 * recording reporter.
 */
#include "platform_fixture.h"
#include "util/__Files.h"
#include "util/__Net.h"
#include "util/drivetable.h"
#include "util/installsettings.h"
#include "util/platform.h"
#include "util/shareresolver.h"

using namespace Qt::StringLiterals;

namespace {

// Three computers' shares under one folder, as the tests of several computers set them up.
class NetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        QDir root(m_root.path());
        ASSERT_TRUE(root.mkpath(u"BUH2/VELTREG"_s));
        ASSERT_TRUE(root.mkpath(u"CENTRAL/VELTREG"_s));
        ASSERT_TRUE(root.mkpath(u"VELTREG"_s)); // what ".." would reach
        ASSERT_TRUE(root.mkpath(u"BUH2/VELTREG/sub"_s));
        ASSERT_TRUE(root.mkpath(u"work"_s));
        writeFile(root.filePath(u"BUH2/VELTREG/plan.doc"_s), "plan of BUH2");
        writeFile(root.filePath(u"CENTRAL/VELTREG/plan.doc"_s), "plan of CENTRAL");
        // A plain file where a computer's folder would be: a path through it cannot lead to a
        // share, so connecting to it has to fail.
        writeFile(root.filePath(u"FILECOMP"_s), "a file, not a folder");
        m_drives = std::make_unique<DriveTable>(
            std::make_unique<FolderShareResolver>(m_root.path() + u"/{COMPUTER}/{SHARE}"_s));
        // The installation gets plain pointers to the reporter and the table, which stay owned by
        // the fixture. Members are destroyed in reverse order of declaration, so m_install,
        // declared last, goes before what it points to.
        m_install =
            std::make_unique<PlatformInstallation>(PlatformServices{&m_reporter, m_drives.get(), nullptr, nullptr});
    }

    QString share(const QString& computer) const { return m_root.path() + u'/' + computer + u"/VELTREG"_s; }

    QTemporaryDir m_root;
    RecordingReporter m_reporter;
    std::unique_ptr<DriveTable> m_drives;
    std::unique_ptr<PlatformInstallation> m_install;
};

// Follows one letter through its whole life. Before connecting and after disconnecting, its paths
// must not resolve; in between, copies and deletions through the letter must act on the share's
// folder.
TEST_F(NetTest, ConnectResolveCopyDisconnect)
{
    EXPECT_EQ(DisconnectNetworkDrive(u"Z"_s), kErrorNotConnected);
    ASSERT_EQ(ConnectNetworkDrive(u"\\\\BUH2\\VELTREG"_s, u"secret"_s, u"Z"_s), kErrorSuccess);
    // The letter was connected as "Z" and is looked up as "Z:" and "z": neither the colon nor the
    // case makes a different drive.
    EXPECT_EQ(m_drives->folderOf(u"Z:"_s), share(u"BUH2"_s));
    EXPECT_EQ(m_drives->remoteOf(u"z"_s), u"\\\\BUH2\\VELTREG"_s);

    EXPECT_EQ(resolveDrivePath(u"Z:plan.doc"_s), share(u"BUH2"_s) + u"/plan.doc"_s);
    EXPECT_EQ(resolveDrivePath(u"z:plan.doc"_s), share(u"BUH2"_s) + u"/plan.doc"_s);
    EXPECT_EQ(resolveDrivePath(u"Z:"_s), share(u"BUH2"_s));
    EXPECT_EQ(resolveDrivePath(u"Y:plan.doc"_s), std::nullopt);
    // The target exists, but ".." would leave the connected share for another computer's folder,
    // so the path must not resolve. In the next one, "sub/../../x" goes one level down and two up,
    // which also ends outside.
    EXPECT_EQ(resolveDrivePath(u"Z:../CENTRAL/VELTREG/plan.doc"_s), std::nullopt);
    EXPECT_EQ(resolveDrivePath(u"Z:sub/../../x"_s), std::nullopt);
    // A path without a drive letter comes back unchanged, so callers can pass local and drive
    // paths alike.
    EXPECT_EQ(resolveDrivePath(u"/local/path"_s), u"/local/path"_s);
    EXPECT_TRUE(fileExistsAt(u"Z:plan.doc"_s));
    EXPECT_FALSE(fileExistsAt(u"Z:other.doc"_s));

    const QString copy = m_root.path() + u"/work/plan.doc"_s;
    ASSERT_TRUE(CopyFileChecked(u"Z:plan.doc"_s, copy, false));
    EXPECT_EQ(readFile(copy), "plan of BUH2");
    writeFile(copy, "edited");
    ASSERT_TRUE(CopyFileChecked(copy, u"Z:plan.doc"_s, false));
    EXPECT_EQ(readFile(share(u"BUH2"_s) + u"/plan.doc"_s), "edited");
    EXPECT_EQ(DeleteFilesByMask(u"Z:*.doc"_s), 1);
    EXPECT_FALSE(fileExistsAt(u"Z:plan.doc"_s));

    EXPECT_EQ(DisconnectNetworkDrive(u"Z"_s), kErrorSuccess);
    EXPECT_EQ(DisconnectNetworkDrive(u"Z:"_s), kErrorNotConnected);
    EXPECT_EQ(resolveDrivePath(u"Z:plan.doc"_s), std::nullopt);
    EXPECT_FALSE(CopyFileChecked(copy, u"Z:plan.doc"_s, false));
    // These calls report by return value alone; even the failed ones must show the user nothing.
    EXPECT_TRUE(m_reporter.events.isEmpty());
}

TEST_F(NetTest, ConnectingAgainReplacesTheLettersConnection)
{
    ASSERT_EQ(ConnectNetworkDrive(u"\\\\BUH2\\VELTREG"_s, {}, u"Z:"_s), kErrorSuccess);
    ASSERT_EQ(ConnectNetworkDrive(u"\\\\CENTRAL\\VELTREG\\"_s, {}, u"Z"_s), kErrorSuccess);
    // Both shares hold a plan.doc with different text, so the content tells which computer the
    // letter now leads to.
    EXPECT_EQ(readFile(*resolveDrivePath(u"Z:plan.doc"_s)), "plan of CENTRAL");
    // The table itself refuses a second connection of a letter, as WNetAddConnection does.
    EXPECT_EQ(m_drives->addConnection(u"\\\\BUH2\\VELTREG"_s, {}, u"Z:"_s), kErrorAlreadyAssigned);
    EXPECT_EQ(m_drives->folderOf(u"Z"_s), share(u"CENTRAL"_s));
    // A failed connection leaves the letter disconnected: the old one was cancelled first.
    EXPECT_EQ(ConnectNetworkDrive(u"\\\\NOPE\\VELTREG"_s, {}, u"Z"_s), kErrorBadNetName);
    EXPECT_EQ(m_drives->folderOf(u"Z"_s), std::nullopt);
}

TEST_F(NetTest, ConnectionResults)
{
    struct Case
    {
        QString remote, password, drive;
        SystemErrorCode code;
    };
    // Several bad names would reach a folder that SetUp really makes if they were put into the
    // template unchecked: "BUH2/VELTREG" with share "sub" gives BUH2/VELTREG/sub, and computer "."
    // with share "BUH2" gives BUH2 itself. They must fail for their form, not for lack of a
    // folder. The last rows fix the bounds: a password of 64 characters passes and one of 65 does
    // not, and an overlong remote name gets a code of its own.
    const Case cases[] = {
        {u"\\\\BUH2\\VELTREG"_s, u"any password"_s, u"Z"_s, kErrorSuccess}, // a mounted folder takes any password
        {u"\\\\BUH2\\VELTREG\\"_s, {}, u"d:"_s, kErrorSuccess},
        {u"\\\\BUH2\\VELTREG:"_s, {}, u"D"_s, kErrorSuccess},
        {u"\\\\NOPE\\VELTREG"_s, {}, u"Z"_s, kErrorBadNetName},
        {u"\\\\BUH2\\OTHER"_s, {}, u"Z"_s, kErrorBadNetName},
        {u"\\\\FILECOMP\\VELTREG"_s, {}, u"Z"_s, kErrorBadNetName},
        {u"\\\\..\\VELTREG"_s, {}, u"Z"_s, kErrorBadNetName},
        {u"\\\\.\\BUH2"_s, {}, u"Z"_s, kErrorBadNetName},
        {u"\\\\BUH2\\.."_s, {}, u"Z"_s, kErrorBadNetName},
        {u"\\\\BUH2/VELTREG\\sub"_s, {}, u"Z"_s, kErrorBadNetName},
        {u"\\\\BUH2\\VELTREG/sub"_s, {}, u"Z"_s, kErrorBadNetName},
        {u"\\\\BUH2\\VELTREG\\sub"_s, {}, u"Z"_s, kErrorBadNetName},
        {u"\\\\BUH2"_s + QChar(u'\0') + u"\\VELTREG"_s, {}, u"Z"_s, kErrorBadNetName},
        {u"\\\\\\VELTREG"_s, {}, u"Z"_s, kErrorBadNetName},
        {u"BUH2\\VELTREG"_s, {}, u"Z"_s, kErrorBadNetName},
        {QString(), {}, u"Z"_s, kErrorBadNetName},
        {u"\\\\BUH2\\VELTREG"_s, {}, QString(), kErrorBadDevice},
        {u"\\\\BUH2\\VELTREG"_s, {}, u"1"_s, kErrorBadDevice},
        {u"\\\\BUH2\\VELTREG"_s, {}, u"ZZ"_s, kErrorBadDevice},
        {u"\\\\BUH2\\VELTREG"_s, {}, u"Ж"_s, kErrorBadDevice},
        {u"\\\\BUH2\\VELTREG"_s, {}, QString(40, u'Z'), kErrorBadDevice},
        {u"\\\\BUH2\\VELTREG"_s, QString(65, u'p'), u"Z"_s, kErrorInvalidPassword},
        {u"\\\\BUH2\\VELTREG"_s, QString(64, u'p'), u"Z"_s, kErrorSuccess},
        {u"\\\\BUH2\\"_s + QString(260, u'V'), {}, u"Z"_s, kErrorInvalidParameter},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConnectNetworkDrive(c.remote, c.password, c.drive), c.code)
            << c.remote.toStdString() << " -> " << c.drive.toStdString();
        // Frees the letter for the next case. After a failed connection there is nothing to cut,
        // so the result is ignored.
        DisconnectNetworkDrive(c.drive);
    }
    EXPECT_EQ(DisconnectNetworkDrive(u"1"_s), kErrorBadDevice);
    EXPECT_TRUE(m_reporter.events.isEmpty());
}

TEST_F(NetTest, UnknownShareIsReportedInWords)
{
    // The first argument decides whether a failure is shown: with true it gives a beep and a
    // message box, with false just the result. Success stays silent either way.
    EXPECT_FALSE(ConnectNetworkDriveReporting(true, u"\\\\NOPE\\VELTREG"_s, u"pw"_s, u"Z"_s));
    EXPECT_EQ(m_reporter.events,
              (QStringList{u"errorBeep"_s, u"box:СЕТЕВАЯ ОШИБКА : НЕ КОРРЕКТНОЕ СЕТЕВОЕ ИМЯ КОМПЬЮТЕРА"_s}));
    m_reporter.events.clear();
    EXPECT_FALSE(ConnectNetworkDriveReporting(false, u"\\\\NOPE\\VELTREG"_s, u"pw"_s, u"Z"_s));
    EXPECT_TRUE(ConnectNetworkDriveReporting(true, u"\\\\BUH2\\VELTREG"_s, u"pw"_s, u"Z"_s));
    EXPECT_TRUE(m_reporter.events.isEmpty());
}

// A null drive table is a valid set-up: connecting fails with the message for unsupported
// networking, and drive paths do not resolve.
TEST(Net, WithoutADriveTableNetworkingIsNotSupported)
{
    RecordingReporter reporter;
    PlatformInstallation install(PlatformServices{&reporter, nullptr, nullptr, nullptr});
    EXPECT_FALSE(ConnectNetworkDriveReporting(true, u"\\\\BUH2\\VELTREG"_s, {}, u"Z"_s));
    EXPECT_EQ(reporter.events,
              (QStringList{u"errorBeep"_s, u"box:СЕТЕВАЯ ОШИБКА : СЕТЕВЫЕ функции НЕ поддерживаются"_s}));
    EXPECT_EQ(resolveDrivePath(u"Z:x"_s), std::nullopt);
}

TEST(Net, ReportNetworkErrorTexts)
{
    struct Case
    {
        qint32 code;
        const char16_t* text;
    };
    // Codes are written as plain numbers so that a changed constant would show here. Codes without
    // a text of their own, such as 1234, -1 and 2, come out as question marks.
    const Case cases[] = {
        {5, u"ОТКАЗАНО В ДОСТУПЕ"},
        {8, u"НЕ хватает памяти"},
        {50, u"СЕТЕВЫЕ функции НЕ поддерживаются"},
        {59, u"СЕТЕВАЯ ОШИБКА"},
        {67, u"НЕ КОРРЕКТНОЕ СЕТЕВОЕ ИМЯ КОМПЬЮТЕРА"},
        {85, u"СОЕДИНЕНИЕ УЖЕ СУЩЕСТВУЕТ"},
        {86, u"НЕ КОРРЕКТНЫЙ ПАРОЛЬ"},
        {87, u"НЕ КОРРЕКТНЫЙ ВИРТУАЛЬНЫЙ ДИСК ИЛИ СЕТЕВОЕ ИМЯ"},
        {487, u"НЕ КОРРЕКТНЫЙ УКАЗАТЕЛЬ"},
        {1200, u"НЕ КОРРЕКТНОЕ ИМЯ ВИРТУАЛЬНОГО ДИСКА"},
        {2250, u"НЕ УДАЧНАЯ ПОПЫТКА СЕТЕВОГО СОЕДИНЕНИЯ"},
        {2401, u"НА ЗАДАННОМ ВИРТУАЛЬНОМ ДИСКЕ ОТКРЫТ ФАЙЛ"},
        {1234, u"???"},
        {-1, u"???"},
        {2, u"???"},
    };
    for (const Case& c : cases) {
        // A new reporter for each code starts with no events, so the comparison sees this code's
        // message alone. It is declared before the installation that points to it and so outlives
        // it.
        RecordingReporter reporter;
        PlatformInstallation install(PlatformServices{&reporter, nullptr, nullptr, nullptr});
        EXPECT_TRUE(ReportNetworkError(c.code));
        EXPECT_EQ(reporter.events,
                  (QStringList{u"errorBeep"_s, u"box:СЕТЕВАЯ ОШИБКА : "_s + QString::fromUtf16(c.text)}))
            << c.code;
    }
    RecordingReporter reporter;
    PlatformInstallation install(PlatformServices{&reporter, nullptr, nullptr, nullptr});
    // Code 0 means success: the function still returns true, but nothing is shown.
    EXPECT_TRUE(ReportNetworkError(0));
    EXPECT_TRUE(reporter.events.isEmpty());
}

TEST(ShareResolver, FolderTemplate)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(u"BUH2-VELTREG"_s));
    // This folder is the trap for the one-pass check below. With computer "{SHARE}" a second pass
    // would turn "{SHARE}-VELTREG" into "VELTREG-VELTREG", find it here and succeed.
    ASSERT_TRUE(QDir(root.path()).mkpath(u"VELTREG-VELTREG"_s));
    FolderShareResolver resolver(root.path() + u"/{COMPUTER}-{SHARE}"_s);
    const ShareResolver::Resolution ok = resolver.resolve(u"BUH2"_s, u"VELTREG"_s, {});
    EXPECT_EQ(ok.code, kErrorSuccess);
    EXPECT_EQ(ok.folder, root.path() + u"/BUH2-VELTREG"_s);
    // Placeholders are replaced in one pass: a name is never read as a template.
    EXPECT_EQ(resolver.resolve(u"{SHARE}"_s, u"VELTREG"_s, {}).code, kErrorBadNetName);

    // An empty template means that no shares are set up and gives "not supported"; a relative one,
    // which would depend on the working directory, gives a bad network name.
    EXPECT_EQ(FolderShareResolver(QString()).resolve(u"BUH2"_s, u"VELTREG"_s, {}).code, kErrorNotSupported);
    EXPECT_EQ(FolderShareResolver(u"relative/{COMPUTER}"_s).resolve(u"BUH2"_s, u"VELTREG"_s, {}).code,
              kErrorBadNetName);
}

TEST(ShareResolver, ChosenByTheInstallationSettings)
{
    InstallationSettings settings;
    settings.shareFolderTemplate = u"/srv/velt/{COMPUTER}/{SHARE}"_s;
    // shareResolver keeps its default here, and that default has to choose the folder resolver.
    // Nothing is resolved, so the template's folder need not exist.
    std::unique_ptr<ShareResolver> folder = makeShareResolver(settings);
    auto* asFolder = dynamic_cast<FolderShareResolver*>(folder.get());
    ASSERT_NE(asFolder, nullptr);
    EXPECT_EQ(asFolder->folderTemplate(), u"/srv/velt/{COMPUTER}/{SHARE}"_s);

    settings.shareResolver = u"carrier-pigeon"_s;
    QString error;
    // An unknown resolver name gives a null pointer and not the default, and the error text
    // repeats the name so that the wrong setting can be found.
    EXPECT_EQ(makeShareResolver(settings, &error), nullptr);
    EXPECT_TRUE(error.contains(u"carrier-pigeon"_s));
}

} // namespace
