/*
 * Drives the main window through menu actions, page changes, keys and timer ticks, and checks what
 * it leaves in its tables, colours, message boxes, sounds, settings and database rows. A test
 * first stores its rows, its user and, where needed, the settings, then starts the program,
 * because the start position and the first reads come from them. A box is announced to the
 * prompter before the action that raises it. The tests share no rows: each fills what it needs.
 * The last two tests use no window and try the single-copy guard on folders of their own.
 */
#include "app/singleinstance.h"
#include "db/errors.h"
#include "db/ttable.h"
#include "db/ttablemodel.h"
#include "dialogs/dbcontrols.h"
#include "tests/app/harness.h"
#include "util/__Net.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

// Gives the tests one small classifier and a login that starts at a chosen place in it.
class Window : public ScenarioTest
{
protected:
    // Subgroup 0002:0003:0001: is left without documents for the test that starts on an empty
    // list. Section 1 has one document, so a jump back to the first rows lands on
    // 0001:0001:0001:00001:, well apart from the start in section 2.
    void addRegister()
    {
        addSection(1, u"Общий"_s);
        addSection(2, u"Бухгалтерия"_s);
        addGroup(1, 1, u"Приказы"_s);
        addSubgroup(1, 1, 1, u"Входящие"_s);
        addDocument(1, 1, 1, 1, u"Приказ 1"_s);
        addGroup(2, 3, u"Отчеты"_s);
        addSubgroup(2, 3, 1, u"Пустая"_s);
        addSubgroup(2, 3, 2, u"Годовые"_s);
        addDocument(2, 3, 2, 5, u"Отчет 2025"_s);
        addDocument(2, 3, 2, 6, u"Отчет 2026"_s);
    }
    // The section and the group are fixed at 2 and 0002:0003:, so the subgroup passed in must
    // belong to that group and addRegister must have run. An empty document key names no start
    // document. Of the levels used here, 0 and 1 may edit and 2 may only read.
    void startAt(const char* subgroup, const char* document, int level = 0)
    {
        writeIni(QByteArray("[SELF]\r\nNameComp=BUH1\r\n[WORK]\r\nCodeTopStart=2\r\nidGrpStart=0002:0003:\r\n"
                            "idSGrpStart=") +
                 subgroup + "\r\nidDocStart=" + document + "\r\n");
        addUser(u"user"_s, u"pw"_s, level);
        startAs(u"user"_s, u"pw"_s);
    }
    // The key joins section, group, subgroup and document, so 0002:0003:0002:00006: is document 6
    // of subgroup 2 in group 3 of section 2.
    QString currentDocument() { return form().TableDoc->fieldByName(u"IDTHISFULL"_s).asString(); }
};

// The switch is made on document 6, the second of its subgroup. A reopening that fell back to the
// first row would show document 5 and fail.
TEST_F(Window, EditingModeReopensTheFourTablesWritableOnTheCurrentDocument)
{
    addRegister();
    startAt("0002:0003:0002:", "0002:0003:0002:00006:");
    TForm1& f = form();
    // Without this the later comparisons could not tell a kept position from one that was never
    // reached.
    ASSERT_EQ(currentDocument(), u"0002:0003:0002:00006:"_s);
    triggerAction(u"N4"_s);
    for (TTable* table : {f.TableTop, f.TableGrp, f.TableSGrp, f.TableDoc}) {
        EXPECT_TRUE(table->active());
        EXPECT_FALSE(table->readOnly()) << table->componentName().toStdString();
    }
    EXPECT_TRUE(f.N4->isChecked());
    EXPECT_FALSE(f.N5->isChecked());
    EXPECT_EQ(currentDocument(), u"0002:0003:0002:00006:"_s);
    // Red on yellow marks the editing mode and yellow on blue the viewing mode. The colours and
    // the accepting of dropped files must change together with the tables' write access.
    EXPECT_EQ(f.DBText1->palette().color(QPalette::Window), QColor(Qt::yellow));
    EXPECT_EQ(f.DBText1->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_TRUE(f.acceptDrops());
    EXPECT_EQ(state().idDocStart, u"0002:0003:0002:00006:"_s);

    triggerAction(u"N5"_s);
    for (TTable* table : {f.TableTop, f.TableGrp, f.TableSGrp, f.TableDoc})
        EXPECT_TRUE(table->readOnly()) << table->componentName().toStdString();
    EXPECT_FALSE(f.N4->isChecked());
    EXPECT_TRUE(f.N5->isChecked());
    EXPECT_EQ(currentDocument(), u"0002:0003:0002:00006:"_s);
    EXPECT_EQ(f.DBText1->palette().color(QPalette::Window), QColor(Qt::blue));
    EXPECT_EQ(f.DBText1->palette().color(QPalette::WindowText), QColor(Qt::yellow));
    EXPECT_FALSE(f.acceptDrops());
}

// The position is restored by the current document. With no document there is nothing to return
// to, so the classifier moves from section 2 to section 1 and the list to its first document.
TEST_F(Window, SwitchingModesWithAnEmptyDocumentListGoesBackToTheFirstRows)
{
    addRegister();
    startAt("0002:0003:0001:", "");
    TForm1& f = form();
    ASSERT_EQ(f.TableTop->fieldByName(u"CODE"_s).asInteger(), 2);
    ASSERT_FALSE(f.TableDoc->hasCurrentRow());
    triggerAction(u"N4"_s);
    EXPECT_EQ(f.TableTop->fieldByName(u"CODE"_s).asInteger(), 1);
    EXPECT_EQ(currentDocument(), u"0001:0001:0001:00001:"_s);
}

TEST_F(Window, ReadOnlyUserIsRefusedTheEditingModeWithoutSound)
{
    addRegister();
    startAt("0002:0003:0002:", "0002:0003:0002:00005:", 2);
    TForm1& f = form();
    // The login may have left sounds and boxes behind. They are cleared so that what is checked
    // below comes from the refused command alone.
    sound.played.clear();
    prompter.clearRecord();
    prompter.expectMessage(u"Вам это не доступно. Обратитесь к Администратору !"_s);
    triggerAction(u"N4"_s);
    EXPECT_EQ(prompter.boxes().last().sound, QString());
    EXPECT_TRUE(sound.played.isEmpty());
    // The check marks must follow the mode that is really in force: a refused command leaves N5
    // marked and the tables read-only.
    EXPECT_FALSE(f.N4->isChecked());
    EXPECT_TRUE(f.N5->isChecked());
    EXPECT_TRUE(f.TableDoc->readOnly());
    EXPECT_EQ(currentDocument(), u"0002:0003:0002:00005:"_s);
}

// Together with the refusal of level 2 above, this fixes the border: level 1 still edits.
TEST_F(Window, LevelOneMayEdit)
{
    addRegister();
    startAt("0002:0003:0002:", "", 1);
    triggerAction(u"N4"_s);
    EXPECT_TRUE(form().N4->isChecked());
    EXPECT_FALSE(form().TableDoc->readOnly());
}

// A checked N15 means that sound is off. Three actions that normally sound follow: the N22 box, a
// refused page change and the close. Only the first may be heard.
TEST_F(Window, WithSoundOffOnlyTheForcedSoundPlays)
{
    addUser(u"user"_s, u"pw"_s, 0);
    TForm1& f = startAs(u"user"_s, u"pw"_s);
    sound.played.clear();
    triggerAction(u"N15"_s);
    EXPECT_TRUE(f.N15->isChecked());
    // The administration menu, as on the administrator's computer: its items work only while it does.
    f.N10->setEnabled(true);
    prompter.expectMessage(u"Ишь чего захотел ! Фиг тебе, сказала машина. Расслабся ..."_s);
    triggerAction(u"N22"_s);
    // The box records the sound it was given, while sound.played records what was really played,
    // so both are looked at.
    EXPECT_EQ(prompter.boxes().last().sound, u"ooo.wav"_s);
    f.ClassificationChangePending = true;
    prompter.expectMessage(u"О, сейчас это не возможно. Вы в процессе ..."_s);
    // The same refusal carries roar.wav in the test of the page change below. Here it must add
    // nothing to the played list.
    f.TN1->setCurrentIndex(2);
    EXPECT_EQ(f.TN1->currentIndex(), 0);
    // The flag was set by hand, with no change really under way, so it is taken back before the
    // close.
    f.ClassificationChangePending = false;
    ASSERT_TRUE(closeForm());
    EXPECT_EQ(sound.played, QStringList{u"ooo.wav"_s}) << "the close is silent";
}

TEST_F(Window, SoundSwitchTogglesAndEveryStartBeginsWithSound)
{
    addUser(u"user"_s, u"pw"_s, 0);
    TForm1& f = startAs(u"user"_s, u"pw"_s);
    triggerAction(u"N15"_s);
    triggerAction(u"N15"_s);
    EXPECT_FALSE(f.N15->isChecked());
    // The third switch leaves sound off at the close. The next start must still show N15
    // unchecked, which proves that the setting is not carried over.
    triggerAction(u"N15"_s);
    closeForm();
    TForm1& again = startAs(u"user"_s, u"pw"_s);
    EXPECT_FALSE(again.N15->isChecked());
}

// The flag is set directly in place of walking through the menu command. The page control has
// already been asked for page 1 when the refusal comes, so the window has to put it back on page 0
// without opening that page's tables.
TEST_F(Window, PageChangeIsRefusedWhileAClassificationChangeIsPending)
{
    addUser(u"user"_s, u"pw"_s, 0);
    TForm1& f = startAs(u"user"_s, u"pw"_s);
    f.ClassificationChangePending = true;
    prompter.expectMessage(u"О, сейчас это не возможно. Вы в процессе ..."_s);
    f.TN1->setCurrentIndex(1);
    EXPECT_EQ(f.TN1->currentIndex(), 0);
    EXPECT_EQ(prompter.boxes().last().sound, u"roar.wav"_s);
    EXPECT_FALSE(f.TableMail->active());
}

// Opening the chat page opens the mail and the list of present users, and leaving it closes them.
// The chat table is open from the login on.
TEST_F(Window, ChatPageShowsIncomingMailAndRereadsTheUsersOwnMessages)
{
    addUser(u"user"_s, u"pw"_s, 0);
    // The login is "user" but the rows carry "USER", so the match is made on capitals. The row of
    // USERX begins with the same letters and must stay out: a filter by beginning alone would
    // count 2 letters in place of 1.
    insertRow(u"USERMAIL"_s,
              {{u"NAME"_s, u"USER"_s}, {u"INFO"_s, u"для меня"_s}, {u"IDTHIS"_s, u"USER>01.01.2026 10:00:00B"_s}});
    insertRow(u"USERMAIL"_s,
              {{u"NAME"_s, u"USERX"_s}, {u"INFO"_s, u"чужое"_s}, {u"IDTHIS"_s, u"USERX>01.01.2026 10:00:00B"_s}});
    insertRow(u"CHAT"_s,
              {{u"NAME"_s, u"USER"_s}, {u"INFO"_s, u"привет"_s}, {u"IDTHIS"_s, u"USER>01.01.2026 10:00:00boss"_s}});
    TForm1& f = startAs(u"user"_s, u"pw"_s);
    EXPECT_EQ(f.TableChat->recordCount(), 1) << "the chat is restricted at login";
    // The inner pages are moved off their first one and the button is enabled by hand, so that the
    // checks below show the page change itself resetting both.
    f.TN2->setCurrentIndex(1);
    f.SpeedButton4->setEnabled(true);
    f.TN1->setCurrentIndex(1);
    EXPECT_EQ(f.TN1->currentIndex(), 1);
    EXPECT_EQ(f.TN2->currentIndex(), 0);
    EXPECT_FALSE(f.SpeedButton4->isEnabled());
    ASSERT_TRUE(f.TableMail->active());
    EXPECT_EQ(f.TableMail->recordCount(), 1);
    EXPECT_EQ(f.TableMail->fieldByName(u"INFO"_s).asString(), u"для меня"_s);
    EXPECT_TRUE(f.TableUserNow->active());
    EXPECT_EQ(f.TableUserNow->recordCount(), 1);
    EXPECT_FALSE(f.acceptDrops());

    // Moving on to page 2 must close the two tables that page 1 opened, while the chat stays open.
    f.TN1->setCurrentIndex(2);
    EXPECT_FALSE(f.TableMail->active());
    EXPECT_FALSE(f.TableUserNow->active());
    EXPECT_TRUE(f.TableChat->active());
}

// Pages other than the documents refuse drops even in the editing mode. On the way back the answer
// is taken from the mode in force: accepted after N4, refused after N5.
TEST_F(Window, BackOnTheDocumentsPageDropsAreAcceptedOnlyInTheEditingMode)
{
    addUser(u"user"_s, u"pw"_s, 0);
    TForm1& f = startAs(u"user"_s, u"pw"_s);
    triggerAction(u"N4"_s);
    f.TN1->setCurrentIndex(3);
    EXPECT_FALSE(f.acceptDrops());
    f.TN1->setCurrentIndex(0);
    EXPECT_TRUE(f.acceptDrops());
    triggerAction(u"N5"_s);
    f.TN1->setCurrentIndex(2);
    f.TN1->setCurrentIndex(0);
    EXPECT_FALSE(f.acceptDrops());
}

TEST_F(Window, AboutBoxIsShownModally)
{
    addUser(u"user"_s, u"pw"_s, 0);
    startAs(u"user"_s, u"pw"_s);
    QString caption;
    QSize size;
    // The caption and the size are copied while the dialog is up, because it may be gone once the
    // command returns. The returned value is the result the dialog ends with. If no dialog came,
    // the caption would stay empty and fail below.
    prompter.expectDialog(u"AboutBox"_s, [&](QDialog& dialog) {
        caption = dialog.windowTitle();
        size = dialog.size();
        return int(QDialog::Accepted);
    });
    triggerAction(u"N3"_s);
    EXPECT_EQ(caption, u"About"_s);
    EXPECT_EQ(size, QSize(300, 300));
}

// The phrase is chosen at tick 1 but the menu bar keeps the caption it was created with until tick
// 5. From then on a window of 12 characters moves one place along the phrase at every fifth tick.
TEST_F(Window, GreetingScrollsTwelveCharactersEveryFifthTickAndANewPhraseComesEvery600Ticks)
{
    addUser(u"user"_s, u"pw"_s, 0);
    // The picks are queued before the start because the first is used at the first tick, which the
    // start already makes. 3 gives the phrase below, 7 the one that follows at tick 601.
    random.queue(3);
    random.queue(7);
    TForm1& f = startAs(u"user"_s, u"pw"_s);
    const QString text = u"Да-а. Сегодня ты не в форме ...  "_s;
    const QString creation = u"Привет, Дружище. Как Наши дела сегодня ?"_s;
    EXPECT_EQ(f.greetingText(), text) << "the first phrase is drawn at the first tick";
    EXPECT_TRUE(f.N40->isVisible());
    EXPECT_FALSE(f.N40->isEnabled());
    // One tick has passed during the start. Three more in the loop make four, still short of the
    // first move.
    int ticks = 1;
    for (; ticks < 4; ++ticks) {
        EXPECT_EQ(f.N40->text(), creation);
        tick();
    }
    EXPECT_EQ(f.N40->text(), creation) << "after four ticks";
    int position = 0;
    while (ticks < 600) {
        tick();
        ++ticks;
        if (ticks % 5 == 0) {
            // The phrase has 33 characters. Position 33 shows it from its beginning again, and the
            // next move goes to 1, not 0, since 0 would show the same window twice.
            position = position + 1 > text.size() ? 1 : position + 1;
            // The phrase is joined to its own tail so that the window stays full near the end. At
            // tick 5 the position is 1 and the window reads "а-а. Сегодня".
            ASSERT_EQ(f.N40->text(), (text.mid(position) + text).left(12)) << "tick " << ticks;
            ASSERT_EQ(f.N40->text().size(), 12);
        }
    }
    EXPECT_GT(ticks / 5, text.size()) << "the window has wrapped around at least once";
    EXPECT_EQ(f.greetingText(), text);
    // Tick 601 comes 600 ticks after the first choice and takes the second queued pick.
    tick();
    EXPECT_EQ(f.greetingText(), u"Страна ждет от тебя подвигов ...  "_s) << "tick 601";
}

// The close saves a pending row first and goes on to the settings and the list of present users
// only if that succeeds. A failure must leave the user logged in with the edit still open.
TEST_F(Window, ShutdownStopsWhenAPendingRowCannotBeSaved)
{
    addRegister();
    startAt("0002:0003:0002:", "");
    TForm1& f = form();
    triggerAction(u"N4"_s);
    // Read after the mode switch and before the edit, so that a difference later could only come
    // from the close.
    const QByteArray iniBefore = readIni();
    f.TableTop->edit();
    f.TableTop->fieldByName(u"NAME"_s).setAsString(u"Новое имя"_s);
    // The handler throws before the row is written, which makes the save fail on any database.
    f.TableTop->beforePost = [](TTable&) { throw EMyInvalid(u"Имя не годится"_s); };
    prompter.expectError(u"Имя не годится"_s);
    EXPECT_FALSE(closeForm());
    EXPECT_FALSE(f.Timer1->isActive()) << "the greeting stays stopped";
    EXPECT_EQ(readIni(), iniBefore) << "the settings are written only after the pending row";
    EXPECT_EQ(rowsOf(u"USERSNOW"_s).size(), 1);

    // Cancelling drops the edit, so the second close has no row to save and the throwing handler
    // is not reached. It then removes the user's row from USERSNOW.
    f.TableTop->cancel();
    EXPECT_TRUE(closeForm());
    EXPECT_TRUE(rowsOf(u"USERSNOW"_s).isEmpty());
}

TEST_F(Window, ShutdownReleasesTheDriveLetter)
{
    QTemporaryDir shares;
    // The folder stands in for the network share: with the pattern below, \\BOSS\VELTREG leads to
    // BOSS/VELTREG under the temporary folder. It has to exist before the drive is connected.
    ASSERT_TRUE(QDir().mkpath(shares.filePath(u"BOSS/VELTREG"_s)));
    useShareFolders(shares.path() + u"/{COMPUTER}/{SHARE}"_s);
    writeIni("[SELF]\r\nNameComp=BUH1\r\nVDisk=Y\r\n");
    addUser(u"user"_s, u"pw"_s, 0);
    startAs(u"user"_s, u"pw"_s);
    // The letter must be the one in VDisk, as that is the one the close releases. A result of 0
    // means the drive was connected.
    ASSERT_EQ(ConnectNetworkDrive(u"\\\\BOSS\\VELTREG"_s, state().SharePassword, u"Y:"_s), 0);
    // Shows that the letter was really taken, otherwise the check after the close would pass with
    // nothing released.
    ASSERT_TRUE(drives()->folderOf(u"Y:"_s).has_value());
    ASSERT_TRUE(closeForm());
    EXPECT_FALSE(drives()->folderOf(u"Y:"_s).has_value());
}

TEST_F(Window, LeavingAGridSavesItsEdit)
{
    addRegister();
    startAt("0002:0003:0002:", "");
    TForm1& f = form();
    triggerAction(u"N4"_s);
    f.TableGrp->edit();
    f.TableGrp->fieldByName(u"NAME"_s).setAsString(u"Отчетность"_s);
    // The signal is sent by hand, so the test does not depend on the window having the keyboard
    // focus. The value is then read from the database, which shows that the edit was posted and
    // not just kept in the table.
    emit f.DBGrid2->exited();
    EXPECT_EQ(f.TableGrp->state(), TableState::Browse);
    EXPECT_EQ(valueOf(u"LISTGROUP"_s, u"IDTHIS"_s, u"0002:0003:"_s, u"NAME"_s).toString(), u"Отчетность"_s);
}

TEST_F(Window, NewRowsOutsideTheMenuAreRefusedWithTheirSound)
{
    addRegister();
    startAt("0002:0003:0002:", "");
    TForm1& f = form();
    triggerAction(u"N4"_s);
    const qsizetype before = rowsOf(u"LISTTOPIC"_s).size();
    // The first and the last grid are tried in the editing mode, where the tables are writable, so
    // the refusal comes from the rule on new rows and not from read-only access.
    for (DBGrid* grid : {f.DBGrid1, f.DBGrid4}) {
        prompter.expectError(u"Вносите новые строки  через МЕНЮ !"_s);
        QTest::keyClick(grid, Qt::Key_Insert);
        EXPECT_EQ(prompter.boxes().last().sound, u"Q2.wav"_s);
        // The refused insert must be undone completely. A table left in its insert state would
        // hold a pending row for the next move or close.
        EXPECT_EQ(grid->table().state(), TableState::Browse);
    }
    EXPECT_EQ(rowsOf(u"LISTTOPIC"_s).size(), before);
}

TEST_F(Window, RefreshKeepsTheCurrentRowsAndShowsRowsOfOthers)
{
    addRegister();
    startAt("0002:0003:0002:", "0002:0003:0002:00006:");
    // Written straight to the database, past the window's tables, as a row from another computer
    // would be. The grid still counts documents 5 and 6.
    addDocument(2, 3, 2, 7, u"Отчет 2027"_s);
    EXPECT_EQ(form().DBGrid4->tableModel()->rowCount(), 2) << "the grid shows the rows it read";
    triggerAction(u"N28"_s);
    EXPECT_EQ(form().DBGrid4->tableModel()->rowCount(), 3);
    EXPECT_EQ(currentDocument(), u"0002:0003:0002:00006:"_s);
    // The refresh itself stays on document 6. Going to the last row proves that document 7 can be
    // reached and is not just counted.
    form().TableDoc->last();
    EXPECT_EQ(currentDocument(), u"0002:0003:0002:00007:"_s);

    // Coming back to the documents page re-reads the lists as well.
    addDocument(2, 3, 2, 8, u"Отчет 2028"_s);
    // Leaves from document 7 and comes back to it. That last() then finds 8 shows that the list
    // was read again on the return.
    form().TN1->setCurrentIndex(1);
    form().TN1->setCurrentIndex(0);
    EXPECT_EQ(currentDocument(), u"0002:0003:0002:00007:"_s);
    form().TableDoc->last();
    EXPECT_EQ(currentDocument(), u"0002:0003:0002:00008:"_s);
}

// The form is created without a login, so the menu is checked in its first state: N10 disabled,
// N40 hidden and the viewing mode marked.
TEST_F(Window, MenusHoldEveryItemWithItsShortcutAndSeparators)
{
    addUser(u"user"_s, u"pw"_s, 0);
    TForm1& f = createForm();
    // Writes a menu as one list in its order: "N4|Ctrl+F2" for an item with a shortcut, "N15|" for
    // one without and "-" for a separator. A moved, added or lost item changes the list.
    const auto layout = [](QMenu* menu) {
        QStringList items;
        for (QAction* a : menu->actions())
            items.append(a->isSeparator() ? u"-"_s : a->objectName() + u'|' + a->shortcut().toString());
        return items;
    };
    // The name must belong to an action that exists, because the result of the search is used
    // without a check.
    const auto menu = [&](const char* name) { return f.findChild<QAction*>(QString::fromLatin1(name))->menu(); };
    EXPECT_EQ(layout(menu("N1")), (QStringList{u"N4|Ctrl+F2"_s, u"N5|Ctrl+F3"_s, u"-"_s, u"N28|Ctrl+F1"_s, u"N15|"_s,
                                               u"-"_s, u"N26|"_s, u"-"_s, u"N42|"_s}));
    EXPECT_EQ(layout(menu("N42")), (QStringList{u"N43|"_s, u"N44|"_s, u"N45|"_s, u"-"_s, u"N47|"_s}));
    EXPECT_EQ(layout(menu("N6")), (QStringList{u"N7|"_s, u"N8|"_s, u"N9|"_s}));
    EXPECT_EQ(layout(menu("N2")), (QStringList{u"N23|F4"_s, u"N16|F5"_s, u"N35|F8"_s, u"-"_s, u"N14|F6"_s, u"N29|"_s,
                                               u"N36|F7"_s, u"-"_s, u"N18|F3"_s, u"-"_s, u"N19|"_s, u"-"_s,
                                               u"N48|Ctrl+F5"_s, u"N49|"_s, u"-"_s, u"N60|"_s,
                                               u"NTextSearch|Ctrl+Shift+F"_s}));
    EXPECT_EQ(layout(menu("N10")), (QStringList{u"N11|"_s, u"N12|"_s, u"-"_s, u"N22|"_s}));
    EXPECT_EQ(layout(f.PopupMenu1), (QStringList{u"N32|"_s, u"N31|"_s, u"N21|"_s, u"-"_s, u"N30|"_s, u"N37|"_s, u"-"_s,
                                                 u"N38|"_s, u"-"_s, u"N52|"_s, u"N53|"_s, u"-"_s, u"N61|"_s}));
    QStringList bar;
    for (QAction* a : f.menuBar()->actions())
        bar.append(a->objectName());
    EXPECT_EQ(bar, (QStringList{u"N1"_s, u"N6"_s, u"N2"_s, u"N10"_s, u"N3"_s, u"N40"_s}));
    EXPECT_FALSE(f.N10->isEnabled());
    EXPECT_FALSE(f.N40->isVisible());
    EXPECT_TRUE(f.N5->isChecked());
    EXPECT_EQ(f.N45->text(), u"Текуший Раздел"_s);
    EXPECT_EQ(f.findChild<QAction*>(u"N30"_s)->text(), u"Изменить имя файла документа"_s);
    EXPECT_EQ(f.TN1->count(), 4);
    EXPECT_EQ(f.TN1->tabText(3), u"Протокол Доступа"_s);
}

// The widgets are looked up by object name at any depth, so moving one to another parent keeps the
// test passing, while renaming it does not.
TEST_F(Window, WidgetsCarryTheirNames)
{
    TForm1& f = createForm();
    const QStringList names{u"TN1"_s,          u"GroupBox1"_s,    u"DBText1"_s,       u"DBText6"_s,
                            u"GroupBox2"_s,    u"GroupBox4"_s,    u"GroupBox5"_s,     u"DBText2"_s,
                            u"DBText3"_s,      u"DBText4"_s,      u"DBNavigator1"_s,  u"DBNavigator2"_s,
                            u"DBNavigator3"_s, u"DBNavigator4"_s, u"DBGrid1"_s,       u"DBGrid2"_s,
                            u"DBGrid3"_s,      u"DBGrid4"_s,      u"BitBtn1"_s,       u"EditFind"_s,
                            u"BitBtn2"_s,      u"RadioGroup1"_s,  u"RadioGroup2"_s,   u"GroupBox17"_s,
                            u"DBText5"_s,      u"DBGrid7"_s,      u"DBNavigator7"_s,  u"DBText7"_s,
                            u"DBGrid8"_s,      u"DBGrid9"_s,      u"DBNavigator8"_s,  u"DBText8"_s,
                            u"GroupBox15"_s,   u"Panel14"_s,      u"EditChat"_s,      u"SpeedButton9"_s,
                            u"RadioGroup3"_s,  u"GroupBox13"_s,   u"TN2"_s,           u"SpeedButton5"_s,
                            u"SpeedButton6"_s, u"SpeedButton7"_s, u"SpeedButton8"_s,  u"EditSendMail"_s,
                            u"EditUser"_s,     u"Label7"_s,       u"EditNameComp"_s,  u"CBVDisk"_s,
                            u"CheckBox1"_s,    u"Label9"_s,       u"SpeedButton2"_s,  u"DBNavigator5"_s,
                            u"DBGrid5"_s,      u"Label10"_s,      u"SpeedButton11"_s, u"EditNameGlobalCOMP"_s,
                            u"SpeedButton1"_s, u"Label4"_s,       u"EditNameAdmin"_s, u"SpeedButton12"_s,
                            u"SpeedButton3"_s, u"SpeedButton4"_s, u"DBNavigator6"_s,  u"DBGrid6"_s};
    for (const QString& name : names)
        EXPECT_NE(f.findChild<QWidget*>(name), nullptr) << name.toStdString();
    // From here on the state is the one before any login.
    EXPECT_TRUE(f.CheckBox1->isChecked());
    EXPECT_FALSE(f.BitBtn2->isEnabled());
    EXPECT_TRUE(f.EditFind->isReadOnly());
    EXPECT_FALSE(f.GroupBox7->isEnabled());
    EXPECT_EQ(f.RadioGroup3->itemIndex(), 1);
    EXPECT_EQ(f.CBVDisk->count(), 24);
    // The navigators of the document page offer no insert button.
    EXPECT_TRUE(f.DBNavigator1->button(DBNavigator::Insert)->isHidden());
    EXPECT_EQ(f.DBNavigator4->button(DBNavigator::Refresh)->toolTip(), u"Обновить на экране"_s);
}

TEST_F(Window, ComputerNameBoxTakesCapitalsOfTheCodePageOnly)
{
    TForm1& f = createForm();
    // insert passes the box's input rules as typing does. The small letters, ё among them, come
    // out as capitals, and the hyphen is kept.
    f.EditNameComp->insert(u"buh-ёж"_s);
    EXPECT_EQ(f.EditNameComp->text(), u"BUH-ЁЖ"_s);
    f.EditNameComp->insert(u"\u4E2D"_s);
    EXPECT_EQ(f.EditNameComp->text(), u"BUH-ЁЖ"_s) << "a character outside Windows-1251 is not taken";
}

// A copy is known by its name within a folder, so the temporary folder keeps this test apart from
// a program that is running. It is declared first and so outlives the guards that use it.
TEST(SingleInstance, SecondCopyIsRefusedWhileTheFirstRuns)
{
    QTemporaryDir dir;
    auto first = std::make_unique<SingleInstanceGuard>(u"velt"_s, dir.path());
    ASSERT_EQ(first->acquire(), SingleInstanceGuard::Result::Acquired);
    SingleInstanceGuard second(u"velt"_s, dir.path());
    EXPECT_EQ(second.acquire(), SingleInstanceGuard::Result::AlreadyRunning);
    EXPECT_EQ(SingleInstanceGuard::messageFor(SingleInstanceGuard::Result::AlreadyRunning, u"velt"_s),
              u"Одна копия приложения : \"velt\" - уже работает"_s);
    SingleInstanceGuard other(u"velt-other"_s, dir.path());
    EXPECT_EQ(other.acquire(), SingleInstanceGuard::Result::Acquired) << "another program's name is no copy";
    // Destroying the first guard gives the name up. The second, refused before, can then acquire
    // it with the same object, so a refusal leaves it usable.
    first.reset();
    EXPECT_EQ(second.acquire(), SingleInstanceGuard::Result::Acquired);
}

// A folder that does not exist must give Failed and not AlreadyRunning, since the user would
// otherwise be told of a running copy that is not there.
TEST(SingleInstance, UnusableFolderGivesTheAllocationMessage)
{
    SingleInstanceGuard guard(u"velt"_s, u"/nonexistent/velt-folder"_s);
    const SingleInstanceGuard::Result result = guard.acquire();
    EXPECT_EQ(result, SingleInstanceGuard::Result::Failed);
    EXPECT_EQ(SingleInstanceGuard::messageFor(result, u"velt"_s), u"Ошибка выделения памяти"_s);
}

} // namespace
