/*
 * Drives the export commands of the main form through scripted dialogs and compares the written
 * bytes with expected files. A test fills the database with a small register, logs in on a chosen
 * subgroup, queues the answers to the save and options dialogs, and triggers a menu action: N43
 * for the current subgroup, N44 for the current group's subgroups, N47 for the whole register. The
 * queue must be filled before the action is triggered, since the dialogs appear while it runs. The
 * options dialog belongs to the form and keeps its settings from one export to the next.
 */
#include "db/ttable.h"
#include "db/ttablemodel.h"
#include "dialogs/DlgExp1.h"
#include "dialogs/dbcontrols.h"
#include "tests/app/harness.h"
#include "util/__Str.h"
#include "util/win1251.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

// The export's scenarios on a small register:
//   1 Общий / 1 Приказы / 1 Входящие: documents 1 and 12; / 2 Пустая: none
//   2 Бухгалтерия / 5 Отчеты / 7 Годовые: document 3; / 6 Пустая группа: no subgroups
//   3 Архив: no groups
template <class Base> class ExportScenario : public Base
{
protected:
    // Derives the search name and the three path ids from the other arguments, so a row agrees
    // with its own codes. Calls go through this-> because the base class is a template parameter,
    // and its members are not found by plain name.
    void addDocumentRow(int t, int g, int s, int code, const QString& name, const QString& file,
                        const QString& computer, const QString& creator, const QDateTime& registered)
    {
        this->insertRow(u"LISTDOC"_s, {{u"CODE"_s, code},
                                       {u"NAMEDOC"_s, name},
                                       {u"NAMEFILE"_s, file},
                                       {u"NETCOMPREG"_s, computer},
                                       {u"CREATOR"_s, creator},
                                       {u"DATEREG"_s, registered},
                                       {u"NAMEDOCFIND"_s, UpperCasedCyr(name)},
                                       {u"CODETOPIC"_s, t},
                                       {u"CODEGROUP"_s, g},
                                       {u"CODESUBGROUP"_s, s},
                                       {u"IDGROUP"_s, MakeGroupId(t, g)},
                                       {u"IDSUBGROUP"_s, MakeSubgroupId(t, g, s)},
                                       {u"IDTHISFULL"_s, MakeDocumentId(t, g, s, code)}});
    }

    // The empty subgroup, the group without subgroups and the section without groups are there for
    // the walks, and counts in the tests rest on them: three sections, three documents. Changing a
    // row here means changing the expected files too.
    void addRegister()
    {
        this->addSection(1, u"Общий"_s);
        this->addGroup(1, 1, u"Приказы"_s);
        this->addSubgroup(1, 1, 1, u"Входящие"_s);
        this->addSubgroup(1, 1, 2, u"Пустая"_s);
        // Names and codes sort in opposite ways: "Акт сверки" would come first by name, yet the
        // tests expect document 12 on the last row, after document 1.
        addDocumentRow(1, 1, 1, 1, u"Приказ о премии"_s, u"prikaz.doc"_s, u"BUH1"_s, u"Петров"_s,
                       QDateTime(QDate(2026, 12, 21), QTime(14, 5, 9)));
        addDocumentRow(1, 1, 1, 12, u"Акт сверки"_s, u"akt.xls"_s, u"BUH2"_s, u"Иванова"_s,
                       QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
        this->addSection(2, u"Бухгалтерия"_s);
        this->addGroup(2, 5, u"Отчеты"_s);
        this->addGroup(2, 6, u"Пустая группа"_s);
        this->addSubgroup(2, 5, 7, u"Годовые"_s);
        addDocumentRow(2, 5, 7, 3, u"Отчет годовой"_s, u"otchet.doc"_s, u"GLAV"_s, u"Петров"_s,
                       QDateTime(QDate(2026, 1, 15), QTime(8, 30, 0)));
        this->addSection(3, u"Архив"_s);
    }

    // The register, then a login of an ordinary user standing on section / group / subgroup.
    void startOn(int section, int group, int subgroup)
    {
        // The rows and the settings file must be in place before startAs, which opens the program
        // on them. Rows a test adds itself are inserted before startOn for the same reason.
        addRegister();
        this->writeIni(QByteArray("[SELF]\r\nNameComp=BUH1\r\n[WORK]\r\nCodeTopStart=") + QByteArray::number(section) +
                       "\r\nidGrpStart=" + MakeGroupId(section, group).toLatin1() +
                       "\r\nidSGrpStart=" + MakeSubgroupId(section, group, subgroup).toLatin1() + "\r\n");
        this->addUser(u"Петров"_s, u"pw"_s, 0);
        this->startAs(u"Петров"_s, u"pw"_s);
        // Drops the boxes recorded during login, so that the first recorded box in a test is the
        // save dialog of its first export.
        this->prompter.clearRecord();
    }

    // Makes sure the folder exists but does not create the file, so a test can check that a failed
    // export left nothing. Two calls with the same name give the same path.
    QString target(const QString& name = u"список.txt"_s)
    {
        const QString folder = this->programFolder() + u"out/"_s;
        EXPECT_TRUE(QDir().mkpath(folder));
        return folder + name;
    }

    TDlgSelForExp1& options() { return *this->form().dialogs().DlgSelForExp1; }

    // One export command: the save dialog answers `path`, the options dialog is filled by `fill` and
    // accepted; `after` queues what the command shows once the dialog is closed.
    void runExport(const QString& action, const QString& path, const std::function<void(TDlgSelForExp1&)>& fill,
                   const std::function<void()>& after)
    {
        // The answers are queued in the order the command asks: file name first, then options,
        // then whatever closes the export.
        this->prompter.expectSaveFile(path);
        // If the dialog is of another type, the expectation records a failure and the dialog is
        // still accepted, so the command runs to its end instead of leaving the test inside it.
        this->prompter.expectDialog(u"DlgSelForExp1"_s, [fill](QDialog& dialog) {
            auto* options = qobject_cast<TDlgSelForExp1*>(&dialog);
            EXPECT_NE(options, nullptr);
            if (options && fill)
                fill(*options);
            return int(QDialog::Accepted);
        });
        if (after)
            after();
        this->triggerAction(action);
        this->prompter.verifyAllAnswered();
        // A depth of zero shows that the command ended its busy state on this path too, including
        // refusals, cancels and errors.
        EXPECT_EQ(this->prompter.busyDepth(), 0);
    }

    // Success is recognised by the closing message. The refused, cancelled and failed exports use
    // runExport directly, because they end with another box or with none.
    void exportDone(const QString& action, const QString& path, const std::function<void(TDlgSelForExp1&)>& fill = {})
    {
        runExport(action, path, fill, [this] { this->prompter.expectMessage(u"Готово !!!"_s); });
    }

    // A file that cannot be opened records a failure and yields an empty array, so the caller
    // carries on with its comparison.
    static QByteArray readAll(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    }

    // The file against tests/data/export_<name>/expected.txt, written by hand: every byte, and the
    // first line that differs for a readable failure.
    static void expectFile(const QString& path, const QString& name)
    {
        const QByteArray expected = readAll(QStringLiteral(VELT_TEST_DATA "/export_") + name + u"/expected.txt"_s);
        const QByteArray actual = readAll(path);
        if (actual == expected)
            return;
        // Splitting at the line feed keeps the carriage return inside each line, so a wrong line
        // ending shows up as a differing line and in the byte count.
        const QList<QByteArray> want = expected.split('\n');
        const QList<QByteArray> got = actual.split('\n');
        for (qsizetype i = 0; i < std::max(want.size(), got.size()); ++i) {
            const QByteArray w = i < want.size() ? want.at(i) : QByteArray("<none>");
            const QByteArray g = i < got.size() ? got.at(i) : QByteArray("<none>");
            if (w != g) {
                ADD_FAILURE() << name.toStdString() << ": line " << i + 1 << " differs\n  expected ["
                              << win1251::decode(w).toStdString() << "] (" << w.size() << " bytes)\n  actual   ["
                              << win1251::decode(g).toStdString() << "] (" << g.size() << " bytes)";
                return;
            }
        }
        ADD_FAILURE() << name.toStdString() << ": files differ";
    }

    // Returns 0 when the table has no current row. No entry of the register has code 0, so an
    // empty list cannot pass for a valid position.
    static int code(TTable* table) { return table->hasCurrentRow() ? table->fieldByName(u"CODE"_s).asInteger() : 0; }
};

using Export = ExportScenario<ScenarioTest>;

// Adds the database backend as a test parameter; the helpers are the same as for Export, which
// runs without the parameter.
class ExportOnBoth : public ExportScenario<ScenarioTestOnBoth>
{
};

// The expectations inside the dialog pin the initial settings: the widths of two columns, Edit2
// and Edit4, are open for input, the other three are not, and the separator is a bar.
TEST_F(Export, DefaultsWriteTheCurrentSubgroupAndLeaveTheListsWhereTheyStood)
{
    startOn(1, 1, 1);
    const QString path = target();
    exportDone(u"N43"_s, path, [&path](TDlgSelForExp1& options) {
        EXPECT_EQ(options.windowTitle(), u"Дополнительные условия :"_s);
        EXPECT_EQ(options.Label1->text(), QDir::toNativeSeparators(path));
        EXPECT_TRUE(options.Edit2->isEnabled());
        EXPECT_FALSE(options.Edit3->isEnabled());
        EXPECT_TRUE(options.Edit4->isEnabled());
        EXPECT_FALSE(options.Edit5->isEnabled());
        EXPECT_FALSE(options.Edit6->isEnabled());
        EXPECT_EQ(options.Edit1->text(), u"|"_s);
    });
    expectFile(path, u"defaults"_s);

    ASSERT_FALSE(prompter.boxes().isEmpty());
    EXPECT_EQ(prompter.boxes().first().kind, BoxKind::SaveFile);
    EXPECT_EQ(prompter.boxes().first().caption, u"Сохранить в файл"_s);
    ASSERT_EQ(prompter.progresses().size(), 1);
    EXPECT_TRUE(prompter.progresses().first()->cancellable);
    EXPECT_TRUE(prompter.progresses().first()->closed);

    EXPECT_EQ(code(form().TableTop), 1);
    EXPECT_EQ(code(form().TableGrp), 1);
    EXPECT_EQ(code(form().TableSGrp), 1);
    // The export moves the document list while reading it and does not put it back. Document 12 is
    // the second of two rows, hence row 1 counted from zero, and the search field follows it with
    // the name in capitals.
    EXPECT_EQ(code(form().TableDoc), 12) << "the document list is left on its last row";
    EXPECT_EQ(form().DBGrid4->tableModel()->currentRow(), 1);
    EXPECT_EQ(form().EditFind->text(), u"АКТ СВЕРКИ"_s);
    // Nothing but the chosen file was written beside it.
    EXPECT_EQ(QDir(programFolder() + u"out"_s).entryList(QDir::Files), QStringList{u"список.txt"_s});
}

TEST_F(Export, EmptySubgroupGivesItsTitlesAndDashesWithoutDocumentLines)
{
    // Starts on the subgroup without documents; the export still creates its file and ends with
    // the usual message.
    startOn(1, 1, 2);
    const QString path = target();
    exportDone(u"N43"_s, path);
    expectFile(path, u"empty_subgroup"_s);
}

TEST_P(ExportOnBoth, WholeRegisterWalksSectionsGroupsAndSubgroupsInTheirOrder)
{
    // Starting in the second section shows that the walk covers the register from its first
    // section, not from where the user stands.
    startOn(2, 5, 7);
    const QString path = target();
    exportDone(u"N47"_s, path);
    expectFile(path, u"register"_s);
    // The walk ends on the last section, whose group list is empty.
    EXPECT_EQ(code(form().TableTop), 3);
    EXPECT_FALSE(form().TableGrp->hasCurrentRow());
    // The grids show where the walk ended.
    EXPECT_EQ(form().DBGrid1->tableModel()->currentRow(), 2);
    EXPECT_EQ(form().DBGrid2->tableModel()->rowCount(), 0);
    EXPECT_EQ(form().DBGrid4->tableModel()->rowCount(), 0);
    ASSERT_EQ(prompter.progresses().size(), 1);
    const RecordedProgress& progress = *prompter.progresses().first();
    // The maximum is the number of sections. The last step still reports one section done, because
    // it belongs to the subgroup in section 2; section 3 has no groups and so no block of its own.
    EXPECT_EQ(progress.maximum, 3);
    ASSERT_FALSE(progress.steps.isEmpty());
    EXPECT_EQ(progress.steps.last().first, 1) << "one section done before the last block";
}

// A walk writes for each subgroup what the export of that subgroup alone writes, every column
// included, and leaves the document list restricted to the last subgroup, on its last row.
TEST_P(ExportOnBoth, AWalkWritesEachSubgroupAsItsOwnExportDoes)
{
    addDocumentRow(1, 1, 2, 5, u"Письмо  о поставке "_s, u"pismo.txt"_s, u"SKLAD"_s, u"Сидоров"_s,
                   QDateTime(QDate(2025, 11, 30), QTime(23, 59, 58)));
    // A row with empty file, computer, creator and date sends missing values through every column.
    // It is inserted after document 5 but has the lower code, so the last row checked below is not
    // simply the latest insert.
    addDocumentRow(1, 1, 2, 4, u"Счет"_s, QString(), QString(), QString(), QDateTime());
    startOn(1, 1, 1);
    const auto everyColumn = [](TDlgSelForExp1& options) {
        options.CheckBox3->setChecked(true);
        options.CheckBox5->setChecked(true);
        options.CheckBox6->setChecked(true);
        options.Edit6->setText(u"19"_s);
    };
    const QString first = target(u"first.txt"_s), second = target(u"second.txt"_s), group = target(u"group.txt"_s);
    exportDone(u"N43"_s, first, everyColumn);
    form().TableSGrp->next();
    ASSERT_EQ(code(form().TableSGrp), 2);
    exportDone(u"N43"_s, second, everyColumn);
    // Puts the list back on subgroup 1. Without this it would already stand on subgroup 2, and the
    // check after the walk would prove nothing.
    form().TableSGrp->first();
    exportDone(u"N44"_s, group, everyColumn);

    // The walk's file must equal the two single exports joined end to end, so a subgroup's block
    // may not depend on what was written before it.
    const QByteArray blocks = readAll(first) + readAll(second);
    // Guards the comparison: if both exports dropped the optional columns they would still be
    // equal, but the creator's name would be missing.
    EXPECT_TRUE(blocks.contains(*win1251::encode(u"Сидоров"_s))) << "every column is written";
    EXPECT_EQ(readAll(group), blocks);
    EXPECT_EQ(code(form().TableSGrp), 2);
    EXPECT_EQ(form().TableDoc->fieldByName(u"IDTHISFULL"_s).asString(), MakeDocumentId(1, 1, 2, 5));
    EXPECT_EQ(form().DBGrid4->tableModel()->rowCount(), 2);
}

// An entry whose codes disagree with its place in the list (a third subgroup row carrying the code
// of the first) gets the documents its codes name, as the document list restricted to it shows,
// however the walk reads them.
TEST_P(ExportOnBoth, AnEntryOutOfTheWalksOrderGetsTheDocumentsItsCodesName)
{
    // CODE says subgroup 1 while IDTHIS says 3, so the entry takes the third place in the list but
    // names the documents of the first.
    this->insertRow(u"LISTSUBGROUP"_s, {{u"CODE"_s, 1},
                                        {u"NAME"_s, u"Двойник"_s},
                                        {u"CODETOPIC"_s, 1},
                                        {u"CODEGROUP"_s, 1},
                                        {u"IDGROUP"_s, MakeGroupId(1, 1)},
                                        {u"IDTHIS"_s, MakeSubgroupId(1, 1, 3)}});
    startOn(1, 1, 1);
    QByteArray blocks;
    for (int entry = 1; entry <= 3; ++entry) {
        const QString path = target(u"entry%1.txt"_s.arg(entry));
        exportDone(u"N43"_s, path);
        blocks += readAll(path);
        form().TableSGrp->next();
    }
    form().TableSGrp->first();
    const QString group = target(u"group.txt"_s);
    exportDone(u"N44"_s, group);
    EXPECT_EQ(readAll(group), blocks);
    // Entry 1 gives documents 1 and 12, entry 2 gives none and entry 3 gives 1 and 12 again, so
    // this name occurs 1 + 0 + 1 = 2 times.
    EXPECT_EQ(blocks.count(*win1251::encode(u"Акт сверки"_s)), 2) << "the first subgroup's documents twice";
}

TEST_F(Export, TitlesOffWritesOnlyDocumentLines)
{
    startOn(1, 1, 1);
    const QString path = target();
    // Uses the whole-register walk, so the titles of the empty subgroup, group and section have to
    // vanish as well, leaving the lines of documents 1, 12 and 3.
    exportDone(u"N47"_s, path, [](TDlgSelForExp1& options) { options.CheckBox1->setChecked(false); });
    expectFile(path, u"titles_off"_s);
}

TEST_F(Export, TrimmingWritesTheValuesWithoutPadding)
{
    startOn(1, 1, 1);
    const QString path = target();
    // CheckBox0 switches the padding off. Document 1's number, otherwise five blanks and a digit,
    // is then written as the digit alone.
    exportDone(u"N43"_s, path, [](TDlgSelForExp1& options) { options.CheckBox0->setChecked(true); });
    expectFile(path, u"trimmed"_s);
}

TEST_F(Export, SeparatorWithBlanksIsTakenTrimmedAndKeptForTheNextExport)
{
    startOn(1, 1, 1);
    const QString path = target();
    exportDone(u"N44"_s, path, [](TDlgSelForExp1& options) { options.Edit1->setText(u" ; "_s); });
    expectFile(path, u"semicolon"_s);
    // The field itself is rewritten with the trimmed text, and the next export finds the semicolon
    // there because both use the same dialog object.
    EXPECT_EQ(options().Edit1->text(), u";"_s);
    EXPECT_EQ(code(form().TableSGrp), 2) << "the subgroup list stands on the last subgroup walked";

    exportDone(u"N43"_s, target(u"again.txt"_s),
               [](TDlgSelForExp1& options) { EXPECT_EQ(options.Edit1->text(), u";"_s); });
}

TEST_F(Export, NameCutAtItsWidthWithEveryColumn)
{
    startOn(1, 1, 1);
    const QString path = target();
    exportDone(u"N43"_s, path, [](TDlgSelForExp1& options) {
        // Seven is shorter than both names in this subgroup, which have 15 and 10 characters. The
        // blanks around the 8 further down are accepted without an error box.
        options.Edit2->setText(u"7"_s);
        options.CheckBox3->setChecked(true);
        EXPECT_TRUE(options.Edit3->isEnabled());
        options.Edit3->setText(u"10"_s);
        options.CheckBox5->setChecked(true);
        options.Edit5->setText(u" 8 "_s);
        options.CheckBox6->setChecked(true);
    });
    expectFile(path, u"cut_name"_s);
}

TEST_F(Export, RegistrationDateInOneFixedForm)
{
    startOn(1, 1, 1);
    const QString path = target();
    exportDone(u"N43"_s, path, [](TDlgSelForExp1& options) {
        // With both default columns off, the number and the date remain. Document 1 has one-digit
        // minutes and seconds, and document 12 has a one-digit day and month and a time of
        // midnight, so the file covers zero padding and a zero time.
        options.CheckBox2->setChecked(false);
        options.CheckBox4->setChecked(false);
        options.CheckBox6->setChecked(true);
        options.Edit6->setText(u"19"_s);
    });
    expectFile(path, u"dates"_s);
}

TEST_F(Export, LinesWiderThan234AreRefusedAndTheSettingsStay)
{
    startOn(1, 1, 1);
    const QString path = target();
    runExport(
        u"N43"_s, path,
        [](TDlgSelForExp1& options) {
            // The widths of the checked columns are added up: 200 + 35 = 235 is refused, while 200
            // + 34 = 234 passes below. The number column and the separators are not part of these
            // sums.
            options.Edit2->setText(u"200"_s);
            options.Edit4->setText(u"35"_s);
        },
        [this] { prompter.expectMessage(u"Длина строки будет слишком большой !"_s); });
    // The refusal comes before the file is created and before a progress window opens.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(prompter.progresses().isEmpty());

    exportDone(u"N43"_s, path, [](TDlgSelForExp1& options) {
        EXPECT_EQ(options.Edit2->text(), u"200"_s);
        EXPECT_EQ(options.Edit4->text(), u"35"_s);
        options.Edit4->setText(u"34"_s);
    });
    expectFile(path, u"limit_234"_s);
}

TEST_F(Export, AnUncheckedColumnDoesNotCountTowardsTheLimit)
{
    startOn(1, 1, 1);
    const QString path = target();
    runExport(
        u"N43"_s, path,
        [](TDlgSelForExp1& options) {
            options.CheckBox3->setChecked(true);
            // A width of 500 breaks the limit by itself. In the second export the column is
            // unchecked, and the result must equal the default file although the width was never
            // set back.
            options.Edit3->setText(u"500"_s);
        },
        [this] { prompter.expectMessage(u"Длина строки будет слишком большой !"_s); });
    exportDone(u"N43"_s, path, [](TDlgSelForExp1& options) {
        options.CheckBox3->setChecked(false);
        EXPECT_FALSE(options.Edit3->isEnabled());
    });
    expectFile(path, u"defaults"_s);
}

TEST_F(Export, WidthThatIsNoWholeNumberIsRefusedWhileTypingAndCountsAsNothing)
{
    startOn(1, 1, 1);
    const QString path = target();
    prompter.expectSaveFile(path);
    prompter.expectDialog(u"DlgSelForExp1"_s, [](QDialog& dialog) {
        auto& options = static_cast<TDlgSelForExp1&>(dialog);
        options.Edit2->setText(u"6x"_s);
        EXPECT_EQ(options.Edit2->text(), u"6x"_s) << "the text stays as typed";
        return int(QDialog::Accepted);
    });
    // The box belongs to the typing of "6x" inside the dialog; the accepted export then goes on to
    // its normal closing message.
    prompter.expectError(u"Ошибка ввода! Будьте внимательней."_s);
    prompter.expectMessage(u"Готово !!!"_s);
    triggerAction(u"N43"_s);
    prompter.verifyAllAnswered();
    const QList<QByteArray> lines = readAll(path).split('\n');
    ASSERT_GE(lines.size(), 7);
    // The name column has width 0, so two separators stand side by side. The number takes 6
    // characters and the computer 12: three blanks and nine letters here, eight blanks and "BUH1"
    // in the document line.
    EXPECT_EQ(lines.at(4), QByteArray("  N\xef/\xef||   \xca\xee\xec\xef\xfc\xfe\xf2\xe5\xf0|\r"));
    EXPECT_EQ(lines.at(6), QByteArray("     1||        BUH1|\r"));

    // A dollar and hexadecimal digits are a whole number too: $3C is the default 60.
    exportDone(u"N43"_s, path, [](TDlgSelForExp1& options) { options.Edit2->setText(u"$3C"_s); });
    expectFile(path, u"defaults"_s);
}

TEST_F(Export, LeavingAnEmptyWidthSaysSoAndTheFocusMovesOn)
{
    startOn(1, 1, 1);
    prompter.expectSaveFile(target());
    prompter.expectDialog(u"DlgSelForExp1"_s, [](QDialog& dialog) {
        auto& options = static_cast<TDlgSelForExp1&>(dialog);
        options.Edit4->setText(u"  "_s);
        // The focus change is sent by hand, as the scripted dialog has no real keyboard focus to
        // move. The dialog is then rejected, so no export follows.
        QFocusEvent toOther(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(options.Edit4, &toOther);
        QFocusEvent toBox(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QCoreApplication::sendEvent(options.Edit2, &toBox); // another window took it: no box
        QCoreApplication::processEvents();
        return int(QDialog::Rejected);
    });
    prompter.expectMessage(u"Бестолочь! Поле пустое !"_s);
    triggerAction(u"N43"_s);
    prompter.verifyAllAnswered();
}

TEST_F(Export, SeparatorRules)
{
    startOn(1, 1, 1);
    struct Case
    {
        QString typed;
        QString used;
    };
    // Blank or empty input falls back to the bar, and longer text is cut to three characters.
    // Blanks are trimmed at both ends but a tab is kept, so it can serve as a separator.
    for (const Case& c : {Case{u"   "_s, u"|"_s}, Case{u""_s, u"|"_s}, Case{u"abcd"_s, u"abc"_s},
                          Case{u" ;; "_s, u";;"_s}, Case{u"\t"_s, u"\t"_s}}) {
        // Gives the dialog its own answer for this case and runs it directly, without a menu
        // command or a save dialog. Capturing the case by reference is fine because the dialog
        // finishes within the same pass of the loop.
        options().setPrompts({[&c](QDialog& dialog) {
                                  static_cast<TDlgSelForExp1&>(dialog).Edit1->setText(c.typed);
                                  return int(QDialog::Accepted);
                              },
                              {},
                              {}});
        EXPECT_TRUE(options().RunExportOptions());
        EXPECT_EQ(options().Edit1->text(), c.used) << "typed [" << c.typed.toStdString() << "]";
    }
}

TEST_F(Export, CancelInEitherDialogWritesNothing)
{
    startOn(1, 1, 1);
    const QString path = target();
    // An empty answer means the save dialog was cancelled. No options dialog is queued, so the
    // command has to stop right there.
    prompter.expectSaveFile(std::nullopt);
    triggerAction(u"N43"_s);
    prompter.expectSaveFile(path);
    prompter.expectDialog(u"DlgSelForExp1"_s, [](QDialog&) { return int(QDialog::Rejected); });
    triggerAction(u"N47"_s);
    prompter.verifyAllAnswered();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(prompter.progresses().isEmpty());
}

TEST_F(Export, CancelledExportLeavesNoFileAndAnOldFileAsItWas)
{
    startOn(1, 1, 1);
    const QString path = target();
    // No closing message is queued for either cancelled run: the export has to end silently.
    prompter.cancelProgressAtStep(1);
    runExport(u"N47"_s, path, {}, {});
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_EQ(prompter.progresses().size(), 1);
    EXPECT_TRUE(prompter.progresses().first()->closed);

    {
        // The inner block closes the file, and so flushes its contents, before the export touches
        // the same path.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old contents\r\n");
    }
    prompter.cancelProgressAtStep(2);
    runExport(u"N47"_s, path, {}, {});
    EXPECT_EQ(readAll(path), QByteArray("old contents\r\n"));
    EXPECT_EQ(QDir(programFolder() + u"out"_s).entryList(QDir::Files), QStringList{u"список.txt"_s});
}

TEST_F(Export, FileThatCannotBeCreatedIsAnInputOutputError)
{
    startOn(1, 1, 1);
    // The folder is deliberately not created, unlike the one target() returns. The probe fails on
    // the same path first, which supplies the system's own error text for the expected message.
    const QString path = programFolder() + u"missing/список.txt"_s;
    QSaveFile probe(path);
    ASSERT_FALSE(probe.open(QIODevice::WriteOnly));
    runExport(u"N43"_s, path, {}, [&] {
        prompter.expectError(u"Файл «%1» не записан.\nОшибка ввода-вывода: %2"_s.arg(QDir::toNativeSeparators(path),
                                                                                     probe.errorString()));
    });
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(prompter.progresses().isEmpty());
}

TEST_F(Export, FailureHalfWayLeavesNoHalfWrittenFile)
{
    // A name that Windows-1251 cannot hold, put into the database past the program's own checks.
    addDocumentRow(2, 5, 7, 4, u"Отчет 文"_s, u"x.doc"_s, u"GLAV"_s, u"Петров"_s, QDateTime());
    startOn(1, 1, 1);
    const QString path = target();
    runExport(u"N47"_s, path, {}, [&] {
        prompter.expectError(
            u"Файл «%1» не записан.\nЗнак «文» (U+6587) нельзя записать в кодировке Windows-1251. Строка:\n"_s.arg(
                QDir::toNativeSeparators(path)) +
            u"     4|"_s + QString(53, u' ') + u"Отчет 文|        GLAV|"_s);
    });
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(QDir(programFolder() + u"out"_s).entryList(QDir::Files), QStringList{});
}

TEST_P(ExportOnBoth, WholeListExportsTheRowsShownAndRefusesTheWalks)
{
    startOn(1, 1, 1);
    ASSERT_TRUE(form().Guarded([this] { form().BitBtn1Click(); }));
    ASSERT_TRUE(form().WholeListMode);
    for (const QString& action : {u"N44"_s, u"N45"_s, u"N47"_s}) {
        // The refusal comes before any dialog. The answers are checked on each pass, so a command
        // that shows no box is caught under its own name.
        prompter.expectMessage(
            u"Сейчас открыт ВЕСЬ список документов: разделы, группы и подгруппы не показаны, обойти их нельзя.\n"
            "Экспортировать можно только показанный список (\"Текущая ПодГруппа\") или вернуть список документов в "
            "нормальный режим."_s);
        triggerAction(action);
        prompter.verifyAllAnswered();
        EXPECT_EQ(prompter.boxes().last().sound, u"roar.wav"_s) << action.toStdString();
    }
    const QString path = target();
    exportDone(u"N43"_s, path);
    expectFile(path, u"whole_list"_s);
    ASSERT_EQ(prompter.progresses().size(), 1);
    // The 3 stands for documents 1, 12 and 3. In the walk over the register the same maximum
    // counts sections.
    EXPECT_EQ(prompter.progresses().first()->maximum, 3) << "the progress counts the documents of the list";
}

TEST_F(Export, CheckBoxesEnableTheirWidths)
{
    startOn(1, 1, 1);
    TDlgSelForExp1& dialog = options();
    for (int column = 0; column < TDlgSelForExp1::kColumns; ++column) {
        QCheckBox* check = dialog.columnCheck(column);
        // Each box is flipped and flipped back, so both directions are tested whatever its initial
        // state, and the dialog ends as it began.
        const bool was = check->isChecked();
        check->setChecked(!was);
        EXPECT_EQ(dialog.columnWidth(column)->isEnabled(), !was) << column;
        check->setChecked(was);
        EXPECT_EQ(dialog.columnWidth(column)->isEnabled(), was) << column;
    }
}

} // namespace

namespace {

TEST_F(Export, WindowClosedWhileTheExportRunsDropsTheFileAndStopsTheWalk)
{
    startOn(1, 1, 1);
    const QString path = target();
    // Closes the window from inside the running export, at its first step. The form object is
    // still there afterwards, so its closed state can be read, and no closing message is queued.
    prompter.atProgressStep(1, [this] { EXPECT_TRUE(closeForm()); });
    runExport(u"N47"_s, path, {}, {});
    EXPECT_TRUE(form().closed());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(QDir(programFolder() + u"out"_s).entryList(QDir::Files), QStringList{});
    ASSERT_EQ(prompter.progresses().size(), 1);
    EXPECT_EQ(prompter.progresses().first()->steps.size(), 1) << "the walk stopped at the close";
    EXPECT_EQ(sound.played.last(), u"GoodBy.wav"_s);
}

// Supplies the backends for the TEST_P cases above, which run once for each; the TEST_F cases are
// not affected.
INSTANTIATE_TEST_SUITE_P(Backends, ExportOnBoth, ::testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

} // namespace
