// Two computers on one database: a post of one never undoes what the other wrote meanwhile, an edit
// is saved under the parent it was read under, and a refresh shows what the other added.

#include "app/lockrules.h"
#include "db/schema.h"
#include "util/__Str.h"
#include "tests/app/docs_fixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace velt_test {
namespace {

// BUH1 is this fixture; BUH2 a second program folder on the same database, its window opened
// before the first one changes anything.
class TwoComputers : public DocumentsScenario, public ::testing::WithParamInterface<Backend>
{
protected:
    void SetUp() override
    {
        setUpBackend(GetParam());
        if (IsSkipped() || HasFatalFailure())
            return;
        addSection(1, u"Общий"_s);
        addGroup(1, 1, u"Приказы"_s);
        addSubgroup(1, 1, 1, u"Входящие"_s);
        addDocument(1, 1, 1, 1, u"Приказ"_s, u"prikaz.doc"_s, u"BUH1"_s);
        addUser(u"Петров"_s, u"pw"_s, 0);
        addUser(u"Иванов"_s, u"pw"_s, 0);
    }

    void TearDown() override
    {
        // The second computer's window goes first: it installed its platform last.
        if (m_other) {
            m_other->destroyForm();
            m_other->prompter.verifyAllAnswered();
            m_other.reset();
        }
        DocumentsScenario::TearDown();
    }

    static QByteArray ini(const QString& computer)
    {
        return "[SELF]\r\nNameComp=" + computer.toLatin1() +
               "\r\n[WORK]\r\nCodeTopStart=1\r\nidGrpStart=0001:0001:\r\nidSGrpStart=0001:0001:0001:"
               "\r\nidDocStart=0001:0001:0001:00001:\r\n";
    }

    // Both windows, on the document (when there is one), editing switched on.
    void startBoth(bool onDocument = true)
    {
        writeIni(ini(u"BUH1"_s));
        startAs(u"Петров"_s, u"pw"_s);
        triggerAction(u"N4"_s);
        prompter.clearRecord();
        m_other = std::make_unique<AppFixture>();
        ASSERT_TRUE(m_other->joinDatabaseOf(*this));
        m_other->writeIni(ini(u"BUH2"_s));
        m_other->startAs(u"Иванов"_s, u"pw"_s);
        m_other->triggerAction(u"N4"_s);
        m_other->prompter.clearRecord();
        if (onDocument) {
            ASSERT_EQ(text(m_other->form().TableDoc, u"IDTHISFULL"_s), u"0001:0001:0001:00001:"_s);
        }
    }

    TForm1& other() { return m_other->form(); }

    QVariant stored(const QString& table, const QString& column)
    {
        const QList<QVariantMap> rows = rowsOf(table);
        return rows.isEmpty() ? QVariant() : rows.first().value(column);
    }

    std::unique_ptr<AppFixture> m_other;
};

// The second computer renames the document in its grid after the first one took the lock and the
// document was made private: the lock and the privacy stay, and the second cannot take the lock.
TEST_P(TwoComputers, AStalePostKeepsTheLockAndThePrivacyWrittenElsewhere)
{
    startBoth();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(form().TakeExclusiveLock());
    ASSERT_EQ(stored(u"LISTDOC"_s, u"NAMEUSEREDIT"_s).toString(), u"Петров"_s);
    // Private to a group Иванов is in, so that he may still work with it.
    checkDatabase().exec(u"INSERT INTO GRPPRIVATE (CODE, NAME) VALUES (5, 'Бухгалтерия')"_s);
    insertRow(u"UGRPPRIVATE"_s,
              {{u"CODEGRP"_s, 5}, {u"NAME"_s, u"Иванов"_s}, {u"IDTHIS"_s, MakeMemberId(5, u"Иванов"_s)}});
    checkDatabase().exec(u"UPDATE LISTDOC SET CODEGRPPRIVATE = 5"_s);

    TTable& doc = *other().TableDoc;
    ASSERT_TRUE(other().Guarded([&] {
        doc.edit();
        doc.fieldByName(u"NAMEDOC"_s).setAsString(u"Приказ о премии"_s);
        doc.post();
    }));
    EXPECT_EQ(stored(u"LISTDOC"_s, u"NAMEDOC"_s).toString(), u"Приказ о премии"_s);
    EXPECT_EQ(stored(u"LISTDOC"_s, u"NAMEUSEREDIT"_s).toString(), u"Петров"_s);
    EXPECT_EQ(stored(u"LISTDOC"_s, u"CODEGRPPRIVATE"_s).toInt(), 5);

    m_other->prompter.expectMessage(lockTakenByOtherMessage(u"Петров"_s));
    EXPECT_FALSE(other().TakeExclusiveLock());
    EXPECT_EQ(stored(u"LISTDOC"_s, u"NAMEUSEREDIT"_s).toString(), u"Петров"_s);
}

// Both computers post the same field: the later post wins.
TEST_P(TwoComputers, TheSameFieldPostedByBothKeepsTheLaterPost)
{
    startBoth();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(form().Guarded([&] {
        form().TableDoc->edit();
        form().TableDoc->fieldByName(u"NAMEDOC"_s).setAsString(u"Первый"_s);
        form().TableDoc->post();
    }));
    ASSERT_TRUE(other().Guarded([&] {
        other().TableDoc->edit();
        other().TableDoc->fieldByName(u"NAMEDOC"_s).setAsString(u"Второй"_s);
        other().TableDoc->post();
    }));
    EXPECT_EQ(stored(u"LISTDOC"_s, u"NAMEDOC"_s).toString(), u"Второй"_s);
}

// For every column of the classifier and the document list: a value another computer wrote there
// survives this computer's post of another column of the same row.
TEST_P(TwoComputers, AChangeMadeElsewhereToAnyColumnSurvivesAPostOfAnother)
{
    startBoth();
    if (HasFatalFailure())
        return;
    struct List
    {
        QString table;
        TTable* component;
        QString edited; // what this computer changes, unless that is the column under test
        QString editedElse;
    };
    TForm1& mine = other();
    const List lists[] = {{u"LISTTOPIC"_s, mine.TableTop, u"NAME"_s, u"CODEGRPPRIVATE"_s},
                          {u"LISTGROUP"_s, mine.TableGrp, u"NAME"_s, u"CODEGRPPRIVATE"_s},
                          {u"LISTSUBGROUP"_s, mine.TableSGrp, u"NAME"_s, u"CODEGRPPRIVATE"_s},
                          {u"LISTDOC"_s, mine.TableDoc, u"NAMEDOC"_s, u"LABELSPEC"_s}};
    int round = 0;
    for (const List& list : lists) {
        for (const schema::ColumnDef& column : schema::findTable(list.table)->columns) {
            // The search key is rebuilt by every post of a document, with its moment and user.
            if (column.name == u"NAMEDOCFIND"_s)
                continue;
            SCOPED_TRACE((list.table + u'.' + column.name).toStdString());
            ++round;
            QVariant elsewhere;
            switch (column.type) {
            case schema::ColumnType::Integer:
                elsewhere = 70 + round;
                break;
            case schema::ColumnType::Text:
                elsewhere = u"ДРУГОЙ %1"_s.arg(round);
                break;
            case schema::ColumnType::DateTime:
                elsewhere = QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7));
                break;
            }
            const QVariant before = stored(list.table, column.name);
            QSqlQuery query(checkDatabase().sql());
            ASSERT_TRUE(query.prepare(u"UPDATE %1 SET %2 = ?"_s.arg(list.table, column.name)));
            query.addBindValue(elsewhere);
            ASSERT_TRUE(query.exec());

            const QString field = column.name == list.edited ? list.editedElse : list.edited;
            TTable& table = *list.component;
            ASSERT_TRUE(mine.Guarded([&] {
                table.edit();
                if (table.fieldByName(field).dataType() == schema::ColumnType::Integer)
                    table.fieldByName(field).setAsInteger(round);
                else
                    table.fieldByName(field).setAsString(u"Своё %1"_s.arg(round));
                table.post();
            }));
            if (column.type == schema::ColumnType::DateTime)
                EXPECT_EQ(stored(list.table, column.name).toDateTime(), elsewhere.toDateTime());
            else
                EXPECT_EQ(stored(list.table, column.name).toString().trimmed(), elsewhere.toString());
            EXPECT_EQ(stored(list.table, field).toString().trimmed(),
                      field == u"NAME"_s || field == u"NAMEDOC"_s ? u"Своё %1"_s.arg(round) : QString::number(round));

            // The row back as it was, and this computer's copy read anew, for the next column.
            QSqlQuery back(checkDatabase().sql());
            ASSERT_TRUE(back.prepare(u"UPDATE %1 SET %2 = ?"_s.arg(list.table, column.name)));
            back.addBindValue(before);
            ASSERT_TRUE(back.exec());
            ASSERT_TRUE(mine.Guarded([&] { table.refresh(); }));
        }
    }
}

// A rename left in the grid, then a move of the list above it: the row is saved under the parent it
// was read under, and the list moves after.
TEST_P(TwoComputers, AnEditIsSavedUnderItsParentBeforeTheListAboveMoves)
{
    addSection(2, u"Склад"_s);
    addGroup(1, 4, u"Счета"_s);
    addGroup(2, 4, u"Счета склада"_s);
    addSubgroup(1, 4, 1, u"Старые"_s);
    addSubgroup(1, 1, 2, u"Исходящие"_s);
    startBoth();
    if (HasFatalFailure())
        return;
    TForm1& f = form();
    f.show();
    QApplication::setActiveWindow(&f);
    QApplication::processEvents();

    // A group renamed in its grid, then Next on the section navigator.
    choose(f.DBGrid2, 1);
    ASSERT_EQ(text(f.TableGrp, u"IDTHIS"_s), u"0001:0004:"_s);
    TTableModel* groups = f.DBGrid2->tableModel();
    ASSERT_TRUE(groups->setData(groups->index(1, groups->columnOf(u"NAME"_s)), u"Счета 2027"_s, Qt::EditRole));
    QTest::mouseClick(f.DBNavigator1->button(DBNavigator::Next), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(code(f.TableTop), 2);
    QVariantMap renamed;
    for (const QVariantMap& row : rowsOf(u"LISTGROUP"_s))
        if (row.value(u"NAME"_s).toString().trimmed() == u"Счета 2027"_s)
            renamed = row;
    EXPECT_EQ(renamed.value(u"CODETOPIC"_s).toInt(), 1);
    EXPECT_EQ(renamed.value(u"IDTHIS"_s).toString(), u"0001:0004:"_s);
    EXPECT_EQ(rowsOf(u"LISTGROUP"_s).size(), 3);

    // A document renamed in its grid, then Next on the subgroup navigator.
    QTest::mouseClick(f.DBNavigator1->button(DBNavigator::First), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(text(f.TableSGrp, u"IDTHIS"_s), u"0001:0001:0001:"_s);
    TTableModel* docs = f.DBGrid4->tableModel();
    ASSERT_TRUE(docs->setData(docs->index(0, docs->columnOf(u"NAMEDOC"_s)), u"Приказ 2027"_s, Qt::EditRole));
    QTest::mouseClick(f.DBNavigator3->button(DBNavigator::Next), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(text(f.TableSGrp, u"IDTHIS"_s), u"0001:0001:0002:"_s);
    EXPECT_EQ(stored(u"LISTDOC"_s, u"NAMEDOC"_s).toString(), u"Приказ 2027"_s);
    EXPECT_EQ(stored(u"LISTDOC"_s, u"IDTHISFULL"_s).toString(), u"0001:0001:0001:00001:"_s);
    EXPECT_EQ(stored(u"LISTDOC"_s, u"IDSUBGROUP"_s).toString(), u"0001:0001:0001:"_s);
    prompter.verifyAllAnswered();
}

// The other computer moves the document while this one has it open in its grid: a rename here keeps
// it where the other put it, whichever subgroup is current here.
TEST_P(TwoComputers, ARenameNeverMovesADocumentIntoTheCurrentSubgroup)
{
    addSubgroup(1, 1, 2, u"Исходящие"_s);
    startBoth();
    if (HasFatalFailure())
        return;
    TForm1& f = form();
    checkDatabase().exec(u"UPDATE LISTDOC SET CODESUBGROUP = 2, IDSUBGROUP = '0001:0001:0002:', "
                         "IDTHISFULL = '0001:0001:0002:00001:'"_s);
    ASSERT_TRUE(f.Guarded([&] {
        f.TableDoc->edit();
        f.TableDoc->fieldByName(u"NAMEDOC"_s).setAsString(u"Переименован"_s);
        f.TableDoc->post();
    }));
    EXPECT_EQ(stored(u"LISTDOC"_s, u"NAMEDOC"_s).toString(), u"Переименован"_s);
    EXPECT_EQ(stored(u"LISTDOC"_s, u"IDSUBGROUP"_s).toString(), u"0001:0001:0002:"_s);
    EXPECT_EQ(stored(u"LISTDOC"_s, u"IDTHISFULL"_s).toString(), u"0001:0001:0002:00001:"_s);
}

// An empty classifier; the other program adds a section with a group, a subgroup and a document. The
// section navigator's refresh, and "Обновить на экране" for a reader in the viewing mode, show them
// all at once.
TEST_P(TwoComputers, ARefreshShowsWhatAnotherProgramAddedAllTheWayDown)
{
    checkDatabase().exec(u"DELETE FROM LISTDOC"_s);
    checkDatabase().exec(u"DELETE FROM LISTSUBGROUP"_s);
    checkDatabase().exec(u"DELETE FROM LISTGROUP"_s);
    checkDatabase().exec(u"DELETE FROM LISTTOPIC"_s);
    addUser(u"Сидоров"_s, u"pw"_s, 2);
    startBoth(false);
    if (HasFatalFailure())
        return;
    // A reader on a third computer, in the viewing mode.
    AppFixture reader;
    ASSERT_TRUE(reader.joinDatabaseOf(*this));
    reader.writeIni(ini(u"BUH3"_s));
    reader.startAs(u"Сидоров"_s, u"pw"_s);
    reader.prompter.clearRecord();

    addSection(3, u"Новый"_s);
    addGroup(3, 1, u"Группа"_s);
    addSubgroup(3, 1, 1, u"Подгруппа"_s);
    addDocument(3, 1, 1, 1, u"Документ"_s, u"doc.txt"_s, u"BUH2"_s);

    TForm1& f = form();
    QTest::mouseClick(f.DBNavigator1->button(DBNavigator::Refresh), Qt::LeftButton);
    choose(f.DBGrid1, 0);
    EXPECT_EQ(code(f.TableTop), 3);
    EXPECT_EQ(columnOf(f.DBGrid2, u"NAME"_s), QStringList{u"Группа"_s});
    EXPECT_EQ(columnOf(f.DBGrid3, u"NAME"_s), QStringList{u"Подгруппа"_s});
    EXPECT_EQ(columnOf(f.DBGrid4, u"NAMEDOC"_s), QStringList{u"Документ"_s});
    EXPECT_EQ(text(f.TableDoc, u"IDTHISFULL"_s), u"0003:0001:0001:00001:"_s);

    TForm1& r = reader.form();
    reader.triggerAction(u"N28"_s);
    EXPECT_EQ(columnOf(r.DBGrid1, u"NAME"_s), QStringList{u"Новый"_s});
    EXPECT_EQ(columnOf(r.DBGrid2, u"NAME"_s), QStringList{u"Группа"_s});
    EXPECT_EQ(columnOf(r.DBGrid4, u"NAMEDOC"_s), QStringList{u"Документ"_s});
    reader.destroyForm();
    reader.prompter.verifyAllAnswered();
}

// The document is deleted on the other computer while this one chooses where to move it: the move
// ends as a cancel would, with the reason told, and nothing stays stuck.
TEST_P(TwoComputers, AClassificationChangeOfADocumentDeletedElsewhereEndsAndLeavesNothingStuck)
{
    addSubgroup(1, 1, 2, u"Исходящие"_s);
    startBoth();
    if (HasFatalFailure())
        return;
    TForm1& f = form();
    prompter.expectConfirm(u"Вы желаете изменить классификацию документа ? "_s, true);
    prompter.expectMessage(
        u"Теперь будьте внимательны! Сейчас Вы должны будете выбрать новые РАЗДЕЛ, ГРУППУ и ПОДГРУППУ "
        "классификатора. Как только Вы это сделаете, еще раз выберите этот же пункт меню : \"Изменить "
        "классификацию документа\", только теперь он будет отмечен галочкой. Ежели готовы, то нажмите Ок и "
        "приступайте !"_s);
    triggerAction(u"N18"_s);
    choose(f.DBGrid3, 1);
    checkDatabase().exec(u"DELETE FROM LISTDOC"_s);
    prompter.expectYesNoCancel(u"Вы уверены ? Yes-да, No-продолжить, Cancel-отказ(ничего не меняя)"_s,
                               Prompter::Answer::Yes);
    prompter.expectError(u"Запись удалена другим пользователем"_s);
    triggerAction(u"N18"_s);
    prompter.verifyAllAnswered();
    EXPECT_FALSE(f.ClassificationChangePending);
    EXPECT_FALSE(f.N18->isChecked());
    EXPECT_TRUE(f.DocumentFilterEnabled);
    EXPECT_EQ(f.TableDoc->state(), TableState::Browse);
    EXPECT_TRUE(f.DBGrid4->isEnabledTo(&f));
    EXPECT_TRUE(rowsOf(u"LISTDOC"_s).isEmpty());

    // The command works again from its first step, and the window closes.
    prompter.expectConfirm(u"Вы желаете изменить классификацию документа ? "_s, false);
    triggerAction(u"N18"_s);
    prompter.verifyAllAnswered();
    EXPECT_TRUE(closeForm());
}

INSTANTIATE_TEST_SUITE_P(Backends, TwoComputers, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         backendName);

} // namespace
} // namespace velt_test
