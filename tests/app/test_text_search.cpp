// "Поиск по содержимому ...": the texts that the window's commands write are found at once, the
// dialog lists what the user may see with the words marked, and a chosen document is shown in the
// list as the classifier or the whole list would show it.

#include "app/textindexer.h"
#include "db/ttable.h"
#include "dialogs/textsearch.h"
#include "search/fulltext.h"
#include "tests/app/files_fixture.h"
#include "util/win1251.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace velt_test {
namespace {

// Checks full-text search from the user's side: commands change documents, the form's indexer
// takes up their texts, and the search dialog is scripted to return the names and snippets it
// lists. Listed carries both in row order, so equal positions belong together. Tests that use file
// commands must wait for the indexer before searching; others write the index directly when many
// documents or equal texts are needed. Choosing a row in the dialog moves the form's cursor, which
// the tests compare afterwards.
struct Listed
{
    QStringList names;
    QStringList snippets;
};

class TextSearch : public FileCommandsScenario
{
protected:
    // Starts as BUH1, the computer the test documents are registered on, and forgets the boxes
    // shown so far so that they do not mix with those of the test.
    void startEditing()
    {
        startOn(u"BUH1"_s);
        triggerAction(u"N4"_s);
        prompter.clearRecord();
    }

    // The commands return before the new text is in the index; a search made without waiting could
    // still see the old state. On a timeout the ASSERT leaves only this helper, and the test goes
    // on as failed.
    void waitForIndex() { ASSERT_TRUE(form().textIndexer().waitUntilIdle(20000)); }

    // Runs the dialog with the query; chooses the row of that name when given, else closes it.
    Listed search(const QString& query, const QString& choose = {})
    {
        Listed listed;
        // The callback runs later, inside triggerAction, while the dialog is open. It may capture
        // the locals by reference because search() has not returned by then.
        prompter.expectDialog(u"TextSearchDialog"_s, [&](QDialog& dialog) {
            auto& d = static_cast<TextSearchDialog&>(dialog);
            EXPECT_EQ(d.windowTitle(), u"Поиск по содержимому"_s);
            d.EditQuery->setText(query);
            d.find();
            for (int i = 0; i < d.ListResults->topLevelItemCount(); ++i) {
                QTreeWidgetItem* item = d.ListResults->topLevelItem(i);
                listed.names << item->text(0);
                // The snippet is a label set into column 3, not the item's text. A row without one
                // adds an empty string, which keeps names and snippets aligned.
                auto* snippet = qobject_cast<QLabel*>(d.ListResults->itemWidget(item, 3));
                listed.snippets << (snippet ? snippet->text() : QString());
                // The loop goes on after the choice, so the returned list is complete even when a
                // row was activated.
                if (item->text(0) == choose)
                    emit d.ListResults->itemActivated(item, 0);
            }
            // Hands back the result the dialog set itself, so an activated row counts as the
            // user's choice; without one it stays at rejected.
            return d.result();
        });
        triggerAction(u"NTextSearch"_s);
        prompter.verifyAllAnswered();
        return listed;
    }
};

TEST_F(TextSearch, AWrittenBackCopyIsFoundByItsNewTextAndTheChosenDocumentIsShown)
{
    addFileDocument(1, u"plan.txt"_s, u"BUH1"_s);
    addFileDocument(2, u"other.txt"_s, u"BUH1"_s);
    startEditing();
    EXPECT_EQ(form().NTextSearch->text(), u"Поиск по содержимому ..."_s);

    put(workFolder() + u"plan.txt"_s, u"Черновик договора поставки"_s.toUtf8());
    select(1);
    // No questions are scripted for this first write-back; the second one below replaces an
    // existing original and needs both confirmations.
    triggerAction(u"N19"_s);
    waitForIndex();
    // Moves the cursor off document 1, so that the later check proves the search brought it back.
    select(2);
    // The query is in a different grammatical form from the word in the text, so the match goes by
    // the stem, while the snippet marks the form that stands in the text.
    Listed listed = search(u"договорами"_s, u"Документ 1"_s);
    EXPECT_EQ(listed.names, QStringList{u"Документ 1"_s});
    EXPECT_TRUE(listed.snippets.value(0).contains(u"<b>договора</b>"_s)) << listed.snippets.value(0).toStdString();
    EXPECT_EQ(currentDocument(), MakeDocumentId(1, 1, 1, 1));

    // Written back again: the old words are found no more.
    put(workFolder() + u"plan.txt"_s, u"Подписанный акт"_s.toUtf8());
    prompter.expectConfirm(u"Вы желаете ОРИГИНАЛ  уничтожить, а вместо него копию записать ? "_s, true);
    prompter.expectConfirm(u"Последний раз спрашиваю. Заменим ОРИГИНАЛ на КОПИЮ ? "_s, true);
    triggerAction(u"N19"_s);
    waitForIndex();
    EXPECT_TRUE(search(u"черновик"_s).names.isEmpty());
    EXPECT_EQ(search(u"акты"_s).names, QStringList{u"Документ 1"_s});
}

TEST_F(TextSearch, RegisteredFilesAreFoundByTheirTexts)
{
    startEditing();
    form().CheckBox1->setChecked(false);
    // Three ways in are covered: one file registered by the command and two dropped on the window,
    // with texts in UTF-8 and in Windows-1251.
    const QString typed = m_office.path() + u"/Приказ.txt"_s;
    put(typed, u"Приказ об отпуске"_s.toUtf8());
    prompter.expectInput(u"Введите N п/п"_s, u"3"_s);
    prompter.expectOpenFile(typed);
    triggerAction(u"N14"_s);
    const QString first = m_office.path() + u"/первый.txt"_s;
    const QString second = m_office.path() + u"/второй.odt"_s;
    put(first, *win1251::encode(u"Заявление на отпуск"_s));
    // An .odt file is a zip archive, so these bytes cannot be unpacked; registration must still
    // succeed, as the count of 2 out of 2 shows.
    put(second, "not a zip");
    prompter.expectMessage(u"Готово! Всего было : 2. Зарегистрировано : 2"_s);
    form().RegisterDroppedFiles({first, second});
    waitForIndex();
    EXPECT_EQ(search(u"отпуска"_s).names, (QStringList{u"Приказ"_s, u"первый"_s}));
    // The damaged one has its entry, noted as unreadable, and is found by nothing.
    QSqlQuery query(checkDatabase().sql());
    // DOCTEXT refers to a document by VELT_ID, not by its CODE.
    ASSERT_TRUE(query.exec(u"SELECT t.STATE FROM DOCTEXT t JOIN LISTDOC d ON d.VELT_ID = t.DOCID WHERE d.NAMEFILE = "
                           u"'второй.odt'"_s));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toInt(), 1);
}

// The count under the list says when the list holds only the first of the documents found, and
// when the query held no word to look for.
TEST_F(TextSearch, TheCountSaysWhenTheListIsCutAndWhenTheQueryHoldsNoWord)
{
    // The first row goes in alone so that its VELT_ID can be read; 200 more follow, one above the
    // number the list shows.
    checkDatabase().exec(
        u"INSERT INTO LISTDOC (CODE, NAMEDOC, IDTHISFULL) VALUES (1, 'Документ', '0001:0001:0001:00001:')"_s);
    {
        QSqlQuery ids(checkDatabase().sql());
        ASSERT_TRUE(ids.exec(u"SELECT VELT_ID FROM LISTDOC"_s) && ids.next());
        const qint64 first = ids.value(0).toLongLong();
        // Ends the open read before the inserts below use the same database.
        ids.finish();
        // Code 2 becomes 00002 in the full id: the second arg pads to five digits with zeros.
        for (int code = 2; code <= 201; ++code)
            checkDatabase().exec(u"INSERT INTO LISTDOC (CODE, NAMEDOC, IDTHISFULL) VALUES (%1, 'Документ', "
                                 "'0001:0001:0001:%2:')"_s.arg(code)
                                     .arg(code, 5, 10, QChar(u'0')));
        fulltext::Index index(checkDatabase());
        textextract::Result text;
        text.ok = true;
        text.text = u"Договор поставки"_s;
        // Relies on the ids being given out consecutively in the order of insertion: document 201
        // is stored under first + 200.
        for (int code = 1; code <= 201; ++code)
            index.store(first + code - 1, MakeDocumentId(1, 1, 1, code), text);
    }
    startEditing();
    QStringList counts;
    prompter.expectDialog(u"TextSearchDialog"_s, [&](QDialog& dialog) {
        auto& d = static_cast<TextSearchDialog&>(dialog);
        // Both queries run in the same dialog, so the second also shows that the 200 rows of the
        // first are cleared.
        for (const QString& query : {u"договор"_s, u"«!»"_s}) {
            d.EditQuery->setText(query);
            d.find();
            counts << d.LabelCount->text() + u' ' + QString::number(d.ListResults->topLevelItemCount());
        }
        // Closes the dialog without choosing a document.
        return int(QDialog::Rejected);
    });
    triggerAction(u"NTextSearch"_s);
    prompter.verifyAllAnswered();
    EXPECT_EQ(counts, (QStringList{u"Показаны первые 200 найденных документов: уточните запрос 200"_s,
                                   u"В запросе нет слов для поиска 0"_s}));
}

TEST_F(TextSearch, AFailedSearchIsShownInABoxAndTheDialogStays)
{
    addFileDocument(1, u"plan.txt"_s, u"BUH1"_s);
    startEditing();
    // Dropped after the start, so the failure comes from the search itself and not from opening
    // the database.
    checkDatabase().exec(u"DROP TABLE DOCTEXT_FTS"_s);
    prompter.expectDialog(u"TextSearchDialog"_s, [&](QDialog& dialog) {
        auto& d = static_cast<TextSearchDialog&>(dialog);
        d.EditQuery->setText(u"договор"_s);
        // Scripted inside the callback, because the error box comes up during find(), while the
        // search dialog is still open.
        prompter.expectErrorContaining(u"DOCTEXT_FTS"_s);
        d.find();
        EXPECT_EQ(d.ListResults->topLevelItemCount(), 0);
        // After the error the dialog shows the same count text as for a search without results,
        // and the list stays empty.
        EXPECT_EQ(d.LabelCount->text(), u"Ничего не найдено"_s);
        return int(QDialog::Rejected);
    });
    triggerAction(u"NTextSearch"_s);
    prompter.verifyAllAnswered();
    // A failed search must not move the cursor in the main list.
    EXPECT_EQ(currentDocument(), MakeDocumentId(1, 1, 1, 1));
}

TEST_F(TextSearch, ADocumentGivenAnotherFileIsFoundByThatFile)
{
    addFileDocument(1, u"old.txt"_s, u"BUH1"_s);
    startEditing();
    put(registrationFolder() + u"old.txt"_s, "old");
    const QString chosen = m_office.path() + u"/Счёт на оплату.rtf"_s;
    // The Russian word is written as RTF hex escapes in code page 1251, so it can be found only if
    // the text is decoded and not taken as raw bytes.
    put(chosen, "{\\rtf1\\ansi\\ansicpg1251 \\'d1\\'f7\\'b8\\'f2 invoice}");
    select(1);
    prompter.expectOpenFile(chosen);
    triggerAction(u"N29"_s);
    waitForIndex();
    // The document keeps its name although its file is now another one; the query has the plural
    // of the stored "invoice".
    EXPECT_EQ(search(u"счет invoices"_s).names, QStringList{u"Документ 1"_s});
}

TEST_F(TextSearch, ADocumentMovedToTheCommonFolderIsFoundByItsText)
{
    addFileDocument(1, u"moved.txt"_s, u"BUH1"_s);
    startEditing();
    put(registrationFolder() + u"moved.txt"_s, u"Накладная на отгрузку"_s.toUtf8());
    select(1);
    prompter.expectConfirm(u"Вы желаете перенести документ в ОБЩУЮ Папку ?"_s, true);
    triggerAction(u"N36"_s);
    // With the file gone from the registration folder, its text can come only from where it was
    // moved.
    ASSERT_FALSE(QFileInfo::exists(registrationFolder() + u"moved.txt"_s));
    waitForIndex();
    EXPECT_EQ(search(u"накладные"_s).names, QStringList{u"Документ 1"_s});
}

// Three documents get the same text, so differences in the results come from access rights and
// position, not from the words.
TEST_F(TextSearch, APrivateDocumentIsListedOnlyForMembersAndTheWholeListGoesToTheChosenOne)
{
    addSubgroup(1, 1, 2, u"Исходящие"_s);
    addFileDocument(1, u"open.txt"_s, u"BUH1"_s);
    // This is the private document: it is indexed below like the others, yet must be missing from
    // the results.
    addFileDocument(2, u"secret.txt"_s, u"BUH1"_s, 7);
    // NAMEDOCFIND is the same as the search name of document 1, so in the whole list a name is not
    // enough to find the chosen row; the document id has to decide.
    insertRow(u"LISTDOC"_s, {{u"CODE"_s, 5},
                             {u"NAMEDOC"_s, u"Исходящее письмо"_s},
                             {u"NAMEDOCFIND"_s, u"ДОКУМЕНТ 1"_s},
                             {u"CODETOPIC"_s, 1},
                             {u"CODEGROUP"_s, 1},
                             {u"CODESUBGROUP"_s, 2},
                             {u"IDGROUP"_s, MakeGroupId(1, 1)},
                             {u"IDSUBGROUP"_s, MakeSubgroupId(1, 1, 2)},
                             {u"IDTHISFULL"_s, MakeDocumentId(1, 1, 2, 5)}});
    {
        fulltext::Index index(checkDatabase());
        QSqlQuery query(checkDatabase().sql());
        ASSERT_TRUE(query.exec(u"SELECT VELT_ID, IDTHISFULL FROM LISTDOC"_s));
        while (query.next()) {
            textextract::Result text;
            text.ok = true;
            text.text = u"Протокол собрания"_s;
            // Stored straight into the index under the row's own ids, without files or the
            // indexer.
            index.store(query.value(0).toLongLong(), query.value(1).toString(), text);
        }
    }
    startEditing();
    EXPECT_EQ(search(u"протоколы"_s).names, (QStringList{u"Документ 1"_s, u"Исходящее письмо"_s}));

    // The classifier moves to the subgroup of the chosen document.
    select(1);
    search(u"протокол"_s, u"Исходящее письмо"_s);
    EXPECT_EQ(currentDocument(), MakeDocumentId(1, 1, 2, 5));
    // The subgroup table has to follow as well; otherwise the classifier would show one subgroup
    // and the list a document of another.
    EXPECT_EQ(form().TableSGrp->fieldByName(u"IDTHIS"_s).asString(), MakeSubgroupId(1, 1, 2));

    // In the whole list, among the documents of one name, the one chosen.
    form().BitBtn1->click();
    // The checks below mean something only in the whole list, so the test stops if the button did
    // not switch to it.
    ASSERT_TRUE(form().WholeListMode);
    form().TableDoc->first();
    search(u"собрание"_s, u"Документ 1"_s);
    // Both documents with the shared search name are chosen in turn, so landing on the first match
    // for both would fail one of the two checks.
    EXPECT_EQ(currentDocument(), MakeDocumentId(1, 1, 1, 1));
    search(u"собрание"_s, u"Исходящее письмо"_s);
    EXPECT_EQ(currentDocument(), MakeDocumentId(1, 1, 2, 5));
}

} // namespace
} // namespace velt_test
