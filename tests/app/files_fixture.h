/*
 * Builds a small office out of temporary directories and runs the form's commands on document
 * files against it. Links named after computers let one folder template lead to this program's
 * folder or to a second computer's, while a resolver and an opener record what was asked of them.
 * SetUp fills the register with one section, group and subgroup. startOn then lays out the
 * folders, logs in and puts its own platform services in place, so it has to run before anything
 * that uses the form or the drives.
 */
#pragma once

// Scenarios of the commands on document files: an office of computers whose registration folders
// are shares found by the folder template, this computer's program folder among them.

#include "tests/app/docs_fixture.h"
#include "util/__Str.h"
#include "util/drivetable.h"
#include "util/platform.h"
#include "util/shareresolver.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <memory>

namespace velt_test {

// The folder resolver that also remembers every share it was asked for ("BUH2/VELTREG").
class RecordingShareResolver final : public ShareResolver
{
public:
    explicit RecordingShareResolver(const QString& folderTemplate) : m_inner(folderTemplate) {}
    Resolution resolve(const QString& computer, const QString& share, const QString& password) override
    {
        // Noted before the inner resolver answers, so an attempt that fails is listed too.
        resolved << computer + u'/' + share;
        return m_inner.resolve(computer, share, password);
    }
    QStringList resolved;

private:
    FolderShareResolver m_inner;
};

// Remembers what it opened and which share the drive letter held at that moment.
class DriveAwareOpener final : public FileOpener
{
public:
    // Keeps a reference, so the drive table has to outlive the opener.
    explicit DriveAwareOpener(const DriveTable& drives) : m_drives(drives) {}
    Outcome open(const QString& path) override
    {
        opened << path;
        // An unconnected letter is noted as an empty string, which keeps this list parallel to
        // opened: entry i of both belongs to the same call.
        lettersAtOpen << m_drives.remoteOf(letter).value_or(QString());
        return outcome;
    }
    QString letter = QStringLiteral("Z:");
    QStringList opened;
    QStringList lettersAtOpen;
    Outcome outcome{true, 0};

private:
    const DriveTable& m_drives;
};

class FileCommandsScenario : public DocumentsScenario
{
protected:
    void SetUp() override
    {
        setUpBackend(backend());
        // The gtest macros inside setUpBackend return from that function alone, so a skip or
        // failure has to be noticed here before rows are inserted.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(m_office.isValid());
        ASSERT_TRUE(m_otherComputer.isValid());
        addSection(1, QStringLiteral("Общий"));
        addGroup(1, 1, QStringLiteral("Приказы"));
        addSubgroup(1, 1, 1, QStringLiteral("Входящие"));
    }

    virtual Backend backend() const { return Backend::SQLite; }

    void TearDown() override
    {
        // The test's own installation goes before the window's.
        m_network.reset();
        DocumentsScenario::TearDown();
    }

    // A document of subgroup 1/1/1; private when group > 0.
    void addFileDocument(int code, const QString& file, const QString& computer, int privateGroup = 0)
    {
        // Writes the register row and nothing else; a test makes the file with put, or leaves it
        // out to have a document without its file.
        insertRow(QStringLiteral("LISTDOC"), {{QStringLiteral("CODE"), code},
                                              {QStringLiteral("NAMEDOC"), QStringLiteral("Документ %1").arg(code)},
                                              {QStringLiteral("NAMEFILE"), file},
                                              {QStringLiteral("NETCOMPREG"), computer},
                                              {QStringLiteral("NAMEDOCFIND"), QStringLiteral("ДОКУМЕНТ %1").arg(code)},
                                              {QStringLiteral("CODETOPIC"), 1},
                                              {QStringLiteral("CODEGROUP"), 1},
                                              {QStringLiteral("CODESUBGROUP"), 1},
                                              {QStringLiteral("IDGROUP"), MakeGroupId(1, 1)},
                                              {QStringLiteral("IDSUBGROUP"), MakeSubgroupId(1, 1, 1)},
                                              {QStringLiteral("IDTHISFULL"), MakeDocumentId(1, 1, 1, code)},
                                              {QStringLiteral("CODEGRPPRIVATE"), privateGroup}});
    }

    // This computer is `computer` in an office with the central computer GLAV and the computer
    // BUH2 (another program folder); ini adds lines to VELT.INI. The user Петров logs in.
    void startOn(const QString& computer, const QByteArray& ini = {})
    {
        setCentralComputer(QStringLiteral("GLAV"));
        const QString office = m_office.path();
        ASSERT_TRUE(QDir().mkpath(office + QStringLiteral("/GLAV/VELTREG")));
        ASSERT_TRUE(QDir().mkpath(m_otherComputer.path() + QStringLiteral("/VELTREG")));
        // A path such as office/BUH2/VELTREG thereby lands in the second temporary directory.
        ASSERT_TRUE(QFile::link(m_otherComputer.path(), office + QStringLiteral("/BUH2")));
        // GLAV and BUH2 exist by now, so they are not linked again. Another name, such as BUH1,
        // becomes a link to this program's folder, and its share is then the program's own
        // VELTREG.
        if (!computer.isEmpty() && !QFileInfo::exists(office + u'/' + computer)) {
            ASSERT_TRUE(QFile::link(QDir(programFolder()).absolutePath(), office + u'/' + computer));
        }
        writeIni("[SELF]\r\nNameComp=" + computer.toUtf8() + "\r\n" + ini +
                 "[WORK]\r\nCodeTopStart=1\r\nidGrpStart=0001:0001:\r\nidSGrpStart=0001:0001:0001:\r\n");
        addUser(QStringLiteral("Петров"), QStringLiteral("pw"), 0);
        startAs(QStringLiteral("Петров"), QStringLiteral("pw"));
        // createForm, called through startAs, builds the window's installation, so the test's own
        // one is made after it and taken away first in TearDown.
        auto resolver = std::make_unique<RecordingShareResolver>(office + QStringLiteral("/{COMPUTER}/{SHARE}"));
        // The pointer is taken before the move below empties resolver.
        m_resolver = resolver.get();
        m_drives = std::make_unique<DriveTable>(std::move(resolver));
        m_opener = std::make_unique<DriveAwareOpener>(*m_drives);
        m_opener->letter = drivePrefix(form().CBVDisk->currentText());
        m_network =
            std::make_unique<PlatformInstallation>(PlatformServices{&reporter, m_drives.get(), m_opener.get(), &sound});
        prompter.clearRecord();
    }

    // Stands on the document with this code.
    void select(int code) { ASSERT_TRUE(form().TableDoc->findKey(MakeDocumentId(1, 1, 1, code))) << code; }

    QString registrationFolder() const { return programFolder() + QStringLiteral("VELTREG/"); }
    QString workFolder() const { return programFolder() + QStringLiteral("VELTWORK/"); }
    // For this computer's own name the path runs through the link to the same files as
    // registrationFolder; GLAV and BUH2 keep folders of their own.
    QString folderOf(const QString& computer) const
    {
        return m_office.path() + u'/' + computer + QStringLiteral("/VELTREG/");
    }

    static void put(const QString& path, const QByteArray& content)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(content);
    }
    static QByteArray contentOf(const QString& path)
    {
        QFile file(path);
        // The marker tells a file that cannot be opened from an existing empty one, which gives an
        // empty array.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // The names in a folder, hidden ones included, sorted.
    static QStringList filesIn(const QString& folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }
    // Nothing is connected to any letter.
    bool noLetterConnected() const
    {
        for (char16_t c = u'A'; c <= u'Z'; ++c)
            if (m_drives->folderOf(QString(QChar(c))))
                return false;
        return true;
    }

    QTemporaryDir m_office;
    QTemporaryDir m_otherComputer;
    // Not owned: the resolver belongs to the table in m_drives and goes with it.
    RecordingShareResolver* m_resolver = nullptr;
    // Members are destroyed in reverse order, so the installation goes before the opener, and the
    // opener before the drive table it refers to.
    std::unique_ptr<DriveTable> m_drives;
    std::unique_ptr<DriveAwareOpener> m_opener;
    std::unique_ptr<PlatformInstallation> m_network;
};

} // namespace velt_test
