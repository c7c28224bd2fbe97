/*
 * Drives the application's windows in tests without a person at the screen. A test queues the
 * boxes it expects; when the form opens one, take() records it, compares it with the front of the
 * queue and hands back the prepared answer, so boxes have to come in the queued order. The fixture
 * builds a temporary program folder and a SQLite or PostgreSQL database, and keeps its own
 * connection to write and read rows beside the form's. setUp() or joinDatabaseOf() must succeed
 * before rows are added or a form is created, and a form must exist before tick(), triggerAction()
 * or closeForm(). At the end the form goes first, then unanswered expectations fail the test.
 */
#include "tests/app/harness.h"

#include "app/assembly.h"
#include "db/components.h"
#include "db/schema.h"
#include "util/__Str.h"
#include "util/secrets.h"
#include "util/shareresolver.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace velt_test {

namespace {

QString describe(BoxKind kind, const QString& text)
{
    return QString::fromLatin1(kindName(kind)) + u" \""_s + text + u'"';
}

// A tiny valid WAV file: 10 ms of silence, 8-bit mono at 8 kHz.
QByteArray silentWav()
{
    // 0x80 is the middle level of unsigned 8-bit samples, hence silence; 80 one-byte samples at
    // 8000 a second last 10 ms.
    QByteArray data(80, char(0x80));
    QByteArray wav;
    // RIFF numbers are stored lowest byte first whatever the host's order: 8000 (0x1F40) is
    // written as 40 1F 00 00.
    const auto u32 = [&wav](quint32 v) {
        for (int i = 0; i < 4; ++i)
            wav.append(char((v >> (8 * i)) & 0xFF));
    };
    const auto u16 = [&wav](quint16 v) {
        wav.append(char(v & 0xFF));
        wav.append(char(v >> 8));
    };
    wav.append("RIFF");
    // The RIFF size counts what follows this field: 36 bytes of headers plus 80 of data make 116,
    // in a file of 124 bytes.
    u32(36 + quint32(data.size()));
    wav.append("WAVEfmt ");
    // Length of the format block, whose fields follow in fixed order: PCM, one channel, 8000
    // samples a second, 8000 bytes a second, one byte per frame, 8 bits per sample.
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(8000);
    u16(1);
    u16(8);
    wav.append("data");
    u32(quint32(data.size()));
    wav.append(data);
    return wav;
}

// Q2.wav and q2.wav are two files where names are case-sensitive; elsewhere the second write
// replaces the first with the same bytes.
const QStringList kSounds{u"Hello.wav"_s, u"GoodBy.wav"_s, u"Yes.wav"_s,  u"Q1.wav"_s,    u"Q2.wav"_s,
                          u"q2.wav"_s,    u"ooo.wav"_s,    u"roar.wav"_s, u"badusr.wav"_s};

// Runs one statement on a connection already registered under this name, opening it on first use
// and leaving it open for the next call. On failure it returns false and fills error, which must
// not be null.
bool runPgAdmin(const QString& connection, const QString& statement, QString* error)
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!db.isOpen() && !db.open()) {
        *error = db.lastError().text();
        return false;
    }
    QSqlQuery query(db);
    if (!query.exec(statement)) {
        *error = query.lastError().text();
        return false;
    }
    return true;
}

} // namespace

const char* kindName(BoxKind kind)
{
    switch (kind) {
    case BoxKind::Message:
        return "message";
    case BoxKind::Error:
        return "error box";
    case BoxKind::Confirm:
        return "confirmation";
    case BoxKind::YesNoCancel:
        return "yes/no/cancel";
    case BoxKind::Input:
        return "input box";
    case BoxKind::OpenFile:
        return "open dialog";
    case BoxKind::SaveFile:
        return "save dialog";
    case BoxKind::DeleteRecord:
        return "delete-record question";
    case BoxKind::Dialog:
        return "dialog";
    }
    // Without a default label a compiler can warn about a BoxKind that has no case; this return
    // serves a value that no case matches.
    return "?";
}

ScriptedPrompter::~ScriptedPrompter()
{
    // Whatever a command did, errors included, the normal cursor is back once it has returned.
    EXPECT_EQ(m_busyDepth, 0) << "the busy cursor was left on";
}

void ScriptedPrompter::expectMessage(const QString& text)
{
    m_queue.push_back({BoxKind::Message, text});
}

// Matches by a case-sensitive piece of the text, for messages whose full wording varies; an empty
// piece would accept whatever error box comes next.
void ScriptedPrompter::expectErrorContaining(const QString& piece)
{
    Expectation e{BoxKind::Error, piece};
    e.containing = true;
    m_queue.push_back(e);
}

void ScriptedPrompter::expectError(const QString& text)
{
    m_queue.push_back({BoxKind::Error, text});
}

void ScriptedPrompter::expectConfirm(const QString& text, bool ok)
{
    Expectation e{BoxKind::Confirm, text};
    e.ok = ok;
    m_queue.push_back(e);
}

void ScriptedPrompter::expectYesNoCancel(const QString& text, Answer answer)
{
    Expectation e{BoxKind::YesNoCancel, text};
    e.answer = answer;
    m_queue.push_back(e);
}

// An empty optional makes inputBox() return nothing, as for a cancelled box, whereas an empty
// string is an answer in its own right.
void ScriptedPrompter::expectInput(const QString& prompt, std::optional<QString> answer)
{
    Expectation e{BoxKind::Input, prompt};
    e.input = std::move(answer);
    m_queue.push_back(e);
}

void ScriptedPrompter::expectOpenFile(std::optional<QString> answer)
{
    Expectation e{BoxKind::OpenFile, QString()};
    e.input = std::move(answer);
    m_queue.push_back(e);
}

void ScriptedPrompter::expectSaveFile(std::optional<QString> answer)
{
    Expectation e{BoxKind::SaveFile, QString()};
    e.input = std::move(answer);
    m_queue.push_back(e);
}

// The type is handed back by saveFileDialogTyped() as given, without a check that the filter
// offers it; saveFileDialog() ignores it.
void ScriptedPrompter::expectSaveFileOfType(const QString& answer, const QString& type)
{
    Expectation e{BoxKind::SaveFile, QString()};
    e.input = answer;
    e.type = type;
    m_queue.push_back(e);
}

void ScriptedPrompter::expectDeleteRecord(bool ok)
{
    Expectation e{BoxKind::DeleteRecord, QString()};
    e.ok = ok;
    m_queue.push_back(e);
}

// The dialog is recognised by its object name, not its title. The function runs inside runModal()
// and its return value becomes the dialog's result; an empty function accepts the dialog
// untouched.
void ScriptedPrompter::expectDialog(const QString& objectName, std::function<int(QDialog&)> answer)
{
    Expectation e{BoxKind::Dialog, objectName};
    e.dialog = std::move(answer);
    m_queue.push_back(e);
}

void ScriptedPrompter::expectLogin(const QString& name, const QString& password)
{
    // Name and password are captured by value because the function runs later, when the login
    // dialog is shown and the caller's strings may be gone.
    expectDialog(u"PswDlg3"_s, [name, password](QDialog& dialog) {
        QLineEdit* user = dialog.findChild<QLineEdit*>(u"User"_s);
        QLineEdit* secret = dialog.findChild<QLineEdit*>(u"Password"_s);
        EXPECT_TRUE(user && secret);
        // EXPECT_TRUE lets the function go on after a failure, so the pointers need their own
        // check before they are used.
        if (!user || !secret)
            return int(QDialog::Rejected);
        EXPECT_TRUE(user->text().isEmpty() && secret->text().isEmpty()) << "the login boxes start empty";
        EXPECT_EQ(user->echoMode(), QLineEdit::Password);
        EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
        user->setText(name);
        secret->setText(password);
        return int(QDialog::Accepted);
    });
}

void ScriptedPrompter::expectLoginCancel()
{
    expectDialog(u"PswDlg3"_s, [](QDialog&) { return int(QDialog::Rejected); });
}

QStringList ScriptedPrompter::boxTexts() const
{
    QStringList texts;
    for (const RecordedBox& box : m_boxes)
        texts.append(box.text);
    return texts;
}

// Reports each leftover expectation as a failure, then empties the queue so that a second call
// does not report them again.
void ScriptedPrompter::verifyAllAnswered()
{
    for (const Expectation& e : m_queue)
        ADD_FAILURE() << "expected but never shown: " << describe(e.kind, e.text).toStdString();
    m_queue.clear();
}

// The one gate for boxes and dialogs. Only a match removes the front expectation: if "A" is queued
// and "B" appears, the test fails, "A" stays in front, and it is reported again at the end unless
// it still comes. On no match the callers get nothing and return a refusing or cancelling answer.
std::optional<ScriptedPrompter::Expectation> ScriptedPrompter::take(BoxKind kind, const QString& caption,
                                                                    const QString& text)
{
    // Recorded before the comparison, so boxTexts() lists unexpected boxes too. The last sound is
    // attached to this box and then cleared, so it is not credited to the next one.
    m_boxes.append({kind, caption, text, m_lastSound});
    m_lastSound.clear();
    // The hook runs before the queue is read, so it may still add the expectation for this very
    // box. The flag keeps a box opened from within the hook from calling the hook again without
    // end.
    if (whileShown && !m_inWhileShown) {
        m_inWhileShown = true;
        whileShown();
        m_inWhileShown = false;
    }
    if (m_queue.empty()) {
        ADD_FAILURE() << "unexpected " << describe(kind, text).toStdString();
        return std::nullopt;
    }
    Expectation next = m_queue.front();
    if (next.kind != kind || (next.containing ? !text.contains(next.text) : next.text != text)) {
        ADD_FAILURE() << "unexpected " << describe(kind, text).toStdString() << "; expected "
                      << describe(next.kind, next.text).toStdString();
        return std::nullopt;
    }
    m_queue.pop_front();
    return next;
}

void ScriptedPrompter::message(const QString& caption, const QString& text)
{
    take(BoxKind::Message, caption, text);
}

void ScriptedPrompter::errorBox(const QString& text)
{
    take(BoxKind::Error, QString(), text);
}

// An unexpected question counts as refused, so a failing test does not go on into the action it
// asks about.
bool ScriptedPrompter::confirm(const QString& text)
{
    const auto e = take(BoxKind::Confirm, QString(), text);
    return e && e->ok;
}

Prompter::Answer ScriptedPrompter::yesNoCancel(const QString& text)
{
    const auto e = take(BoxKind::YesNoCancel, QString(), text);
    return e ? e->answer : Answer::Cancel;
}

std::optional<QString> ScriptedPrompter::inputBox(const QString& caption, const QString& prompt, const QString& initial,
                                                  bool masked)
{
    // Stored before take(), so the whileShown hook can already see them. Only the prompt is
    // compared; the caption is just recorded.
    m_lastInputCaption = caption;
    m_lastInputInitial = initial;
    m_lastInputMasked = masked;
    const auto e = take(BoxKind::Input, caption, prompt);
    return e ? e->input : std::nullopt;
}

std::optional<QString> ScriptedPrompter::openFileDialog(const QString& caption, const QString& folder,
                                                        const QString& filter)
{
    return openFileDialogSelecting(caption, folder, filter, QString());
}

std::optional<QString> ScriptedPrompter::openFileDialogSelecting(const QString& caption, const QString& folder,
                                                                 const QString& filter, const QString& selectedFilter)
{
    m_lastOpenFolder = folder;
    m_lastOpenFilter = filter;
    m_lastOpenSelectedFilter = selectedFilter;
    const auto e = take(BoxKind::OpenFile, caption, QString());
    return e ? e->input : std::nullopt;
}

std::optional<QString> ScriptedPrompter::saveFileDialog(const QString& caption, const QString&, const QString& filter)
{
    m_lastSaveFilter = filter;
    const auto e = take(BoxKind::SaveFile, caption, QString());
    return e ? e->input : std::nullopt;
}

// With the filter "A (*.a);;B (*.b)" and no type in the expectation, the returned type is "A
// (*.a)".
std::optional<Prompter::SavedFile> ScriptedPrompter::saveFileDialogTyped(const QString& caption, const QString& folder,
                                                                         const QString& filter)
{
    (void)folder;
    m_lastSaveFilter = filter;
    const auto e = take(BoxKind::SaveFile, caption, QString());
    if (!e || !e->input)
        return std::nullopt;
    // Without a type of its own the answer stands for the entry the dialog opens with: the first.
    return SavedFile{*e->input, e->type.isEmpty() ? filter.section(u";;"_s, 0, 0) : e->type};
}

bool ScriptedPrompter::confirmDeleteRecord()
{
    const auto e = take(BoxKind::DeleteRecord, QString(), QString());
    return e && e->ok;
}

namespace {

// Writes to a record shared with the prompter, so a test can still read the steps and the closed
// mark after the application has destroyed this object. Both step limits count calls of step()
// from 1, not the value of done.
class ScriptedProgress final : public Progress
{
public:
    ScriptedProgress(std::shared_ptr<RecordedProgress> record, int cancelAtStep, int actionAtStep,
                     std::function<void()> action)
        : m_record(std::move(record)), m_cancelAtStep(cancelAtStep), m_actionAtStep(actionAtStep),
          m_action(std::move(action))
    {}
    ~ScriptedProgress() override { m_record->closed = true; }

    bool step(int done, const QString& text) override
    {
        m_record->steps.append({done, text});
        // The call has just been appended, so the count is at least 1 and an action step of 0
        // matches nothing. The action is emptied before it runs, so it runs at most once.
        if (m_action && m_record->steps.size() == m_actionAtStep)
            std::exchange(m_action, {})();
        // With a cancel step of 3 the first two calls return true, and the third and later ones
        // false. A progress that is not cancellable returns true throughout.
        const bool stop = m_cancelAtStep > 0 && m_record->steps.size() >= m_cancelAtStep;
        return !(stop && m_record->cancellable);
    }

private:
    std::shared_ptr<RecordedProgress> m_record;
    int m_cancelAtStep;
    int m_actionAtStep;
    std::function<void()> m_action;
};

} // namespace

// Progress windows need no queued expectation. The cancel step, action step and action are taken
// and cleared here, so they apply to the next progress only; a later one runs to its end unless
// they are set again.
std::unique_ptr<Progress> ScriptedPrompter::startProgress(const QString& caption, int maximum, bool cancellable)
{
    auto record = std::make_shared<RecordedProgress>();
    record->caption = caption;
    record->maximum = maximum;
    record->cancellable = cancellable;
    m_progresses.append(record);
    const int cancelAt = std::exchange(m_cancelAtStep, 0);
    const int actionAt = std::exchange(m_actionAtStep, 0);
    return std::make_unique<ScriptedProgress>(std::move(record), cancelAt, actionAt, std::exchange(m_stepAction, {}));
}

// The dialog is not executed: the queued function works on it directly and the result is returned
// at once. An unexpected dialog is rejected.
int ScriptedPrompter::runModal(QDialog& dialog)
{
    const auto e = take(BoxKind::Dialog, dialog.windowTitle(), dialog.objectName());
    if (!e)
        return QDialog::Rejected;
    return e->dialog ? e->dialog(dialog) : int(QDialog::Accepted);
}

// Hands out the queued values in order, then the fallback. Both limits are inclusive; a value
// outside them fails the test but is still returned.
int ScriptedRandom::between(int lo, int hi)
{
    int value = fallback;
    if (!m_values.empty()) {
        value = m_values.front();
        m_values.pop_front();
    }
    EXPECT_TRUE(value >= lo && value <= hi);
    return value;
}

// Returns without waiting for playback and ignores the time limit. The hook runs after the name is
// recorded, so it can look at the sound just started.
void RecordingSoundPlayer::playToEnd(const QString& path, std::chrono::milliseconds)
{
    played.append(QFileInfo(path).fileName());
    if (whilePlaying)
        whilePlaying();
}

std::string backendName(const ::testing::TestParamInfo<Backend>& info)
{
    return info.param == Backend::SQLite ? "SQLite" : "PostgreSQL";
}

AppFixture::AppFixture() = default;

// Both of the fixture's connections close before the scratch database is dropped, and the drop
// needs the admin connection, so that one is removed last. A failed drop is not reported.
AppFixture::~AppFixture()
{
    destroyForm();
    m_check.reset();
    if (!m_pgDatabase.isEmpty()) {
        QString error;
        // FORCE ends sessions still connected to the database; without it the server would refuse
        // the drop while one is open.
        runPgAdmin(m_pgAdminConnection, u"DROP DATABASE IF EXISTS %1 WITH (FORCE)"_s.arg(m_pgDatabase), &error);
    }
    if (!m_pgAdminConnection.isEmpty()) {
        // The handle is a temporary that is gone by the next statement; removeDatabase() warns if
        // a handle to the connection is still alive.
        QSqlDatabase::database(m_pgAdminConnection, false).close();
        QSqlDatabase::removeDatabase(m_pgAdminConnection);
    }
}

bool AppFixture::prepareProgramFolder()
{
    if (!m_dir.isValid())
        return false;
    m_state = AppState();
    // The slash at the end matters: file names are appended to this folder directly.
    m_state.ProgramFolder = m_dir.path() + u'/';
    for (const QString& name : kSounds) {
        QFile file(m_state.ProgramFolder + name);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(silentWav());
    }
    return true;
}

// Makes a second installation with its own program folder on the first one's database. The first
// must be set up already and outlive this one: a SQLite file lies in its folder, and a scratch
// PostgreSQL database is dropped by its destructor alone, since m_pgDatabase stays empty here.
bool AppFixture::joinDatabaseOf(AppFixture& first)
{
    m_backend = first.m_backend;
    if (!prepareProgramFolder())
        return false;
    m_settings = first.m_settings;
    m_check = std::make_unique<VeltDatabase>(m_settings);
    QString error;
    if (!m_check->open(&error)) {
        ADD_FAILURE() << "cannot open the test database: " << error.toStdString();
        return false;
    }
    return true;
}

// Returns false on failure. A skip reason is set only for PostgreSQL trouble before the scratch
// database exists; setUpBackend() uses it to choose between skipping and failing.
bool AppFixture::setUp(Backend backend)
{
    m_backend = backend;
    if (!prepareProgramFolder())
        return false;

    m_settings = InstallationSettings();
    // The hash is taken over the upper-cased password, so only text upper-cased the same way
    // matches it.
    m_settings.adminPasswordHash = HashPassword(UpperCasedCyr(kAdminPassword), CheapHashCost());
    m_settings.secretKey = NewSecretKey();
    m_settings.initialSharePassword = kInitialSharePassword;
    if (backend == Backend::SQLite) {
        m_settings.backend = InstallationSettings::Backend::SQLite;
        m_settings.sqlitePath = m_state.ProgramFolder + u"velt.db"_s;
    } else {
        const QString host = qEnvironmentVariable("VELT_TEST_PG_HOST");
        const QString database = qEnvironmentVariable("VELT_TEST_PG_DB");
        // Read before the early return below, so that VELT_REQUIRE_PG=1 turns a missing server
        // from a skip into a failure.
        m_mustFail = qEnvironmentVariable("VELT_REQUIRE_PG") == u"1"_s;
        if (host.isEmpty() || database.isEmpty()) {
            m_skipReason = u"no PostgreSQL test server (VELT_TEST_PG_HOST/PORT/DB/USER)"_s;
            return false;
        }
        const int port =
            qEnvironmentVariableIsSet("VELT_TEST_PG_PORT") ? qEnvironmentVariableIntValue("VELT_TEST_PG_PORT") : 5432;
        const QString user = qEnvironmentVariable("VELT_TEST_PG_USER");
        // Qt connection names are shared by the whole process, and adding a name twice replaces
        // the earlier connection, so each fixture takes a unique one.
        m_pgAdminConnection = u"velt_app_test_admin_"_s + QUuid::createUuid().toString(QUuid::Id128);
        QSqlDatabase admin = QSqlDatabase::addDatabase(u"QPSQL"_s, m_pgAdminConnection);
        admin.setHostName(host);
        admin.setPort(port);
        admin.setDatabaseName(database);
        admin.setUserName(user);
        // Sixteen lower-case hex digits after a nine-character prefix give a name that needs no
        // quoting in SQL and keeps parallel runs apart.
        const QString name = u"velt_app_"_s + QUuid::createUuid().toString(QUuid::Id128).left(16);
        QString error;
        // PostgreSQL allows an encoding other than the template's only from template0, and the C
        // locale goes with any encoding.
        if (!runPgAdmin(
                m_pgAdminConnection,
                u"CREATE DATABASE %1 ENCODING 'WIN1251' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0"_s.arg(name),
                &error)) {
            m_skipReason = u"cannot create a scratch database: "_s + error;
            // A server was named, so failing to create a database on it is an error even without
            // VELT_REQUIRE_PG.
            m_mustFail = true;
            return false;
        }
        // Set only once the database exists, so the destructor drops nothing that was not created.
        m_pgDatabase = name;
        m_settings.backend = InstallationSettings::Backend::PostgreSQL;
        m_settings.pgHost = host;
        m_settings.pgPort = port;
        m_settings.pgDatabase = name;
        m_settings.dbUser = user;
    }

    m_check = std::make_unique<VeltDatabase>(m_settings);
    QString error;
    if (!m_check->open(&error)) {
        ADD_FAILURE() << "cannot open the test database: " << error.toStdString();
        return false;
    }
    if (!createOrCheckSchema(*m_check, &error)) {
        ADD_FAILURE() << "cannot create the schema: " << error.toStdString();
        return false;
    }
    return true;
}

// Makes inserts into one table fail with the given message, to test how a command copes with a
// database error. The texts go into the SQL as they are, so the message must hold no single quote
// and, for PostgreSQL, no percent sign, which RAISE reads as a placeholder. There the trigger
// calls a function, which has to be created first.
bool AppFixture::refuseInserts(const QString& table, const QString& message)
{
    QSqlQuery refuse(checkDatabase().sql());
    const QString trigger = u"REFUSE_"_s + table;
    if (checkDatabase().backend() == InstallationSettings::Backend::SQLite)
        return refuse.exec(u"CREATE TRIGGER %1 BEFORE INSERT ON %2 BEGIN SELECT RAISE(ABORT, '%3'); END"_s.arg(
            trigger, table, message));
    return refuse.exec(u"CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION '%2'; "
                       "END $$"_s.arg(trigger, message)) &&
           refuse.exec(
               u"CREATE TRIGGER %1 BEFORE INSERT ON %2 FOR EACH ROW EXECUTE FUNCTION %1()"_s.arg(trigger, table));
}

// PostgreSQL wants the table named as well: "DROP TRIGGER REFUSE_LISTDOC ON LISTDOC", where SQLite
// takes only the trigger's name.
bool AppFixture::allowInserts(const QString& table)
{
    QSqlQuery allow(checkDatabase().sql());
    const bool sqlite = checkDatabase().backend() == InstallationSettings::Backend::SQLite;
    return allow.exec(u"DROP TRIGGER REFUSE_%1%2"_s.arg(table, sqlite ? QString() : u" ON "_s + table));
}

// Table and column names become part of the SQL text, so they are checked against the schema
// first; values are bound. CODE and NAME for LISTTOPIC give "INSERT INTO LISTTOPIC (CODE, NAME)
// VALUES (?, ?)". A failed assertion leaves only this method, and the caller carries on.
void AppFixture::insertRow(const QString& table, const QVariantMap& values)
{
    const schema::TableDef* def = schema::findTable(table);
    ASSERT_NE(def, nullptr) << table.toStdString();
    QStringList columns;
    QStringList marks;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        ASSERT_NE(def->column(it.key()), nullptr) << it.key().toStdString();
        columns.append(it.key());
        marks.append(u"?"_s);
    }
    QSqlQuery query(m_check->sql());
    ASSERT_TRUE(
        query.prepare(u"INSERT INTO %1 (%2) VALUES (%3)"_s.arg(table, columns.join(u", "_s), marks.join(u", "_s))))
        << query.lastError().text().toStdString();
    // The unchanged map is walked in the same key order as above, which is what lines each value
    // up with its column.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        query.addBindValue(it.value());
    ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
}

// The password is hashed or stored exactly as given, without the upper-casing applied to the
// administrator's.
void AppFixture::addUser(const QString& name, const QString& password, int level, bool hashed)
{
    insertRow(u"LISTUSER"_s, {{u"NAME"_s, name},
                              {u"PSW"_s, hashed ? HashPassword(password, CheapHashCost()) : password},
                              {u"MODEACCESS"_s, level}});
}

void AppFixture::addSection(int code, const QString& name)
{
    insertRow(u"LISTTOPIC"_s, {{u"CODE"_s, code}, {u"NAME"_s, name}});
}

void AppFixture::addGroup(int section, int code, const QString& name)
{
    insertRow(
        u"LISTGROUP"_s,
        {{u"CODE"_s, code}, {u"NAME"_s, name}, {u"CODETOPIC"_s, section}, {u"IDTHIS"_s, MakeGroupId(section, code)}});
}

// IDGROUP comes from the same MakeGroupId() call as the group's own IDTHIS, and that equality ties
// the two rows together. The parent rows are not added here.
void AppFixture::addSubgroup(int section, int group, int code, const QString& name)
{
    insertRow(u"LISTSUBGROUP"_s, {{u"CODE"_s, code},
                                  {u"NAME"_s, name},
                                  {u"CODETOPIC"_s, section},
                                  {u"CODEGROUP"_s, group},
                                  {u"IDGROUP"_s, MakeGroupId(section, group)},
                                  {u"IDTHIS"_s, MakeSubgroupId(section, group, code)}});
}

void AppFixture::addDocument(int section, int group, int subgroup, int code, const QString& name,
                             const QString& fileName, const QString& computer)
{
    insertRow(u"LISTDOC"_s, {{u"CODE"_s, code},
                             {u"NAMEDOC"_s, name},
                             {u"NAMEFILE"_s, fileName},
                             {u"NETCOMPREG"_s, computer},
                             {u"NAMEDOCFIND"_s, UpperCasedCyr(name)},
                             {u"CODETOPIC"_s, section},
                             {u"CODEGROUP"_s, group},
                             {u"CODESUBGROUP"_s, subgroup},
                             {u"IDGROUP"_s, MakeGroupId(section, group)},
                             {u"IDSUBGROUP"_s, MakeSubgroupId(section, group, subgroup)},
                             {u"IDTHISFULL"_s, MakeDocumentId(section, group, subgroup, code)}});
}

// Reads through the check connection, so changes the form has not committed do not show. Rows come
// in row id order, but the id itself is left out of the maps. An unknown table or a failed query
// fails the test and gives an empty list.
QList<QVariantMap> AppFixture::rowsOf(const QString& table)
{
    QList<QVariantMap> rows;
    const schema::TableDef* def = schema::findTable(table);
    EXPECT_NE(def, nullptr) << table.toStdString();
    if (!def)
        return rows;
    QSqlQuery query(m_check->sql());
    if (!query.exec(u"SELECT * FROM %1 ORDER BY %2"_s.arg(table, schema::kRowIdColumn.toString()))) {
        ADD_FAILURE() << query.lastError().text().toStdString();
        return rows;
    }
    while (query.next()) {
        QVariantMap row;
        const QSqlRecord record = query.record();
        for (int i = 0; i < record.count(); ++i) {
            // PostgreSQL reports unquoted names in lower case; upper-casing them gives the same
            // keys on both databases.
            const QString column = record.fieldName(i).toUpper();
            if (column != schema::kRowIdColumn)
                row.insert(column, record.value(i));
        }
        rows.append(row);
    }
    return rows;
}

// Takes the first matching row in row id order. No match and an unknown column both give an
// invalid QVariant, and column names must be in upper case.
QVariant AppFixture::valueOf(const QString& table, const QString& keyColumn, const QVariant& key, const QString& column)
{
    for (const QVariantMap& row : rowsOf(table))
        if (row.value(keyColumn) == key)
            return row.value(column);
    return QVariant();
}

void AppFixture::writeIni(const QByteArray& bytes)
{
    QFile file(m_state.ProgramFolder + u"VELT.INI"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A missing file reads as empty; iniExists() tells the two apart.
QByteArray AppFixture::readIni() const
{
    QFile file(m_state.ProgramFolder + u"VELT.INI"_s);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool AppFixture::iniExists() const
{
    return QFile::exists(m_state.ProgramFolder + u"VELT.INI"_s);
}

// Calling it again works like restarting the program: the old windows go, while the folder, its
// files and the database stay. References to the earlier form are then dangling.
TForm1& AppFixture::createForm(QSize screen)
{
    destroyForm();
    m_formDatabase = std::make_unique<VeltDatabase>(m_settings);
    QString error;
    EXPECT_TRUE(m_formDatabase->open(&error)) << error.toStdString();
    PlatformServices services;
    services.reporter = &reporter;
    services.sound = &sound;
    services.opener = &opener;
    services.drives = m_drives.get();
    m_platform = std::make_unique<PlatformInstallation>(services);
    // The folder is carried over by hand because assigning a fresh AppState wipes it.
    const QString folder = m_state.ProgramFolder;
    m_state = AppState();
    m_state.ProgramFolder = folder;
    m_form = createWindows(m_state, m_settings, *m_formDatabase, {prompter, clock, random, screen});
    // The timer is stopped so that its handler runs only when a test calls tick().
    m_form->Timer1->stop();
    return *m_form;
}

// Call it before createForm(), which takes a plain pointer to this table; replacing the table
// under a living form would leave that pointer dangling.
void AppFixture::useShareFolders(const QString& folderTemplate)
{
    m_drives = std::make_unique<DriveTable>(std::make_unique<FolderShareResolver>(folderTemplate));
}

void AppFixture::tick()
{
    m_form->Timer1Timer();
    // Stopped again in case the handler restarted it.
    m_form->Timer1->stop();
}

TForm1& AppFixture::startAs(const QString& name, const QString& password, QSize screen)
{
    createForm(screen);
    // The login must be queued before the tick, because the dialog is shown and answered inside
    // it. Expectations queued earlier are met first.
    prompter.expectLogin(name, password);
    tick();
    return *m_form;
}

void AppFixture::triggerAction(const QString& objectName)
{
    QAction* action = m_form->findChild<QAction*>(objectName);
    ASSERT_NE(action, nullptr) << objectName.toStdString();
    action->trigger();
}

// False means the form did not close. The object stays alive either way until destroyForm().
bool AppFixture::closeForm()
{
    m_form->close();
    return m_form->closed();
}

// The windows hold references to the database and use the platform services, so they must go
// before both. Calling it again, or without a form, does nothing.
void AppFixture::destroyForm()
{
    m_form.reset();
    m_formDatabase.reset();
    m_platform.reset();
}

// Skipping and failing both return from this method only, so a SetUp() that does more afterwards
// has to check IsSkipped() and HasFatalFailure(), as DeleteScenario does.
void ScenarioTest::setUpBackend(Backend backend)
{
    if (!setUp(backend)) {
        if (backend == Backend::PostgreSQL && !skipReason().isEmpty()) {
            if (mustFailWithoutPg())
                FAIL() << skipReason().toStdString();
            GTEST_SKIP() << skipReason().toStdString();
        }
        FAIL() << "the test installation could not be set up";
    }
}

// The form is destroyed first so that a box shown while it closes down can still meet its
// expectation.
void ScenarioTest::TearDown()
{
    destroyForm();
    prompter.verifyAllAnswered();
}

} // namespace velt_test
