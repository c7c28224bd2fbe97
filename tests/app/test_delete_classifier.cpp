// Deleting a section, group or subgroup with everything under it: the administrator's computer
// only, three questions by hand, none in the cascade except about a file that cannot be deleted,
// and no entry or document left without its parent whatever the answers.

#include "db/connection.h"
#include "db/documenthistory.h"
#include "tests/app/delete_fixture.h"
#include "util/__Str.h"

#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace velt_test;

namespace {

class DeleteClassifier : public DeleteScenario
{
protected:
    // Section 1: group 1 with subgroups 1 (documents 1, 2), 2 (document 1) and 3 (empty); group 2
    // with subgroup 1 (document 1). Section 2: group 1, subgroup 1 (document 1). Every original in
    // this computer's registration folder.
    void addRegister()
    {
        addSection(1, u"Общий"_s);
        addGroup(1, 1, u"Приказы"_s);
        addSubgroup(1, 1, 1, u"Входящие"_s);
        addSubgroup(1, 1, 2, u"Исходящие"_s);
        addSubgroup(1, 1, 3, u"Пустая"_s);
        addGroup(1, 2, u"Отчеты"_s);
        addSubgroup(1, 2, 1, u"Годовые"_s);
        addSection(2, u"Бухгалтерия"_s);
        addGroup(2, 1, u"Касса"_s);
        addSubgroup(2, 1, 1, u"Чеки"_s);
        addDocumentWithFile(1, 1, 1, 1);
        addDocumentWithFile(1, 1, 1, 2);
        addDocumentWithFile(1, 1, 2, 1);
        addDocumentWithFile(1, 2, 1, 1);
        addDocumentWithFile(2, 1, 1, 1);
    }
    void startOnFirstSubgroup(bool administrator = true)
    {
        start(administrator, 1, u"0001:0001:"_s, u"0001:0001:0001:"_s, u"0001:0001:0001:00001:"_s);
    }
    bool ownFileExists(int section, int group, int subgroup, int code)
    {
        return QFile::exists(ownFolder() + fileOf(section, group, subgroup, code));
    }
    void askDelete() { prompter.expectDeleteRecord(true); }
    // The navigator of a level: 1 sections, 2 groups, 3 subgroups.
    DBNavigator* navigatorOf(ClassifierLevel level)
    {
        switch (level) {
        case ClassifierLevel::Section:
            return form().DBNavigator1;
        case ClassifierLevel::Group:
            return form().DBNavigator2;
        case ClassifierLevel::Subgroup:
            break;
        }
        return form().DBNavigator3;
    }
    QStringList everything() { return groups() + subgroups() + documents(); }
    // The first step of "Изменить классификацию документа": the document list freezes on its
    // document while the user walks the classifier.
    void beginClassificationChange()
    {
        prompter.expectConfirm(u"Вы желаете изменить классификацию документа ? "_s, true);
        prompter.expectMessage(
            u"Теперь будьте внимательны! Сейчас Вы должны будете выбрать новые РАЗДЕЛ, ГРУППУ и ПОДГРУППУ "
            "классификатора. Как только Вы это сделаете, еще раз выберите этот же пункт меню : \"Изменить "
            "классификацию документа\", только теперь он будет отмечен галочкой. Ежели готовы, то нажмите Ок и "
            "приступайте !"_s);
        triggerAction(u"N18"_s);
        ASSERT_TRUE(form().ClassificationChangePending);
        ASSERT_FALSE(form().DocumentFilterEnabled);
    }
    void expectCleanEnd()
    {
        expectSwitchesOn();
        EXPECT_EQ(prompter.busyDepth(), 0);
        for (const auto& progress : prompter.progresses())
            EXPECT_TRUE(progress->closed);
        EXPECT_EQ(orphans(), QStringList());
    }
};

class DeleteClassifierOnBoth : public DeleteClassifier, public ::testing::WithParamInterface<Backend>
{
protected:
    Backend backend() const override { return GetParam(); }
};

TEST_F(DeleteClassifier, OnAComputerThatIsNotTheAdministratorsNothingIsAsked)
{
    addRegister();
    startOnFirstSubgroup(false);
    const QStringList before = everything();
    for (const ClassifierLevel level : {ClassifierLevel::Section, ClassifierLevel::Group, ClassifierLevel::Subgroup}) {
        askDelete();
        prompter.expectError(deletetexts::kNotAdministrator);
        pressDelete(navigatorOf(level));
        EXPECT_EQ(prompter.boxes().last().sound, u"badusr.wav"_s);
    }
    EXPECT_EQ(everything(), before);
    EXPECT_EQ(rowsOf(u"LISTTOPIC"_s).size(), 2);
    EXPECT_TRUE(prompter.progresses().isEmpty());
    expectCleanEnd();
}

TEST_F(DeleteClassifier, CancelOnAnyOfTheThreeQuestionsKeepsEverything)
{
    addRegister();
    startOnFirstSubgroup();
    const QStringList before = everything();
    const QStringList sounds{u"ooo.wav"_s, u"roar.wav"_s, u"Q1.wav"_s};
    for (const ClassifierLevel level : {ClassifierLevel::Section, ClassifierLevel::Group, ClassifierLevel::Subgroup}) {
        const DeleteQuestions& q = deleteQuestions(level);
        const QString* texts[] = {&q.first, &q.second, &q.third};
        for (int cancelAt = 0; cancelAt < 3; ++cancelAt) {
            SCOPED_TRACE(cancelAt);
            prompter.clearRecord();
            askDelete();
            for (int i = 0; i <= cancelAt; ++i)
                prompter.expectConfirm(*texts[i], i < cancelAt);
            prompter.expectError(deletetexts::kUserRefused);
            pressDelete(navigatorOf(level));
            ASSERT_EQ(prompter.boxes().size(), cancelAt + 3);
            for (int i = 0; i <= cancelAt; ++i)
                EXPECT_EQ(prompter.boxes().at(i + 1).sound, sounds.at(i));
        }
    }
    EXPECT_EQ(everything(), before);
    EXPECT_EQ(code(form().TableTop), 1);
    EXPECT_EQ(currentDocument(), u"0001:0001:0001:00001:"_s);
    expectCleanEnd();
}

TEST_F(DeleteClassifier, AnEmptySubgroupGoesAfterItsThreeQuestionsAlone)
{
    addRegister();
    startOnFirstSubgroup();
    choose(form().DBGrid3, 2);
    ASSERT_EQ(text(form().TableSGrp, u"IDTHIS"_s), u"0001:0001:0003:"_s);
    const QStringList before = documents();
    askDelete();
    expectQuestions(ClassifierLevel::Subgroup);
    pressDelete(form().DBNavigator3);
    EXPECT_EQ(subgroups().size(), 4);
    EXPECT_FALSE(subgroups().contains(u"0001:0001:0003:"_s));
    EXPECT_EQ(documents(), before);
    // The list moves to the neighbour, and the documents follow it.
    EXPECT_EQ(text(form().TableSGrp, u"IDTHIS"_s), u"0001:0001:0002:"_s);
    EXPECT_EQ(currentDocument(), u"0001:0001:0002:00001:"_s);
    expectCleanEnd();
}

TEST_P(DeleteClassifierOnBoth, AGroupGoesWithItsSubgroupsDocumentsAndFilesAfterThreeQuestions)
{
    addRegister();
    startOnFirstSubgroup();
    askDelete();
    expectQuestions(ClassifierLevel::Group);
    pressDelete(form().DBNavigator2);
    EXPECT_EQ(groups(), (QStringList{u"0001:0002:"_s, u"0002:0001:"_s}));
    EXPECT_EQ(subgroups(), (QStringList{u"0001:0002:0001:"_s, u"0002:0001:0001:"_s}));
    EXPECT_EQ(documents(), (QStringList{u"0001:0002:0001:00001:"_s, u"0002:0001:0001:00001:"_s}));
    EXPECT_FALSE(ownFileExists(1, 1, 1, 1));
    EXPECT_FALSE(ownFileExists(1, 1, 1, 2));
    EXPECT_FALSE(ownFileExists(1, 1, 2, 1));
    EXPECT_TRUE(ownFileExists(1, 2, 1, 1));
    EXPECT_TRUE(ownFileExists(2, 1, 1, 1));

    // One progress for the whole cascade, without a Cancel of its own.
    ASSERT_EQ(prompter.progresses().size(), 1);
    const RecordedProgress& progress = *prompter.progresses().first();
    EXPECT_EQ(progress.caption, cascadeCaption(ClassifierLevel::Group, u"Приказы"_s));
    EXPECT_EQ(progress.maximum, 3);
    EXPECT_FALSE(progress.cancellable);
    ASSERT_EQ(progress.steps.size(), 3);
    EXPECT_EQ(progress.steps.last(), std::make_pair(3, cascadeStepText(u"Исходящие"_s, 3, 3)));

    // The lists stand on the neighbouring group and follow it down.
    EXPECT_EQ(text(form().TableGrp, u"IDTHIS"_s), u"0001:0002:"_s);
    EXPECT_EQ(text(form().TableSGrp, u"IDTHIS"_s), u"0001:0002:0001:"_s);
    EXPECT_EQ(currentDocument(), u"0001:0002:0001:00001:"_s);
    expectCleanEnd();
}

// The versions of the documents a cascade deletes go with them; the others' stay.
TEST_F(DeleteClassifier, TheCascadeTakesTheVersionsOfItsDocumentsAlong)
{
    addRegister();
    const auto rowId = [this](const QString& id) {
        QSqlQuery query(checkDatabase().sql());
        query.prepare(u"SELECT VELT_ID FROM LISTDOC WHERE IDTHISFULL = ?"_s);
        query.addBindValue(id);
        return query.exec() && query.next() ? query.value(0).toLongLong() : -1;
    };
    const qint64 gone = rowId(MakeDocumentId(1, 1, 1, 1));
    const qint64 stays = rowId(MakeDocumentId(1, 2, 1, 1));
    for (const qint64 document : {gone, stays}) {
        writeFile(ownFolder() + kVersionsFolder + u'/' + versionFileName(document, 1));
        checkDatabase().exec(u"INSERT INTO DOCVERSION (IDDOC, NUMVERSION) VALUES (%1, 1)"_s.arg(document));
    }
    startOnFirstSubgroup();
    askDelete();
    expectQuestions(ClassifierLevel::Group);
    pressDelete(form().DBNavigator2);
    EXPECT_FALSE(QFile::exists(ownFolder() + kVersionsFolder + u'/' + versionFileName(gone, 1)));
    EXPECT_TRUE(QFile::exists(ownFolder() + kVersionsFolder + u'/' + versionFileName(stays, 1)));
    const QList<QVariantMap> rows = rowsOf(u"DOCVERSION"_s);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value(u"IDDOC"_s).toLongLong(), stays);
    // Each document deleted is in the history.
    int deleted = 0;
    for (const QVariantMap& row : rowsOf(u"DOCHISTORY"_s))
        deleted += row.value(u"ACTION"_s).toInt() == int(DocumentAction::Deleted);
    EXPECT_EQ(deleted, 3);
    expectCleanEnd();
}

TEST_F(DeleteClassifier, ASectionGoesWithEverythingUnderIt)
{
    addRegister();
    addDocumentWithFile(1, 2, 1, 2, u"BUH2"_s);
    startOnFirstSubgroup();
    askDelete();
    expectQuestions(ClassifierLevel::Section);
    pressDelete(form().DBNavigator1);
    EXPECT_EQ(rowsOf(u"LISTTOPIC"_s).size(), 1);
    EXPECT_EQ(everything(), (QStringList{u"0002:0001:"_s, u"0002:0001:0001:"_s, u"0002:0001:0001:00001:"_s}));
    EXPECT_FALSE(QFile::exists(otherFolder() + fileOf(1, 2, 1, 2))) << "another computer's original too";
    EXPECT_FALSE(drives()->folderOf(u"Z:"_s).has_value());
    EXPECT_EQ(code(form().TableTop), 2);
    EXPECT_EQ(currentDocument(), u"0002:0001:0001:00001:"_s);
    ASSERT_EQ(prompter.progresses().size(), 1);
    EXPECT_EQ(prompter.progresses().first()->maximum, 5);
    expectCleanEnd();
}

TEST_F(DeleteClassifier, ASubgroupThatCannotBeEmptiedStopsTheCascadeAfterWhatIsGone)
{
    addRegister();
    addDocumentWithFile(1, 1, 2, 2);
    makeReadOnly(ownFolder() + fileOf(1, 1, 2, 1));
    startOnFirstSubgroup();
    askDelete();
    expectQuestions(ClassifierLevel::Group);
    prompter.expectConfirm(deletetexts::kWhatNext, true);
    prompter.expectError(deletetexts::kNotAllDeleted);
    pressDelete(form().DBNavigator2);
    // The first subgroup went with its files; in the second only the read-only document stays; the
    // third and the group itself were not reached.
    EXPECT_EQ(subgroups(),
              (QStringList{u"0001:0001:0002:"_s, u"0001:0001:0003:"_s, u"0001:0002:0001:"_s, u"0002:0001:0001:"_s}));
    EXPECT_EQ(documents(),
              (QStringList{u"0001:0001:0002:00001:"_s, u"0001:0002:0001:00001:"_s, u"0002:0001:0001:00001:"_s}));
    EXPECT_FALSE(ownFileExists(1, 1, 1, 1));
    EXPECT_FALSE(ownFileExists(1, 1, 2, 2));
    EXPECT_TRUE(ownFileExists(1, 1, 2, 1));
    EXPECT_TRUE(groups().contains(u"0001:0001:"_s));
    expectCleanEnd();

    // The switches are on again: a single document and a subgroup by hand ask as usual.
    ASSERT_EQ(text(form().TableSGrp, u"IDTHIS"_s), u"0001:0001:0002:"_s);
    ASSERT_EQ(currentDocument(), u"0001:0001:0002:00001:"_s);
    askDelete();
    prompter.expectConfirm(deletetexts::kConfirmDocument, false);
    prompter.expectError(deletetexts::kUserRefused);
    pressDelete(form().DBNavigator4);
    askDelete();
    prompter.expectConfirm(deleteQuestions(ClassifierLevel::Subgroup).first, false);
    prompter.expectError(deletetexts::kUserRefused);
    pressDelete(form().DBNavigator3);
    expectCleanEnd();
}

TEST_F(DeleteClassifier, CancelOnWhatNextStopsTheWholeDeletion)
{
    addRegister();
    // The row written first comes second in the list; the first in the list has no computer
    // recorded, so its file cannot be found.
    checkDatabase().exec(u"UPDATE LISTDOC SET CODE = 3, IDTHISFULL = '0001:0001:0001:00003:' "
                         "WHERE IDTHISFULL = '0001:0001:0001:00001:'"_s);
    checkDatabase().exec(u"UPDATE LISTDOC SET NETCOMPREG = NULL WHERE IDTHISFULL = '0001:0001:0001:00002:'"_s);
    startOnFirstSubgroup();
    const QStringList before = everything();
    askDelete();
    expectQuestions(ClassifierLevel::Section);
    prompter.expectConfirm(deletetexts::kWhatNext, false);
    prompter.expectError(deletetexts::kBreak);
    pressDelete(form().DBNavigator1);
    EXPECT_EQ(everything(), before);
    EXPECT_TRUE(ownFileExists(1, 1, 1, 1)) << "the documents after it in list order are not visited";
    EXPECT_EQ(rowsOf(u"LISTTOPIC"_s).size(), 2);
    expectCleanEnd();
}

TEST_F(DeleteClassifier, AnUnreachableComputersDocumentShowsItsConnectionMessageBeforeTheQuestion)
{
    addRegister();
    addDocument(1, 1, 3, 1, u"На BUH3"_s, u"far.txt"_s, u"BUH3"_s);
    startOnFirstSubgroup();
    choose(form().DBGrid3, 2);
    askDelete();
    expectQuestions(ClassifierLevel::Subgroup);
    prompter.expectError(u"СЕТЕВАЯ ОШИБКА : НЕ КОРРЕКТНОЕ СЕТЕВОЕ ИМЯ КОМПЬЮТЕРА"_s);
    prompter.expectMessage(u"Error : \\\\BUH3\\VELTREG -> Z"_s);
    prompter.expectConfirm(deletetexts::kWhatNext, true);
    prompter.expectError(deletetexts::kNotAllDeleted);
    pressDelete(form().DBNavigator3);
    EXPECT_TRUE(subgroups().contains(u"0001:0001:0003:"_s));
    EXPECT_TRUE(documents().contains(u"0001:0001:0003:00001:"_s));
    EXPECT_FALSE(drives()->folderOf(u"Z:"_s).has_value());
    expectCleanEnd();
}

// While a classification change is pending the document list stays on its subgroup as the user
// walks the classifier; a subgroup deleted then loses exactly the documents that name it.
TEST_P(DeleteClassifierOnBoth, TheDocumentsGoneAreExactlyThoseOfTheSubgroupWhateverTheListShows)
{
    addRegister();
    // A row that names the second subgroup although its identifier lies under another, and one the
    // other way round.
    insertRow(u"LISTDOC"_s, {{u"CODE"_s, 9},
                             {u"NAMEDOC"_s, u"Заблудший"_s},
                             {u"NETCOMPREG"_s, u"BUH1"_s},
                             {u"IDSUBGROUP"_s, u"0001:0001:0002:"_s},
                             {u"IDTHISFULL"_s, u"0001:0001:0009:00009:"_s}});
    insertRow(u"LISTDOC"_s, {{u"CODE"_s, 8},
                             {u"NAMEDOC"_s, u"Чужак"_s},
                             {u"IDSUBGROUP"_s, u"0001:0001:0001:"_s},
                             {u"IDTHISFULL"_s, u"0001:0001:0002:00008:"_s}});
    start(true, 1, u"0001:0001:"_s, u"0001:0001:0001:"_s, u"0001:0001:0001:00002:"_s);
    TForm1& f = form();
    beginClassificationChange();
    choose(f.DBGrid3, 1);
    ASSERT_EQ(text(f.TableSGrp, u"IDTHIS"_s), u"0001:0001:0002:"_s);
    ASSERT_EQ(currentDocument(), u"0001:0001:0001:00002:"_s);
    const QStringList shown = columnOf(f.DBGrid4, u"NAMEDOC"_s);

    askDelete();
    expectQuestions(ClassifierLevel::Subgroup);
    pressDelete(f.DBNavigator3);
    EXPECT_FALSE(subgroups().contains(u"0001:0001:0002:"_s));
    EXPECT_FALSE(documents().contains(u"0001:0001:0002:00001:"_s));
    EXPECT_FALSE(documents().contains(u"0001:0001:0009:00009:"_s));
    EXPECT_TRUE(documents().contains(u"0001:0001:0002:00008:"_s));
    EXPECT_FALSE(ownFileExists(1, 1, 2, 1));
    EXPECT_EQ(currentDocument(), u"0001:0001:0001:00002:"_s);
    EXPECT_EQ(columnOf(f.DBGrid4, u"NAMEDOC"_s), shown);
    EXPECT_TRUE(f.ClassificationChangePending) << "the change goes on with its document";

    // A list showing the whole register loses only the rows that went, and stays on its row.
    f.TableDoc->cancelRange();
    ASSERT_TRUE(f.TableDoc->findKey(u"0001:0001:0001:00002:"_s));
    choose(f.DBGrid2, 1);
    ASSERT_EQ(text(f.TableSGrp, u"IDTHIS"_s), u"0001:0002:0001:"_s);
    askDelete();
    expectQuestions(ClassifierLevel::Subgroup);
    pressDelete(f.DBNavigator3);
    EXPECT_FALSE(documents().contains(u"0001:0002:0001:00001:"_s));
    EXPECT_EQ(currentDocument(), u"0001:0001:0001:00002:"_s);
    EXPECT_EQ(f.DBGrid4->tableModel()->rowCount(), documents().size());
    expectCleanEnd();
}

// The whole list is for reading: nothing is deleted from it; back in the classifier a cascade runs
// on the lists restricted again.
TEST_F(DeleteClassifier, TheWholeListDeletesNothingAndTheCascadeRunsAfterIt)
{
    addRegister();
    startOnFirstSubgroup();
    TForm1& f = form();
    f.BitBtn1->click();
    ASSERT_TRUE(f.WholeListMode);
    QTest::keyClick(f.DBGrid4, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_FALSE(f.DBNavigator4->button(DBNavigator::Delete)->isEnabled());
    EXPECT_EQ(documents().size(), 5);
    f.BitBtn2->click();
    ASSERT_FALSE(f.WholeListMode);
    ASSERT_EQ(text(f.TableSGrp, u"IDTHIS"_s), u"0001:0001:0001:"_s);
    askDelete();
    expectQuestions(ClassifierLevel::Subgroup);
    pressDelete(f.DBNavigator3);
    EXPECT_EQ(documents(),
              (QStringList{u"0001:0001:0002:00001:"_s, u"0001:0002:0001:00001:"_s, u"0002:0001:0001:00001:"_s}));
    EXPECT_EQ(currentDocument(), u"0001:0001:0002:00001:"_s);
    expectCleanEnd();
}

// The second step of a pending change moves the document the frozen list stands on: once that
// document is deleted with its subgroup, the change ends instead of moving another one.
TEST_F(DeleteClassifier, DeletingTheDocumentBeingMovedEndsItsClassificationChange)
{
    addRegister();
    start(true, 1, u"0001:0001:"_s, u"0001:0001:0001:"_s, u"0001:0001:0001:00001:"_s);
    TForm1& f = form();
    beginClassificationChange();
    askDelete();
    expectQuestions(ClassifierLevel::Subgroup);
    prompter.expectMessage(deletetexts::kMovedDocumentGone);
    pressDelete(f.DBNavigator3);
    EXPECT_FALSE(subgroups().contains(u"0001:0001:0001:"_s));
    EXPECT_FALSE(f.ClassificationChangePending);
    EXPECT_FALSE(f.N18->isChecked());
    EXPECT_TRUE(f.N1->isEnabled());
    EXPECT_TRUE(f.DocumentFilterEnabled);
    // The list follows the classifier again: the subgroup now current and its document.
    EXPECT_EQ(text(f.TableSGrp, u"IDTHIS"_s), u"0001:0001:0002:"_s);
    EXPECT_EQ(currentDocument(), u"0001:0001:0002:00001:"_s);
    expectCleanEnd();
}

// The documents under an entry are read when its deletion starts; one that another computer
// registers meanwhile in a subgroup still to come keeps that subgroup.
TEST_F(DeleteClassifier, ADocumentRegisteredMeanwhileKeepsItsSubgroup)
{
    addRegister();
    start(true, 1, u"0001:0001:"_s, u"0001:0001:0001:"_s, u"0001:0001:0001:00001:"_s);
    TForm1& f = form();
    beginClassificationChange();
    // The box about the change ending comes in the middle of the group's deletion.
    prompter.whileShown = [this] {
        if (prompter.boxes().last().text == deletetexts::kMovedDocumentGone)
            addDocument(1, 1, 2, 5, u"Новый с BUH2"_s, u"new.txt"_s, u"BUH2"_s);
    };
    askDelete();
    expectQuestions(ClassifierLevel::Group);
    prompter.expectMessage(deletetexts::kMovedDocumentGone);
    prompter.expectError(deletetexts::kNotAllDeleted);
    pressDelete(f.DBNavigator2);
    prompter.whileShown = nullptr;
    EXPECT_FALSE(subgroups().contains(u"0001:0001:0001:"_s));
    EXPECT_TRUE(subgroups().contains(u"0001:0001:0002:"_s));
    EXPECT_TRUE(documents().contains(u"0001:0001:0002:00005:"_s));
    EXPECT_FALSE(documents().contains(u"0001:0001:0002:00001:"_s)) << "the documents read at the start went";
    EXPECT_TRUE(groups().contains(u"0001:0001:"_s));
    expectCleanEnd();
}

INSTANTIATE_TEST_SUITE_P(Backends, DeleteClassifierOnBoth, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         backendName);

// Sequences of deletions and refusals on every level: after each step every group has its
// section, every subgroup its group and every document its subgroup.
TEST_F(DeleteClassifier, NoSequenceOfDeletesAndRefusalsLeavesAnOrphan)
{
    addRegister();
    addDocumentWithFile(1, 2, 1, 2, u"BUH2"_s);
    addDocument(2, 1, 1, 2, u"Без компьютера"_s, u"none.txt"_s, QString());
    makeReadOnly(ownFolder() + fileOf(1, 1, 2, 1));
    startOnFirstSubgroup();
    TForm1& f = form();
    struct Step
    {
        const char* what;
        std::function<void()> run;
    };
    const std::vector<Step> steps{
        {"a section refused at its last question",
         [&] {
             askDelete();
             const DeleteQuestions& q = deleteQuestions(ClassifierLevel::Section);
             prompter.expectConfirm(q.first, true);
             prompter.expectConfirm(q.second, true);
             prompter.expectConfirm(q.third, false);
             prompter.expectError(deletetexts::kUserRefused);
             pressDelete(f.DBNavigator1);
         }},
        {"a single document",
         [&] {
             askDelete();
             prompter.expectConfirm(deletetexts::kConfirmDocument, true);
             pressDelete(f.DBNavigator4);
         }},
        {"a group stopped in its second subgroup",
         [&] {
             askDelete();
             expectQuestions(ClassifierLevel::Group);
             prompter.expectConfirm(deletetexts::kWhatNext, true);
             prompter.expectError(deletetexts::kNotAllDeleted);
             pressDelete(f.DBNavigator2);
         }},
        {"the document that stopped it, refused by hand",
         [&] {
             askDelete();
             prompter.expectConfirm(deletetexts::kConfirmDocument, true);
             prompter.expectError(undeletedOriginalRefusal(false));
             pressDelete(f.DBNavigator4);
         }},
        {"the same group once the file may go",
         [&] {
             makeWritable(ownFolder() + fileOf(1, 1, 2, 1));
             askDelete();
             expectQuestions(ClassifierLevel::Group);
             pressDelete(f.DBNavigator2);
         }},
        {"the rest of the section, another computer's original included",
         [&] {
             askDelete();
             expectQuestions(ClassifierLevel::Section);
             pressDelete(f.DBNavigator1);
         }},
        {"the last section, stopped by a document without a computer",
         [&] {
             askDelete();
             expectQuestions(ClassifierLevel::Section);
             prompter.expectConfirm(deletetexts::kWhatNext, true);
             prompter.expectError(deletetexts::kNotAllDeleted);
             pressDelete(f.DBNavigator1);
         }},
        {"that document's row alone, then the section",
         [&] {
             checkDatabase().exec(u"UPDATE LISTDOC SET NETCOMPREG = 'BUH1' WHERE CODE = 2"_s);
             f.TableDoc->refresh();
             askDelete();
             prompter.expectConfirm(deletetexts::kConfirmDocument, true);
             pressDelete(f.DBNavigator4);
             askDelete();
             expectQuestions(ClassifierLevel::Section);
             pressDelete(f.DBNavigator1);
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        prompter.verifyAllAnswered();
        expectCleanEnd();
    }
    EXPECT_TRUE(rowsOf(u"LISTTOPIC"_s).isEmpty());
    EXPECT_TRUE(everything().isEmpty());
    EXPECT_TRUE(QDir(ownFolder()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(otherFolder()).entryList(QDir::Files).isEmpty());
}

} // namespace
