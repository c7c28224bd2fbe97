// The privacy check of the current document: only members of its private group may work with it.

#include "dialogs/wd2.h"
#include "tests/app/docs_fixture.h"
#include "util/__Str.h"

using namespace Qt::StringLiterals;

namespace velt_test {
namespace {

// Asks the window whether the current document may be worked with, for different private groups
// and members. Each test first adds members, then accessibleWith inserts the one document, starts
// the window on it and returns the answer. The section, group and subgroup from SetUp give that
// document its place in the tree.
class PrivacyCheck : public DocumentsScenario
{
protected:
    void SetUp() override
    {
        DocumentsScenario::SetUp();
        // A skip or fatal failure in the base only returns from its own function, so it is tested
        // here before the database is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        addSection(1, u"Бухгалтерия"_s);
        addGroup(1, 1, u"Отчёты"_s);
        addSubgroup(1, 1, 1, u"Квартальные"_s);
    }

    void addMember(int group, const QString& name)
    {
        // IDTHIS is built from the same group and name as the other two columns, so the three
        // always agree.
        insertRow(u"UGRPPRIVATE"_s,
                  {{u"NAME"_s, name}, {u"CODEGRP"_s, group}, {u"IDTHIS"_s, MakeMemberId(group, name)}});
    }

    // A document of the given private group, then the window on it as user Петров.
    bool accessibleWith(const QVariant& group)
    {
        insertRow(u"LISTDOC"_s, {{u"CODETOPIC"_s, 1},
                                 {u"CODEGROUP"_s, 1},
                                 {u"CODESUBGROUP"_s, 1},
                                 {u"CODE"_s, 1},
                                 {u"NAMEDOC"_s, u"Отчёт"_s},
                                 {u"IDSUBGROUP"_s, u"0001:0001:0001:"_s},
                                 {u"IDTHISFULL"_s, u"0001:0001:0001:00001:"_s},
                                 {u"CODEGRPPRIVATE"_s, group}});
        startAt(1, u"0001:0001:"_s, u"0001:0001:0001:"_s, u"0001:0001:0001:00001:"_s);
        // Makes sure the answer concerns this document and not another position of the window.
        EXPECT_EQ(currentDocument(), u"0001:0001:0001:00001:"_s);
        return form().IsDocumentAccessible();
    }
};

TEST_F(PrivacyCheck, PublicDocumentsAreOpenToEverybody)
{
    // Zero, a negative number and null all mean that the document has no private group.
    for (const QVariant& group : {QVariant(0), QVariant(-3), QVariant()}) {
        SCOPED_TRACE(group.toString().toStdString());
        EXPECT_TRUE(accessibleWith(group));
        // Every round inserts document 1 again and starts anew, so the window goes first and then
        // the rows.
        destroyForm();
        checkDatabase().exec(u"DELETE FROM LISTDOC"_s);
        checkDatabase().exec(u"DELETE FROM LISTUSER"_s);
    }
}

TEST_F(PrivacyCheck, MemberOfTheGroupOpensItsDocuments)
{
    addMember(7, u"Петров"_s);
    EXPECT_TRUE(accessibleWith(7));
}

TEST_F(PrivacyCheck, MemberOfAnotherGroupOrInAnotherCaseIsRefused)
{
    // Each row matches only half: the right name in group 8, and group 7 with the name in
    // capitals.
    addMember(8, u"Петров"_s);
    addMember(7, u"ПЕТРОВ"_s);
    EXPECT_FALSE(accessibleWith(7));
}

TEST_F(PrivacyCheck, ClosedMemberTableClosesEveryPrivateDocument)
{
    addMember(7, u"Петров"_s);
    // Access is granted first, so the later refusal can only come from closing the table:
    // membership that cannot be looked up counts as none.
    ASSERT_TRUE(accessibleWith(7));
    form().dialogs().DlgGrpUser->TableUserInGrp->close();
    EXPECT_FALSE(form().IsDocumentAccessible());
}

} // namespace
} // namespace velt_test
