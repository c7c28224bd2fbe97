// The location panel on moves in the document grid: each move shows the new document's state, and
// a move between documents of the same state leaves its buttons as they are (no toggling through
// the undetermined state, which repaints the panel on every move).

#include "app/locations.h"
#include "tests/app/docs_fixture.h"
#include "util/__Str.h"

#include <QRadioButton>
#include <QSignalSpy>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

class LocationPanelMoves : public DocumentsScenario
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
        addDocument(1, 1, 1, 3, u"Смета"_s, u"smeta.doc"_s, u"BUH2"_s);
        startAt(1, u"0001:0001:"_s, u"0001:0001:0001:"_s, MakeDocumentId(1, 1, 1, 1));
        for (const QString& name : {u"akt.doc"_s, u"balans.doc"_s})
            writeFile(registrationFolder(programFolder()) + name);
        form().DisplayDocumentLocation();
    }
};

TEST_F(LocationPanelMoves, AMoveShowsTheNewStateAndTogglesNothingWhenItIsTheSame)
{
    TForm1& f = form();
    ASSERT_EQ(text(f.TableDoc, u"NAMEDOC"_s), u"Акт сверки"_s);
    ASSERT_EQ(f.documentLocation(), DocumentLocation::Own);
    ASSERT_EQ(f.copyPresence(), CopyPresence::Absent);

    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (RadioGroup* group : {f.RadioGroup1, f.RadioGroup2})
        for (int i = 0; i < group->count(); ++i)
            spies.push_back(std::make_unique<QSignalSpy>(group->item(i), &QAbstractButton::toggled));
    const auto toggles = [&] {
        qsizetype n = 0;
        for (const auto& spy : spies)
            n += spy->count();
        return n;
    };

    const quint64 checks = f.documentLocationFileChecks();
    choose(f.DBGrid4, 1); // "Баланс": registered here too, no working copy
    ASSERT_EQ(text(f.TableDoc, u"NAMEDOC"_s), u"Баланс"_s);
    EXPECT_EQ(f.documentLocation(), DocumentLocation::Own);
    EXPECT_EQ(f.copyPresence(), CopyPresence::Absent);
    EXPECT_EQ(toggles(), 0) << "the same state: no button of the panel changes";
    EXPECT_EQ(f.documentLocationFileChecks(), checks + 2) << "the files are still looked at on the move";

    // The working copy appears: the next move onto it shows it, toggling the copy group only.
    writeFile(*workingCopyPath(programFolder(), u"akt.doc"_s));
    choose(f.DBGrid4, 0);
    EXPECT_EQ(f.documentLocation(), DocumentLocation::Own);
    EXPECT_EQ(f.copyPresence(), CopyPresence::Present);
    EXPECT_EQ(toggles(), 2) << "one button off, one on, in the copy group alone";

    choose(f.DBGrid4, 2); // "Смета": another computer's
    EXPECT_EQ(f.documentLocation(), DocumentLocation::Foreign);
    EXPECT_EQ(f.locationLookShown().background, locationLook(DocumentLocation::Foreign, QColor()).background);
}

} // namespace
