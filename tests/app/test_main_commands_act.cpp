// Every command of the main window's menus, of the grid's context menu and the buttons of the
// pages does its work when chosen: a table of command -> what the user sees or finds afterwards,
// run one after another on one window as an office would.

#include "tests/app/docs_fixture.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTableWidget>
#include <functional>

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

// Starts the main window on a database with one document and runs its commands by object name,
// then checks the files, tables, boxes or window state they leave behind. The first test is a
// table of rows, each with a step before and a step after the command, which a loop runs in order
// on one window. The rows share that window, the database, the work folder and the list of opened
// files, so many of them rely on what earlier rows left. A final walk over the menus finds items
// that have no row. The second test logs in as SYSDBA for the buttons that need that user.
class MainCommands : public DocumentsScenario
{
protected:
    QString workCopy() const { return QDir(programFolder()).filePath(u"VELTWORK/akt.txt"_s); }
    QString original() const { return QDir(programFolder()).filePath(u"VELTREG/akt.txt"_s); }

    // Reads the lock from the database and not from the window, so a lock shown but not stored
    // would not pass. A free document gives an empty string after trimming, which compares equal
    // to QString() whether it is null or just empty.
    QString lockHolder() { return valueOf(u"LISTDOC"_s, u"CODE"_s, 1, u"NAMEUSEREDIT"_s).toString().trimmed(); }

    // A file that can't be opened gives the same empty array as an empty file, so compare the
    // result with content that is not empty.
    QByteArray contentOf(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Replaces the whole content. The bytes are flushed when the QFile goes out of scope, so the
    // next command reads them complete. The ASSERT leaves only this helper; the calling row would
    // run on.
    void put(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(bytes);
    }

    // Reads the codes from the table itself, so a row counts as added only once it is stored.
    QList<int> codesOf(const QString& table)
    {
        QList<int> codes;
        for (const QVariantMap& row : rowsOf(table))
            codes.append(row.value(u"CODE"_s).toInt());
        return codes;
    }

    // Looks only at the boxes recorded since the last clearRecord(). The loop clears the record
    // before each row, so a box of an earlier row can't satisfy a later one.
    bool shown(BoxKind kind)
    {
        for (const RecordedBox& box : prompter.boxes())
            if (box.kind == kind)
                return true;
        return false;
    }

    // Every item of the menu bar and of the grid's context menu, submenus and separators left out.
    static QStringList commandItems(TForm1& f)
    {
        QStringList names;
        // Held in a std::function captured by reference, because the lambda has to call itself for
        // submenus.
        std::function<void(const QList<QAction*>&)> walk = [&](const QList<QAction*>& actions) {
            for (QAction* a : actions) {
                if (a->isSeparator())
                    continue;
                // A submenu's own action only opens it; the items below it are the commands.
                if (a->menu()) {
                    walk(a->menu()->actions());
                    continue;
                }
                // An item without an object name is added as an empty string, which no row covers,
                // so the final check fails for it too.
                names.append(a->objectName());
            }
        };
        walk(f.menuBar()->actions());
        walk(f.PopupMenu1->actions());
        return names;
    }
};

// One row: the loop calls arrange, triggers what is called name, then calls observe. Both
// functions must be set, since calling an empty std::function throws; a row with nothing to do
// passes the empty lambda none.
struct Command
{
    QString name;                      // objectName of the menu item or the button
    std::function<void()> arrange;     // the state and the answers of the boxes it will show
    std::function<void()> observe;     // what the user finds afterwards
};

// The order of the rows is part of the test. The copy has to be fetched before it is written back
// or deleted, the lock taken before it is released, and the whole list left before N5 is chosen.
// When inserting or moving a row, check the counts in the rows after it.
TEST_F(MainCommands, EachCommandDoesItsWork)
{
    addSection(1, u"Бухгалтерия"_s);
    addGroup(1, 1, u"Отчёты"_s);
    addSubgroup(1, 1, 1, u"Квартал"_s);
    addDocument(1, 1, 1, 1, u"Акт"_s, u"akt.txt"_s, u"BUH1"_s);
    writeFile(original());
    writeIni("[SELF]\r\nNameComp=BUH1\r\n[ADMIN]\r\nIAmAdmin=1\r\n");
    addUser(u"ivan"_s, u"pw"_s, 0);
    TForm1& f = startAs(u"ivan"_s, u"pw"_s);
    const QString exportFile = programFolder() + u"/all.txt"_s;
    const auto none = [] {};

    // A toggle stands here twice, once for each direction, and the second row puts back the state
    // the following rows expect. The lambdas capture by reference, so the list must not outlive
    // this function.
    const QList<Command> commands = {
        {u"N15"_s, none, [&] { EXPECT_TRUE(f.N15->isChecked()) << "sound off"; }},
        {u"N15"_s, none, [&] { EXPECT_FALSE(f.N15->isChecked()) << "sound on again"; }},
        {u"N4"_s, none, [&] { EXPECT_TRUE(f.editingMode()); }},
        {u"N28"_s, [&] { addSection(2, u"Склад"_s); },
         [&] { EXPECT_EQ(f.DBGrid1->tableModel()->rowCount(), 2) << "a section added elsewhere shows"; }},
        {u"N16"_s, none, [&] { EXPECT_TRUE(QFile::exists(workCopy())); }},
        {u"N23"_s, none, [&] { EXPECT_EQ(opener.opened, QStringList{workCopy()}); }},
        {u"N48"_s, none, [&] { EXPECT_EQ(lockHolder(), u"ivan"_s); }},
        {u"N19"_s,
         [&] {
             // Makes the copy differ from the original; otherwise the comparison after the
             // write-back would prove nothing.
             put(workCopy(), "edited");
             prompter.expectConfirm(u"Вы желаете ОРИГИНАЛ  уничтожить, а вместо него копию записать ? "_s, true);
             prompter.expectConfirm(u"Последний раз спрашиваю. Заменим ОРИГИНАЛ на КОПИЮ ? "_s, true);
         },
         [&] { EXPECT_EQ(contentOf(original()), QByteArray("edited")); }},
        {u"N49"_s, none, [&] { EXPECT_EQ(lockHolder(), QString()); }},
        {u"N35"_s, none, [&] { EXPECT_FALSE(QFile::exists(workCopy())); }},
        // The context menu's twins of the document commands.
        {u"N31"_s, none, [&] { EXPECT_TRUE(QFile::exists(workCopy())); }},
        {u"N21"_s, none, [&] { EXPECT_FALSE(QFile::exists(workCopy())); }},
        {u"N32"_s, none,
         [&] {
             EXPECT_TRUE(QFile::exists(workCopy())) << "running fetches the copy first";
             // The opener's list is not emptied between rows: one entry comes from N23 and the
             // second from this row.
             EXPECT_EQ(opener.opened.size(), 2);
         }},
        {u"N52"_s, none, [&] { EXPECT_EQ(lockHolder(), u"ivan"_s); }},
        {u"N53"_s, none, [&] { EXPECT_EQ(lockHolder(), QString()); }},
        // The history of the document, with the original that the write-back above kept.
        {u"N60"_s,
         [&] {
             prompter.expectDialog(u"DlgDocHistory"_s, [](QDialog& dialog) {
                 // N19 has written back once by now, so one earlier original is kept. Another
                 // confirmed write-back above this row would raise the number.
                 EXPECT_EQ(dialog.findChild<QTableWidget*>(u"ListVersions"_s)->rowCount(), 1);
                 // Only a lower bound, so that the commands above may change a little without
                 // breaking this row.
                 EXPECT_GT(dialog.findChild<QTableWidget*>(u"ListHistory"_s)->rowCount(), 5);
                 return int(QDialog::Accepted);
             });
         },
         none},
        {u"N61"_s, [&] { prompter.expectDialog(u"DlgDocHistory"_s, [](QDialog&) { return int(QDialog::Accepted); }); },
         none},
        {u"N38"_s,
         [&] {
             // The same first question as for N19, refused here. The second one is not scripted,
             // because the refusal ends the command.
             prompter.expectConfirm(u"Вы желаете ОРИГИНАЛ  уничтожить, а вместо него копию записать ? "_s, false);
         },
         none},
        {u"N30"_s, [&] { prompter.expectOpenFile(std::nullopt); }, [&] { EXPECT_TRUE(shown(BoxKind::OpenFile)); }},
        {u"N29"_s, [&] { prompter.expectOpenFile(std::nullopt); }, [&] { EXPECT_TRUE(shown(BoxKind::OpenFile)); }},
        {u"N37"_s,
         [&] {
             prompter.expectError(
                 u"Бестлочь! Ваш Компьютер и есть ЦЕНТРАЛЬНЫЙ !  А Ваша папка и есть ОБЩАЯ !"_s);
         },
         none},
        {u"N36"_s,
         [&] {
             prompter.expectError(
                 u"Бестлочь! Ваш Компьютер и есть ЦЕНТРАЛЬНЫЙ !  А Ваша папка и есть ОБЩАЯ !"_s);
         },
         none},
        {u"N26"_s,
         [&] {
             prompter.expectConfirm(u"Вы желаете удалить все КОПИИ из своей папки ?"_s, true);
             prompter.expectConfirm(u"В последний раз спрашиваю! Удалить все КОПИИ из Вашей папки ?"_s, true);
             // The one file is the copy that N32 fetched; the earlier copies were deleted by N35
             // and N21. A row that fetches or deletes a copy in between changes this number.
             prompter.expectMessage(u"Готово.  Всего удалено : файлов=1"_s);
         },
         [&] { EXPECT_FALSE(QFile::exists(workCopy())); }},
        {u"N18"_s,
         [&] {
             // The change takes two choices of the same item. This first one leaves it pending
             // with the menu N1 disabled, so the next row has to end it before items of that menu
             // can be triggered again.
             prompter.expectConfirm(u"Вы желаете изменить классификацию документа ? "_s, true);
             prompter.expectMessage(
                 u"Теперь будьте внимательны! Сейчас Вы должны будете выбрать новые РАЗДЕЛ, ГРУППУ и ПОДГРУППУ "
                 "классификатора. Как только Вы это сделаете, еще раз выберите этот же пункт меню : \"Изменить "
                 "классификацию документа\", только теперь он будет отмечен галочкой. Ежели готовы, то нажмите Ок и "
                 "приступайте !"_s);
         },
         [&] { EXPECT_FALSE(f.N1->isEnabled()) << "the change is pending"; }},
        {u"N18"_s,
         [&] {
             prompter.expectYesNoCancel(u"Вы уверены ? Yes-да, No-продолжить, Cancel-отказ(ничего не меняя)"_s,
                                        Prompter::Answer::Cancel);
         },
         [&] { EXPECT_TRUE(f.N1->isEnabled()) << "the change is given up"; }},
        {u"N14"_s, [&] { prompter.expectInput(u"Введите N п/п"_s, std::nullopt); },
         [&] { EXPECT_TRUE(shown(BoxKind::Input)); }},
        {u"N7"_s, [&] { prompter.expectInput(u"Введите N п/п"_s, u"7"_s); },
         [&] { EXPECT_TRUE(codesOf(u"LISTTOPIC"_s).contains(7)); }},
        {u"N8"_s, [&] { prompter.expectInput(u"Введите N п/п"_s, u"3"_s); },
         [&] { EXPECT_TRUE(codesOf(u"LISTGROUP"_s).contains(3)); }},
        {u"N9"_s, [&] { prompter.expectInput(u"Введите N п/п"_s, u"4"_s); },
         [&] { EXPECT_TRUE(codesOf(u"LISTSUBGROUP"_s).contains(4)); }},
        {u"N43"_s, [&] { prompter.expectSaveFile(std::nullopt); }, [&] { EXPECT_TRUE(shown(BoxKind::SaveFile)); }},
        {u"N44"_s, [&] { prompter.expectSaveFile(std::nullopt); }, [&] { EXPECT_TRUE(shown(BoxKind::SaveFile)); }},
        {u"N45"_s, [&] { prompter.expectSaveFile(std::nullopt); }, [&] { EXPECT_TRUE(shown(BoxKind::SaveFile)); }},
        {u"N47"_s,
         [&] {
             // The three exports above are cancelled at the file box; this one is carried through.
             // Its file lies directly in the program folder, outside the work folder.
             prompter.expectSaveFile(exportFile);
             prompter.expectDialog(u"DlgSelForExp1"_s, [](QDialog&) { return int(QDialog::Accepted); });
             prompter.expectMessage(u"Готово !!!"_s);
         },
         [&] { EXPECT_TRUE(contentOf(exportFile).contains("BUH1")); }},
        {u"N11"_s, [&] { prompter.expectConfirm(u"Вы желаете удалить всю почту у всех ?"_s, false); }, none},
        {u"N12"_s, [&] { prompter.expectConfirm(u"Вы желаете удалить все сообщения у всех ?"_s, false); }, none},
        {u"N22"_s, [&] { prompter.expectMessage(u"Ишь чего захотел ! Фиг тебе, сказала машина. Расслабся ..."_s); },
         none},
        {u"N3"_s, [&] { prompter.expectDialog(u"AboutBox"_s, [](QDialog&) { return int(QDialog::Accepted); }); },
         none},
        {u"NTextSearch"_s,
         [&] { prompter.expectDialog(u"TextSearchDialog"_s, [](QDialog&) { return int(QDialog::Rejected); }); }, none},
        {u"BitBtn1"_s, none, [&] { EXPECT_TRUE(f.BitBtn2->isEnabled()) << "the whole list is shown"; }},
        {u"BitBtn2"_s, none, [&] { EXPECT_TRUE(f.BitBtn1->isEnabled()) << "the normal list is back"; }},
        {u"N5"_s, none, [&] { EXPECT_FALSE(f.editingMode()); }},
        // The page "Пообщаться".
        {u"SpeedButton9"_s,
         [&] {
             // Moves to the messaging page. The rows below stay on it, as no later row changes the
             // page.
             f.TN1->setCurrentIndex(1);
             f.EditChat->setText(u"Привет"_s);
         },
         [&] { EXPECT_EQ(rowsOf(u"CHAT"_s).size(), 1); }},
        {u"SpeedButton8"_s, [&] { prompter.expectConfirm(u"Вы желаете УДАЛИТЬ ВСЕ Сообщения ?"_s, true); },
         [&] { EXPECT_TRUE(rowsOf(u"CHAT"_s).isEmpty()); }},
        {u"SpeedButton6"_s,
         [&] {
             f.EditSendMail->setText(u"Письмо"_s);
             f.EditUser->setText(u"ivan"_s);
         },
         [&] { EXPECT_EQ(rowsOf(u"USERMAIL"_s).size(), 1); }},
        {u"SpeedButton7"_s,
         [&] {
             prompter.expectConfirm(u"Вы желаете послать Ваше жалкое сообщеньице ВСЕМ ?"_s, true);
             // The second row in USERMAIL is the one this command adds to the mail from
             // SpeedButton6. SpeedButton5 then has both to delete.
             prompter.expectMessage(u"ГОТОВО !"_s);
         }, [&] { EXPECT_EQ(rowsOf(u"USERMAIL"_s).size(), 2); }},
        {u"SpeedButton5"_s, [&] { prompter.expectConfirm(u"Вы желаете удалить ВСЮ Вашу почту ?"_s, true); },
         [&] { EXPECT_TRUE(rowsOf(u"USERMAIL"_s).isEmpty()); }},
        // The page "Настройка", as a user who is not the system administrator.
        {u"SpeedButton1"_s, [&] { prompter.expectConfirm(u"Вы действительно желаете ЭТО сделать ?"_s, false); }, none},
        {u"SpeedButton12"_s,
         [&] { prompter.expectMessage(u"Ну-ну, не так быстро! Вы же не Сист.Администратор сейчас !"_s); }, none},
    };

    // A set, because N15 and N18 each have two rows.
    QSet<QString> covered;
    for (const Command& c : commands) {
        SCOPED_TRACE(c.name.toStdString());
        // Must come before arrange, which scripts the answers for this row.
        prompter.clearRecord();
        c.arrange();
        // Menu items are looked up first, then buttons. A misspelt name matches neither and stops
        // the test at the ASSERT below.
        if (QAction* action = f.findChild<QAction*>(c.name)) {
            // trigger() does nothing on a disabled action, so this check names the cause when the
            // command has no effect. The same holds for click() below, which does work on a button
            // whose page is not the current one.
            EXPECT_TRUE(action->isEnabled());
            action->trigger();
        } else {
            QPushButton* button = f.findChild<QPushButton*>(c.name);
            ASSERT_NE(button, nullptr);
            EXPECT_TRUE(button->isEnabled());
            button->click();
        }
        // Comes before observe, so that a scripted box that was not shown is reported for the row
        // that expected it.
        prompter.verifyAllAnswered();
        c.observe();
        covered.insert(c.name);
    }

    // A command added to a menu without a row here shows up.
    QStringList uncovered;
    // Covers the menus only. A new button on a page is not noticed here and needs its row added by
    // hand.
    for (const QString& name : commandItems(f))
        if (name != u"N40"_s && !covered.contains(name)) // N40 is the greeting, not a command
            uncovered.append(name);
    EXPECT_EQ(uncovered, QStringList()) << "commands without a row here";
}

// The buttons of the pages "Настройка" and "Протокол Доступа" that only the system administrator
// may use, at the administrator's computer.
TEST_F(MainCommands, AdministratorsButtonsDoTheirWork)
{
    writeIni("[SELF]\r\nNameComp=BUH1\r\n[ADMIN]\r\nIAmAdmin=1\r\n");
    addUser(u"ivan"_s, u"pw"_s, 0);
    TForm1& f = startAs(u"SYSDBA"_s, kAdminPassword);

    f.TN1->setCurrentIndex(2);
    ASSERT_TRUE(f.SpeedButton2->isEnabled());
    f.SpeedButton2->click();
    EXPECT_TRUE(f.TableListUser->active()) << "the user list is shown";
    // SpeedButton2 and SpeedButton3 use the same table component, so its table name tells which of
    // the two lists is loaded.
    EXPECT_EQ(f.TableListUser->tableName(), u"LISTUSER"_s);

    // Rejected, since only the opening of the dialog is checked and the groups should stay as they
    // are.
    prompter.expectDialog(u"DlgGrpUser"_s, [](QDialog&) { return int(QDialog::Rejected); });
    f.SpeedButton11->click();
    prompter.verifyAllAnswered();

    f.TN1->setCurrentIndex(3);
    ASSERT_TRUE(f.SpeedButton3->isEnabled());
    f.SpeedButton3->click();
    EXPECT_EQ(f.TableListUser->tableName(), u"LISTACCESS"_s) << "the protocol is shown";
    // Ensures there is something to delete; without a row the check for an empty table at the end
    // would hold even if the button did nothing.
    insertRow(u"LISTACCESS"_s, {{u"NAME"_s, u"ivan"_s}, {u"MODEACCESS"_s, 0}});
    ASSERT_FALSE(rowsOf(u"LISTACCESS"_s).isEmpty());

    ASSERT_TRUE(f.SpeedButton4->isEnabled());
    // Both questions are answered yes, as the deletion is asked for twice.
    prompter.expectConfirm(u"Удалить ВСЕ из протокола ?"_s, true);
    prompter.expectConfirm(u"Последний раз спрашиваю! Удаляем ?"_s, true);
    f.SpeedButton4->click();
    prompter.verifyAllAnswered();
    EXPECT_TRUE(rowsOf(u"LISTACCESS"_s).isEmpty());
}

} // namespace
