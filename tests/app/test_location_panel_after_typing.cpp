// The location panel while the user types in the whole list's search box: its file checks wait
// until the typing stops, and then show the files as they are; a move in the grid shows them at once.

#include "app/eventdeferral.h"
#include "app/locations.h"
#include "tests/app/docs_fixture.h"
#include "util/__Str.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

class LocationPanelTyping : public DocumentsScenario
{
protected:
    void SetUp() override
    {
        DocumentsScenario::SetUp();
        addSection(1, u"Общий"_s);
        addGroup(1, 1, u"Приказы"_s);
        addSubgroup(1, 1, 1, u"Входящие"_s);
        addDocument(1, 1, 1, 1, u"Акт сверки"_s, u"akt.doc"_s, u"BUH1"_s);
        addDocument(1, 1, 1, 2, u"Баланс"_s, u"balans.doc"_s, u"BUH1"_s);
        addDocument(1, 1, 1, 3, u"Смета"_s, u"smeta.doc"_s, u"BUH1"_s);
        startAt(1, u"0001:0001:"_s, u"0001:0001:0001:"_s, MakeDocumentId(1, 1, 1, 1));
        for (const QString& name : {u"akt.doc"_s, u"balans.doc"_s, u"smeta.doc"_s})
            writeFile(original(name));
        writeFile(copy(u"akt.doc"_s));
        form().BitBtn1->click();
        form().EditFind->clear();
        settle();
    }

    QString original(const QString& name) { return registrationFolder(programFolder()) + name; }
    QString copy(const QString& name) { return *workingCopyPath(programFolder(), name); }

    void type(const QString& text)
    {
        for (const QChar c : text)
            form().EditFind->insert(QString(c));
    }

    // The typing has stopped: the event loop runs until the panel's refresh has come.
    void settle()
    {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !form().documentLocationPending(); }, 5000));
    }

    QString shownName() { return text(form().TableDoc, u"NAMEDOC"_s); }
};

TEST_F(LocationPanelTyping, TheFilesAreCheckedOnceTheTypingStopsAsTheyAreThen)
{
    TForm1& f = form();
    ASSERT_EQ(shownName(), u"Акт сверки"_s);
    ASSERT_EQ(f.copyPresence(), CopyPresence::Present);

    const quint64 checks = f.documentLocationFileChecks();
    type(u"б"_s);
    ASSERT_EQ(shownName(), u"Баланс"_s);
    // The copy appears while the user types on: a check made at the first key would have missed it.
    writeFile(copy(u"balans.doc"_s));
    type(u"ал"_s);
    EXPECT_TRUE(f.documentLocationPending());
    EXPECT_EQ(f.copyPresence(), CopyPresence::Present) << "still the panel of the document before the keys";
    EXPECT_EQ(f.documentLocationFileChecks(), checks) << "no file looked at while the keys come";
    ASSERT_TRUE(QFile::remove(copy(u"balans.doc"_s)));

    settle();
    EXPECT_EQ(f.documentLocationFileChecks(), checks + 2) << "the copy and the original, once";
    EXPECT_EQ(shownName(), u"Баланс"_s);
    EXPECT_EQ(f.documentLocation(), DocumentLocation::Own);
    EXPECT_EQ(f.copyPresence(), CopyPresence::Absent) << "the copy is gone again when the typing stops";

    ASSERT_TRUE(QFile::remove(original(u"balans.doc"_s)));
    form().EditFind->backspace(); // another key, on the same document
    settle();
    EXPECT_EQ(f.copyPresence(), CopyPresence::NotFound);
}

TEST_F(LocationPanelTyping, AMoveInTheGridShowsItsDocumentAtOnceAndDropsTheWaitingRefresh)
{
    TForm1& f = form();
    type(u"с"_s);
    ASSERT_EQ(shownName(), u"Смета"_s);
    ASSERT_TRUE(f.documentLocationPending());

    choose(f.DBGrid4, 0); // "Акт сверки", first of the whole list
    ASSERT_EQ(shownName(), u"Акт сверки"_s);
    EXPECT_FALSE(f.documentLocationPending());
    EXPECT_EQ(f.copyPresence(), CopyPresence::Present);

    ASSERT_TRUE(QFile::remove(copy(u"akt.doc"_s)));
    choose(f.DBGrid4, 2);
    choose(f.DBGrid4, 0);
    EXPECT_EQ(f.copyPresence(), CopyPresence::Absent) << "every move looks at the files again";
}

TEST_F(LocationPanelTyping, LeavingAndEnteringTheWholeListLookAtTheFilesOnce)
{
    TForm1& f = form();
    type(u"с"_s);
    settle();
    ASSERT_EQ(shownName(), u"Смета"_s);
    const auto checksOf = [&](QPushButton* button) {
        const quint64 before = f.documentLocationFileChecks();
        button->click();
        return f.documentLocationFileChecks() - before;
    };

    // Back in its subgroup, after the cascade has moved the list many times over.
    EXPECT_EQ(checksOf(f.BitBtn2), 2u);
    ASSERT_FALSE(f.WholeListMode);
    EXPECT_EQ(shownName(), u"Смета"_s);
    EXPECT_EQ(f.documentLocation(), DocumentLocation::Own);
    EXPECT_EQ(f.copyPresence(), CopyPresence::Absent);

    writeFile(copy(u"smeta.doc"_s));
    EXPECT_EQ(checksOf(f.BitBtn1), 1u) << "the copy is there: the original is not looked for";
    ASSERT_TRUE(f.WholeListMode);
    EXPECT_EQ(shownName(), u"Смета"_s);
    EXPECT_EQ(f.copyPresence(), CopyPresence::Present);
}

TEST_F(LocationPanelTyping, TheRefreshWaitsForABoxOnScreenToClose)
{
    TForm1& f = form();
    type(u"с"_s);
    {
        // A command's box: the refresh, which drops the drive letter, must not run under it.
        EventDeferral::Hold box(f.eventDeferral());
        QTest::qWait(int(2 * TForm1::kLocationSettle.count()));
        EXPECT_TRUE(f.documentLocationPending());
        EXPECT_EQ(f.copyPresence(), CopyPresence::Present);
    }
    settle();
    EXPECT_EQ(f.copyPresence(), CopyPresence::Absent);
}

} // namespace
