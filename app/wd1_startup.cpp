#include "app/eventdeferral.h"
#include "app/prompter.h"
#include "app/services.h"
#include "app/textindexer.h"
#include "app/wd1.h"
#include "db/connection.h"
#include "db/errors.h"
#include "db/eventalerter.h"
#include "db/ttable.h"
#include "dialogs/DlgPsw3.h"
#include "dialogs/dbcontrols.h"
#include "dialogs/wd2.h"
#include "util/__Files.h"
#include "util/__Str.h"
#include "util/datetimetext.h"
#include "util/installsettings.h"
#include "util/platform.h"
#include "util/platformreporter.h"
#include "util/secrets.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

const QString kFirstGreeting = u"Привет, Дружище. Как Наши дела сегодня ?"_s;

const QStringList& greetingPhrases()
{
    // greetingStep draws 1 to 10 and subtracts 1, so the number of phrases and that range must
    // change together.
    static const QStringList phrases{
        u"Привет, Дружище. Как Наши дела сегодня ?"_s,
        u"Ну что, челевечек ... Тусуешься ?"_s,
        u"Да-а. Сегодня ты не в форме ..."_s,
        u"Сильные все выдержат, а слабые нам не нужны ..."_s,
        u"И зачем тебе это ? Брось и расслабся !"_s,
        u"Сегодня ты должен(на) ударно потрудиться !"_s,
        u"Страна ждет от тебя подвигов ..."_s,
        u"Как вЫ мне все уже надоели ..."_s,
        u"Самые лучшие игры на сегодня - это Heretic и Starcraft."_s,
        u"Может пойдешь покуришь ? А?  И я делом займусь ..."_s,
    };
    return phrases;
}

// A hash stored by an older setting with more working memory than new hashes get costs that memory
// at every login of its user; once the password is checked it is stored again at the present cost.
// Only while the row still holds the hash that was checked, so a password changed meanwhile on
// another computer stays. A failure leaves the old hash, which goes on working: it is tried again
// at the next login.
void storeAtPresentCost(VeltDatabase& database, const QString& name, const QString& checkedHash,
                        const QString& password)
{
    const QString hash = HashPassword(password);
    if (hash.isEmpty())
        return;
    QSqlQuery update(database.sql());
    if (update.prepare(u"UPDATE LISTUSER SET PSW = ? WHERE NAME = ? AND PSW = ?"_s)) {
        update.addBindValue(hash);
        update.addBindValue(name);
        update.addBindValue(checkedHash);
        update.exec();
    }
}

} // namespace

TForm1::TForm1(AppState& state, const InstallationSettings& settings, VeltDatabase& database, Environment environment,
               QWidget* parent)
    : QMainWindow(parent), m_eventDeferral(std::make_unique<EventDeferral>()),
      m_deferringPrompter(std::make_unique<DeferringPrompter>(environment.prompter, *m_eventDeferral)),
      m_state(state), m_settings(settings), m_database(database),
      m_env{*m_deferringPrompter, environment.clock, environment.random, environment.screenSize},
      m_textIndexer(std::make_unique<TextIndexer>(database))
{
    setObjectName(u"Form1"_s);
    setWindowTitle(u"Velt — Реестр документов"_s);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(u"Timer1"_s);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);

    createTables();
    createLayout();
    createMenus();
    connectHandlers();
    FormCreate();
}

// Defined here, where EventDeferral is a complete type, as unique_ptr requires for deleting it.
TForm1::~TForm1() = default;

void TForm1::setDialogs(const Dialogs& dialogs)
{
    m_dialogs = dialogs;
    // The callbacks capture this window, so the dialog must not call them after the window is
    // gone.
    if (m_dialogs.DlgGrpUser) {
        m_dialogs.DlgGrpUser->setGuard([this](const std::function<void()>& command) { Guarded(command); });
        m_dialogs.DlgGrpUser->setConfirmDelete([this] { return m_env.prompter.confirmDeleteRecord(); });
        m_dialogs.DlgGrpUser->setModalRunner([this](QDialog& dialog) { return m_env.prompter.runModal(dialog); });
    }
    connectExportDialog();
}

void TForm1::FormCreate()
{
    QSize screen = m_env.screenSize;
    if (!screen.isValid()) {
        if (const QScreen* primary = QGuiApplication::primaryScreen())
            screen = primary->size();
    }
    // Both sides must reach the limit for class 2: 800x600 gives 2, 1024x500 gives 1. With no
    // valid size and no screen the size stays -1x-1 and gives 1.
    m_state.ScreenClass = (screen.width() < 800 || screen.height() < 600) ? 1 : 2;
    m_state.SharePassword = m_settings.initialSharePassword;

    // Already past 600, so the first greetingStep draws a random phrase at once; N40 keeps the
    // first greeting until the fifth step rewrites it.
    m_phraseCounter = 601;
    m_scrollPosition = 0;
    m_scrollCounter = 0;
    N40->setVisible(false);
    N40->setText(kFirstGreeting);
    m_greetingText = kFirstGreeting + u"  "_s;

    m_state.IsComputerAdministrator = 0;
    m_state.IsSystemAdministrator = 0;

    DocumentFilterEnabled = true;
    MenuInsertAllowed = false;
    WholeListMode = false;
    ClassificationChangePending = false;
    StartupPending = true;
    Timer1->start();
}

// The timer stands still while a tick is handled: the start-up runs modal dialogs with their own
// event loops, and a tick arriving there would enter the start-up again. It is started again only
// at the end, so a closed window gets no further ticks.
void TForm1::Timer1Timer()
{
    Timer1->stop();
    if (StartupPending) {
        // A start-up stopped by an error before anyone logged in leaves nothing to work with.
        if (!Guarded([this] { runStartup(); }) && m_state.AccessLevel < 0 && !m_closed)
            close();
    }
    if (m_closed || m_closing)
        return;
    greetingStep();
    Timer1->start();
}

bool TForm1::RunLoginDialog(TPswDlg3& dialog)
{
    dialog.User->clear();
    dialog.Password->clear();
    dialog.User->setFocus();
    return m_env.prompter.runModal(dialog) == QDialog::Accepted;
}

void TForm1::runStartup()
{
    ReadLocalSettings();
    ForceFolder(m_state.ProgramFolder + u"VELTREG/"_s);
    ForceFolder(m_state.ProgramFolder + u"VELTWORK/"_s);
    m_state.CurrentUserName = EditNameComp->text();
    m_state.CurrentUserPassword.clear();
    // Stays negative until runLogin grants a level; Timer1Timer also reads it to tell whether an
    // error came before the login.
    m_state.AccessLevel = -99;
    m_pageChangeGuard = true;
    TN1->setCurrentIndex(0);
    m_pageChangeGuard = false;
    m_currentPage = 0;
    ApplyScreenLayout();
    // Cleared before the database and the login, so that a later tick does not repeat the start-up
    // after an error in them.
    StartupPending = false;
    // The caller may have opened the database already. The error thrown here ends in the Guarded
    // call of Timer1Timer, which closes the window because the level is still -99.
    if (!m_database.isOpen()) {
        QString error;
        if (!m_database.open(&error))
            throw EDatabaseError(error);
    }
    if (!runLogin()) {
        PlayEventSound(u"badusr.wav"_s);
        m_env.prompter.message(u"В упор Вас не знаю. Да и знать, пожалуй, не желаю !"_s);
        close();
        return;
    }
    afterLogin();
}

// Gives one attempt; a missing or cancelled dialog counts as a refusal. A name found in LISTUSER
// is judged by its row alone, and the administrator's hash from the settings is tried only when
// there is no such row.
bool TForm1::runLogin()
{
    if (!m_dialogs.PswDlg3 || !RunLoginDialog(*m_dialogs.PswDlg3))
        return false;
    m_state.CurrentUserName = TrimmedBlanks(m_dialogs.PswDlg3->User->text());
    m_state.CurrentUserPassword = TrimmedBlanks(m_dialogs.PswDlg3->Password->text());
    // References, not copies: clearing the state's password below empties this one too, so
    // everything that needs it must run before that.
    const QString& name = m_state.CurrentUserName;
    const QString& password = m_state.CurrentUserPassword;

    TableListUser->close();
    TableListUser->setTableName(u"LISTUSER"_s);
    TableListUser->setIndexName(u"LISTUSER_NAME"_s);
    TableListUser->open();
    QString costlyHash;
    QString storedName;
    if (TableListUser->findKey(name)) {
        const QString stored = TableListUser->fieldByName(u"PSW"_s).asString();
        if (LooksLikePasswordHash(stored)) {
            if (VerifyPassword(stored, password)) {
                // A correct password is not enough by itself: a negative level in the row still
                // makes the login fail at the end.
                m_state.AccessLevel = TableListUser->fieldByName(u"MODEACCESS"_s).asInteger();
                const std::optional<PasswordHashCost> cost = StoredHashCost(stored);
                if (cost && cost->memLimit > InteractiveHashCost().memLimit) {
                    // Remembered for after the table is closed; a non-empty costlyHash later means
                    // that this password was verified.
                    costlyHash = stored;
                    storedName = TableListUser->fieldByName(u"NAME"_s).asString();
                }
            }
        } else if (stored == password) {
            // A password kept in the clear by an older installation: it works this once and is
            // stored as a hash from now on.
            m_state.AccessLevel = TableListUser->fieldByName(u"MODEACCESS"_s).asInteger();
            const QString hash = HashPassword(password);
            if (!hash.isEmpty()) {
                // TableListUserBeforePost recognises the value as a hash and does not hash it a
                // second time.
                TableListUser->edit();
                TableListUser->fieldByName(u"PSW"_s).setAsString(hash);
                TableListUser->post();
            }
        }
    } else if (UpperCasedCyr(name) == u"SYSDBA"_s && !m_settings.adminPasswordHash.isEmpty() &&
               VerifyPassword(m_settings.adminPasswordHash, UpperCasedCyr(password))) {
        // The password is upper-cased before the check, so the hash in the settings must be made
        // from upper-case text. An empty hash turns this login off.
        m_state.AccessLevel = 0;
        m_state.IsSystemAdministrator = 1;
    }
    TableListUser->close();
    if (!costlyHash.isEmpty())
        storeAtPresentCost(m_database, storedName, costlyHash, password);
    // The password has done its work: it is kept neither in the dialog nor in the state.
    m_dialogs.PswDlg3->User->clear();
    m_dialogs.PswDlg3->Password->clear();
    m_state.CurrentUserPassword.clear();
    return m_state.AccessLevel >= 0;
}

// Leaves TableListUser closed and still pointing at LISTACCESS. The date and time columns are
// filled by TableListUserBeforePost during the post.
void TForm1::writeProtocolRow()
{
    TableListUser->close();
    TableListUser->setTableName(u"LISTACCESS"_s);
    TableListUser->setIndexName(u"LISTACCESS_DTIN"_s);
    TableListUser->open();
    TableListUser->append();
    TableListUser->fieldByName(u"NAME"_s).setAsString(m_state.CurrentUserName);
    TableListUser->fieldByName(u"PSW"_s).setAsString(QString());
    TableListUser->fieldByName(u"MODEACCESS"_s).setAsInteger(m_state.AccessLevel);
    TableListUser->post();
    TableListUser->close();
}

// Keeps one row per user name: an existing row gets a new DATEIN, otherwise one is added.
// FormCloseQuery finds it by the same name to delete it.
void TForm1::writePresenceRow()
{
    TableUserNow->open();
    const QString now = DateTimeText(m_env.clock.now());
    if (TableUserNow->findKey(m_state.CurrentUserName)) {
        TableUserNow->edit();
    } else {
        TableUserNow->append();
        TableUserNow->fieldByName(u"NAME"_s).setAsString(m_state.CurrentUserName);
    }
    TableUserNow->fieldByName(u"DATEIN"_s).setAsString(now);
    TableUserNow->post();
    TableUserNow->close();
}

void TForm1::afterLogin()
{
    recoverStagedCopies();
    const bool systemAdministrator = m_state.IsSystemAdministrator > 0;
    if (!systemAdministrator) {
        writeProtocolRow();
        // Rows of programs that ended without their exit steps go first.
        removeStalePresence();
        writePresenceRow();
        m_presenceWritten = true;
        startPresenceHeartbeat();
    }
    if (m_dialogs.DlgGrpUser)
        m_dialogs.DlgGrpUser->TableUserInGrp->open();
    for (TTable* table : {TableTop, TableGrp, TableSGrp, TableDoc})
        table->open();
    RestoreClassifierPosition();
    ReadSystemSettings();
    // The position was shown before the central computer's name was read.
    if (TableDoc->active())
        DisplayDocumentLocation();
    enableByFlags();
    if (m_state.IsComputerAdministrator > 0 && m_state.AccessLevel > 0) {
        PlayEventSound(u"roar.wav"_s);
        m_env.prompter.message(u"Какой-то подозрительный у меня сегодня Администратор! Права слабоватые  у Вас"_s);
    }
    PlayEventSound(u"Hello.wav"_s);
    TableChat->open();
    RestrictMessagesToUser(*TableChat);
    N40->setVisible(true);
    if (!systemAdministrator) {
        IBEventAlerter1->registerEvents();
        // What is there now was there before any event this window hears of.
        markMessages();
        if (!IBEventAlerter1->registered()) {
            platformReporter().defaultBeep();
            m_env.prompter.errorBox(
                u"ВНИМАНИЕ! Неудачная регистрация компонента IBEventAlerter на сервере InterBase (Velt)"_s);
        }
    }
    startConnectionWatch();
}

void TForm1::setPrivateColumnsVisible(bool visible)
{
    // findField lets a table without the column be passed over.
    for (TTable* table : {TableTop, TableGrp, TableSGrp, TableDoc})
        if (TField* field = table->findField(u"CODEGRPPRIVATE"_s))
            field->setVisible(visible);
}

void TForm1::enableByFlags()
{
    const bool computerAdministrator = m_state.IsComputerAdministrator > 0;
    const bool systemAdministrator = m_state.IsSystemAdministrator > 0;
    const bool both = computerAdministrator && systemAdministrator;
    SpeedButton2->setEnabled(both);
    Label10->setVisible(both);
    SpeedButton3->setEnabled(both);
    SpeedButton14->setEnabled(both);

    SpeedButton11->setEnabled(false);
    setPrivateColumnsVisible(false);
    if (both && m_state.AccessLevel == 0) {
        SpeedButton11->setEnabled(true);
        setPrivateColumnsVisible(true);
    }

    const bool administration = computerAdministrator && m_state.AccessLevel == 0;
    N10->setEnabled(administration);
    if (TField* field = TableDoc->findField(u"NAMEUSEREDIT"_s))
        field->setVisible(administration);
}

void TForm1::greetingStep()
{
    ++m_phraseCounter;
    // At 100 ms a tick, 600 steps keep a phrase for about a minute, and the 5 below move the text
    // about twice a second. The scroll position is not reset, so a new phrase may start in its
    // middle.
    if (m_phraseCounter >= 600) {
        m_phraseCounter = 0;
        const int r = m_env.random.between(1, 10);
        m_greetingText = greetingPhrases().at(r - 1) + u"  "_s;
    }
    ++m_scrollCounter;
    if (m_scrollCounter >= 5) {
        m_scrollCounter = 0;
        ++m_scrollPosition;
        // Wraps to 1, not 0, because the position equal to the size already shows the text from
        // its start. For a text of 4 characters the positions run 1, 2, 3, 4, 1; a 0 would show
        // the same view twice.
        if (m_scrollPosition > m_greetingText.size())
            m_scrollPosition = 1;
        // The whole text is appended to the remainder, so the 12 characters stay filled near the
        // end; the two trailing blanks separate the end from the new beginning.
        N40->setText((m_greetingText.mid(m_scrollPosition) + m_greetingText).left(12));
    }
}
