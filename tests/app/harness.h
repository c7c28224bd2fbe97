#pragma once

// Scenario tests of the main window: a TForm1 built off screen on a temporary program folder
// and a temporary database (SQLite, or a scratch PostgreSQL database on the test server), with a
// scripted prompter, a fixed clock, a scripted random source and a recording sound player.

#include "app/appstate.h"
#include "app/prompter.h"
#include "app/services.h"
#include "app/wd1.h"
#include "db/connection.h"
#include "util/drivetable.h"
#include "util/fileopener.h"
#include "util/installsettings.h"
#include "util/platform.h"
#include "util/platformreporter.h"
#include "util/soundplayer.h"

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace velt_test {

enum class BoxKind
{
    Message,
    Error,
    Confirm,
    YesNoCancel,
    Input,
    OpenFile,
    SaveFile,
    DeleteRecord,
    Dialog
};

const char* kindName(BoxKind kind);

// One box the window showed, with the sound that was played last before it (empty if none
// since the previous box).
struct RecordedBox
{
    BoxKind kind = BoxKind::Message;
    QString caption;
    QString text;
    QString sound;
};

// One progress the window showed, with every step it was told.
struct RecordedProgress
{
    QString caption;
    int maximum = 0;
    bool cancellable = false;
    QList<std::pair<int, QString>> steps;
    bool closed = false;
};

// Answers every box from a queue of expectations, in order. A box that does not match the next
// expectation (kind and text) fails the test and gets the negative answer.
class ScriptedPrompter final : public Prompter
{
public:
    ~ScriptedPrompter() override;

    void expectMessage(const QString& text);
    void expectError(const QString& text);
    // An error box whose text holds this piece, such as the server's own words in a database error.
    void expectErrorContaining(const QString& piece);
    void expectConfirm(const QString& text, bool ok);
    void expectYesNoCancel(const QString& text, Answer answer);
    // prompt is the input box's prompt; nullopt answers Cancel.
    void expectInput(const QString& prompt, std::optional<QString> answer);
    void expectOpenFile(std::optional<QString> answer);
    void expectSaveFile(std::optional<QString> answer);
    // The save dialog answered with a file and the file type chosen in it (an entry of its filter).
    void expectSaveFileOfType(const QString& answer, const QString& type);
    void expectDeleteRecord(bool ok);
    // A modal dialog by objectName; answer may fill its widgets and returns the result code.
    void expectDialog(const QString& objectName, std::function<int(QDialog&)> answer);
    // The login dialog "PswDlg3": types name and password and presses OK, or Cancel.
    void expectLogin(const QString& name, const QString& password);
    void expectLoginCancel();

    const QList<RecordedBox>& boxes() const { return m_boxes; }
    QStringList boxTexts() const;
    bool allAnswered() const { return m_queue.empty(); }
    // Fails the test for every expectation left unanswered, and forgets them.
    void verifyAllAnswered();
    // Forgets the boxes shown so far and the sound that would be paired with the next box.
    void clearRecord()
    {
        m_boxes.clear();
        m_lastSound.clear();
    }
    // Runs inside every box and dialog, as the event loop would while it is on screen (not again
    // inside a box that it opens itself).
    std::function<void()> whileShown;
    // Inputs seen by the last input box (caption, initial text, masked).
    QString lastInputCaption() const { return m_lastInputCaption; }
    QString lastInputInitial() const { return m_lastInputInitial; }
    bool lastInputMasked() const { return m_lastInputMasked; }
    // What the last open dialog was given (folder, filter, the entry chosen at its opening).
    QString lastOpenFolder() const { return m_lastOpenFolder; }
    QString lastOpenFilter() const { return m_lastOpenFilter; }
    QString lastOpenSelectedFilter() const { return m_lastOpenSelectedFilter; }

    void message(const QString& caption, const QString& text) override;
    using Prompter::message;
    void errorBox(const QString& text) override;
    bool confirm(const QString& text) override;
    Answer yesNoCancel(const QString& text) override;
    std::optional<QString> inputBox(const QString& caption, const QString& prompt, const QString& initial,
                                    bool masked) override;
    std::optional<QString> openFileDialog(const QString& caption, const QString& folder,
                                          const QString& filter) override;
    std::optional<QString> openFileDialogSelecting(const QString& caption, const QString& folder, const QString& filter,
                                                   const QString& selectedFilter) override;
    std::optional<QString> saveFileDialog(const QString& caption, const QString& folder,
                                          const QString& filter) override;
    std::optional<SavedFile> saveFileDialogTyped(const QString& caption, const QString& folder,
                                                 const QString& filter) override;
    // The filter the last save dialog was given.
    QString lastSaveFilter() const { return m_lastSaveFilter; }
    bool confirmDeleteRecord() override;
    int runModal(QDialog& dialog) override;
    void soundPlayed(const QString& fileName) override { m_lastSound = fileName; }
    std::unique_ptr<Progress> startProgress(const QString& caption, int maximum, bool cancellable) override;
    void setBusyCursor(bool busy) override { m_busyDepth += busy ? 1 : -1; }

    // The next progress started answers Cancel from its `step`-th step on (1 = the first).
    void cancelProgressAtStep(int step) { m_cancelAtStep = step; }
    // The next progress started runs `action` at its `step`-th step, once: what happens while the
    // work runs (a close of the window, say).
    void atProgressStep(int step, std::function<void()> action)
    {
        m_actionAtStep = step;
        m_stepAction = std::move(action);
    }
    const QList<std::shared_ptr<RecordedProgress>>& progresses() const { return m_progresses; }
    // 0 when the normal cursor shows.
    int busyDepth() const { return m_busyDepth; }

private:
    struct Expectation
    {
        Expectation(BoxKind k, QString t) : kind(k), text(std::move(t)) {}
        BoxKind kind;
        QString text;
        bool ok = false;
        bool containing = false;
        Answer answer = Answer::Cancel;
        std::optional<QString> input;
        QString type;
        std::function<int(QDialog&)> dialog;
    };

    // The expectation for this box, or nullopt (after a test failure) when it does not match.
    std::optional<Expectation> take(BoxKind kind, const QString& caption, const QString& text);

    std::deque<Expectation> m_queue;
    QList<RecordedBox> m_boxes;
    QString m_lastSound;
    QString m_lastInputCaption;
    QString m_lastInputInitial;
    bool m_lastInputMasked = false;
    QString m_lastOpenFolder;
    QString m_lastOpenFilter;
    QString m_lastOpenSelectedFilter;
    QString m_lastSaveFilter;
    QList<std::shared_ptr<RecordedProgress>> m_progresses;
    int m_cancelAtStep = 0;
    int m_actionAtStep = 0;
    std::function<void()> m_stepAction;
    int m_busyDepth = 0;
    bool m_inWhileShown = false;
};

class FixedClock final : public Clock
{
public:
    QDateTime now() const override { return m_now; }
    void set(const QDateTime& now) { m_now = now; }

private:
    QDateTime m_now = QDateTime(QDate(2026, 12, 21), QTime(14, 5, 9));
};

// Draws the queued numbers in turn, then the fallback.
class ScriptedRandom final : public RandomSource
{
public:
    int between(int lo, int hi) override;
    void queue(int value) { m_values.push_back(value); }
    int fallback = 1;

private:
    std::deque<int> m_values;
};

// A sound device that plays instantly and remembers what it played (file names only).
class RecordingSoundPlayer final : public SoundPlayer
{
public:
    bool hasOutputDevice() override { return true; }
    void playToEnd(const QString& path, std::chrono::milliseconds bound) override;
    QStringList played;
    // Runs while a sound plays, as the event loop would.
    std::function<void()> whilePlaying;
};

// Beeps are counted; the platform's error boxes go to the scripted prompter.
class RecordingReporter final : public PlatformReporter
{
public:
    explicit RecordingReporter(Prompter& prompter) : m_prompter(prompter) {}
    void errorBeep() override { ++errorBeeps; }
    void defaultBeep() override { ++defaultBeeps; }
    void errorBox(const QString& text) override { m_prompter.errorBox(text); }
    int errorBeeps = 0;
    int defaultBeeps = 0;

private:
    Prompter& m_prompter;
};

// Opens nothing; remembers the paths it was asked to open and answers with `outcome`.
class RecordingOpener final : public FileOpener
{
public:
    Outcome open(const QString& path) override
    {
        opened.append(path);
        return outcome;
    }
    QStringList opened;
    Outcome outcome{true, 0};
};

enum class Backend
{
    SQLite,
    PostgreSQL
};

std::string backendName(const ::testing::TestParamInfo<Backend>& info);

// The system administrator's password of every test installation.
inline const QString kAdminPassword = QStringLiteral("Master Key");
inline const QString kInitialSharePassword = QStringLiteral("share-init");

// A program folder, a database with the schema, and (after createForm) the main window.
class AppFixture
{
public:
    AppFixture();
    ~AppFixture();

    // Sets up the folder and the database. False (with a test failure or skip already recorded
    // by the caller's macro) when the backend is not available.
    bool setUp(Backend backend = Backend::SQLite);
    // Another computer on the database of `first` (set up already): a program folder of its own,
    // the same installation. Its window must go before the first one's.
    bool joinDatabaseOf(AppFixture& first);
    // The reason a PostgreSQL setup was not possible; empty when it was.
    QString skipReason() const { return m_skipReason; }
    bool mustFailWithoutPg() const { return m_mustFail; }

    QString programFolder() const { return m_state.ProgramFolder; }
    InstallationSettings& settings() { return m_settings; }
    VeltDatabase& checkDatabase() { return *m_check; }

    // LISTUSER rows; hashed unless told otherwise (a legacy row keeps the password as stored).
    void addUser(const QString& name, const QString& password, int level, bool hashed = true);
    // A row through the table component: values by column name.
    void insertRow(const QString& table, const QVariantMap& values);
    // Classifier and document rows with their identifiers, as the program builds them.
    void addSection(int code, const QString& name);
    void addGroup(int section, int code, const QString& name);
    void addSubgroup(int section, int group, int code, const QString& name);
    void addDocument(int section, int group, int subgroup, int code, const QString& name,
                     const QString& fileName = QString(), const QString& computer = QString());
    // Every row of a table in the order of its row id, columns by name.
    QList<QVariantMap> rowsOf(const QString& table);
    // From now on every insert into the table fails with the message (a trigger of the test's), as
    // a database that refuses the row would; allowInserts takes the trigger away again.
    bool refuseInserts(const QString& table, const QString& message);
    bool allowInserts(const QString& table);
    QVariant valueOf(const QString& table, const QString& keyColumn, const QVariant& key, const QString& column);

    void writeIni(const QByteArray& bytes);
    QByteArray readIni() const;
    bool iniExists() const;

    // Network shares for the next createForm: \\COMPUTER\SHARE lies at the folder template's
    // place (e.g. "<root>/{COMPUTER}/{SHARE}"), standing for several computers.
    void useShareFolders(const QString& folderTemplate);
    DriveTable* drives() { return m_drives.get(); }

    // Builds the five windows with the test's services; the timer is stopped, no tick has run.
    TForm1& createForm(QSize screen = QSize(1024, 768));
    TForm1& form() { return *m_form; }
    bool hasForm() const { return m_form != nullptr; }
    // One tick of Timer1, run synchronously; the timer stays stopped afterwards.
    void tick();
    // createForm, then the first tick with the login answered.
    TForm1& startAs(const QString& name, const QString& password, QSize screen = QSize(1024, 768));
    void triggerAction(const QString& objectName);
    // Closes the main window (the shutdown runs); true when it closed.
    bool closeForm();
    void destroyForm();

    AppState& state() { return m_state; }
    ScriptedPrompter prompter;
    FixedClock clock;
    ScriptedRandom random;
    RecordingSoundPlayer sound;
    RecordingReporter reporter{prompter};
    RecordingOpener opener;

private:
    bool prepareProgramFolder();

    QTemporaryDir m_dir;
    AppState m_state;
    InstallationSettings m_settings;
    std::unique_ptr<VeltDatabase> m_check;
    std::unique_ptr<VeltDatabase> m_formDatabase;
    std::unique_ptr<DriveTable> m_drives;
    std::unique_ptr<PlatformInstallation> m_platform;
    std::unique_ptr<TForm1> m_form;
    QString m_pgDatabase;
    QString m_pgAdminConnection;
    QString m_skipReason;
    bool m_mustFail = false;
    Backend m_backend = Backend::SQLite;
};

// gtest fixture over AppFixture: SetUp skips or fails as the PostgreSQL rules say.
class ScenarioTest : public ::testing::Test, public AppFixture
{
protected:
    void SetUp() override { setUpBackend(Backend::SQLite); }
    void TearDown() override;
    void setUpBackend(Backend backend);
};

class ScenarioTestOnBoth : public ScenarioTest, public ::testing::WithParamInterface<Backend>
{
protected:
    void SetUp() override { setUpBackend(GetParam()); }
};

} // namespace velt_test
