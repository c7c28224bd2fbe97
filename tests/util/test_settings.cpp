/*
 * Exercises loading and saving of the settings file on a real file in a temporary folder. Tests
 * put velt.conf in place, either as literal text with chosen permissions or through
 * saveInstallationSettings, then load it and compare the result with what was put there. A load
 * gives back settings with an ok flag, and a refused one also carries two texts: an error for the
 * administrator's tool and a Russian message for the window. Both are checked for naming the file
 * and for leaving secret values out. The second argument of the load is the program folder, on
 * which default and relative database paths are built.
 */
#include "util/installsettings.h"
#include "util/secrets.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// GoogleTest builds a new fixture for each test, so every test starts with an empty folder and no
// velt.conf until it makes one.
class SettingsFile : public ::testing::Test
{
protected:
    QString confPath() const { return m_dir.filePath(u"velt.conf"_s); }

    // The mode defaults to 0600 because a file open to group or others is refused before its
    // contents matter. An ASSERT that fails here leaves only this helper: the test goes on and
    // fails at its later checks.
    void write(const QByteArray& text, mode_t mode = 0600)
    {
        QFile f(confPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();
        // The mode is set explicitly: a new file gets its mode from the umask, and truncating an
        // existing one keeps the mode it had, which matters to tests that write several times.
        ASSERT_EQ(::chmod(QFile::encodeName(confPath()).constData(), mode), 0);
    }

    // Gives the permission bits alone, as the mask drops the file type. When stat fails the test
    // is marked failed and the zeroed structure gives 0.
    mode_t modeOf(const QString& path) const
    {
        struct stat st
        {
        };
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        return st.st_mode & 0777;
    }

    QTemporaryDir m_dir;
};

// The window shows the message: Russian, whatever the English words of the administrator's tool.
bool inRussian(const QString& message)
{
    // The range runs from А to я and leaves out Ё and ё. One letter in it is enough, so Latin
    // paths and key names may stand in the message.
    bool cyrillic = false;
    for (const QChar c : message)
        cyrillic = cyrillic || (c.unicode() >= 0x0410 && c.unicode() <= 0x044F);
    // An English fragment rejects the message even when it has Cyrillic too, which catches a
    // Russian frame around an untranslated reason. The search is case sensitive.
    for (const QString& english : {u"unknown"_s, u"expected"_s, u"is not"_s, u"twice"_s, u"malformed"_s,
                                   u"required"_s, u"outside"_s, u"not a"_s, u"open to"_s})
        if (message.contains(english))
            return false;
    return cyrillic;
}

} // namespace

TEST_F(SettingsFile, MissingFileGivesTheEmbeddedSqliteDefaultWithoutSecrets)
{
    const SettingsLoad load = loadInstallationSettings(confPath(), m_dir.path());
    ASSERT_TRUE(load.ok) << load.error.toStdString();
    EXPECT_EQ(load.settings.backend, InstallationSettings::Backend::SQLite);
    EXPECT_EQ(load.settings.sqlitePath, QDir(m_dir.path()).filePath(u"velt.db"_s));
    EXPECT_TRUE(load.settings.adminPasswordHash.isEmpty());
    EXPECT_TRUE(load.settings.secretKey.isEmpty());
    EXPECT_TRUE(load.settings.initialSharePassword.isEmpty());
    EXPECT_EQ(load.settings.shareResolver, u"folder"_s);
    EXPECT_EQ(load.settings.shareFolderTemplate, u"/srv/velt/{COMPUTER}/{SHARE}"_s);
}

// The backend, resolver and folder template differ from the defaults a missing file gives, so one
// of these lost on the way shows up as a mismatch.
TEST_F(SettingsFile, SaveThenLoadKeepsEveryValue)
{
    InstallationSettings s;
    s.backend = InstallationSettings::Backend::PostgreSQL;
    s.sqlitePath = u"/var/lib/velt/velt.db"_s;
    s.pgHost = u"db.office"_s;
    s.pgPort = 6543;
    s.pgDatabase = u"velt"_s;
    s.dbUser = u"velt_app"_s;
    // Outer spaces, quotes, the separator, both comment signs, a backslash and a line break:
    // written plainly as key=value, this password would be cut, trimmed or split over two lines.
    s.dbPassword = u"  \"quoted\" = # ; \\ back\nslash "_s;
    s.adminPasswordHash = HashPassword(u"MASTERKEY"_s, CheapHashCost());
    s.initialSharePassword = u"Пароль папок"_s;
    s.secretKey = NewSecretKey();
    s.shareResolver = u"smb"_s;
    s.shareFolderTemplate = u"/mnt/{COMPUTER}/{SHARE}"_s;

    QString error;
    ASSERT_TRUE(saveInstallationSettings(confPath(), s, &error)) << error.toStdString();
    EXPECT_EQ(modeOf(confPath()), 0600u);
    // Hidden files are listed too, so a temporary file left beside the saved one would fail here.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"velt.conf"_s});

    // The folder differs from the one in the saved path, so an absolute database path has to come
    // back untouched.
    const SettingsLoad load = loadInstallationSettings(confPath(), u"/elsewhere"_s);
    ASSERT_TRUE(load.ok) << load.error.toStdString();
    const InstallationSettings& r = load.settings;
    EXPECT_EQ(r.backend, s.backend);
    EXPECT_EQ(r.sqlitePath, s.sqlitePath);
    EXPECT_EQ(r.pgHost, s.pgHost);
    EXPECT_EQ(r.pgPort, s.pgPort);
    EXPECT_EQ(r.pgDatabase, s.pgDatabase);
    EXPECT_EQ(r.dbUser, s.dbUser);
    EXPECT_EQ(r.dbPassword, s.dbPassword);
    EXPECT_EQ(r.adminPasswordHash, s.adminPasswordHash);
    EXPECT_EQ(r.initialSharePassword, s.initialSharePassword);
    EXPECT_EQ(r.secretKey, s.secretKey);
    EXPECT_EQ(r.shareResolver, s.shareResolver);
    EXPECT_EQ(r.shareFolderTemplate, s.shareFolderTemplate);
}

TEST_F(SettingsFile, SavingReplacesAnOpenFileWithAPrivateOne)
{
    // Rewriting the file in place would keep 0644, and the load below would then refuse what was
    // just saved.
    write("[database]\nbackend=sqlite\n", 0644);
    InstallationSettings s;
    s.sqlitePath = u"/x/velt.db"_s;
    ASSERT_TRUE(saveInstallationSettings(confPath(), s, nullptr));
    EXPECT_EQ(modeOf(confPath()), 0600u);
    EXPECT_TRUE(loadInstallationSettings(confPath(), m_dir.path()).ok);
}

TEST_F(SettingsFile, SavingIntoAMissingFolderFailsWithAnError)
{
    QString error;
    EXPECT_FALSE(saveInstallationSettings(m_dir.filePath(u"no/such/velt.conf"_s), InstallationSettings{}, &error));
    EXPECT_TRUE(error.contains(u"velt.conf"_s)) << error.toStdString();
}

TEST_F(SettingsFile, SavingRefusesAKeyOrHashThatCouldNotBeReadBack)
{
    InstallationSettings badKey;
    badKey.secretKey = QByteArray(16, 'k');
    InstallationSettings badHash;
    badHash.adminPasswordHash = u"masterkey"_s;
    // The refusal has to come before anything is created at the path, and the error must not
    // repeat the rejected hash text.
    for (const InstallationSettings& s : {badKey, badHash}) {
        QString error;
        EXPECT_FALSE(saveInstallationSettings(confPath(), s, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(error.contains(u"masterkey"_s)) << error.toStdString();
        EXPECT_FALSE(QFile::exists(confPath()));
    }
}

TEST_F(SettingsFile, RelativeDatabasePathLiesInTheProgramFolder)
{
    // Also covers spaces around the equals sign and capitals in the backend's name.
    write("[database]\nbackend = SQLite\npath = data/register.db\n");
    const SettingsLoad load = loadInstallationSettings(confPath(), u"/opt/velt"_s);
    ASSERT_TRUE(load.ok) << load.error.toStdString();
    EXPECT_EQ(load.settings.sqlitePath, u"/opt/velt/data/register.db"_s);
}

TEST_F(SettingsFile, CommentsBlankLinesAndCrLfAreAccepted)
{
    // A carriage return kept at the line's end would become part of the password and fail the
    // comparison below.
    write("# velt\r\n\r\n; old style comment\r\n[shares]\r\ninitial_password = veltreg\r\n");
    const SettingsLoad load = loadInstallationSettings(confPath(), m_dir.path());
    ASSERT_TRUE(load.ok) << load.error.toStdString();
    EXPECT_EQ(load.settings.initialSharePassword, u"veltreg"_s);
}

TEST_F(SettingsFile, FileOpenToGroupOrOthersIsRefused)
{
    // Group read, others read, group write, then read for both: one extra bit of any of these
    // kinds is enough to refuse the file.
    for (mode_t mode : {0640, 0604, 0620, 0644}) {
        write("[database]\nbackend=sqlite\n", mode);
        const SettingsLoad load = loadInstallationSettings(confPath(), m_dir.path());
        EXPECT_FALSE(load.ok) << std::oct << mode;
        EXPECT_TRUE(load.error.contains(confPath())) << load.error.toStdString();
        EXPECT_TRUE(load.error.contains(u"chmod 600"_s)) << load.error.toStdString();
        EXPECT_TRUE(load.message.contains(confPath())) << load.message.toStdString();
        EXPECT_TRUE(load.message.contains(u"chmod 600"_s)) << load.message.toStdString();
        EXPECT_TRUE(inRussian(load.message)) << load.message.toStdString();
    }
}

TEST_F(SettingsFile, BadValuesNameTheFileAndTheKey)
{
    struct Case
    {
        // The text is the whole file; mentions is what the error must contain. A value such as
        // ":2:" is the number of the offending line, used where no key can be named.
        QByteArray text;
        QString mentions;
    };
    // Among the less plain cases, 70000 is over the highest port, 65535; a PostgreSQL backend
    // without a database name is reported under the key that is absent; and a repeated key is
    // refused although both its values are valid.
    const Case cases[] = {
        {"[database]\nbackend=firebird\n", u"[database] backend"_s},
        {"[database]\nport=54x32\n", u"[database] port"_s},
        {"[database]\nport=70000\n", u"[database] port"_s},
        {"[database]\nbackend=postgresql\nhost=db\n", u"[database] name"_s},
        {"[security]\nsecret_key=c2hvcnQ=\n", u"[security] secret_key"_s},
        {"[security]\nsecret_key=not*base64*at*all*not*base64*at*all*xx==\n", u"[security] secret_key"_s},
        {"[security]\nadmin_password_hash=masterkey\n", u"[security] admin_password_hash"_s},
        {"[shares]\nresolver=nfs\n", u"[shares] resolver"_s},
        {"[shares]\nfolder_templat=/srv\n", u"[shares] folder_templat"_s},
        {"[database]\nport=1\nport=2\n", u"[database] port"_s},
        {"[sharez]\nresolver=folder\n", u"[sharez]"_s},
        {"backend=sqlite\n", u":1:"_s},
        {"[database\nbackend=sqlite\n", u":1:"_s},
        {"[database]\njust words\n", u":2:"_s},
        {"[database]\npassword=\"unterminated\n", u"[database] password"_s},
        {"[database]\nuser=\xff\xfe\n", u"UTF-8"_s},
    };
    for (const Case& c : cases) {
        write(c.text);
        const SettingsLoad load = loadInstallationSettings(confPath(), m_dir.path());
        EXPECT_FALSE(load.ok) << c.text.constData();
        EXPECT_TRUE(load.error.contains(confPath())) << load.error.toStdString();
        EXPECT_TRUE(load.error.contains(c.mentions)) << load.error.toStdString();
        EXPECT_TRUE(load.message.contains(confPath())) << load.message.toStdString();
        EXPECT_TRUE(inRussian(load.message)) << load.message.toStdString();
        // Line numbers are required only in the error. Section, key and encoding must appear in
        // the window's message as well.
        if (!c.mentions.startsWith(u':')) {
            EXPECT_TRUE(load.message.contains(c.mentions)) << load.message.toStdString();
        }
    }
}

TEST_F(SettingsFile, ErrorsNeverShowSecretValues)
{
    // A value of the wrong form is what a parser is most likely to quote, so both texts are
    // searched for it.
    write("[security]\nsecret_key=SuperSecretKeyText\n");
    SettingsLoad load = loadInstallationSettings(confPath(), m_dir.path());
    EXPECT_FALSE(load.ok);
    EXPECT_FALSE(load.error.contains(u"SuperSecretKeyText"_s)) << load.error.toStdString();
    EXPECT_FALSE(load.message.contains(u"SuperSecretKeyText"_s)) << load.message.toStdString();

    write("[security]\nadmin_password_hash=MyPlainPassword\n");
    load = loadInstallationSettings(confPath(), m_dir.path());
    EXPECT_FALSE(load.ok);
    EXPECT_FALSE(load.error.contains(u"MyPlainPassword"_s)) << load.error.toStdString();
    EXPECT_FALSE(load.message.contains(u"MyPlainPassword"_s)) << load.message.toStdString();
}

TEST_F(SettingsFile, AFolderInPlaceOfTheFileIsAnError)
{
    // Something exists at the path but cannot be read as a file, so it must not be treated like a
    // missing file, which loads the defaults.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(u"velt.conf"_s));
    const SettingsLoad load = loadInstallationSettings(confPath(), m_dir.path());
    EXPECT_FALSE(load.ok);
    EXPECT_TRUE(load.error.contains(confPath()));
}

// A file far larger than any settings file is refused by its size, before it is read into memory;
// one just within the limit is read as usual.
TEST_F(SettingsFile, AFileOverOneMegabyteIsRefusedBeforeItIsRead)
{
    // The limit is inclusive: 1048576 bytes load, 1048577 do not.
    const qint64 limit = 1024 * 1024;
    const QByteArray settings = "[database]\nbackend=sqlite\n";
    struct Case
    {
        const char* name;
        qint64 size;
        bool loads;
    };
    for (const Case& c : {Case{"100 MB", 100 * limit, false}, Case{"one byte over", limit + 1, false},
                          Case{"exactly 1 MB", limit, true}}) {
        SCOPED_TRACE(c.name);
        // Near the limit comment lines fill it, so that nothing but its size could refuse it; the
        // 100 MB file is sparse and takes no room on disk.
        QByteArray text = settings;
        if (c.size <= limit + 1) {
            // Each filler line is 2 + 77 + 1 = 80 bytes. For the exact limit, 26 bytes of settings
            // and 13106 lines make 1048506, leaving 70 for the last comment.
            const QByteArray line = "# " + QByteArray(77, 'x') + '\n';
            while (text.size() + line.size() <= c.size)
                text += line;
            // The 2 stands for the comment sign and the line break, so 70 remaining bytes take 68
            // letters. At least 2 bytes must remain; the size check below catches a changed
            // settings text that breaks this.
            text += '#' + QByteArray(c.size - text.size() - 2, 'y') + '\n';
            ASSERT_EQ(text.size(), c.size);
            write(text);
        } else {
            write(text);
            // Growing the file keeps the 0600 set by write, so permissions cannot be the reason
            // for the refusal.
            ASSERT_TRUE(QFile::resize(confPath(), c.size));
        }
        const SettingsLoad load = loadInstallationSettings(confPath(), m_dir.path());
        EXPECT_EQ(load.ok, c.loads) << load.error.toStdString();
        if (c.loads)
            continue;
        EXPECT_TRUE(load.error.contains(confPath())) << load.error.toStdString();
        EXPECT_TRUE(load.error.contains(u"larger than 1 MB"_s)) << load.error.toStdString();
        EXPECT_TRUE(load.message.contains(u"больше 1 МБ"_s)) << load.message.toStdString();
        EXPECT_TRUE(inRussian(load.message)) << load.message.toStdString();
    }
}
