// The private groups dialog: groups and their members as the system administrator keeps them, and
// what the members then may open.

#include "db/ttable.h"
#include "db/ttablemodel.h"
#include "dialogs/dbcontrols.h"
#include "dialogs/wd2.h"
#include "tests/app/harness.h"
#include "util/__Str.h"

#include <QPushButton>
#include <QTabWidget>

using namespace Qt::StringLiterals;

namespace velt_test {
namespace {

// Runs its tests against both databases. Two documents of one subgroup are closed to groups 7 and
// 8, a test fills those groups through the dialog, and opens() then tells which document the
// current login reaches. The program is started anew for each login, so what a later user may open
// rests on what the dialog stored.
class PrivateGroups : public ScenarioTestOnBoth
{
protected:
    // A skip or a fatal failure in the base's SetUp still returns here, so the state is asked
    // before anything is written to a database that may not be there.
    void SetUp() override
    {
        ScenarioTestOnBoth::SetUp();
        if (!IsSkipped() && !HasFatalFailure())
            seed();
    }

    // Both documents lie in the same subgroup, so their place in the classifier cannot explain a
    // difference in access. The numbers 7 and 8 are written to LISTDOC before any group of that
    // number exists; a test has to create the groups itself.
    void seed()
    {
        addSection(1, u"Бухгалтерия"_s);
        addGroup(1, 1, u"Отчёты"_s);
        addSubgroup(1, 1, 1, u"Квартальные"_s);
        addDocument(1, 1, 1, 1, u"Отчёт семёрки"_s);
        addDocument(1, 1, 1, 2, u"Отчёт восьмёрки"_s);
        checkDatabase().exec(u"UPDATE LISTDOC SET CODEGRPPRIVATE = 7 WHERE CODE = 1"_s);
        checkDatabase().exec(u"UPDATE LISTDOC SET CODEGRPPRIVATE = 8 WHERE CODE = 2"_s);
        addUser(u"Петров"_s, u"p"_s, 0);
        addUser(u"Сидоров"_s, u"s"_s, 0);
    }

    // Logs in by replacing the whole program: the old form goes first, then the ini is written,
    // then the new form starts with document 1 of the seeded subgroup named as its starting place.
    // adminComputer adds the ADMIN section, which inDialog asks for together with the SYSDBA
    // login.
    void start(const QString& name, const QString& password, bool adminComputer = false)
    {
        destroyForm();
        writeIni(QByteArray("[SELF]\r\nNameComp=BUH1\r\n[WORK]\r\nCodeTopStart=1\r\nidGrpStart=0001:0001:\r\n"
                            "idSGrpStart=0001:0001:0001:\r\nidDocStart=0001:0001:0001:00001:\r\n") +
                 (adminComputer ? "[ADMIN]\r\nIAmAdmin=1\r\n" : ""));
        startAs(name, password);
        ASSERT_FALSE(form().closed());
    }

    // Which of the two documents the logged-in user may work with.
    std::pair<bool, bool> opens()
    {
        // IsDocumentAccessible takes no argument and answers for the row the cursor stands on, so
        // the key search before it is what selects the document. The table is left on the second
        // one.
        TTable* doc = form().TableDoc;
        EXPECT_TRUE(doc->findKey(u"0001:0001:0001:00001:"_s));
        const bool seven = form().IsDocumentAccessible();
        EXPECT_TRUE(doc->findKey(u"0001:0001:0001:00002:"_s));
        const bool eight = form().IsDocumentAccessible();
        return {seven, eight};
    }

    // Opens the dialog as the system administrator and lets work act in it.
    void inDialog(const std::function<void(TDlgGrpUser&)>& work)
    {
        start(u"SYSDBA"_s, kAdminPassword, true);
        form().TN1->setCurrentIndex(2);
        // The expectation has to be queued before the click, since the dialog is run and answered
        // inside it. work is called while the dialog is open, and the dialog is shut again when
        // click() returns.
        prompter.expectDialog(u"DlgGrpUser"_s, [&](QDialog& dialog) {
            auto& d = static_cast<TDlgGrpUser&>(dialog);
            EXPECT_TRUE(d.TableGrpUser->active());
            EXPECT_TRUE(d.TableUserInGrp->hasRange());
            work(d);
            return int(QDialog::Accepted);
        });
        ASSERT_TRUE(form().SpeedButton11->isEnabled());
        form().SpeedButton11->click();
        prompter.verifyAllAnswered();
        TTable* members = form().dialogs().DlgGrpUser->TableUserInGrp;
        EXPECT_TRUE(members->active()) << "the privacy check reads it";
        EXPECT_FALSE(members->hasRange());
        EXPECT_FALSE(form().dialogs().DlgGrpUser->TableGrpUser->active());
    }

    // Writes through the grid's model as a cell editor would, into the row the cursor is on. False
    // comes from setData and says that the value was not taken; the checks made at posting come
    // later.
    static bool type(DBGrid* grid, const QString& field, const QString& text)
    {
        TTableModel* model = grid->tableModel();
        return model->setData(model->index(model->currentRow(), model->columnOf(field)), text);
    }

    static void newGroup(TDlgGrpUser& d, const QString& code, const QString& name)
    {
        d.DBNavigator2->click(DBNavigator::Insert);
        ASSERT_TRUE(type(d.DBGrid2, u"CODE"_s, code));
        ASSERT_TRUE(type(d.DBGrid2, u"NAME"_s, name));
        d.DBNavigator2->click(DBNavigator::Post);
    }

    static void newMember(TDlgGrpUser& d, const QString& name, const QString& typedGroup = QString())
    {
        d.DBNavigator1->click(DBNavigator::Insert);
        ASSERT_TRUE(type(d.DBGrid1, u"NAME"_s, name));
        if (!typedGroup.isEmpty()) {
            ASSERT_TRUE(type(d.DBGrid1, u"CODEGRP"_s, typedGroup));
        }
        d.DBNavigator1->click(DBNavigator::Post);
    }

    static QStringList listed(DBGrid* grid, const QString& field)
    {
        TTableModel* model = grid->tableModel();
        QStringList out;
        for (int row = 0; row < model->rowCount(); ++row)
            out << model->index(row, model->columnOf(field)).data().toString();
        return out;
    }
};

TEST_P(PrivateGroups, MembersTypedInTheDialogOpenTheirGroupsDocumentsOnly)
{
    inDialog([&](TDlgGrpUser& d) {
        newGroup(d, u"7"_s, u"Семёрка"_s);
        // Whatever is typed into the group cell, a new member goes into the current group.
        newMember(d, u"  Петров  "_s, u"8"_s);
        // Written in other letter case than Сидоров logs in with: it opens nothing to him.
        newMember(d, u"сидоров"_s);
        newGroup(d, u"8"_s, u"Восьмёрка"_s);
        EXPECT_TRUE(listed(d.DBGrid1, u"NAME"_s).isEmpty()) << "the new group has no members yet";
        newMember(d, u"Сидоров"_s);
        EXPECT_EQ(listed(d.DBGrid1, u"NAME"_s), QStringList{u"Сидоров"_s});
        // Scrolling the group list lists the members of the group it comes to.
        d.TableGrpUser->first();
        EXPECT_EQ(listed(d.DBGrid1, u"NAME"_s), (QStringList{u"Петров"_s, u"сидоров"_s}));
    });
    const QList<QVariantMap> members = rowsOf(u"UGRPPRIVATE"_s);
    ASSERT_EQ(members.size(), 3);
    EXPECT_EQ(members[0].value(u"NAME"_s).toString(), u"Петров"_s);
    EXPECT_EQ(members[0].value(u"CODEGRP"_s).toInt(), 7);
    // The identifier is the group number padded to four digits, a colon and the trimmed name: 7
    // becomes 0007. The 8 typed for this member left no trace in CODEGRP either.
    EXPECT_EQ(members[0].value(u"IDTHIS"_s).toString(), u"0007:Петров"_s);
    EXPECT_EQ(members[2].value(u"IDTHIS"_s).toString(), u"0008:Сидоров"_s);

    // The system administrator, a member of neither group, is refused like anyone else.
    EXPECT_EQ(opens(), std::make_pair(false, false));
    start(u"Петров"_s, u"p"_s);
    EXPECT_EQ(opens(), std::make_pair(true, false)) << "a member of group 7 never opens group 8";
    // This user has a member row in group 8 under his exact name and one in group 7 in lower case.
    // Document 1 staying closed to him shows that names are compared with letter case.
    start(u"Сидоров"_s, u"s"_s);
    EXPECT_EQ(opens(), std::make_pair(false, true));
}

TEST_P(PrivateGroups, DeletingAGroupDeletesItsMembersAndItsDocumentsStayClosed)
{
    inDialog([&](TDlgGrpUser& d) {
        newGroup(d, u"7"_s, u"Семёрка"_s);
        newMember(d, u"Петров"_s);
        newMember(d, u"Сидоров"_s);
        newGroup(d, u"8"_s, u"Восьмёрка"_s);
        newMember(d, u"Сидоров"_s);
        // The cursor goes back to group 7, which has two members. One of them is in group 8 as
        // well, so the test can tell a deletion by group from a deletion by name.
        d.TableGrpUser->first();
        prompter.expectDeleteRecord(true);
        d.DBNavigator2->click(DBNavigator::Delete);
        EXPECT_EQ(d.TableGrpUser->fieldByName(u"CODE"_s).asInteger(), 8);
        EXPECT_EQ(listed(d.DBGrid1, u"NAME"_s), QStringList{u"Сидоров"_s});
    });
    const QList<QVariantMap> members = rowsOf(u"UGRPPRIVATE"_s);
    ASSERT_EQ(members.size(), 1);
    EXPECT_EQ(members[0].value(u"IDTHIS"_s).toString(), u"0008:Сидоров"_s);
    ASSERT_EQ(rowsOf(u"GRPPRIVATE"_s).size(), 1);
    // Document 1 still carries the number 7 although no such group is left. That number keeps it
    // closed to both users instead of making it public.
    start(u"Петров"_s, u"p"_s);
    EXPECT_EQ(opens(), std::make_pair(false, false));
    start(u"Сидоров"_s, u"s"_s);
    EXPECT_EQ(opens(), std::make_pair(false, true));
}

INSTANTIATE_TEST_SUITE_P(Backends, PrivateGroups, ::testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

// A TEST_F has no parameter to read, so this SetUp names the backend itself and then seeds as the
// base does.
class PrivateGroupsOnSQLite : public PrivateGroups
{
protected:
    void SetUp() override
    {
        setUpBackend(Backend::SQLite);
        if (!IsSkipped() && !HasFatalFailure())
            seed();
    }
};

TEST_F(PrivateGroupsOnSQLite, GroupCodesOutsideOneTo9999AreRefusedAtPosting)
{
    struct Case
    {
        QString code;
        QString refusal; // empty: accepted
    };
    const QList<Case> cases{
        {u"0"_s, u"Код Группы должен быть больше нуля !!!"_s},
        {u"-4"_s, u"Код Группы должен быть больше нуля !!!"_s},
        // Every code above 9999 gives member identifiers beginning 9999: members of one such group
        // would open another's documents.
        {u"10000"_s, u"Код Группы должен быть не больше 9999 !!!"_s},
        {u"19999"_s, u"Код Группы должен быть не больше 9999 !!!"_s},
        {u"1"_s, QString()},
        {u"9999"_s, QString()},
    };
    inDialog([&](TDlgGrpUser& d) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.code.toStdString());
            d.DBNavigator2->click(DBNavigator::Insert);
            ASSERT_TRUE(type(d.DBGrid2, u"CODE"_s, c.code));
            if (!c.refusal.isEmpty())
                prompter.expectError(c.refusal);
            d.DBNavigator2->click(DBNavigator::Post);
            if (c.refusal.isEmpty()) {
                EXPECT_EQ(d.TableGrpUser->state(), TableState::Browse);
            } else {
                // A refused post keeps the typed row. Cancel then throws it away, otherwise the
                // next Insert would start from a row that still cannot be posted.
                EXPECT_EQ(d.TableGrpUser->state(), TableState::Insert) << "the row stays in editing";
                d.DBNavigator2->click(DBNavigator::Cancel);
            }
        }
    });
    QStringList codes;
    for (const QVariantMap& row : rowsOf(u"GRPPRIVATE"_s))
        codes << row.value(u"CODE"_s).toString();
    EXPECT_EQ(codes, (QStringList{u"1"_s, u"9999"_s}));
}

TEST_F(PrivateGroupsOnSQLite, LeavingAGridSavesBothTablesAndARefusedCloseKeepsTheDialogOpen)
{
    inDialog([&](TDlgGrpUser& d) {
        d.DBNavigator2->click(DBNavigator::Insert);
        ASSERT_TRUE(type(d.DBGrid2, u"CODE"_s, u"7"_s));
        // Emitting the signal takes the place of moving the focus out of the grid; no Post button
        // is pressed, yet the group must be stored.
        emit d.DBGrid2->exited();
        EXPECT_EQ(d.TableGrpUser->state(), TableState::Browse);
        ASSERT_EQ(rowsOf(u"GRPPRIVATE"_s).size(), 1);
        newMember(d, u"Петров"_s);

        // OK with a code that cannot be saved: the error box, and the dialog stays.
        d.DBNavigator2->click(DBNavigator::Insert);
        ASSERT_TRUE(type(d.DBGrid2, u"CODE"_s, u"0"_s));
        prompter.expectError(u"Код Группы должен быть больше нуля !!!"_s);
        // The result -1 is a marker: a QDialog::done that goes through stores the code it is
        // given, so -1 still standing afterwards shows that the close was refused. The bad row is
        // cancelled next, or the real close would meet the same error.
        d.setResult(-1);
        d.done(QDialog::Accepted);
        EXPECT_EQ(d.result(), -1);
        d.DBNavigator2->click(DBNavigator::Cancel);
    });
    start(u"Петров"_s, u"p"_s);
    EXPECT_EQ(opens(), std::make_pair(true, false));
}

TEST_F(PrivateGroupsOnSQLite, AFailedSaveAtTheCloseStillGivesThePrivacyCheckItsWholeMemberTable)
{
    checkDatabase().exec(u"INSERT INTO GRPPRIVATE (CODE, NAME) VALUES (7, 'A'), (8, 'B')"_s);
    checkDatabase().exec(u"INSERT INTO UGRPPRIVATE (NAME, CODEGRP, IDTHIS) VALUES "
                         "('Петров', 7, '0007:Петров'), ('Сидоров', 8, '0008:Сидоров')"_s);
    // The unsaved group with code 0 is still pending when work returns, so the close itself runs
    // into the refusal.
    inDialog([&](TDlgGrpUser& d) {
        d.DBNavigator2->click(DBNavigator::Insert);
        ASSERT_TRUE(type(d.DBGrid2, u"CODE"_s, u"0"_s));
        // The save after the dialog has closed is refused.
        prompter.expectError(u"Код Группы должен быть больше нуля !!!"_s);
    });
    // Restricted to one group, the table would refuse the other group's member.
    TTable* members = form().dialogs().DlgGrpUser->TableUserInGrp;
    EXPECT_TRUE(members->findKey(u"0007:Петров"_s));
    EXPECT_TRUE(members->findKey(u"0008:Сидоров"_s));
}

} // namespace
} // namespace velt_test
