/*
 * Runs the document window against a small register in a test database and checks what reaches the
 * stored rows, the lists and the grid's look. The tests first insert rows, then open the window at
 * a chosen place, then drive it by menu actions, buttons, grid edits or direct table posts.
 * Results are read back either from the table, which shows what a post really wrote, or from the
 * window's own widgets. The rows must exist before the window starts, because the start position
 * names them by their composed ids.
 */
#include "tests/app/docs_fixture.h"
#include "util/__Str.h"

#include <QAction>
#include <QGroupBox>
#include <QImage>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

// Shared helpers for the tests below. Colon-separated ids carry the hierarchy: section 1, group 1,
// subgroup 1, document 1 is 0001:0001:0001:00001:, so an expected id can be read as a place in the
// register.
class Documents : public DocumentsScenario
{
protected:
    // Stores a complete row directly, without the window's post rule, so the search key is just
    // the upper-cased name, with no moment or user behind it.
    void addDocumentRow(int t, int g, int s, int code, const QString& name, QVariantMap extra = {})
    {
        QVariantMap row{{u"CODE"_s, code},
                        {u"NAMEDOC"_s, name},
                        {u"NAMEDOCFIND"_s, UpperCasedCyr(name)},
                        {u"CODETOPIC"_s, t},
                        {u"CODEGROUP"_s, g},
                        {u"CODESUBGROUP"_s, s},
                        {u"IDGROUP"_s, MakeGroupId(t, g)},
                        {u"IDSUBGROUP"_s, MakeSubgroupId(t, g, s)},
                        {u"IDTHISFULL"_s, MakeDocumentId(t, g, s, code)}};
        // Inserting into the map replaces an existing value, so a caller can override a default
        // column as well as add one.
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            row.insert(it.key(), it.value());
        insertRow(u"LISTDOC"_s, row);
    }

    // Builds two sections whose contents differ on purpose: subgroup 1 of section 1 is public with
    // two documents, subgroup 2 is private with code 4, and subgroup 3 is empty. The names sort
    // differently from the codes, which lets a test tell the search order from the id order.
    void addRegister()
    {
        addSection(1, u"Общий"_s);
        addGroup(1, 1, u"Приказы"_s);
        addSubgroup(1, 1, 1, u"Входящие"_s);
        insertRow(u"LISTSUBGROUP"_s, {{u"CODE"_s, 2},
                                      {u"NAME"_s, u"Секретные"_s},
                                      {u"CODEGRPPRIVATE"_s, 4},
                                      {u"CODETOPIC"_s, 1},
                                      {u"CODEGROUP"_s, 1},
                                      {u"IDGROUP"_s, MakeGroupId(1, 1)},
                                      {u"IDTHIS"_s, MakeSubgroupId(1, 1, 2)}});
        addSubgroup(1, 1, 3, u"Пустая"_s);
        addDocumentRow(1, 1, 1, 1, u"Приказ о премии"_s, {{u"NETCOMPREG"_s, u"BUH1"_s}});
        addDocumentRow(1, 1, 1, 2, u"Акт сверки"_s, {{u"NETCOMPREG"_s, u"BUH2"_s}});
        addSection(2, u"Бухгалтерия"_s);
        addGroup(2, 5, u"Отчеты"_s);
        addSubgroup(2, 5, 7, u"Годовые"_s);
        addDocumentRow(2, 5, 7, 3, u"Отчет годовой"_s, {{u"NETCOMPREG"_s, u"GLAV"_s}});
        addDocumentRow(2, 5, 7, 4, u"Баланс"_s, {{u"NETCOMPREG"_s, u"BUH1"_s}});
    }

    // Call it after addRegister, since it opens the window on rows that must already be there.
    // GLAV becomes the central computer, so documents registered on it count as common.
    void startOnFirstDocument()
    {
        setCentralComputer(u"GLAV"_s);
        startAt(1, u"0001:0001:"_s, u"0001:0001:0001:"_s, u"0001:0001:0001:00001:"_s);
    }

    // Looks the row up by its full id in the table itself. An unknown id gives an empty map, which
    // the tests use as proof that no such row exists.
    QVariantMap storedDocument(const QString& id)
    {
        for (const QVariantMap& row : rowsOf(u"LISTDOC"_s))
            if (row.value(u"IDTHISFULL"_s).toString() == id)
                return row;
        return {};
    }

    // What a command that writes a document row does: set its own fields and post.
    void editAndPost(const std::function<void(TTable&)>& fill)
    {
        // A failed assertion here leaves only this helper, not the calling test, so the checks
        // after the call still run and may fail too.
        TTable& doc = *form().TableDoc;
        ASSERT_TRUE(form().Guarded([&] {
            doc.edit();
            fill(doc);
            doc.post();
        }));
    }
};

TEST_F(Documents, AnEditInTheGridIsCompletedByThePostRule)
{
    addRegister();
    startOnFirstDocument();
    TForm1& f = form();
    triggerAction(u"N4"_s);
    TTableModel* model = f.DBGrid4->tableModel();
    ASSERT_TRUE(model->setData(model->index(model->currentRow(), model->columnOf(u"NAMEDOC"_s)),
                               u"  Приказ о премии к празднику "_s));
    ASSERT_TRUE(model->setData(model->index(model->currentRow(), model->columnOf(u"NETCOMPREG"_s)), u" buh1 "_s));
    // Leaving the grid is signalled by hand; the stored row is read only after it, when the
    // pending edit is expected to have been posted.
    emit f.DBGrid4->exited();

    const QVariantMap row = storedDocument(u"0001:0001:0001:00001:"_s);
    EXPECT_EQ(row.value(u"NAMEDOC"_s).toString(), u"Приказ о премии к празднику"_s);
    EXPECT_EQ(row.value(u"NETCOMPREG"_s).toString(), u"BUH1"_s);
    // The key is the upper-cased name, the moment of the post and the user, joined by ">". The
    // search box, checked below, shows only the part before the first ">".
    EXPECT_EQ(row.value(u"NAMEDOCFIND"_s).toString(), u"ПРИКАЗ О ПРЕМИИ К ПРАЗДНИКУ>21.12.2026 14:05:09>ПЕТРОВ"_s);
    EXPECT_EQ(row.value(u"IDSUBGROUP"_s).toString(), u"0001:0001:0001:"_s);
    EXPECT_EQ(row.value(u"CODEGRPPRIVATE"_s).toInt(), 0);
    EXPECT_EQ(f.EditFind->text(), u"ПРИКАЗ О ПРЕМИИ К ПРАЗДНИКУ"_s);
}

TEST_F(Documents, EdgeCasesOfThePostRule)
{
    addRegister();
    startOnFirstDocument();
    TForm1& f = form();
    triggerAction(u"N4"_s);
    const QString id = u"0001:0001:0001:00001:"_s;

    editAndPost([](TTable& doc) {
        doc.fieldByName(u"NAMEDOC"_s).setAsString(QString());
        doc.fieldByName(u"NAMEFILE"_s).setAsString(u" отчет.2026.xls "_s);
    });
    // An empty name is taken from the trimmed file name without its last extension only: "
    // отчет.2026.xls " gives "отчет.2026", keeping the inner dot.
    EXPECT_EQ(storedDocument(id).value(u"NAMEDOC"_s).toString(), u"отчет.2026"_s);
    EXPECT_EQ(storedDocument(id).value(u"NAMEFILE"_s).toString(), u"отчет.2026.xls"_s);

    const QString longName = u"Договор поставки оборудования для склада номер сорок два"_s;
    // Chosen to overrun the key: 44 letters, ">", 19 characters of date and time and ">" make 65,
    // leaving 31 for the user. Those are 30 characters and a blank, and trimming leaves 95.
    state().CurrentUserName = u"Очень длинное имя пользователя и ещё немного"_s;
    clock.set(QDateTime(QDate(2026, 12, 22), QTime(7, 8, 9)));
    editAndPost([&](TTable& doc) { doc.fieldByName(u"NAMEDOC"_s).setAsString(longName); });
    // 44 letters of the name, the moment and the user, cut at 96 right after a blank, then trimmed.
    EXPECT_EQ(storedDocument(id).value(u"NAMEDOCFIND"_s).toString(),
              u"ДОГОВОР ПОСТАВКИ ОБОРУДОВАНИЯ ДЛЯ СКЛАДА НОМ>22.12.2026 07:08:09>ОЧЕНЬ ДЛИННОЕ ИМЯ ПОЛЬЗОВАТЕЛЯ"_s);

    // A positive privacy code is never replaced. A post of an edit keeps the row under the subgroup it
    // was read under, whichever subgroup is current: only the classification change moves it.
    editAndPost([](TTable& doc) { doc.fieldByName(u"CODEGRPPRIVATE"_s).setAsInteger(7); });
    // With the filter on, the document list would follow the chosen subgroup and the row under
    // test would no longer be current.
    f.DocumentFilterEnabled = false;
    choose(f.DBGrid3, 1); // the private subgroup, with the document list left where it was
    editAndPost([](TTable& doc) { doc.fieldByName(u"NAMEDOC"_s).setAsString(u"Не перенос"_s); });
    QVariantMap row = storedDocument(id);
    EXPECT_EQ(row.value(u"NAMEDOC"_s).toString(), u"Не перенос"_s);
    EXPECT_EQ(row.value(u"CODEGRPPRIVATE"_s).toInt(), 7);
    EXPECT_EQ(row.value(u"CODESUBGROUP"_s).toInt(), 1);
    EXPECT_EQ(row.value(u"IDSUBGROUP"_s).toString(), u"0001:0001:0001:"_s);
    // This is the id the document would have if the post had moved it to subgroup 2.
    EXPECT_TRUE(storedDocument(u"0001:0001:0002:00001:"_s).isEmpty());
    // A missing one comes from the subgroup the row is under, which is public.
    editAndPost([](TTable& doc) { doc.fieldByName(u"CODEGRPPRIVATE"_s).setAsInteger(0); });
    // Subgroup 2 is still the current one, so taking the code from there would have given 4
    // instead of 0.
    EXPECT_EQ(storedDocument(id).value(u"CODEGRPPRIVATE"_s).toInt(), 0);
}

// With the administrator flag set, a post only trims and upper-cases the key it is given. The name
// changes to "Новое имя" while the key stays that of the old name, and a new row posted without a
// key gets none.
TEST_F(Documents, TheSystemAdministratorsPostsLeaveTheKeyAsItWas)
{
    addRegister();
    startOnFirstDocument();
    TForm1& f = form();
    triggerAction(u"N4"_s);
    state().IsSystemAdministrator = 1;
    editAndPost([](TTable& doc) {
        doc.fieldByName(u"NAMEDOC"_s).setAsString(u"Новое имя"_s);
        doc.fieldByName(u"NAMEDOCFIND"_s).setAsString(u" приказ о премии "_s);
    });
    EXPECT_EQ(storedDocument(u"0001:0001:0001:00001:"_s).value(u"NAMEDOCFIND"_s).toString(), u"ПРИКАЗ О ПРЕМИИ"_s);

    // The flag is raised just around this append, which takes the place of a menu command.
    f.MenuInsertAllowed = true;
    ASSERT_TRUE(f.Guarded([&] {
        f.TableDoc->append();
        f.TableDoc->fieldByName(u"CODE"_s).setAsInteger(9);
        f.TableDoc->fieldByName(u"NAMEDOC"_s).setAsString(u"Без ключа"_s);
        f.TableDoc->post();
    }));
    f.MenuInsertAllowed = false;
    const QVariantMap row = storedDocument(u"0001:0001:0001:00009:"_s);
    // Without this check a missing row would pass the next one, because an empty map also yields
    // an empty string.
    ASSERT_FALSE(row.isEmpty());
    EXPECT_EQ(row.value(u"NAMEDOCFIND"_s).toString(), QString());
}

TEST_F(Documents, TheNormalListsSearchBoxFollowsTheDocumentAndIgnoresTyping)
{
    addRegister();
    startOnFirstDocument();
    TForm1& f = form();
    EXPECT_TRUE(f.EditFind->isReadOnly());
    choose(f.DBGrid4, 1);
    EXPECT_EQ(f.EditFind->text(), u"АКТ СВЕРКИ"_s);
    // Read-only stops the user's keys but not setText, so the text really changes here and the
    // check shows that no search follows from it.
    f.EditFind->setText(u"Б"_s);
    EXPECT_EQ(currentDocument(), u"0001:0001:0001:00002:"_s);
}

class WholeList : public Documents, public ::testing::WithParamInterface<Backend>
{
protected:
    void SetUp() override { setUpBackend(GetParam()); }
    // Names come in grid order, so comparing them checks the sorting as well as the contents.
    QStringList names() { return columnOf(form().DBGrid4, u"NAMEDOC"_s); }
};

// Goes into the whole list, searches there and comes back by way of a document from another
// section, so that a return to the starting place would be noticed. The steps build on one
// another: each search starts from the row the previous one left.
TEST_P(WholeList, RoundTripListsEverythingFindsByTypingAndReturnsToTheDocumentsOwnPlace)
{
    addRegister();
    startOnFirstDocument();
    TForm1& f = form();
    triggerAction(u"N4"_s);

    f.BitBtn1->click();
    EXPECT_TRUE(f.WholeListMode);
    EXPECT_FALSE(f.DocumentFilterEnabled);
    EXPECT_TRUE(f.GroupBox2->isHidden());
    for (TTable* table : {f.TableTop, f.TableGrp, f.TableSGrp})
        EXPECT_FALSE(table->active());
    // Editing was switched on before the click, yet the whole list is read-only; the mode is
    // remembered and comes back on return.
    EXPECT_TRUE(f.TableDoc->readOnly());
    EXPECT_FALSE(f.acceptDrops());
    EXPECT_FALSE(f.N4->isEnabled());
    EXPECT_FALSE(f.N5->isEnabled());
    EXPECT_FALSE(f.BitBtn1->isEnabled());
    EXPECT_TRUE(f.BitBtn2->isEnabled());
    EXPECT_FALSE(f.EditFind->isReadOnly());
    // Both sections are mixed in search-key order. The current document therefore moves from the
    // first row to the last while staying current.
    EXPECT_EQ(names(), (QStringList{u"Акт сверки"_s, u"Баланс"_s, u"Отчет годовой"_s, u"Приказ о премии"_s}));
    EXPECT_EQ(currentDocument(), u"0001:0001:0001:00001:"_s);

    EXPECT_EQ(f.EditFind->text(), u"ПРИКАЗ О ПРЕМИИ"_s) << "the box still names the document";
    f.EditFind->clear();
    EXPECT_EQ(currentDocument(), u"0001:0001:0001:00002:"_s) << "an empty text finds the first row";
    // Each insert changes the text and searches again, for "о", "от" and "отч". Lower case must
    // match the upper-case keys, and moving to the found document must not overwrite what was
    // typed.
    for (const QChar c : u"отч"_s)
        f.EditFind->insert(QString(c)); // typed one letter after the other
    EXPECT_EQ(currentDocument(), u"0002:0005:0007:00003:"_s);
    EXPECT_EQ(f.EditFind->text(), u"отч"_s);
    // The location is worked out with a delay, so the test waits up to five seconds for it to
    // settle before reading it. Document 3 is registered on the central GLAV, hence Common.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.documentLocationPending(); }, 5000));
    EXPECT_EQ(f.documentLocation(), DocumentLocation::Common) << "the panel follows the search once the typing stops";
    // This text sorts after all the keys, so the search stops on the last row instead of leaving
    // no current document.
    f.EditFind->setText(u"ЯЯЯ"_s);
    EXPECT_EQ(currentDocument(), u"0001:0001:0001:00001:"_s);
    f.EditFind->clear();
    EXPECT_EQ(currentDocument(), u"0001:0001:0001:00002:"_s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.documentLocationPending(); }, 5000));
    EXPECT_EQ(f.documentLocation(), DocumentLocation::Foreign);
    // The leading blank is ignored and "Баланс" is found. The return below depends on this row
    // being current, so a miss ends the test here.
    f.EditFind->setText(u" баланс"_s);
    ASSERT_EQ(currentDocument(), u"0002:0005:0007:00004:"_s);

    f.BitBtn2->click();
    EXPECT_FALSE(f.WholeListMode);
    EXPECT_TRUE(f.DocumentFilterEnabled);
    EXPECT_FALSE(f.GroupBox2->isHidden());
    // The three upper lists reopen on the document's own section, group and subgroup, not on the
    // 1, 1, 1 they were closed at.
    EXPECT_EQ(code(f.TableTop), 2);
    EXPECT_EQ(code(f.TableGrp), 5);
    EXPECT_EQ(code(f.TableSGrp), 7);
    EXPECT_EQ(currentDocument(), u"0002:0005:0007:00004:"_s);
    EXPECT_EQ(names(), (QStringList{u"Отчет годовой"_s, u"Баланс"_s}));
    EXPECT_EQ(f.TableDoc->indexName(), u"LISTDOC_IDTHISFULL"_s);
    EXPECT_FALSE(f.TableDoc->readOnly()) << "the editing mode is still on";
    EXPECT_TRUE(f.acceptDrops());
    EXPECT_TRUE(f.N4->isEnabled());
    EXPECT_TRUE(f.BitBtn1->isEnabled());
    EXPECT_FALSE(f.BitBtn2->isEnabled());
    EXPECT_TRUE(f.EditFind->isReadOnly());
    // Read without waiting, so the location must already be settled when the click returns.
    // Document 4 is registered on BUH1, this computer.
    EXPECT_EQ(f.documentLocation(), DocumentLocation::Own);
}

INSTANTIATE_TEST_SUITE_P(Backends, WholeList, ::testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

TEST_F(Documents, TheWholeListFromAnEmptySubgroupStandsOnItsFirstRowAndComesBackToTheFirstRows)
{
    addRegister();
    setCentralComputer(u"GLAV"_s);
    // Subgroup 3 has no documents, so the start gives no document id and the window opens without
    // a current row. Editing is left off here.
    startAt(1, u"0001:0001:"_s, u"0001:0001:0003:"_s, {});
    TForm1& f = form();
    ASSERT_FALSE(f.TableDoc->hasCurrentRow());
    f.BitBtn1->click();
    EXPECT_EQ(currentDocument(), u"0001:0001:0001:00002:"_s); // "Акт сверки", first by key
    EXPECT_TRUE(f.TableDoc->readOnly());
    f.BitBtn2->click();
    // The return goes to subgroup 1, where the found document lies, not back to the empty subgroup
    // 3.
    EXPECT_EQ(code(f.TableSGrp), 1);
    EXPECT_EQ(currentDocument(), u"0001:0001:0001:00002:"_s);
    EXPECT_TRUE(f.TableDoc->readOnly()) << "the viewing mode stays";
}

// The special mark outranks the lock: row 2 has both and is yellow, while row 1 has only the lock
// and is aqua. The registering computer colours the code's text, blue for the central one and red
// for a foreign one.
TEST_F(Documents, GridMarksFollowTheLockTheSpecialMarkAndTheRegisteringComputer)
{
    addSection(1, u"Общий"_s);
    addGroup(1, 1, u"Приказы"_s);
    addSubgroup(1, 1, 1, u"Входящие"_s);
    addDocumentRow(1, 1, 1, 1, u"Свой"_s, {{u"NETCOMPREG"_s, u"BUH1"_s}});
    addDocumentRow(1, 1, 1, 2, u"Захвачен"_s, {{u"NETCOMPREG"_s, u"BUH1"_s}, {u"NAMEUSEREDIT"_s, u"Иванов"_s}});
    addDocumentRow(1, 1, 1, 3, u"Помечен"_s,
                   {{u"NETCOMPREG"_s, u"BUH1"_s}, {u"NAMEUSEREDIT"_s, u"Иванов"_s}, {u"LABELSPEC"_s, 1}});
    addDocumentRow(1, 1, 1, 4, u"Общий"_s, {{u"NETCOMPREG"_s, u"GLAV"_s}});
    addDocumentRow(1, 1, 1, 5, u"Чужой"_s, {{u"NETCOMPREG"_s, u"BUH2"_s}});
    setCentralComputer(u"GLAV"_s);
    startAt(1, u"0001:0001:"_s, u"0001:0001:0001:"_s, u"0001:0001:0001:00001:"_s);
    TForm1& f = form();
    TTableModel* model = f.DBGrid4->tableModel();
    const int codeColumn = model->columnOf(u"CODE"_s);
    const int nameColumn = model->columnOf(u"NAMEDOC"_s);
    const int fileColumn = model->columnOf(u"NAMEFILE"_s);
    const QColor yellow(255, 255, 0), aqua(0, 255, 255), blue(0, 0, 255), red(255, 0, 0);

    // One expected cell look; an empty colour means that the cell keeps the grid's usual one.
    struct Case
    {
        int row;
        int column;
        std::optional<QColor> background;
        std::optional<QColor> foreground;
        bool bold;
    };
    // Bold differs by column: a lock or a foreign computer makes the code bold but not the file
    // name, while a central document has its name bold too.
    const Case cases[] = {
        {0, codeColumn, std::nullopt, std::nullopt, false}, {0, nameColumn, std::nullopt, std::nullopt, false},
        {1, codeColumn, aqua, std::nullopt, true},          {1, fileColumn, aqua, std::nullopt, false},
        {2, codeColumn, yellow, std::nullopt, true},        {2, nameColumn, yellow, std::nullopt, false},
        {3, codeColumn, std::nullopt, blue, true},          {3, nameColumn, std::nullopt, std::nullopt, true},
        {4, codeColumn, std::nullopt, red, true},           {4, fileColumn, std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        const DocumentCellLook look = f.DBGrid4DrawDataCell(c.row, c.column, false);
        EXPECT_EQ(look.background, c.background) << c.row << "/" << c.column;
        EXPECT_EQ(look.foreground, c.foreground) << c.row << "/" << c.column;
        EXPECT_EQ(look.bold, c.bold) << c.row << "/" << c.column;
    }
    EXPECT_FALSE(f.DBGrid4DrawDataCell(4, codeColumn, true).restyled) << "the focused cell keeps the usual look";

    // The grid must be shown and its events processed before the grab, so that the cells have
    // their final places.
    f.resize(1000, 700);
    f.show();
    QCoreApplication::processEvents();
    const QImage image = f.DBGrid4->viewport()->grab().toImage();
    // Samples three pixels inside the right edge, away from the start of the text. A column may
    // run past the visible area, so the edge is limited to the image: a cell ending at 1200 in an
    // image 900 wide is sampled at 896.
    const auto pixelAtRightOf = [&](int row, int column) {
        const QRect cell = f.DBGrid4->visualRect(model->index(row, column));
        return image.pixelColor(std::min(cell.right(), image.width() - 1) - 3, cell.center().y());
    };
    EXPECT_EQ(pixelAtRightOf(2, nameColumn), yellow);
    EXPECT_EQ(pixelAtRightOf(1, nameColumn), aqua);
    // The unlocked row is the control: it shows that aqua comes from the lock and not from the
    // grid's general background.
    EXPECT_NE(pixelAtRightOf(0, nameColumn), aqua);
}

} // namespace
