// Number 0 for a section, group, subgroup or document: an entry like any other, the lowest of its
// parent's key range. It is created, found again as taken, shown first in its list, kept apart from
// the other parents' entries, and the lists come back to it after a switch of the edit mode and
// after a restart.

#include "tests/app/docs_fixture.h"
#include "util/__Str.h"

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

const QString kPrompt = u"Введите N п/п"_s;

class EntriesNumberedZero : public DocumentsScenario, public ::testing::WithParamInterface<Backend>
{
protected:
    void SetUp() override { setUpBackend(GetParam()); }

    // Answers the input box of a menu command with `typed` and expects `then` (a box after it) or nothing.
    void create(const char* action, const QString& typed, const QString& then = QString())
    {
        SCOPED_TRACE(std::string(action) + " " + typed.toStdString());
        prompter.clearRecord();
        prompter.expectInput(kPrompt, typed);
        if (!then.isEmpty())
            prompter.expectMessage(then);
        else if (QLatin1StringView(action) == "N14"_L1)
            prompter.expectOpenFile(std::nullopt);
        triggerAction(QString::fromLatin1(action));
        prompter.verifyAllAnswered();
    }

    void expectPosition(const QString& group, const QString& subgroup, const QString& document)
    {
        TForm1& f = form();
        EXPECT_EQ(code(f.TableTop), 0);
        EXPECT_EQ(text(f.TableTop, u"NAME"_s).trimmed(), u"???"_s) << "section 0 itself, not an empty list";
        EXPECT_EQ(text(f.TableGrp, u"IDTHIS"_s), group);
        EXPECT_EQ(text(f.TableSGrp, u"IDTHIS"_s), subgroup);
        EXPECT_EQ(currentDocument(), document);
    }
};

TEST_P(EntriesNumberedZero, AreCreatedShownFirstAndReturnedTo)
{
    addSection(1, u"Общий"_s);
    addGroup(1, 1, u"Приказы"_s);
    addSubgroup(1, 1, 1, u"Входящие"_s);
    addDocument(1, 1, 1, 1, u"Приказ"_s);
    startAt(1, u"0001:0001:"_s, u"0001:0001:0001:"_s, MakeDocumentId(1, 1, 1, 1));
    triggerAction(u"N4"_s);
    TForm1& f = form();

    create("N7", u" 0 "_s);
    EXPECT_EQ(columnOf(f.DBGrid1, u"CODE"_s), (QStringList{u"0"_s, u"1"_s})) << "the lowest code comes first";
    EXPECT_EQ(code(f.TableTop), 0);
    EXPECT_EQ(text(f.TableGrp, u"IDTHIS"_s), u"0000:0001:"_s);
    EXPECT_EQ(text(f.TableSGrp, u"IDTHIS"_s), u"0000:0001:0001:"_s);

    create("N8", u"0"_s);
    EXPECT_EQ(columnOf(f.DBGrid2, u"CODE"_s), (QStringList{u"0"_s, u"1"_s}));
    EXPECT_EQ(text(f.TableGrp, u"IDTHIS"_s), u"0000:0000:"_s);
    EXPECT_EQ(text(f.TableSGrp, u"IDTHIS"_s), u"0000:0000:0001:"_s);

    create("N9", u"0"_s);
    EXPECT_EQ(columnOf(f.DBGrid3, u"CODE"_s), (QStringList{u"0"_s, u"1"_s}));
    EXPECT_EQ(text(f.TableSGrp, u"IDTHIS"_s), u"0000:0000:0000:"_s);

    // The document goes to the subgroup that is not the first of its list, so that the return to it
    // below cannot be the lists simply standing on their first rows.
    choose(f.DBGrid3, 1);
    ASSERT_EQ(text(f.TableSGrp, u"IDTHIS"_s), u"0000:0000:0001:"_s);
    create("N14", u"0"_s);
    EXPECT_EQ(prompter.lastInputInitial(), u"1"_s);
    const QString document = MakeDocumentId(0, 0, 1, 0);
    EXPECT_EQ(document, u"0000:0000:0001:00000:"_s);
    EXPECT_EQ(columnOf(f.DBGrid4, u"CODE"_s), QStringList{u"0"_s});
    EXPECT_EQ(currentDocument(), document);

    // Taken numbers 0 are found as taken; each list then stands on its entry 0.
    create("N14", u"0"_s, u"Такой код=\"0\" уже есть в Списке Документов !"_s);
    create("N9", u"0"_s, u"Такой код=\"0\" уже есть в Списке ПодГрупп !"_s);
    EXPECT_EQ(text(f.TableSGrp, u"IDTHIS"_s), u"0000:0000:0000:"_s);
    create("N8", u"0"_s, u"Такой код=\"0\" уже есть в Списке Групп !"_s);
    create("N7", u"0"_s, u"Такой код=\"0\" уже есть в Списке Разделов !"_s);
    EXPECT_EQ(code(f.TableTop), 0);
    EXPECT_EQ(rowsOf(u"LISTTOPIC"_s).size(), 2);
    EXPECT_EQ(rowsOf(u"LISTGROUP"_s).size(), 3);
    EXPECT_EQ(rowsOf(u"LISTSUBGROUP"_s).size(), 4);
    EXPECT_EQ(rowsOf(u"LISTDOC"_s).size(), 2);

    // Section 1 shows its own entries only, section 0 its own again.
    choose(f.DBGrid1, 1);
    EXPECT_EQ(columnOf(f.DBGrid2, u"CODE"_s), QStringList{u"1"_s});
    EXPECT_EQ(text(f.TableGrp, u"IDTHIS"_s), u"0001:0001:"_s);
    EXPECT_EQ(currentDocument(), MakeDocumentId(1, 1, 1, 1));
    choose(f.DBGrid1, 0);
    EXPECT_EQ(columnOf(f.DBGrid2, u"CODE"_s), (QStringList{u"0"_s, u"1"_s}));
    EXPECT_EQ(text(f.TableGrp, u"IDTHIS"_s), u"0000:0000:"_s);
    EXPECT_EQ(columnOf(f.DBGrid3, u"CODE"_s), (QStringList{u"0"_s, u"1"_s}));
    EXPECT_EQ(text(f.TableSGrp, u"IDTHIS"_s), u"0000:0000:0000:"_s);
    EXPECT_EQ(f.DBGrid4->tableModel()->rowCount(), 0) << "subgroup 0 holds no document";

    // The edit-mode switch puts the lists back on the current document's own entries.
    choose(f.DBGrid3, 1);
    ASSERT_EQ(currentDocument(), document);
    triggerAction(u"N5"_s);
    expectPosition(u"0000:0000:"_s, u"0000:0000:0001:"_s, document);

    // So does a restart, from what the shutdown wrote.
    ASSERT_TRUE(closeForm());
    EXPECT_TRUE(readIni().contains("CodeTopStart=0\r\nidGrpStart=0000:0000:\r\nidSGrpStart=0000:0000:0001:\r\n"))
        << readIni().toStdString();
    prompter.clearRecord();
    startAs(u"Петров"_s, u"pw"_s);
    expectPosition(u"0000:0000:"_s, u"0000:0000:0001:"_s, document);
}

INSTANTIATE_TEST_SUITE_P(Backends, EntriesNumberedZero, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         backendName);

} // namespace
