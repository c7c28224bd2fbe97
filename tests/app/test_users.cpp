// The user list and the access protocol on the shared user component, the enabling of controls by
// access level and administrator flags, and the masking of passwords.

#include "db/ttable.h"
#include "db/ttablemodel.h"
#include "dialogs/DlgPsw3.h"
#include "dialogs/dbcontrols.h"
#include "dialogs/wd2.h"
#include "tests/app/harness.h"
#include "util/datetimetext.h"
#include "util/secrets.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

using namespace Qt::StringLiterals;

namespace velt_test {
namespace {

// A moment for the test clock that a test switches to midway, so that a stamp renewed by a later
// save can be told from the first one.
const QDateTime kLater(QDate(2026, 12, 22), QTime(9, 30, 41));

// Gives the tests two views of the same data: type and shown go through the grid's model as a user
// would, while userRow reads what the database really holds. One table component, TableListUser,
// serves both the user list and the access protocol, so only one of them can be open at a time.
class UsersScenario : public ScenarioTestOnBoth
{
protected:
    // The system administrator at the administrator's computer, on the page "Настройка" with the
    // user list open.
    TForm1& openUserList()
    {
        // Both halves are needed: the [ADMIN] flag in the ini file and the login as SYSDBA. With
        // either missing, the button clicked below stays disabled.
        writeIni("[SELF]\r\nNameComp=BOSS\r\n[ADMIN]\r\nIAmAdmin=1\r\n");
        TForm1& f = startAs(u"SYSDBA"_s, kAdminPassword);
        // The page is chosen before the list is opened, because a page change closes the table
        // again.
        f.TN1->setCurrentIndex(2);
        f.SpeedButton2->click();
        EXPECT_EQ(f.TableListUser->tableName(), u"LISTUSER"_s);
        EXPECT_TRUE(f.TableListUser->active());
        return f;
    }

    TTableModel* users() { return form().DBGrid5->tableModel(); }

    // Writes into the grid's current row through the model, so the caller must first have inserted
    // or found the row it means. Returns false when the model refuses the text.
    bool type(DBGrid* grid, const QString& field, const QString& text)
    {
        TTableModel* model = grid->tableModel();
        return model->setData(model->index(model->currentRow(), model->columnOf(field)), text);
    }

    // The role decides which face of a cell is read: by default the text painted in the grid, with
    // Qt::EditRole the text an editor would start with. For passwords the two differ.
    QString shown(DBGrid* grid, int row, const QString& field, int role = Qt::DisplayRole)
    {
        TTableModel* model = grid->tableModel();
        return model->index(row, model->columnOf(field)).data(role).toString();
    }

    // Looks the user up by the exact stored name, blanks and case included, and returns an empty
    // map when there is none.
    QVariantMap userRow(const QString& name)
    {
        for (const QVariantMap& row : rowsOf(u"LISTUSER"_s))
            if (row.value(u"NAME"_s).toString() == name)
                return row;
        return {};
    }

    // A login from a fresh start of the program; true when it was let in.
    bool logsIn(const QString& name, const QString& password, bool refusalExpected = false)
    {
        // The old window goes first, so the login really comes from a new start. The ini file is
        // that of an ordinary computer without the [ADMIN] flag. The login must be queued before
        // tick, which lets the program ask for it; a refusal shows in the form being closed
        // afterwards.
        destroyForm();
        writeIni("[SELF]\r\nNameComp=BUH1\r\n");
        createForm();
        prompter.expectLogin(name, password);
        if (refusalExpected)
            prompter.expectMessage(u"В упор Вас не знаю. Да и знать, пожалуй, не желаю !"_s);
        tick();
        return !form().closed();
    }
};

TEST_P(UsersScenario, UserSavedInTheGridIsTrimmedHashedMaskedAndRestampedAtEverySave)
{
    TForm1& f = openUserList();
    EXPECT_EQ(f.TableListUser->fieldByName(u"NAME"_s).displayLabel(), u"Пользователь"_s);
    EXPECT_EQ(f.TableListUser->fieldByName(u"PSW"_s).displayLabel(), u"Пароль"_s);
    EXPECT_EQ(f.TableListUser->fieldByName(u"MODEACCESS"_s).displayLabel(), u"УровеньДоступа"_s);
    EXPECT_EQ(f.TableListUser->fieldByName(u"DATEIN"_s).displayLabel(), u"Дата"_s);

    f.DBNavigator5->click(DBNavigator::Insert);
    ASSERT_TRUE(type(f.DBGrid5, u"NAME"_s, u"  Иванов  Пётр  "_s));
    ASSERT_TRUE(type(f.DBGrid5, u"PSW"_s, u"  Тайна 7  "_s));
    ASSERT_TRUE(type(f.DBGrid5, u"MODEACCESS"_s, u"1"_s));
    const int row = users()->currentRow();
    // Two blanks, seven characters and two blanks make 11: until the row is posted, the mask
    // follows the raw text, before any trimming.
    EXPECT_EQ(shown(f.DBGrid5, row, u"PSW"_s), QString(11, u'*')) << "one asterisk per typed character";
    f.DBNavigator5->click(DBNavigator::Post);

    QVariantMap stored = userRow(u"Иванов  Пётр"_s);
    ASSERT_FALSE(stored.isEmpty()) << "blanks around the name go, blanks inside stay";
    const QString hash = stored.value(u"PSW"_s).toString();
    EXPECT_TRUE(LooksLikePasswordHash(hash)) << hash.toStdString();
    // The hash is made from the trimmed password, so the login below also types it without the
    // outer blanks.
    EXPECT_TRUE(VerifyPassword(hash, u"Тайна 7"_s));
    EXPECT_EQ(f.TableListUser->fieldByName(u"DATEIN"_s).asDateTime(), clock.now());
    // The grid never shows what is stored, nor its length; its editor starts empty.
    const int saved = users()->currentRow();
    // Eight asterisks stand for a password of seven characters, so the mask says nothing about its
    // length.
    EXPECT_EQ(shown(f.DBGrid5, saved, u"PSW"_s), u"********"_s);
    EXPECT_EQ(shown(f.DBGrid5, saved, u"PSW"_s, Qt::EditRole), QString());

    // An editor left empty keeps the password; a change of the level alone restamps the row.
    EXPECT_TRUE(type(f.DBGrid5, u"PSW"_s, QString()));
    // The empty text is accepted, yet the table stays in Browse: no edit is started, and so
    // nothing could be posted over the stored hash.
    EXPECT_EQ(f.TableListUser->state(), TableState::Browse);
    clock.set(kLater);
    ASSERT_TRUE(type(f.DBGrid5, u"MODEACCESS"_s, u"2"_s));
    f.DBNavigator5->click(DBNavigator::Post);
    stored = userRow(u"Иванов  Пётр"_s);
    EXPECT_EQ(stored.value(u"PSW"_s).toString(), hash) << "the stored hash is not hashed again";
    EXPECT_EQ(stored.value(u"MODEACCESS"_s).toInt(), 2);
    EXPECT_EQ(f.TableListUser->fieldByName(u"DATEIN"_s).asDateTime(), kLater);

    // The login compares exactly, letter case included.
    EXPECT_FALSE(logsIn(u"Иванов  Пётр"_s, u"тайна 7"_s, true));
    EXPECT_TRUE(logsIn(u"Иванов  Пётр"_s, u"Тайна 7"_s));
    // The level comes from the second save, which shows that the later change is what a new login
    // reads.
    EXPECT_EQ(state().AccessLevel, 2);
}

TEST_P(UsersScenario, ClearingTheProtocolAsksTwiceAndEmptiesIt)
{
    addUser(u"clerk"_s, u"c"_s, 1);
    // The login itself writes the protocol row that the rest of the test clears. The row keeps the
    // name and level, but its password column is empty.
    ASSERT_TRUE(logsIn(u"clerk"_s, u"c"_s));
    const QList<QVariantMap> protocol = rowsOf(u"LISTACCESS"_s);
    ASSERT_EQ(protocol.size(), 1);
    EXPECT_EQ(protocol[0].value(u"PSW"_s).toString(), QString());
    EXPECT_EQ(protocol[0].value(u"MODEACCESS"_s).toInt(), 1);
    destroyForm();

    TForm1& f = openUserList();
    f.TN1->setCurrentIndex(3);
    EXPECT_FALSE(f.SpeedButton4->isEnabled());
    f.SpeedButton3->click();
    // The same component that has just shown LISTUSER now shows LISTACCESS. The button that
    // empties the protocol is enabled only in this state, so it cannot be aimed at the user list.
    EXPECT_EQ(f.TableListUser->tableName(), u"LISTACCESS"_s);
    EXPECT_TRUE(f.SpeedButton4->isEnabled());
    EXPECT_FALSE(f.TableListUser->fieldByName(u"PSW"_s).visible());
    EXPECT_EQ(f.TableListUser->fieldByName(u"TIMEIN"_s).displayLabel(), u"Время"_s);
    EXPECT_EQ(f.TableListUser->fieldByName(u"DTIN"_s).displayLabel(), u"Дата:Время"_s);
    EXPECT_EQ(f.TableListUser->fieldByName(u"DATEIN"_s).displayLabel(), u"Дата"_s);
    // Still one row: the system administrator's own login in between has added none.
    EXPECT_EQ(f.DBGrid6->tableModel()->rowCount(), 1);

    // A refusal at the first question must end the matter, so only one answer is queued here. The
    // next attempt says yes to the first question and no to the second.
    prompter.expectConfirm(u"Удалить ВСЕ из протокола ?"_s, false);
    f.SpeedButton4->click();
    prompter.expectConfirm(u"Удалить ВСЕ из протокола ?"_s, true);
    prompter.expectConfirm(u"Последний раз спрашиваю! Удаляем ?"_s, false);
    f.SpeedButton4->click();
    EXPECT_EQ(rowsOf(u"LISTACCESS"_s).size(), 1u) << "Cancel at either question leaves the protocol";

    prompter.expectConfirm(u"Удалить ВСЕ из протокола ?"_s, true);
    prompter.expectConfirm(u"Последний раз спрашиваю! Удаляем ?"_s, true);
    // Cleared just before the confirmed attempt, so that the check below covers the sounds of that
    // attempt alone.
    sound.played.clear();
    f.SpeedButton4->click();
    EXPECT_TRUE(rowsOf(u"LISTACCESS"_s).isEmpty());
    EXPECT_TRUE(f.TableListUser->active());
    EXPECT_FALSE(f.TableListUser->fieldByName(u"PSW"_s).visible());
    EXPECT_TRUE(sound.played.isEmpty());

    // After a page change both lists must be opened again.
    f.TN1->setCurrentIndex(2);
    EXPECT_FALSE(f.TableListUser->active());
    EXPECT_FALSE(f.SpeedButton4->isEnabled());
    // A click on a disabled button does nothing, so no question may appear although none is
    // queued.
    f.SpeedButton4->click();
    EXPECT_TRUE(prompter.allAnswered());
}

// Each TEST_P above runs once per backend. The TEST_F tests below belong to the derived fixture
// and run on SQLite only.
INSTANTIATE_TEST_SUITE_P(Backends, UsersScenario, ::testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

class Users : public UsersScenario
{
protected:
    // TEST_F supplies no parameter from which a backend could be taken, so it is named here.
    void SetUp() override { setUpBackend(Backend::SQLite); }
};

TEST_F(Users, GridRefusesNamesAndPasswordsNobodyCouldUse)
{
    struct Case
    {
        QString name;
        QString password;
        QString refusal;
    };
    const QString control =
        u"В имени пользователя не должно быть управляющих символов (табуляции, перевода строки) !"_s;
    const QString sysdba = u"Имя SYSDBA принадлежит Системному Администратору. Выберите другое имя !"_s;
    // Each case pairs an input with the one refusal it must bring. "  SysDba " shows that the
    // reserved name is compared without outer blanks and without regard to case. The last case has
    // an acceptable name, so its refusal can come only from the password.
    const QList<Case> cases{
        {u"Ivan\tPetrov"_s, u"p"_s, control},
        {u"Ivan\nPetrov"_s, u"p"_s, control},
        {u"Ivan"_s + QChar(0x1B), u"p"_s, control},
        {u"SYSDBA"_s, u"p"_s, sysdba},
        {u"  SysDba "_s, u"p"_s, sysdba},
        {u"Ivan"_s, u"a"_s + QChar(0x01) + u"b"_s, u"В пароле не должно быть управляющих символов !"_s},
    };
    TForm1& f = openUserList();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        f.DBNavigator5->click(DBNavigator::Insert);
        ASSERT_TRUE(type(f.DBGrid5, u"NAME"_s, c.name));
        ASSERT_TRUE(type(f.DBGrid5, u"PSW"_s, c.password));
        prompter.expectError(c.refusal);
        f.DBNavigator5->click(DBNavigator::Post);
        // A refused post leaves the row open with the text exactly as typed, not trimmed, so the
        // user can correct it. The Cancel below is therefore needed before the next case can
        // insert a row of its own.
        EXPECT_EQ(f.TableListUser->state(), TableState::Insert) << "the row stays in editing";
        EXPECT_EQ(f.TableListUser->fieldByName(u"NAME"_s).asString(), c.name) << "refused as typed";
        f.DBNavigator5->click(DBNavigator::Cancel);
    }
    EXPECT_TRUE(rowsOf(u"LISTUSER"_s).isEmpty());
}

TEST_F(Users, OldRowsTheGridWouldRefuseStillLogInAndAreStoredAsHashes)
{
    // A row named SYSDBA takes precedence over the system administrator, as it always did.
    addUser(u"SYSDBA"_s, u"old one"_s, 1, false);
    ASSERT_TRUE(logsIn(u"SYSDBA"_s, u"old one"_s));
    EXPECT_EQ(state().IsSystemAdministrator, 0);
    EXPECT_EQ(state().AccessLevel, 1);
    // After a successful login the stored value verifies as a hash of the old password.
    EXPECT_TRUE(VerifyPassword(userRow(u"SYSDBA"_s).value(u"PSW"_s).toString(), u"old one"_s));

    // The name finds the table row first, so the password is compared with that row's and the
    // administrator's own is refused.
    EXPECT_FALSE(logsIn(u"SYSDBA"_s, kAdminPassword, true)) << "the row shadows the system administrator";
}

TEST_F(Users, OldRowWithAControlCharacterInItsNameKeepsItWhenAnotherColumnIsSaved)
{
    addUser(u"Old\tName"_s, u"p"_s, 0);
    TForm1& f = openUserList();
    // Finding the row makes it current, which is where type writes. The tab in the name would be
    // refused if it were typed now.
    ASSERT_TRUE(f.TableListUser->findKey(u"Old\tName"_s));
    ASSERT_TRUE(type(f.DBGrid5, u"MODEACCESS"_s, u"2"_s));
    f.DBNavigator5->click(DBNavigator::Post);
    EXPECT_EQ(userRow(u"Old\tName"_s).value(u"MODEACCESS"_s).toInt(), 2) << "only a name typed anew is judged";
}

TEST_F(Users, ProtocolRowEditedInTheGridTakesTheMomentOfTheEdit)
{
    addUser(u"clerk"_s, u"c"_s, 0);
    ASSERT_TRUE(logsIn(u"clerk"_s, u"c"_s));
    destroyForm();
    TForm1& f = openUserList();
    f.TN1->setCurrentIndex(3);
    f.SpeedButton3->click();
    clock.set(kLater);
    ASSERT_TRUE(type(f.DBGrid6, u"NAME"_s, u" clerk2 "_s));
    f.DBNavigator6->click(DBNavigator::Post);
    const QList<QVariantMap> protocol = rowsOf(u"LISTACCESS"_s);
    ASSERT_EQ(protocol.size(), 1);
    // The protocol trims names on saving just as the user list does.
    EXPECT_EQ(protocol[0].value(u"NAME"_s).toString(), u"clerk2"_s);
    // One edit renews all three time columns. TIMEIN is compared as text, DTIN as a full moment,
    // and DATEIN only by its date.
    EXPECT_EQ(protocol[0].value(u"TIMEIN"_s).toString(), TimeText(kLater));
    EXPECT_EQ(f.TableListUser->fieldByName(u"DTIN"_s).asDateTime(), kLater);
    EXPECT_EQ(f.TableListUser->fieldByName(u"DATEIN"_s).asDateTime().date(), kLater.date());
}

TEST_F(Users, UserListAndPrivateGroupsRefuseAnyoneButTheSystemAdministrator)
{
    writeIni("[SELF]\r\nNameComp=BOSS\r\n[ADMIN]\r\nIAmAdmin=1\r\n");
    // Level 0 on the administrator's computer is the closest a user can come to the system
    // administrator, and it is still refused.
    addUser(u"chief"_s, u"c"_s, 0);
    TForm1& f = startAs(u"chief"_s, u"c"_s);
    f.N15->trigger(); // sound off: the refusal sounds all the same
    ASSERT_TRUE(f.N15->isChecked());
    // The handlers are called directly because both buttons are disabled for this user, and a
    // click would not reach them. The test shows that they check the rights themselves instead of
    // relying on the buttons.
    for (void (TForm1::*handler)() : {&TForm1::SpeedButton2Click, &TForm1::SpeedButton11Click}) {
        sound.played.clear();
        prompter.expectMessage(u"Нос не дорос !"_s);
        (f.*handler)();
        EXPECT_EQ(sound.played, QStringList{u"ooo.wav"_s});
        EXPECT_EQ(prompter.boxes().last().sound, u"ooo.wav"_s);
        EXPECT_FALSE(f.TableListUser->active());
        // Of the two tables in the private group dialog only this one is open; the refusal must
        // leave the other closed.
        EXPECT_TRUE(f.dialogs().DlgGrpUser->TableUserInGrp->active());
        EXPECT_FALSE(f.dialogs().DlgGrpUser->TableGrpUser->active());
    }
}

TEST_F(Users, ControlsFollowTheLevelAndTheFlags)
{
    struct Case
    {
        const char* who;
        QString name;
        int level;
        bool adminComputer;
        bool userLists; // SpeedButton2, SpeedButton3, Label10
        bool privateGroups;
        bool administration; // N10 and the lock holder's column
        bool editing;
    };
    // The rows show that level and flags are judged separately: lists and private groups need both
    // SYSDBA and the administrator's computer, administration needs that computer and level 0, and
    // editing depends on the level alone. SYSDBA elsewhere is thus equal to an ordinary user of
    // level 0. The two spellings of the name show that case does not matter.
    const QList<Case> cases{
        {"level 0 at the administrator's computer", u"full"_s, 0, true, false, false, true, true},
        {"level 1 at the administrator's computer", u"editor"_s, 1, true, false, false, false, true},
        {"level 2 at the administrator's computer", u"reader"_s, 2, true, false, false, false, false},
        {"level 0 elsewhere", u"full"_s, 0, false, false, false, false, true},
        {"level 2 elsewhere", u"reader"_s, 2, false, false, false, false, false},
        {"system administrator at the administrator's computer", u"sysdba"_s, 0, true, true, true, true, true},
        {"system administrator elsewhere", u"SYSDBA"_s, 0, false, false, false, false, true},
    };
    addUser(u"full"_s, u"f"_s, 0);
    addUser(u"editor"_s, u"e"_s, 1);
    addUser(u"reader"_s, u"r"_s, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        destroyForm();
        writeIni(c.adminComputer ? "[SELF]\r\nNameComp=BOSS\r\n[ADMIN]\r\nIAmAdmin=1\r\n"
                                 : "[SELF]\r\nNameComp=BUH1\r\n");
        createForm();
        const bool sysdba = c.name.toUpper() == u"SYSDBA"_s;
        // Ordinary users have the first letter of their name as password, for example "f" for
        // "full".
        prompter.expectLogin(c.name, sysdba ? kAdminPassword : c.name.left(1));
        // The warning about weak rights comes only when a user of level 1 or 2 logs in at the
        // administrator's computer. It has to be queued before tick, during which it appears.
        if (c.adminComputer && c.level > 0)
            prompter.expectMessage(u"Какой-то подозрительный у меня сегодня Администратор! Права слабоватые  у Вас"_s);
        tick();
        TForm1& f = form();
        ASSERT_FALSE(f.closed());
        EXPECT_EQ(f.SpeedButton2->isEnabled(), c.userLists);
        EXPECT_EQ(f.SpeedButton3->isEnabled(), c.userLists);
        EXPECT_EQ(!f.Label10->isHidden(), c.userLists);
        EXPECT_EQ(f.SpeedButton11->isEnabled(), c.privateGroups);
        // The private group column is switched in all four document tables together.
        for (TTable* table : {f.TableTop, f.TableGrp, f.TableSGrp, f.TableDoc})
            EXPECT_EQ(table->fieldByName(u"CODEGRPPRIVATE"_s).visible(), c.privateGroups);
        EXPECT_EQ(f.N10->isEnabled(), c.administration);
        EXPECT_EQ(f.TableDoc->fieldByName(u"NAMEUSEREDIT"_s).visible(), c.administration);
        if (!c.editing)
            prompter.expectMessage(u"Вам это не доступно. Обратитесь к Администратору !"_s);
        f.N4->trigger();
        // For level 2 the trigger brings the message, and the action must not stay checked.
        EXPECT_EQ(f.N4->isChecked(), c.editing);
        prompter.verifyAllAnswered();
    }
}

TEST_F(Users, PasswordCellEditorStartsEmptyAndEchoesAsterisks)
{
    addUser(u"clerk"_s, u"c"_s, 0);
    TForm1& f = openUserList();
    TTableModel* model = users();
    const QModelIndex cell = model->index(0, model->columnOf(u"PSW"_s));
    f.DBGrid5->openPersistentEditor(cell);
    // A persistent editor is what indexWidget returns for its cell. The cast gives null if the
    // cell has another kind of editor or none, which the assertion catches before it is used.
    auto* editor = qobject_cast<QLineEdit*>(f.DBGrid5->indexWidget(cell));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QString()) << "the stored hash never reaches the editor";
    EXPECT_EQ(editor->echoMode(), QLineEdit::Password);
    editor->setText(u"new"_s);
    EXPECT_EQ(editor->displayText(), u"***"_s);
    f.DBGrid5->closePersistentEditor(cell);
    // The name column is an ordinary one.
    const QModelIndex name = model->index(0, model->columnOf(u"NAME"_s));
    f.DBGrid5->openPersistentEditor(name);
    auto* nameEditor = qobject_cast<QLineEdit*>(f.DBGrid5->indexWidget(name));
    ASSERT_NE(nameEditor, nullptr);
    // Shows that the masking is bound to the password column and not to the grid's editors in
    // general.
    EXPECT_EQ(nameEditor->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(nameEditor->text(), u"clerk"_s);
    f.DBGrid5->closePersistentEditor(name);
}

TEST_F(Users, PasswordBoxesEchoAsterisks)
{
    // No login is needed: the dialog exists as soon as the form does, and its boxes can be filled
    // directly.
    TForm1& f = createForm();
    QLineEdit* password = f.dialogs().PswDlg3->Password;
    password->setText(u"abc"_s);
    EXPECT_EQ(password->displayText(), u"***"_s);
    QLineEdit* user = f.dialogs().PswDlg3->User;
    user->setText(u"Иван"_s);
    // The user name box is masked as well, with four asterisks for four letters, so neither entry
    // can be read from the screen.
    EXPECT_EQ(user->displayText(), u"****"_s);
    password->clear();
    user->clear();
}

} // namespace
} // namespace velt_test
