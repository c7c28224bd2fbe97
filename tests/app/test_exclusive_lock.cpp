// The exclusive edit lock on a document: taking and releasing it, its refusals, and two computers
// taking it at once.

#include "app/lockrules.h"
#include "tests/app/docs_fixture.h"
#include "util/__Str.h"

#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace velt_test {
namespace {

const QString kLate = u"Вы опоздали ... Этот документ уже МОНОПОЛЬНО захвачен : \"%1\""_s;
const QString kRefused = u"Не удачная попытка отнять монопольный захват у \"%1\""_s;
const QString kEditFirst = u"Вначале нужно разрешить редактирование (Ctrl+F2)."_s;
const QString kMine = u"Этот документ и так уже захвачен Вами !"_s;

// Computers BUH1 (this fixture) and BUH2 (a second program folder on the same database).
class ExclusiveLock : public DocumentsScenario
{
protected:
    void SetUp() override
    {
        setUpBackend(backend());
        if (IsSkipped() || HasFatalFailure())
            return;
        addSection(1, u"Общий"_s);
        addGroup(1, 1, u"Приказы"_s);
        addSubgroup(1, 1, 1, u"Входящие"_s);
        // Added without a holder: NAMEUSEREDIT is NULL, as in a row that no program has posted.
        addDocument(1, 1, 1, 1, u"Приказ"_s, u"prikaz.doc"_s, u"BUH1"_s);
        addUser(u"Петров"_s, u"pw"_s, 0);
        addUser(u"Иванов"_s, u"pw"_s, 0);
    }

    virtual Backend backend() const { return Backend::SQLite; }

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

    static QByteArray ini(const QString& computer, bool administrator)
    {
        QByteArray bytes = "[SELF]\r\nNameComp=" + computer.toLatin1() +
                           "\r\n[WORK]\r\nCodeTopStart=1\r\nidGrpStart=0001:0001:\r\nidSGrpStart=0001:0001:0001:"
                           "\r\nidDocStart=0001:0001:0001:00001:\r\n";
        if (administrator)
            bytes += "[ADMIN]\r\nIAmAdmin=1\r\n";
        return bytes;
    }

    // This computer's window on the document, editing switched on unless told otherwise.
    TForm1& start(const QString& user = u"Петров"_s, bool administrator = false, bool editing = true)
    {
        writeIni(ini(u"BUH1"_s, administrator));
        startAs(user, u"pw"_s);
        if (editing)
            triggerAction(u"N4"_s);
        if (!rowsOf(u"LISTDOC"_s).isEmpty()) {
            EXPECT_EQ(currentDocument(), u"0001:0001:0001:00001:"_s);
        }
        prompter.clearRecord();
        return form();
    }

    AppFixture& startOther(const QString& user)
    {
        m_other = std::make_unique<AppFixture>();
        EXPECT_TRUE(m_other->joinDatabaseOf(*this));
        m_other->writeIni(ini(u"BUH2"_s, false));
        m_other->startAs(user, u"pw"_s);
        m_other->triggerAction(u"N4"_s);
        m_other->prompter.clearRecord();
        return *m_other;
    }

    void setHolderInDatabase(const QVariant& holder)
    {
        QSqlQuery query(checkDatabase().sql());
        ASSERT_TRUE(query.prepare(u"UPDATE LISTDOC SET NAMEUSEREDIT = ? WHERE CODE = 1"_s));
        query.addBindValue(holder.isNull() ? QVariant(QMetaType(QMetaType::QString)) : holder);
        ASSERT_TRUE(query.exec());
    }

    QString holderInDatabase() { return valueOf(u"LISTDOC"_s, u"CODE"_s, 1, u"NAMEUSEREDIT"_s).toString(); }

    // What the window holds in its row now.
    QString holderShown()
    {
        QString holder;
        form().GetLockHolder(holder);
        return holder;
    }

    std::unique_ptr<AppFixture> m_other;
};

TEST_F(ExclusiveLock, TakingAFreeLockWritesTheUserAndTakingItAgainSaysSo)
{
    TForm1& f = start();
    ASSERT_TRUE(valueOf(u"LISTDOC"_s, u"CODE"_s, 1, u"NAMEUSEREDIT"_s).isNull());
    EXPECT_TRUE(f.TakeExclusiveLock());
    EXPECT_TRUE(prompter.boxes().isEmpty());
    EXPECT_EQ(holderInDatabase(), u"Петров"_s);
    EXPECT_EQ(holderShown(), u"Петров"_s);

    // The row is marked in the grid by its background.
    const int column = f.DBGrid4->tableModel()->columnOf(u"NAMEDOC"_s);
    EXPECT_EQ(f.DBGrid4DrawDataCell(0, column, false).background, QColor(0, 255, 255));

    prompter.expectMessage(kMine);
    EXPECT_TRUE(f.TakeExclusiveLock());
    EXPECT_EQ(holderInDatabase(), u"Петров"_s);

    // Through the menu, and released by its holder.
    prompter.expectMessage(kMine);
    triggerAction(u"N48"_s);
    triggerAction(u"N49"_s);
    EXPECT_EQ(holderInDatabase(), QString());
    EXPECT_FALSE(f.DBGrid4DrawDataCell(0, column, false).background.has_value());

    // Releasing a free document succeeds silently.
    EXPECT_TRUE(f.ReleaseExclusiveLock());
    EXPECT_EQ(prompter.boxes().size(), 2);
}

TEST_F(ExclusiveLock, OtherHoldersAreNamedInCapitalsAndTheAdministratorByHisTitle)
{
    struct Case
    {
        QString holder;
        QString shown;
        QString shownOnRelease;
    };
    const Case cases[] = {{u"иванов"_s, u"ИВАНОВ"_s, u"ИВАНОВ"_s},
                          {u"Ёлкин"_s, u"ЁЛКИН"_s, u"ЁЛКИН"_s},
                          {u"SYSDBA"_s, u"Сист.Администратором"_s, u"Сист.Администратора"_s},
                          {u"SysDba"_s, u"Сист.Администратором"_s, u"Сист.Администратора"_s}};
    setHolderInDatabase(cases[0].holder);
    TForm1& f = start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holder.toStdString());
        setHolderInDatabase(c.holder);
        triggerAction(u"N28"_s);
        prompter.expectMessage(kLate.arg(c.shown));
        EXPECT_FALSE(f.TakeExclusiveLock());
        prompter.expectMessage(kRefused.arg(c.shownOnRelease));
        EXPECT_FALSE(f.ReleaseExclusiveLock());
        EXPECT_EQ(holderInDatabase(), c.holder);
    }
}

TEST_F(ExclusiveLock, TheAdministratorsComputerReleasesAnyLockWithoutAQuestion)
{
    setHolderInDatabase(u"Иванов"_s);
    TForm1& f = start(u"Петров"_s, true);
    // Taking it is refused there as anywhere.
    prompter.expectMessage(kLate.arg(u"ИВАНОВ"_s));
    triggerAction(u"N48"_s);
    triggerAction(u"N49"_s);
    EXPECT_EQ(holderInDatabase(), QString());
    EXPECT_EQ(holderShown(), QString());
    EXPECT_TRUE(f.TakeExclusiveLock());
    EXPECT_EQ(holderInDatabase(), u"Петров"_s);
}

TEST_F(ExclusiveLock, WithoutEditingOrAccessTheCommandsOnlyRefuse)
{
    setHolderInDatabase(u"Иванов"_s);
    start(u"Петров"_s, false, false);
    prompter.expectMessage(kEditFirst);
    triggerAction(u"N48"_s);
    prompter.expectMessage(kEditFirst);
    triggerAction(u"N49"_s);
    EXPECT_EQ(holderInDatabase(), u"Иванов"_s);
    destroyForm();

    // A document private to a group the user is not in.
    checkDatabase().exec(u"UPDATE LISTDOC SET CODEGRPPRIVATE = 5"_s);
    setHolderInDatabase(QVariant());
    start();
    prompter.expectMessage(u"Это приватизировано - у Вас нет допуска !"_s);
    triggerAction(u"N48"_s);
    prompter.expectMessage(u"Это приватизировано - у Вас нет допуска !"_s);
    triggerAction(u"N49"_s);
    EXPECT_TRUE(valueOf(u"LISTDOC"_s, u"CODE"_s, 1, u"NAMEUSEREDIT"_s).isNull());
}

TEST_F(ExclusiveLock, AnEmptyListHasNoLockToTake)
{
    checkDatabase().exec(u"DELETE FROM LISTDOC"_s);
    TForm1& f = start();
    prompter.expectError(u"Вносите новые строки  через МЕНЮ !"_s);
    triggerAction(u"N48"_s);
    EXPECT_EQ(prompter.boxes().value(0).sound, u"Q2.wav"_s);
    EXPECT_EQ(f.TableDoc->state(), TableState::Browse);
    EXPECT_TRUE(rowsOf(u"LISTDOC"_s).isEmpty());
}

class ExclusiveLockOnBoth : public ExclusiveLock, public ::testing::WithParamInterface<Backend>
{
protected:
    Backend backend() const override { return GetParam(); }
};

// Both computers saw the document free; the one that comes second is told who was first.
TEST_P(ExclusiveLockOnBoth, OfTwoComputersTakingTheLockOnlyOneGetsIt)
{
    TForm1& mine = start();
    AppFixture& other = startOther(u"Иванов"_s);
    QString seen;
    ASSERT_FALSE(other.form().GetLockHolder(seen));

    EXPECT_TRUE(mine.TakeExclusiveLock());
    other.prompter.expectMessage(kLate.arg(u"ПЕТРОВ"_s));
    EXPECT_FALSE(other.form().TakeExclusiveLock());
    EXPECT_EQ(holderInDatabase(), u"Петров"_s);
    // The loser's window now shows the real holder.
    ASSERT_TRUE(other.form().GetLockHolder(seen));
    EXPECT_EQ(seen, u"Петров"_s);
    EXPECT_EQ(other.form().TableDoc->state(), TableState::Browse);
}

// A user logged in on two computers is the holder on both.
TEST_F(ExclusiveLock, TheSameUserOnAnotherComputerFindsTheLockHisOwn)
{
    TForm1& mine = start();
    AppFixture& other = startOther(u"Петров"_s);
    EXPECT_TRUE(mine.TakeExclusiveLock());
    other.prompter.expectMessage(kMine);
    EXPECT_TRUE(other.form().TakeExclusiveLock());
    EXPECT_EQ(holderInDatabase(), u"Петров"_s);
}

// A holder releases only the lock he saw: one taken away and taken again meanwhile stays.
TEST_F(ExclusiveLock, AReleaseOfALockThatChangedHandsIsRefused)
{
    TForm1& mine = start();
    EXPECT_TRUE(mine.TakeExclusiveLock());
    setHolderInDatabase(u"Иванов"_s);
    prompter.expectMessage(kRefused.arg(u"ИВАНОВ"_s));
    EXPECT_FALSE(mine.ReleaseExclusiveLock());
    EXPECT_EQ(holderInDatabase(), u"Иванов"_s);

    // A release of a document that looked free, taken meanwhile by somebody else, changes nothing.
    setHolderInDatabase(u""_s);
    triggerAction(u"N28"_s);
    ASSERT_EQ(holderShown(), QString());
    setHolderInDatabase(u"Иванов"_s);
    prompter.expectMessage(kRefused.arg(u"ИВАНОВ"_s));
    EXPECT_FALSE(mine.ReleaseExclusiveLock());
    EXPECT_EQ(holderInDatabase(), u"Иванов"_s);
}

INSTANTIATE_TEST_SUITE_P(Backends, ExclusiveLockOnBoth, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         backendName);

} // namespace
} // namespace velt_test
