/*
 * Registers documents through the main form, by the menu action N14 and by files dropped on the
 * grid, and compares the LISTDOC rows, the files in the registration folder and what the window
 * shows. A test starts the form in edit mode, queues the expected boxes with their answers in the
 * scripted prompter, then triggers the action or sends the drop, which consumes them in order. The
 * expectations must be queued first, because the whole dialogue runs inside that call. The rules
 * for names and folders are also tested alone, without a form.
 */
#include "app/registerrules.h"
#include "db/components.h"
#include "db/ttable.h"
#include "tests/app/docs_fixture.h"
#include "util/__Files.h"
#include "util/__Net.h"
#include "util/__Str.h"
#include "util/drivetable.h"
#include "util/platform.h"
#include "util/shareresolver.h"

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLocale>
#include <QMimeData>
#include <QSqlQuery>
#include <QTabWidget>
#include <QUrl>

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

// The prompt text that expectInput is given for the code question of the menu.
const QString kPrompt = u"Введите N п/п"_s;

// A name is refused for its first fault, and the enum value later chooses the message. The
// register is stricter than a Linux file system, which would take a backslash, a line feed or an
// outer blank in a name.
TEST(RegisterRules, FileNamesTheRegisterCannotHoldAreRefused)
{
    EXPECT_EQ(fileNameFault(u"Отчет за март.xls"_s), FileNameFault::None);
    EXPECT_EQ(fileNameFault(u"a\\b.txt"_s), FileNameFault::NotBare);
    EXPECT_EQ(fileNameFault(QString()), FileNameFault::NotBare);
    EXPECT_EQ(fileNameFault(u".."_s), FileNameFault::NotBare);
    for (const QString& name :
         {u"две\nстроки.txt"_s, u"a\tb.doc"_s, u"a\rb.doc"_s, u"a\x01b.doc"_s, u"a\x7f.doc"_s, u"\x1b[31m.txt"_s})
        EXPECT_EQ(fileNameFault(name), FileNameFault::ControlCharacter) << name.toStdString();
    // Windows-1251 holds Cyrillic but neither Korean letters nor emoji.
    EXPECT_EQ(fileNameFault(u"보고서.txt"_s), FileNameFault::Unencodable);
    EXPECT_EQ(fileNameFault(u"smile😀.doc"_s), FileNameFault::Unencodable);
    // A blank at either end is a fault, while blanks inside are fine, as the first name above
    // shows.
    EXPECT_EQ(fileNameFault(u" план.doc"_s), FileNameFault::Blanks);
    EXPECT_EQ(fileNameFault(u"план.doc "_s), FileNameFault::Blanks);
    // The limit lies between 250 and 251 and counts characters, not bytes: 250 of these letters
    // would already be 500 bytes in UTF-8.
    EXPECT_EQ(fileNameFault(QString(250, u'я')), FileNameFault::None);
    EXPECT_EQ(fileNameFault(QString(251, u'я')), FileNameFault::TooLong);
}

TEST(RegisterRules, TheOpenDialogsFilterMatchesAsWindowsDid)
{
    // File names differ by case here, so each pattern is given in capitals and in small letters.
    // The last entry is a bare asterisk, which also takes names without a dot.
    EXPECT_EQ(qtFileFilter(kOD1Filter), u"Файлы Excel (*.XLS *.xls);;Файлы Word (*.DOC *.doc);;"
                                        u"Текстовые файлы (*.TXT *.txt);;Все файлы (*)"_s);
    EXPECT_EQ(qtFileFilterEntry(kOD1Filter, kOD1FilterIndex), u"Все файлы (*)"_s);
}

// The files named here are never created: the answer rests on the folder of the path alone. A link
// to the folder and a detour through ".." lead to the same folder and count as inside, so a plain
// comparison of path texts would not do.
TEST(RegisterRules, AFileLiesInTheRegistrationFolderOnlyWhenItsFolderIsThatFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.path() + u"/VELTREG"_s));
    ASSERT_TRUE(QDir().mkpath(dir.path() + u"/veltreg"_s));
    ASSERT_TRUE(QFile::link(dir.path() + u"/VELTREG"_s, dir.path() + u"/link"_s));
    const QString folder = dir.path() + u"/VELTREG/"_s;
    EXPECT_TRUE(liesInFolder(dir.path() + u"/VELTREG/a.doc"_s, folder));
    EXPECT_TRUE(liesInFolder(dir.path() + u"/link/a.doc"_s, folder));
    EXPECT_TRUE(liesInFolder(dir.path() + u"/VELTREG/../VELTREG/a.doc"_s, folder));
    // Another folder of the same letters in another case is another folder here.
    EXPECT_FALSE(liesInFolder(dir.path() + u"/veltreg/a.doc"_s, folder));
    EXPECT_FALSE(liesInFolder(dir.path() + u"/a.doc"_s, folder));
}

// The fixture for the default backend. Its tests work in section 1, group 1, subgroup 1, so
// document ids begin with 0001:0001:0001: and end with the five-digit code.
class Register : public DocumentsScenario
{
protected:
    void SetUp() override
    {
        DocumentsScenario::SetUp();
        // A fatal failure or a skip in the base set-up returns to this point and does not stop it;
        // adding rows then would work on a database that was not prepared.
        if (!HasFatalFailure() && !IsSkipped())
            addClassifier();
    }
    void addClassifier()
    {
        addSection(1, u"Общий"_s);
        addGroup(1, 1, u"Приказы"_s);
        addSubgroup(1, 1, 1, u"Входящие"_s);
        addSubgroup(1, 1, 2, u"Исходящие"_s);
    }
    // Brings the form to the state the tests share: computer buh1, first subgroup chosen, editing
    // on through N4. perFileQuestion sets the box that makes a drop ask about each file.
    void startEditing(bool perFileQuestion = true)
    {
        startAt(1, u"0001:0001:"_s, u"0001:0001:0001:"_s, {}, u"buh1"_s);
        triggerAction(u"N4"_s);
        form().CheckBox1->setChecked(perFileQuestion);
        // Forgets the boxes shown during the start, so that boxes().value(0) in a test is the
        // first box of its own action.
        prompter.clearRecord();
    }

    // Ends with a slash, so a file name can be appended directly.
    QString registrationFolder() { return programFolder() + u"VELTREG/"_s; }
    // A file of the user's, outside the program's folders.
    QString userFile(const QString& name, const QByteArray& content = "data")
    {
        const QString path = m_outside.path() + u'/' + name;
        QFile file(path);
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // An existing file of the name is overwritten.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(content);
        return path;
    }
    // A missing file and an empty one both give an empty array, so absence is checked with
    // QFile::exists instead.
    static QByteArray contentOf(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The user drags the files over the document grid and lets go: true when the window took
    // the drag (the cursor shows that a drop is possible).
    bool dropOnWindow(const QStringList& paths)
    {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        mime.setUrls(urls);
        // A real drag meets the viewport of the grid, the widget under the mouse, so the events
        // are sent there and the window has to take them from it.
        QWidget* target = form().DBGrid4->viewport();
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        // A window that refuses the drag gets no drop, so the second event is not sent.
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        EXPECT_TRUE(drop.isAccepted());
        // The registration runs once the drop has been released.
        QApplication::processEvents();
        return true;
    }

    // Rows come in the order they were stored, not by code: the test of the code taken by another
    // computer reads 7, 9, 8, 10.
    QList<QVariantMap> documents() { return rowsOf(u"LISTDOC"_s); }
    // Trimmed, so that padding from the database does not matter. A row without a file stays in
    // the list as an empty string and still counts.
    QStringList storedFiles()
    {
        QStringList names;
        for (const QVariantMap& row : documents())
            names << row.value(u"NAMEFILE"_s).toString().trimmed();
        return names;
    }

    // Deleted with the fixture; it keeps the user's files apart from the program's folders.
    QTemporaryDir m_outside;
};

class RegisterOnBoth : public Register, public ::testing::WithParamInterface<Backend>
{
protected:
    // Goes straight to setUpBackend with the backend of the parameter and does not pass through
    // Register::SetUp, so the classifier has to be added here again, under the same condition.
    void SetUp() override
    {
        setUpBackend(GetParam());
        if (!HasFatalFailure() && !IsSkipped())
            addClassifier();
    }
};

// Follows one registration by the menu from the typed code to the stored row, the copied file and
// the state of the window, then cancels a second one.
TEST_P(RegisterOnBoth, TheMenuRegistersAChosenFileUnderATypedCode)
{
    startEditing();
    TForm1& f = form();
    f.show();
    // Keyboard focus belongs to the active window; without this the check below that the grid got
    // the focus could not hold.
    QApplication::setActiveWindow(&f);
    // The dot inside the name shows where the extension is cut: at the last dot, which leaves
    // "План работ.2027" as the document's name.
    const QString source = userFile(u"План работ.2027.doc"_s, "plan");
    // The blanks around the typed code are dropped: " 12 " is stored as 12 and becomes 00012 in
    // the id.
    prompter.expectInput(kPrompt, u" 12 "_s);
    prompter.expectOpenFile(source);
    triggerAction(u"N14"_s);
    EXPECT_EQ(prompter.lastInputCaption(), u"Новый Документ"_s);
    EXPECT_EQ(prompter.lastInputInitial(), u"1"_s) << "an empty subgroup proposes 1";
    // Box 0 is the question for the code, box 1 the dialog that chooses the file.
    EXPECT_EQ(prompter.boxes().value(0).sound, u"Yes.wav"_s);
    EXPECT_EQ(prompter.boxes().value(1).caption, u"Регистрация файла в системе"_s);
    EXPECT_EQ(prompter.lastOpenSelectedFilter(), u"Все файлы (*)"_s);

    const QList<QVariantMap> rows = documents();
    ASSERT_EQ(rows.size(), 1);
    const QVariantMap& row = rows[0];
    EXPECT_EQ(row.value(u"CODE"_s).toInt(), 12);
    EXPECT_EQ(row.value(u"IDTHISFULL"_s).toString(), u"0001:0001:0001:00012:"_s);
    EXPECT_EQ(row.value(u"NAMEFILE"_s).toString(), u"План работ.2027.doc"_s);
    EXPECT_EQ(row.value(u"NAMEDOC"_s).toString(), u"План работ.2027"_s);
    EXPECT_EQ(row.value(u"CREATOR"_s).toString(), u"Петров"_s);
    EXPECT_EQ(row.value(u"NETCOMPREG"_s).toString(), u"BUH1"_s);
    // The search key joins the name in capitals, date with time, and creator, with ">" between
    // them. DATEREG below holds the same day at midnight, so the time of day is kept in the key
    // alone.
    EXPECT_EQ(row.value(u"NAMEDOCFIND"_s).toString(), u"ПЛАН РАБОТ.2027>21.12.2026 14:05:09>ПЕТРОВ"_s);
    EXPECT_EQ(f.TableDoc->fieldByName(u"DATEREG"_s).asDateTime(), QDateTime(QDate(2026, 12, 21), QTime(0, 0)));
    EXPECT_EQ(contentOf(registrationFolder() + u"План работ.2027.doc"_s), "plan");
    EXPECT_TRUE(QFile::exists(source)) << "the user's file is copied, not moved";

    EXPECT_EQ(currentDocument(), u"0001:0001:0001:00012:"_s);
    EXPECT_EQ(QApplication::focusWidget(), f.DBGrid4);
    EXPECT_TRUE(f.TableDoc->fieldByName(u"CODE"_s).readOnly()) << "the grid may not change the code";
    EXPECT_FALSE(f.MenuInsertAllowed);
    EXPECT_EQ(f.documentLocation(), DocumentLocation::Own);
    EXPECT_EQ(f.copyPresence(), CopyPresence::Absent);

    // The next proposal follows the last document.
    prompter.expectInput(kPrompt, std::nullopt);
    triggerAction(u"N14"_s);
    // 12 was the last code, so 13 is proposed. The cancelled question adds no row.
    EXPECT_EQ(prompter.lastInputInitial(), u"13"_s);
    EXPECT_EQ(documents().size(), 1);
}

// The window shows each registered row as the database stored it, every column and the row id
// included, after the menu's insert and its second post as after the posts of a drop.
TEST_P(RegisterOnBoth, TheRowShownAfterRegisteringIsTheStoredRow)
{
    addDocument(1, 1, 1, 3, u"Старый"_s, u"old.doc"_s, u"BUH1"_s);
    startEditing(false);
    TForm1& f = form();
    // Opens a second table over the test's own connection, finds the row by its id and compares
    // the row id and each field with what the form holds. A value the database changed while
    // storing, and the form did not read back, would differ here. An ASSERT failing inside leaves
    // only the lambda, not the test.
    const auto expectShownIsStored = [&](const QString& id) {
        ASSERT_EQ(currentDocument(), id);
        TTable stored(checkDatabase(), components::TableDoc());
        stored.open();
        ASSERT_TRUE(stored.findKey(id));
        const std::optional<TRow> shown = f.TableDoc->currentRow();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->id, stored.currentRow()->id);
        for (TField* field : stored.fields())
            EXPECT_EQ(f.TableDoc->fieldByName(field->name()).value(), field->value()) << field->name().toStdString();
    };
    prompter.expectInput(kPrompt, u"5"_s);
    prompter.expectOpenFile(userFile(u"Договор.doc"_s));
    triggerAction(u"N14"_s);
    expectShownIsStored(MakeDocumentId(1, 1, 1, 5));
    EXPECT_EQ(f.TableDoc->fieldByName(u"NAMEDOC"_s).asString(), u"Договор"_s);

    prompter.expectMessage(u"Готово! Всего было : 2. Зарегистрировано : 2"_s);
    // No question for each file in this run. After the typed 5 the two files get 6 and 7, and the
    // window ends on the second.
    ASSERT_TRUE(dropOnWindow({userFile(u"Акт 1.pdf"_s), userFile(u"Акт 2.pdf"_s)}));
    prompter.verifyAllAnswered();
    expectShownIsStored(MakeDocumentId(1, 1, 1, 7));
    EXPECT_EQ(f.TableDoc->fieldByName(u"NAMEFILE"_s).asString(), u"Акт 2.pdf"_s);
    EXPECT_EQ(f.TableDoc->fieldByName(u"DATEREG"_s).asDateTime(), QDateTime(QDate(2026, 12, 21), QTime(0, 0)));
}

// Another computer takes the code meant for the second of three dropped files while the first is
// copied: that file is left out with the system's warning, the others get the codes after it.
TEST_P(RegisterOnBoth, ACodeTakenByAnotherComputerDuringADropLeavesThatFileOut)
{
    addDocument(1, 1, 1, 7, u"Старый"_s, u"old.doc"_s, u"BUH1"_s);
    startEditing(false);
    const QString second = userFile(u"b.txt"_s, "B");
    // Trace of the codes: the last is 7, so a.txt is meant to get 8 and b.txt 9. The row from BUH2
    // takes 9 first, b.txt is refused, and c.txt gets 10 instead of trying 9 again.
    prompter.atProgressStep(2, [this] { addDocument(1, 1, 1, 9, u"Чужой"_s, u"other.doc"_s, u"BUH2"_s); });
    prompter.expectError(kImpossibleCodeError);
    // True is the OK that goes on with the remaining files.
    prompter.expectConfirm(leftOverboardQuestion(second), true);
    prompter.expectMessage(u"Готово! Всего было : 3. Зарегистрировано : 2"_s);
    ASSERT_TRUE(dropOnWindow({userFile(u"a.txt"_s, "A"), second, userFile(u"c.txt"_s, "C")}));
    prompter.verifyAllAnswered();
    EXPECT_EQ(reporter.defaultBeeps, 1);

    QStringList codes;
    for (const QVariantMap& row : documents())
        codes << row.value(u"CODE"_s).toString() + u' ' + row.value(u"NAMEFILE"_s).toString();
    // In the order of storing: the foreign row 9 came in before the row of a.txt, which still got
    // its 8.
    EXPECT_EQ(codes, (QStringList{u"7 old.doc"_s, u"9 other.doc"_s, u"8 a.txt"_s, u"10 c.txt"_s}));
    // The file left out has no copy in the folder either.
    EXPECT_EQ(QDir(registrationFolder()).entryList(QDir::Files), (QStringList{u"a.txt"_s, u"c.txt"_s}));
    EXPECT_EQ(currentDocument(), MakeDocumentId(1, 1, 1, 10));
}

INSTANTIATE_TEST_SUITE_P(Backends, RegisterOnBoth, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         backendName);

// Each answer is refused with one message and no file dialog, so nothing is stored and the
// proposal stays at 4, one after the existing 3.
TEST_F(Register, TheMenuRefusesCodesThatAreNoNumberOutOfRangeOrTaken)
{
    addDocument(1, 1, 1, 3, u"Приказ"_s, u"prikaz.doc"_s, u"BUH1"_s);
    startEditing();
    struct Case
    {
        QString answer;
        QString message;
        QString sound;
    };
    // The null string is an empty answer confirmed with OK, not a cancelled question. Outer blanks
    // are dropped before the check, so " 3 " is reported as 3, but the blank inside "1 2" makes it
    // no number. The range is what five digits of the id can hold.
    const Case cases[] = {
        {QString(), u"Бестолочь! Это=\"\"  НЕ число !"_s, u"Q2.wav"_s},
        {u"1 2"_s, u"Бестолочь! Это=\"1 2\"  НЕ число !"_s, u"Q2.wav"_s},
        {u"-4"_s, u"Такой код=\"-4\" НЕ допустим ! Номер должен быть от 0 до 99999 !"_s, u"Q2.wav"_s},
        {u"100000"_s, u"Такой код=\"100000\" НЕ допустим ! Номер должен быть от 0 до 99999 !"_s, u"Q2.wav"_s},
        {u" 3 "_s, u"Такой код=\"3\" уже есть в Списке Документов !"_s, u"roar.wav"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        prompter.clearRecord();
        prompter.expectInput(kPrompt, c.answer);
        prompter.expectMessage(c.message);
        triggerAction(u"N14"_s);
        EXPECT_EQ(prompter.lastInputInitial(), u"4"_s);
        // Box 0 was the question, so the refusal is box 1. A taken code has a sound of its own.
        EXPECT_EQ(prompter.boxes().value(1).sound, c.sound);
        prompter.verifyAllAnswered();
    }
    EXPECT_EQ(documents().size(), 1);
    EXPECT_FALSE(form().MenuInsertAllowed);
}

// The menu stores the row as soon as the code is accepted and only then asks for the file. Each
// step below lets the file part end in another way, under codes 1 to 7, and looks at what the row
// holds afterwards.
TEST_F(Register, TheMenusRowStaysWhateverHappensToTheFile)
{
    startEditing();
    TForm1& f = form();
    // The test puts files of its own in the folder before any registration has copied one there.
    ASSERT_TRUE(QDir().mkpath(registrationFolder()));
    // An unknown code gives an empty map, whose NAMEFILE is empty as well. The count of rows at
    // the end makes sure that the rows with no file really exist.
    const auto rowOf = [this](int code) {
        for (const QVariantMap& row : documents())
            if (row.value(u"CODE"_s).toInt() == code)
                return row;
        return QVariantMap();
    };

    // The dialog cancelled: the row is named "???" and has no file.
    prompter.expectInput(kPrompt, u"1"_s);
    prompter.expectOpenFile(std::nullopt);
    triggerAction(u"N14"_s);
    EXPECT_EQ(rowOf(1).value(u"NAMEDOC"_s).toString(), u"???"_s);
    EXPECT_EQ(rowOf(1).value(u"NAMEFILE"_s).toString(), QString());

    // A file that already lies in the registration folder is recorded without copying.
    const QString registered = registrationFolder() + u"lying.txt"_s;
    // The helper writes "x", which tells the old content from "new" further down.
    writeFile(registered);
    const QDateTime before = QFileInfo(registered).lastModified();
    prompter.expectInput(kPrompt, u"2"_s);
    prompter.expectOpenFile(registered);
    triggerAction(u"N14"_s);
    EXPECT_EQ(rowOf(2).value(u"NAMEFILE"_s).toString(), u"lying.txt"_s);
    EXPECT_EQ(rowOf(2).value(u"NAMEDOC"_s).toString(), u"lying"_s);
    // An unchanged time of modification shows that the file was not copied onto itself.
    EXPECT_EQ(QFileInfo(registered).lastModified(), before);
    EXPECT_EQ(QDir(registrationFolder()).entryList(QDir::Files), QStringList{u"lying.txt"_s});

    // The same name outside: Cancel keeps the registered file and leaves the row without one.
    const QString other = userFile(u"lying.txt"_s, "new");
    prompter.expectInput(kPrompt, u"3"_s);
    prompter.expectOpenFile(other);
    prompter.expectConfirm(u"Такой файл уже зарегистрирован в Вашей регистрационной папке. Перезаписать его ?"_s,
                           false);
    triggerAction(u"N14"_s);
    EXPECT_EQ(rowOf(3).value(u"NAMEFILE"_s).toString(), QString());
    EXPECT_EQ(contentOf(registered), "x");
    // OK replaces it.
    prompter.expectInput(kPrompt, u"4"_s);
    prompter.expectOpenFile(other);
    prompter.expectConfirm(u"Такой файл уже зарегистрирован в Вашей регистрационной папке. Перезаписать его ?"_s, true);
    triggerAction(u"N14"_s);
    EXPECT_EQ(rowOf(4).value(u"NAMEFILE"_s).toString(), u"lying.txt"_s);
    EXPECT_EQ(contentOf(registered), "new");

    // A copy that fails: a folder of that name stands in the registration folder.
    ASSERT_TRUE(QDir().mkpath(registrationFolder() + u"busy.doc"_s));
    prompter.expectInput(kPrompt, u"5"_s);
    prompter.expectOpenFile(userFile(u"busy.doc"_s));
    prompter.expectError(u"НЕ удачное копирование файла в Вашу регистрационную папку !"_s);
    triggerAction(u"N14"_s);
    EXPECT_EQ(rowOf(5).value(u"NAMEDOC"_s).toString(), u"???"_s);
    EXPECT_EQ(rowOf(5).value(u"NAMEFILE"_s).toString(), QString());

    // A name the register cannot hold: nothing is copied, the row stays without a file.
    const QString korean = userFile(u"보고서.txt"_s);
    prompter.expectInput(kPrompt, u"6"_s);
    prompter.expectOpenFile(korean);
    // The expected text comes from refusedFileMessage, so it follows the path and the fault; its
    // exact wording is checked in the drop test further down.
    prompter.expectError(refusedFileMessage(korean, FileNameFault::Unencodable));
    triggerAction(u"N14"_s);
    EXPECT_EQ(rowOf(6).value(u"NAMEFILE"_s).toString(), QString());
    EXPECT_FALSE(QFile::exists(registrationFolder() + u"보고서.txt"_s));

    const QString tab = userFile(u"табуляция\t.txt"_s);
    prompter.expectInput(kPrompt, u"7"_s);
    prompter.expectOpenFile(tab);
    prompter.expectError(refusedFileMessage(tab, FileNameFault::ControlCharacter));
    triggerAction(u"N14"_s);
    EXPECT_EQ(rowOf(7).value(u"NAMEFILE"_s).toString(), QString());
    EXPECT_FALSE(QFile::exists(registrationFolder() + u"табуляция\t.txt"_s));

    // Seven codes were accepted and seven rows stand, whether the file was taken, refused or not
    // chosen.
    EXPECT_EQ(documents().size(), 7);
    EXPECT_FALSE(f.MenuInsertAllowed);
}

TEST_F(Register, ThreeDroppedFilesWithOneAnsweredNoGiveTheSummaryThreeAndTwo)
{
    addDocument(1, 1, 1, 7, u"Старый"_s, u"old.doc"_s, u"BUH1"_s);
    startEditing();
    TForm1& f = form();
    EXPECT_TRUE(f.acceptDrops());
    // Each file has its own content, so a copy under the wrong name would show.
    const QStringList files{userFile(u"a.txt"_s, "A"), userFile(u"b.txt"_s, "B"), userFile(u"c.txt"_s, "C")};
    // The questions must come in the order of the drop, each after the file before it was
    // answered.
    prompter.expectYesNoCancel(u"\"a.txt\". Регистрируем ? Yes-Да, No-пропустить, Cancel-прервать"_s,
                               Prompter::Answer::Yes);
    prompter.expectYesNoCancel(u"\"b.txt\". Регистрируем ? Yes-Да, No-пропустить, Cancel-прервать"_s,
                               Prompter::Answer::No);
    prompter.expectYesNoCancel(u"\"c.txt\". Регистрируем ? Yes-Да, No-пропустить, Cancel-прервать"_s,
                               Prompter::Answer::Yes);
    // The summary counts the dropped files first, the skipped one included, and then those
    // registered.
    prompter.expectMessage(u"Готово! Всего было : 3. Зарегистрировано : 2"_s);
    ASSERT_TRUE(dropOnWindow(files));
    prompter.verifyAllAnswered();

    const QList<QVariantMap> rows = documents();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1].value(u"CODE"_s).toInt(), 8) << "the last code plus one";
    EXPECT_EQ(rows[1].value(u"NAMEFILE"_s).toString(), u"a.txt"_s);
    EXPECT_EQ(rows[1].value(u"NAMEDOC"_s).toString(), u"a"_s);
    EXPECT_EQ(rows[1].value(u"NETCOMPREG"_s).toString(), u"BUH1"_s);
    EXPECT_EQ(rows[1].value(u"CREATOR"_s).toString(), u"Петров"_s);
    // A skipped file uses up no code: c.txt follows a.txt with 9, not 10.
    EXPECT_EQ(rows[2].value(u"CODE"_s).toInt(), 9);
    EXPECT_EQ(rows[2].value(u"NAMEFILE"_s).toString(), u"c.txt"_s);
    EXPECT_EQ(contentOf(registrationFolder() + u"a.txt"_s), "A");
    EXPECT_FALSE(QFile::exists(registrationFolder() + u"b.txt"_s));
    EXPECT_EQ(contentOf(registrationFolder() + u"c.txt"_s), "C");
    EXPECT_EQ(f.DBGrid4->tableModel()->rowCount(), 3);

    ASSERT_EQ(prompter.progresses().size(), 1);
    const RecordedProgress& progress = *prompter.progresses()[0];
    EXPECT_EQ(progress.maximum, 3);
    EXPECT_TRUE(progress.cancellable);
    EXPECT_TRUE(progress.closed);
    // At least one step for each file; a closing step may follow, so the exact number is left
    // open.
    ASSERT_GE(progress.steps.size(), 3);
    // The value counts files already behind, so the second file is announced with 1.
    EXPECT_EQ(progress.steps[1], std::make_pair(1, u"Регистрируется : b.txt"_s));
    // Each start of busy work has been matched by its end, so the normal cursor is back.
    EXPECT_EQ(prompter.busyDepth(), 0);
    EXPECT_FALSE(f.MenuInsertAllowed);
}

TEST_F(Register, CancelStopsTheRunAfterTheCurrentFile)
{
    startEditing();
    QStringList files;
    for (int i = 1; i <= 5; ++i)
        files << userFile(u"f%1.txt"_s.arg(i));

    // Cancel to the question about the second of five files.
    prompter.expectYesNoCancel(u"\"f1.txt\". Регистрируем ? Yes-Да, No-пропустить, Cancel-прервать"_s,
                               Prompter::Answer::Yes);
    prompter.expectYesNoCancel(u"\"f2.txt\". Регистрируем ? Yes-Да, No-пропустить, Cancel-прервать"_s,
                               Prompter::Answer::Cancel);
    // The total is the number of files dropped, five, although three of them were not even asked
    // about.
    prompter.expectMessage(u"Готово! Всего было : 5. Зарегистрировано : 1"_s);
    ASSERT_TRUE(dropOnWindow(files));
    EXPECT_EQ(storedFiles(), QStringList{u"f1.txt"_s});
    prompter.verifyAllAnswered();

    // Cancel in the progress while the second of the remaining four is about to start.
    form().CheckBox1->setChecked(false);
    prompter.cancelProgressAtStep(2);
    prompter.expectMessage(u"Готово! Всего было : 4. Зарегистрировано : 1"_s);
    // Drops f2 to f5. With the questions off, the progress is the place left to stop: f2 is
    // registered, f3 has neither a row nor a copy.
    ASSERT_TRUE(dropOnWindow(files.mid(1)));
    EXPECT_EQ(storedFiles(), (QStringList{u"f1.txt"_s, u"f2.txt"_s}));
    EXPECT_FALSE(QFile::exists(registrationFolder() + u"f3.txt"_s));
}

// A single file with the question off brings neither a progress nor a summary.
TEST_F(Register, OneFileWithoutTheQuestionIsRegisteredSilently)
{
    startEditing(false);
    ASSERT_TRUE(dropOnWindow({userFile(u"один.xls"_s)}));
    EXPECT_TRUE(prompter.boxes().isEmpty());
    EXPECT_TRUE(prompter.progresses().isEmpty());
    EXPECT_EQ(storedFiles(), QStringList{u"один.xls"_s});
    EXPECT_EQ(documents().value(0).value(u"CODE"_s).toInt(), 1) << "the first file of an empty subgroup";
    EXPECT_EQ(currentDocument(), u"0001:0001:0001:00001:"_s);
}

// Here No means that the file gets no row at all, while the menu, answered with Cancel in the same
// case, keeps its row without a file.
TEST_F(Register, ADroppedFileOfARegisteredNameIsReplacedOnYesAndKeptOnNo)
{
    startEditing(false);
    ASSERT_TRUE(QDir().mkpath(registrationFolder()));
    writeFile(registrationFolder() + u"same.doc"_s);
    writeFile(registrationFolder() + u"here.doc"_s);
    const QString question =
        u"Такой файл \"same.doc\" уже есть в Вашей регистрационной папке. Yes-Перезаписать, No-Оставить старый, "
        u"Cancel-прервать"_s;

    prompter.expectYesNoCancel(question, Prompter::Answer::No);
    ASSERT_TRUE(dropOnWindow({userFile(u"same.doc"_s, "new")}));
    EXPECT_TRUE(documents().isEmpty());
    EXPECT_EQ(contentOf(registrationFolder() + u"same.doc"_s), "x");

    prompter.expectYesNoCancel(question, Prompter::Answer::Yes);
    // The same file as before, still holding "new", so after Yes the content tells that the old
    // copy was replaced.
    ASSERT_TRUE(dropOnWindow({m_outside.path() + u"/same.doc"_s}));
    EXPECT_EQ(storedFiles(), QStringList{u"same.doc"_s});
    EXPECT_EQ(contentOf(registrationFolder() + u"same.doc"_s), "new");

    // A file dropped from the registration folder itself is recorded as it lies.
    ASSERT_TRUE(dropOnWindow({registrationFolder() + u"here.doc"_s}));
    // Its name is already in the folder, yet no question comes, because the file is the registered
    // copy itself. Copying it onto itself could destroy it.
    EXPECT_EQ(storedFiles(), (QStringList{u"same.doc"_s, u"here.doc"_s}));
    EXPECT_EQ(contentOf(registrationFolder() + u"here.doc"_s), "x");

    // One drop from both sides, the registration folder also reached through a link: each file is
    // taken as its own folder says.
    writeFile(registrationFolder() + u"there.doc"_s);
    writeFile(registrationFolder() + u"yonder.doc"_s);
    const QString link = m_outside.path() + u"/link"_s;
    // The path through the link differs in text from the registration folder but leads to it, so
    // yonder.doc must be recorded in place like there.doc.
    ASSERT_TRUE(QFile::link(registrationFolder(), link));
    prompter.expectMessage(u"Готово! Всего было : 4. Зарегистрировано : 4"_s);
    ASSERT_TRUE(dropOnWindow({userFile(u"a.doc"_s, "A"), registrationFolder() + u"there.doc"_s,
                              userFile(u"b.doc"_s, "B"), link + u"/yonder.doc"_s}));
    prompter.verifyAllAnswered();
    EXPECT_EQ(storedFiles(),
              (QStringList{u"same.doc"_s, u"here.doc"_s, u"a.doc"_s, u"there.doc"_s, u"b.doc"_s, u"yonder.doc"_s}));
    EXPECT_EQ(contentOf(registrationFolder() + u"a.doc"_s), "A");
    EXPECT_EQ(contentOf(registrationFolder() + u"b.doc"_s), "B");
    // Still "x": the file reached through the link was not rewritten.
    EXPECT_EQ(contentOf(registrationFolder() + u"yonder.doc"_s), "x");
}

TEST_F(Register, FilesTheRegisterCannotHoldOrCopyAreSkippedAndTheOthersGoOn)
{
    startEditing(false);
    // One folder serves two cases: it blocks the copy of the outside file of that name, and it is
    // itself dropped as something that is no file.
    ASSERT_TRUE(QDir().mkpath(registrationFolder() + u"folder.doc"_s));
    const QString korean = userFile(u"보고서.txt"_s);
    const QString backslash = userFile(u"a\\b.txt"_s);
    const QString blank = userFile(u" пробел.txt"_s);
    const QString newline = userFile(u"две\nстроки.txt"_s);
    const QString blocked = userFile(u"folder.doc"_s);
    const QString folderInside = registrationFolder() + u"folder.doc"_s;
    const QStringList files{userFile(u"first.txt"_s), korean, backslash, blank, newline, blocked, folderInside,
                            userFile(u"last.txt"_s)};
    // Two kinds of trouble are told apart. A name the register cannot hold gets an error box and
    // the run goes on by itself; a failed copy asks whether to go on, answered here with OK.
    prompter.expectError(refusedFileMessage(korean, FileNameFault::Unencodable));
    prompter.expectError(refusedFileMessage(backslash, FileNameFault::NotBare));
    prompter.expectError(refusedFileMessage(blank, FileNameFault::Blanks));
    prompter.expectError(refusedFileMessage(newline, FileNameFault::ControlCharacter));
    prompter.expectConfirm(
        u"НЕ удачное копирование файла \"%1\"  в Вашу регистрационную папку ! Что делаем ? Ok-продолжить, "
        u"Cancel-Прервать"_s.arg(blocked),
        true);
    prompter.expectConfirm(dropCopyFailedQuestion(folderInside), true);
    // Four refused names and two failed copies leave two of eight.
    prompter.expectMessage(u"Готово! Всего было : 8. Зарегистрировано : 2"_s);
    ASSERT_TRUE(dropOnWindow(files));
    prompter.verifyAllAnswered();
    EXPECT_EQ(storedFiles(), (QStringList{u"first.txt"_s, u"last.txt"_s}));
    // QDir::Files leaves out the blocking folder, so just the two copies are listed.
    EXPECT_EQ(QDir(registrationFolder()).entryList(QDir::Files), (QStringList{u"first.txt"_s, u"last.txt"_s}));
    // The other expectations use refusedFileMessage itself, so the wording is fixed here once as
    // plain text.
    EXPECT_EQ(
        refusedFileMessage(korean, FileNameFault::Unencodable),
        u"Файл : \"%1\" НЕ зарегистрирован : в его имени есть знаки, которых нет в кодировке Windows-1251 !"_s.arg(
            korean));
    // The box names the file on one line: its control characters are shown as their codes.
    EXPECT_EQ(refusedFileMessage(newline, FileNameFault::ControlCharacter),
              u"Файл : \"%1/две\\x0aстроки.txt\" НЕ зарегистрирован : в его имени есть управляющий знак (перевод "
              u"строки, табуляция и т.п.) !"_s.arg(m_outside.path()));
}

// Editing, the document page and the normal list must hold together for a drop to be taken. Each
// is switched off in turn and the window is asked both for its state and with a real drag event.
TEST_F(Register, TheWindowRefusesDropsOutsideTheNormalListOfTheDocumentPageInEditMode)
{
    startEditing(false);
    TForm1& f = form();
    const QString file = userFile(u"plan.doc"_s);

    triggerAction(u"N5"_s);
    EXPECT_FALSE(f.acceptDrops());
    EXPECT_FALSE(dropOnWindow({file})) << "viewing mode";

    triggerAction(u"N4"_s);
    f.TN1->setCurrentIndex(2);
    EXPECT_FALSE(f.acceptDrops());
    EXPECT_FALSE(dropOnWindow({file})) << "settings page";
    // Switching editing on from another page does not open the window to drops there.
    triggerAction(u"N4"_s);
    // Asks the form's own rule, not the widget property that acceptDrops reads.
    EXPECT_FALSE(f.acceptsDroppedFiles());
    f.TN1->setCurrentIndex(0);
    EXPECT_TRUE(f.acceptDrops());

    f.BitBtn1->click();
    EXPECT_FALSE(f.acceptDrops());
    EXPECT_FALSE(dropOnWindow({file})) << "whole list";
    // Back to the normal list, so that the next refusal can come from the address alone.
    f.BitBtn2->click();

    // Only local files are taken.
    QMimeData mime;
    mime.setUrls({QUrl(u"https://example.org/plan.doc"_s)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.DBGrid4->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());

    EXPECT_TRUE(documents().isEmpty());
    EXPECT_FALSE(QFile::exists(registrationFolder() + u"plan.doc"_s));

    // A drop that arrives when editing is off meets the edit-mode refusal.
    triggerAction(u"N5"_s);
    prompter.expectMessage(u"Вначале нужно разрешить редактирование (Ctrl+F2)."_s);
    // Calls the handler directly, past the closed window, as when editing ends between the drag
    // and the registration; it has to check the mode itself.
    f.RegisterDroppedFiles({file});
    EXPECT_TRUE(documents().isEmpty());
}

TEST_F(Register, WithoutASubgroupNothingIsRegistered)
{
    // A group with no subgroup, so choosing it leaves TableSGrp without a current row.
    addGroup(1, 2, u"Пустая"_s);
    startEditing(false);
    TForm1& f = form();
    choose(f.DBGrid2, 1);
    ASSERT_FALSE(f.TableSGrp->hasCurrentRow());
    prompter.clearRecord();
    // No input is expected: the menu must refuse before it asks for a code.
    prompter.expectMessage(kNoSubgroupMessage);
    triggerAction(u"N14"_s);
    prompter.expectMessage(kNoSubgroupMessage);
    // The window still takes the drag here. The refusal comes as a message once the drop is
    // handled, not through the cursor.
    ASSERT_TRUE(dropOnWindow({userFile(u"x.doc"_s)}));
    EXPECT_EQ(prompter.boxes().value(0).sound, u"Q2.wav"_s);
    EXPECT_TRUE(documents().isEmpty());
}

// A drop of many files: each gets the code after the one before it, and the list, the grid and
// the document panel show the last of them once the run ends.
TEST_F(Register, ManyDroppedFilesFollowOneAnotherAndTheListShowsTheLast)
{
    addDocument(1, 1, 1, 7, u"Старый"_s, u"old.doc"_s, u"BUH1"_s);
    startEditing(false);
    TForm1& f = form();
    QStringList files;
    for (int i = 1; i <= 150; ++i)
        files << userFile(u"скан%1.pdf"_s.arg(i, 3, 10, QChar(u'0')), QByteArray::number(i));
    prompter.expectMessage(u"Готово! Всего было : 150. Зарегистрировано : 150"_s);
    ASSERT_TRUE(dropOnWindow(files));
    prompter.verifyAllAnswered();

    const QList<QVariantMap> rows = documents();
    ASSERT_EQ(rows.size(), 151);
    for (int i = 1; i <= 150; ++i) {
        const QString name = u"скан%1.pdf"_s.arg(i, 3, 10, QChar(u'0'));
        // Row 0 is the old document with code 7, so file i stands in row i with code 7 + i, up to
        // 157 for the last.
        EXPECT_EQ(rows[i].value(u"CODE"_s).toInt(), 7 + i) << name.toStdString();
        EXPECT_EQ(rows[i].value(u"NAMEFILE"_s).toString(), name);
        EXPECT_EQ(contentOf(registrationFolder() + name), QByteArray::number(i)) << name.toStdString();
    }
    EXPECT_EQ(currentDocument(), u"0001:0001:0001:00157:"_s);
    // The search field follows the current document and shows its name in capitals, without the
    // extension.
    EXPECT_EQ(f.EditFind->text(), u"СКАН150"_s);
    EXPECT_EQ(f.documentLocation(), DocumentLocation::Own);
    EXPECT_EQ(f.copyPresence(), CopyPresence::Absent);
    EXPECT_FALSE(f.MenuInsertAllowed);
    EXPECT_EQ(prompter.busyDepth(), 0);
}

// The database refuses the row of the second file: the error box shows it, the first file stays
// registered, no half-made row is left behind, and the normal cursor is back.
TEST_F(Register, ADatabaseErrorInTheMiddleOfADropEndsTheRunCleanly)
{
    QSqlQuery query(checkDatabase().sql());
    // RAISE inside a trigger is SQLite's syntax, which suits this fixture's backend. The condition
    // lets good.txt through and aborts the insert of the second file.
    ASSERT_TRUE(query.exec(u"CREATE TRIGGER refuse_doc BEFORE INSERT ON LISTDOC WHEN NEW.NAMEFILE = 'bad.txt' "
                           u"BEGIN SELECT RAISE(ABORT, 'документ отклонен'); END"_s));
    startEditing(false);
    TForm1& f = form();
    // One error box and no summary: the run ends at the error, so after.txt is not tried.
    prompter.expectErrorContaining(u"документ отклонен"_s);
    ASSERT_TRUE(dropOnWindow({userFile(u"good.txt"_s), userFile(u"bad.txt"_s), userFile(u"after.txt"_s)}));
    prompter.verifyAllAnswered();
    EXPECT_EQ(storedFiles(), QStringList{u"good.txt"_s});
    EXPECT_EQ(QDir(registrationFolder()).entryList(QDir::Files), QStringList{u"good.txt"_s})
        << "no copy is left behind for the files that got no row";
    // A row left in the middle of an insert would keep the table out of Browse and hinder the next
    // action.
    EXPECT_EQ(f.TableDoc->state(), TableState::Browse);
    EXPECT_EQ(prompter.busyDepth(), 0);
    ASSERT_EQ(prompter.progresses().size(), 1);
    EXPECT_TRUE(prompter.progresses()[0]->closed);
    EXPECT_FALSE(f.MenuInsertAllowed);
    // Whatever the run switched off for its duration has to be on again after the error as well.
    EXPECT_TRUE(f.acceptsDroppedFiles()) << "the next drop is taken again";
}

// The database refuses the row after the file was copied: no copy is left, neither under its name
// nor waiting for its row, and a registered file that was to be replaced stays as it was.
TEST_F(Register, ARowRefusedAfterItsCopyLeavesNoCopyAndTheReplacedFileAsItWas)
{
    QSqlQuery query(checkDatabase().sql());
    // The two ways store a name differently, hence two triggers. The menu inserts the row first
    // and adds the file name with a second post, an UPDATE; a drop writes the name with the INSERT
    // itself.
    ASSERT_TRUE(query.exec(u"CREATE TRIGGER refuse_update BEFORE UPDATE ON LISTDOC WHEN NEW.NAMEFILE = 'отказ.doc' "
                           u"BEGIN SELECT RAISE(ABORT, 'документ отклонен'); END"_s));
    ASSERT_TRUE(query.exec(u"CREATE TRIGGER refuse_insert BEFORE INSERT ON LISTDOC WHEN NEW.NAMEFILE = 'same.doc' "
                           u"BEGIN SELECT RAISE(ABORT, 'документ отклонен'); END"_s));
    startEditing(false);
    TForm1& f = form();
    // The registered file that the drop is about to replace; its "x" must survive the refused row.
    writeFile(registrationFolder() + u"same.doc"_s);

    prompter.expectInput(kPrompt, u"1"_s);
    prompter.expectOpenFile(userFile(u"отказ.doc"_s, "new"));
    prompter.expectErrorContaining(u"документ отклонен"_s);
    triggerAction(u"N14"_s);
    prompter.verifyAllAnswered();
    // Gives up the refused change that the table still holds, before the drop starts on it.
    f.TableDoc->cancel();
    EXPECT_EQ(storedFiles(), QStringList{QString()}) << "the menu's row stays without a file";

    prompter.expectYesNoCancel(dropOverwriteQuestion(u"same.doc"_s), Prompter::Answer::Yes);
    prompter.expectErrorContaining(u"документ отклонен"_s);
    ASSERT_TRUE(dropOnWindow({userFile(u"same.doc"_s, "new")}));
    prompter.verifyAllAnswered();
    // Still the one row of the menu: the refused drop added none.
    EXPECT_EQ(storedFiles(), QStringList{QString()});
    EXPECT_EQ(contentOf(registrationFolder() + u"same.doc"_s), "x");

    // Hidden entries are listed too, so that a copy kept under a temporary name while it waits for
    // its row could not stay unnoticed.
    EXPECT_EQ(QDir(registrationFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"same.doc"_s});
}

// Under a locale whose date and time texts Windows-1251 cannot hold, posts still succeed and the
// search key carries the one fixed form.
TEST_F(Register, RegistrationWorksUnderAKoreanLocale)
{
    // Changes the default locale of the whole process, which is why it is put back right after the
    // drop, before the rows are checked.
    QLocale::setDefault(QLocale(QLocale::Korean, QLocale::SouthKorea));
    startEditing(false);
    ASSERT_TRUE(dropOnWindow({userFile(u"Отчет.doc"_s)}));
    QLocale::setDefault(QLocale::system());
    const QList<QVariantMap> rows = documents();
    ASSERT_EQ(rows.size(), 1);
    // The same form of date and time as in the registration by the menu under the usual locale, so
    // keys written on differently set computers can be searched alike.
    EXPECT_EQ(rows[0].value(u"NAMEDOCFIND"_s).toString(), u"ОТЧЕТ>21.12.2026 14:05:09>ПЕТРОВ"_s);
    EXPECT_EQ(columnOf(form().DBGrid4, u"DATEREG"_s), QStringList{u"21.12.2026"_s});
}

// Two computers on one database: a file dropped on BUH1 is reached from BUH2 through the drive
// letter connected to BUH1's share.
TEST_F(Register, ADocumentRegisteredOnOneComputerIsReachedFromAnother)
{
    startEditing(false);
    ASSERT_TRUE(dropOnWindow({userFile(u"общий план.doc"_s, "plan")}));
    ASSERT_EQ(documents().size(), 1);
    // The first program is ended before the second starts, since both run in this one process.
    ASSERT_TRUE(closeForm());
    destroyForm();

    QTemporaryDir shares;
    ASSERT_TRUE(QDir().mkpath(shares.path() + u"/BUH1"_s));
    // Lays out the share as the pattern below expects it: {COMPUTER} becomes BUH1 and {SHARE}
    // becomes VELTREG. cleanPath takes the closing slash off the link's target.
    ASSERT_TRUE(QFile::link(QDir::cleanPath(registrationFolder()), shares.path() + u"/BUH1/VELTREG"_s));
    AppFixture second;
    ASSERT_TRUE(second.setUp());
    // With the settings of the first fixture the second opens the same database; its prompter and
    // its ini file are its own.
    second.settings() = settings();
    second.useShareFolders(shares.path() + u"/{COMPUTER}/{SHARE}"_s);
    // The stored position names the document just registered, 00001 in the first subgroup, so BUH2
    // starts on it and nothing has to be chosen.
    second.writeIni("[SELF]\r\nNameComp=BUH2\r\n[WORK]\r\nCodeTopStart=1\r\nidGrpStart=0001:0001:\r\n"
                    "idSGrpStart=0001:0001:0001:\r\nidDocStart=0001:0001:0001:00001:\r\n");
    TForm1& f = second.startAs(u"Петров"_s, u"pw"_s);
    // BUH1 started first and so became the central computer.
    EXPECT_EQ(f.documentLocation(), DocumentLocation::Common);
    const OriginalFolder original = f.ReachOriginalFolder();
    ASSERT_TRUE(original.ok());
    EXPECT_EQ(original.remote, u"\\\\BUH1\\VELTREG"_s);
    // prefix is a path on the connected drive letter. resolveDrivePath turns it into a path this
    // system can open, and "plan" proves that it is the file stored by BUH1.
    EXPECT_EQ(contentOf(*resolveDrivePath(original.prefix + u"общий план.doc"_s)), "plan");
    // Releases the drive letter that ReachOriginalFolder connected, while the form that knows it
    // still exists.
    DisconnectNetworkDrive(f.networkDrive());
    second.destroyForm();
    second.prompter.verifyAllAnswered();
}

} // namespace
