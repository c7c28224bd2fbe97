/*
 * Checks two rules as plain functions, with neither a form nor a database. The post tests hand
 * applyDocumentPostRule a row, the current subgroup and a context of administrator flag, user and
 * moment, and read the completed row from its return value. The look test runs documentCellLook
 * over a table of cells and compares the resulting colours and boldness. Since the moment comes in
 * through the context, the expected search keys can be written out to the second.
 */
#include "app/documentrules.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Holds the inputs the post tests share: subgroup 0003:0012:0007: with privacy code 4, and an
// ordinary user at a fixed moment. GoogleTest builds a new fixture object for each test, so a
// change to them cannot reach another test.
class DocumentPostRule : public ::testing::Test
{
protected:
    // The test program writes dates in the C locale's form, dd.MM.yyyy HH:mm:ss.
    SubgroupClassification subgroup{3, 12, 7, u"0003:0012:"_s, u"0003:0012:0007:"_s, 4};
    PostContext user{false, u"Петров"_s, QDateTime(QDate(2026, 12, 21), QTime(14, 5, 9))};
};

TEST_F(DocumentPostRule, TakesTheCurrentSubgroupsClassificationAndCleansTheNames)
{
    DocumentPostFields row;
    row.code = 42;
    row.codeTopic = 1; // stale classification of another subgroup
    row.codeGroup = 1;
    row.codeSubgroup = 1;
    row.idThisFull = u"0001:0001:0001:00042:"_s;
    row.nameDoc = u"  План работ  "_s;
    row.nameFile = u" plan.doc "_s;
    row.netCompReg = u"  buh2 "_s;
    row.nameUserEdit = u" Иванов  "_s;

    const DocumentPostFields out = applyDocumentPostRule(row, subgroup, user);
    EXPECT_EQ(out.codeTopic, 3);
    EXPECT_EQ(out.codeGroup, 12);
    EXPECT_EQ(out.codeSubgroup, 7);
    EXPECT_EQ(out.idGroup, u"0003:0012:"_s);
    EXPECT_EQ(out.idSubgroup, u"0003:0012:0007:"_s);
    // The full id is the subgroup's id plus the row's code padded to five digits, 42 giving 00042;
    // the stale id the row came with is dropped.
    EXPECT_EQ(out.idThisFull, u"0003:0012:0007:00042:"_s);
    EXPECT_EQ(out.nameDoc, u"План работ"_s);
    EXPECT_EQ(out.nameFile, u"plan.doc"_s);
    EXPECT_EQ(out.netCompReg, u"BUH2"_s);
    EXPECT_EQ(out.nameUserEdit, u"Иванов"_s);
    EXPECT_EQ(out.nameDocFind, u"ПЛАН РАБОТ>21.12.2026 14:05:09>ПЕТРОВ"_s);
}

TEST_F(DocumentPostRule, WithoutACurrentSubgroupTheRowGetsCodesZero)
{
    DocumentPostFields row;
    row.code = 5;
    // The row arrives with an old group id, so the test shows that it is emptied rather than kept.
    row.idGroup = u"0003:0012:"_s;
    const DocumentPostFields out = applyDocumentPostRule(row, SubgroupClassification{}, user);
    EXPECT_EQ(out.codeTopic, 0);
    EXPECT_EQ(out.codeSubgroup, 0);
    EXPECT_EQ(out.idGroup, QString());
    EXPECT_EQ(out.idSubgroup, QString());
    EXPECT_EQ(out.idThisFull, u"0000:0000:0000:00005:"_s);
}

TEST_F(DocumentPostRule, AnEmptyNameComesFromTheFileName)
{
    struct Case
    {
        QString nameFile;
        QString nameDoc;
    };
    // Both kinds of slash end a folder, and a name without a dot is taken whole. The last case
    // needs blanks removed after the extension is cut as well as before, since cutting ".doc"
    // leaves a blank behind "итоги".
    const Case cases[] = {
        {u"отчет.2026.xls"_s, u"отчет.2026"_s}, // two dots: up to the last one
        {u"/home/buh/plan.doc"_s, u"plan"_s},   {u"C:\\DOCS\\Смета.txt"_s, u"Смета"_s}, {u"README"_s, u"README"_s},
        {u"  итоги .doc"_s, u"итоги"_s},
    };
    for (const Case& c : cases) {
        DocumentPostFields row;
        row.nameFile = c.nameFile;
        EXPECT_EQ(applyDocumentPostRule(row, subgroup, user).nameDoc, c.nameDoc) << c.nameFile.toStdString();
    }
    DocumentPostFields named;
    named.nameDoc = u"Своё имя"_s;
    named.nameFile = u"other.doc"_s;
    EXPECT_EQ(applyDocumentPostRule(named, subgroup, user).nameDoc, u"Своё имя"_s);
}

TEST_F(DocumentPostRule, SearchKeyTakesFortyFourLettersAndStopsAtNinetySix)
{
    DocumentPostFields row;
    row.nameDoc = QString(50, u'ж');
    const QString key = applyDocumentPostRule(row, subgroup, user).nameDocFind;
    EXPECT_EQ(key, QString(44, u'Ж') + u">21.12.2026 14:05:09>ПЕТРОВ"_s);

    PostContext longName = user;
    longName.currentUserName = QString(60, u'u');
    const QString cut = applyDocumentPostRule(row, subgroup, longName).nameDocFind;
    ASSERT_EQ(cut.size(), kSearchKeyLength);
    // The name's 44 letters and the 21 of the two ">" and the moment make 65, so 31 letters of the
    // 60-letter user name fit into 96.
    EXPECT_TRUE(cut.endsWith(u">"_s + QString(96 - 44 - 21, u'U'))) << cut.toStdString();
}

TEST_F(DocumentPostRule, EveryPostOfAnOrdinaryUserRewritesTheKey)
{
    DocumentPostFields row;
    row.nameDoc = u"Смета"_s;
    row.nameDocFind = u"СМЕТА>01.01.2020 00:00:00>СТАРЫЙ"_s;
    PostContext later = user;
    later.now = QDateTime(QDate(2026, 12, 22), QTime(9, 0, 0));
    EXPECT_EQ(applyDocumentPostRule(row, subgroup, later).nameDocFind, u"СМЕТА>22.12.2026 09:00:00>ПЕТРОВ"_s);
}

TEST_F(DocumentPostRule, TheSystemAdministratorLeavesTheKeyTrimmedAndUpperCased)
{
    const PostContext admin{true, u"admin"_s, user.now};
    DocumentPostFields fresh;
    fresh.nameDoc = u"Новый"_s;
    // An empty key stays empty: for the administrator no key is built from the name.
    EXPECT_EQ(applyDocumentPostRule(fresh, subgroup, admin).nameDocFind, QString());

    DocumentPostFields kept;
    kept.nameDoc = u"Другое имя"_s;
    kept.nameDocFind = u"  смета>21.12.2026>петров "_s;
    EXPECT_EQ(applyDocumentPostRule(kept, subgroup, admin).nameDocFind, u"СМЕТА>21.12.2026>ПЕТРОВ"_s);
}

TEST_F(DocumentPostRule, PrivacyCodeFlowsDownOnlyIntoRowsBelowOne)
{
    // One is the lowest code a row keeps; 0 and -2 both take the subgroup's 4, and 9 stays
    // although it is higher.
    const std::pair<int, int> cases[] = {{0, 4}, {-2, 4}, {1, 1}, {9, 9}};
    for (const auto& [own, expected] : cases) {
        DocumentPostFields row;
        row.codeGrpPrivate = own;
        EXPECT_EQ(applyDocumentPostRule(row, subgroup, user).codeGrpPrivate, expected) << own;
    }
}

const QColor kYellow(255, 255, 0);
const QColor kAqua(0, 255, 255);
const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);

TEST(DocumentCellLook, FollowsTheMarksOfTheRow)
{
    struct Case
    {
        const char* what;
        DocumentCellInput cell;
        DocumentCellLook look;
    };
    const QString self = u"BUH1"_s;
    const QString central = u"GLAV"_s;
    // A cell lists its column, registering computer, locking user, special mark and focus; a look
    // lists restyled, background, letter colour and bold. A foreign or central computer makes both
    // code and name bold but colours the letters of the code alone. A lock or mark colours the
    // background in the columns tried and makes just the code bold.
    const Case cases[] = {
        {"own plain code", {u"CODE"_s, self, {}, 0, false}, {}},
        {"own plain name", {u"NAMEDOC"_s, self, {}, 0, false}, {}},
        {"central code", {u"CODE"_s, central, {}, 0, false}, {true, std::nullopt, kBlue, true}},
        {"foreign code", {u"CODE"_s, u"BUH2"_s, {}, 0, false}, {true, std::nullopt, kRed, true}},
        {"foreign name", {u"NAMEDOC"_s, u"BUH2"_s, {}, 0, false}, {true, std::nullopt, std::nullopt, true}},
        {"central name", {u"NAMEDOC"_s, central, {}, 0, false}, {true, std::nullopt, std::nullopt, true}},
        {"foreign other column", {u"NAMEFILE"_s, u"BUH2"_s, {}, 0, false}, {}},
        {"locked own code", {u"CODE"_s, self, u"Иванов"_s, 0, false}, {true, kAqua, std::nullopt, true}},
        {"locked own name", {u"NAMEDOC"_s, self, u"Иванов"_s, 0, false}, {true, kAqua, std::nullopt, false}},
        {"locked other column", {u"CREATOR"_s, self, u"Иванов"_s, 0, false}, {true, kAqua, std::nullopt, false}},
        {"yellow wins over aqua", {u"NAMEFILE"_s, self, u"Иванов"_s, 2, false}, {true, kYellow, std::nullopt, false}},
        {"yellow foreign code", {u"CODE"_s, u"BUH2"_s, {}, 1, false}, {true, kYellow, kRed, true}},
        {"mark zero is no mark", {u"CODE"_s, self, {}, 0, false}, {}},
        {"focused cell keeps the usual look", {u"CODE"_s, u"BUH2"_s, u"Иванов"_s, 1, true}, {}},
        {"case differs: not this computer", {u"CODE"_s, u"buh1"_s, {}, 0, false}, {true, std::nullopt, kRed, true}},
    };
    for (const Case& c : cases) {
        const DocumentCellLook look = documentCellLook(c.cell, self, central);
        EXPECT_EQ(look.restyled, c.look.restyled) << c.what;
        EXPECT_EQ(look.background, c.look.background) << c.what;
        EXPECT_EQ(look.foreground, c.look.foreground) << c.what;
        EXPECT_EQ(look.bold, c.look.bold) << c.what;
    }
}

} // namespace
