// The history of a document: each command that works on it appends what it did, who and from which
// computer, in the order done; the dialog "История документа ..." shows it a page at a time beside
// the versions, and a reader of level 2 sees them without restoring.

#include "db/connection.h"
#include "db/documenthistory.h"
#include "db/ttable.h"
#include "dialogs/dbcontrols.h"
#include "tests/app/files_fixture.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTableWidget>

using namespace Qt::StringLiterals;

namespace velt_test {
namespace {

const QString kFirstQuestion = u"Вы желаете ОРИГИНАЛ  уничтожить, а вместо него копию записать ? "_s;
const QString kLastQuestion = u"Последний раз спрашиваю. Заменим ОРИГИНАЛ на КОПИЮ ? "_s;

class DocumentHistory : public FileCommandsScenario, public ::testing::WithParamInterface<Backend>
{
protected:
    Backend backend() const override { return GetParam(); }

    // action, user, computer of every history row, in the order written, a line each.
    QString history()
    {
        QStringList out;
        for (const QVariantMap& row : rowsOf(u"DOCHISTORY"_s))
            out << u"%1 %2 %3"_s.arg(documentActionText(row.value(u"ACTION"_s).toInt()),
                                     row.value(u"NAMEUSER"_s).toString(), row.value(u"NETCOMP"_s).toString());
        return out.join(u'\n');
    }

    // The current document renamed in the grid; false when the post failed (and was told).
    bool renameInGrid(const QString& name)
    {
        TTable& doc = *form().TableDoc;
        return form().Guarded([&] {
            doc.edit();
            doc.fieldByName(u"NAMEDOC"_s).setAsString(name);
            doc.post();
        });
    }
};

TEST_P(DocumentHistory, EachCommandIsRecordedWithItsUserAndComputerInOrder)
{
    // The administrator's computer, which deletes the document from the common folder at the end.
    startOn(u"BUH1"_s, "[ADMIN]\r\nIAmAdmin=1\r\n");
    triggerAction(u"N4"_s);
    QTemporaryDir userFiles;
    const QString source = userFiles.filePath(u"plan.doc"_s);
    put(source, "registered");
    prompter.expectInput(u"Введите N п/п"_s, u"1"_s);
    prompter.expectOpenFile(source);
    triggerAction(u"N14"_s);
    select(1);
    triggerAction(u"N16"_s);
    triggerAction(u"N23"_s);
    triggerAction(u"N48"_s);
    put(workFolder() + u"plan.doc"_s, "edited");
    prompter.expectConfirm(kFirstQuestion, true);
    prompter.expectConfirm(kLastQuestion, true);
    triggerAction(u"N19"_s);
    triggerAction(u"N49"_s);

    // Another computer on the same database.
    {
    AppFixture other;
    ASSERT_TRUE(other.joinDatabaseOf(*this));
    other.writeIni("[SELF]\r\nNameComp=BUH2\r\n[WORK]\r\nCodeTopStart=1\r\nidGrpStart=0001:0001:\r\n"
                   "idSGrpStart=0001:0001:0001:\r\nidDocStart=0001:0001:0001:00001:\r\n");
    addUser(u"Иванов"_s, u"pw"_s, 0);
    other.startAs(u"Иванов"_s, u"pw"_s);
    other.triggerAction(u"N4"_s);
    other.prompter.clearRecord();
    ASSERT_TRUE(other.form().TableDoc->findKey(MakeDocumentId(1, 1, 1, 1)));
    other.triggerAction(u"N48"_s);
    other.triggerAction(u"N49"_s);
    other.prompter.verifyAllAnswered();
    other.destroyForm();
    }
    // The other window took the process's platform services with it.
    m_network.reset();
    m_network =
        std::make_unique<PlatformInstallation>(PlatformServices{&reporter, m_drives.get(), m_opener.get(), &sound});

    select(1);
    form().TableDoc->refresh();
    form().TableDoc->edit();
    form().TableDoc->fieldByName(u"NAMEDOC"_s).setAsString(u"План на год"_s);
    form().TableDoc->post();
    prompter.expectConfirm(u"Вы желаете перенести документ в ОБЩУЮ Папку ?"_s, true);
    triggerAction(u"N36"_s);
    prompter.expectDeleteRecord(true);
    prompter.expectConfirm(u"Вы желаете удалить этот документ из списка ?"_s, true);
    form().DBNavigator4->click(DBNavigator::Delete);
    prompter.verifyAllAnswered();

    EXPECT_EQ(history(), (QStringList{
                             u"зарегистрирован Петров BUH1"_s,
                             u"скопирован себе Петров BUH1"_s,
                             u"запущен Петров BUH1"_s,
                             u"монопольно захвачен Петров BUH1"_s,
                             u"КОПИЯ -> ОРИГИНАЛ Петров BUH1"_s,
                             u"монополия снята Петров BUH1"_s,
                             u"монопольно захвачен Иванов BUH2"_s,
                             u"монополия снята Иванов BUH2"_s,
                             u"переименован Петров BUH1"_s,
                             u"перенесён в ОБЩУЮ папку Петров BUH1"_s,
                             u"удалён Петров BUH1"_s,
                         }
                              .join(u'\n')));
    const QList<QVariantMap> rows = rowsOf(u"DOCHISTORY"_s);
    // One document throughout, its moments in the order of the rows.
    for (qsizetype i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(rows.at(i).value(u"IDDOC"_s), rows.at(0).value(u"IDDOC"_s));
        EXPECT_LE(rows.at(i - 1).value(u"DATEIN"_s).toString(), rows.at(i).value(u"DATEIN"_s).toString());
    }
    EXPECT_EQ(rows.at(8).value(u"INFO"_s).toString(), u"plan -> План на год"_s);
    EXPECT_EQ(rows.last().value(u"NAMEDOC"_s).toString(), u"План на год"_s);
}

// A refused command leaves nothing in the history; a lock that was already held is no new lock.
TEST_P(DocumentHistory, RefusedCommandsAreNotRecorded)
{
    addFileDocument(1, u"secret.doc"_s, u"BUH1"_s, 7);
    addFileDocument(2, u"plan.doc"_s, u"BUH1"_s);
    startOn(u"BUH1"_s);
    triggerAction(u"N4"_s);
    prompter.clearRecord();
    select(1);
    prompter.expectMessage(u"Это приватизировано - у Вас нет допуска !"_s);
    triggerAction(u"N16"_s);
    prompter.expectMessage(u"Это приватизировано - у Вас нет допуска !"_s);
    triggerAction(u"N48"_s);
    select(2);
    triggerAction(u"N48"_s);
    prompter.expectMessage(u"Этот документ и так уже захвачен Вами !"_s);
    triggerAction(u"N48"_s);
    prompter.verifyAllAnswered();
    EXPECT_EQ(history(), u"монопольно захвачен Петров BUH1"_s);
}

// A rename whose post fails (the row deleted by another computer meanwhile) is no rename, neither of
// that document nor of the one the list then moves to.
TEST_P(DocumentHistory, ARenameThatWasNotWrittenIsNotRecorded)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH1"_s);
    addFileDocument(2, u"smeta.doc"_s, u"BUH1"_s);
    startOn(u"BUH1"_s);
    triggerAction(u"N4"_s);
    prompter.clearRecord();
    select(1);
    checkDatabase().exec(u"DELETE FROM LISTDOC WHERE CODE = 1"_s);
    TTable& doc = *form().TableDoc;
    prompter.expectError(u"Запись удалена другим пользователем"_s);
    EXPECT_FALSE(renameInGrid(u"План на год"_s));
    prompter.verifyAllAnswered();
    EXPECT_TRUE(form().Guarded([&] { doc.cancel(); }));
    prompter.clearRecord();
    select(2);
    EXPECT_EQ(history(), QString());
}

// A rename and a deletion are written together with their entry in the history: when the entry
// cannot be written, the row is as it was.
TEST_P(DocumentHistory, ARenameOrADeletionWhoseEntryCannotBeWrittenLeavesTheRowAsItWas)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH1"_s);
    addFileDocument(2, u"smeta.doc"_s, u"BUH1"_s);
    startOn(u"BUH1"_s, "[ADMIN]\r\nIAmAdmin=1\r\n");
    triggerAction(u"N4"_s);
    prompter.clearRecord();
    ASSERT_TRUE(refuseInserts(u"DOCHISTORY"_s, u"history refused"_s));
    select(1);
    prompter.expectErrorContaining(u"history refused"_s);
    EXPECT_FALSE(renameInGrid(u"План на год"_s));
    prompter.verifyAllAnswered();
    EXPECT_TRUE(form().Guarded([&] { form().TableDoc->cancel(); }));
    EXPECT_EQ(valueOf(u"LISTDOC"_s, u"CODE"_s, 1, u"NAMEDOC"_s).toString().trimmed(), u"Документ 1"_s);

    select(2);
    prompter.expectDeleteRecord(true);
    prompter.expectConfirm(u"Вы желаете удалить этот документ из списка ?"_s, true);
    prompter.expectErrorContaining(u"history refused"_s);
    form().DBNavigator4->click(DBNavigator::Delete);
    prompter.verifyAllAnswered();
    EXPECT_EQ(valueOf(u"LISTDOC"_s, u"CODE"_s, 2, u"NAMEDOC"_s).toString().trimmed(), u"Документ 2"_s);

    // With the history writable again, both go through, each with its entry.
    ASSERT_TRUE(allowInserts(u"DOCHISTORY"_s));
    select(1);
    ASSERT_TRUE(renameInGrid(u"План на год"_s));
    select(2);
    prompter.expectDeleteRecord(true);
    prompter.expectConfirm(u"Вы желаете удалить этот документ из списка ?"_s, true);
    form().DBNavigator4->click(DBNavigator::Delete);
    prompter.verifyAllAnswered();
    EXPECT_EQ(history(), u"переименован Петров BUH1\nудалён Петров BUH1"_s);
}

TEST_P(DocumentHistory, TheDialogOpensOnOnePageOfALongHistoryAndALevelTwoReaderCannotRestore)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH1"_s);
    QSqlQuery id(checkDatabase().sql());
    ASSERT_TRUE(id.exec(u"SELECT VELT_ID FROM LISTDOC WHERE CODE = 1"_s) && id.next());
    const qint64 document = id.value(0).toLongLong();
    id.finish();
    {
        VeltDatabase::WriteTransaction transaction(checkDatabase());
        for (int i = 0; i < 10000; ++i)
            appendHistory(checkDatabase(), {document, DocumentAction::Fetched, u"Документ 1"_s, u"Петров"_s,
                                            u"BUH1"_s, QString::number(i)});
        insertVersion(checkDatabase(), {0, document, 1, u"plan.doc"_s, 5, QString(), u"Петров"_s, u"BUH1"_s, {}});
        transaction.commit();
    }
    addUser(u"Читатель"_s, u"pw"_s, 2);
    setCentralComputer(u"GLAV"_s);
    writeIni("[SELF]\r\nNameComp=BUH1\r\n[WORK]\r\nCodeTopStart=1\r\nidGrpStart=0001:0001:\r\n"
             "idSGrpStart=0001:0001:0001:\r\nidDocStart=0001:0001:0001:00001:\r\n");
    startAs(u"Читатель"_s, u"pw"_s);
    prompter.clearRecord();
    select(1);
    int shown = -1;
    QString firstDetail;
    bool restorable = true;
    int versions = -1;
    prompter.expectDialog(u"DlgDocHistory"_s, [&](QDialog& dialog) {
        dialog.resize(800, 600);
        dialog.show();
        QCoreApplication::processEvents();
        auto* list = dialog.findChild<QTableWidget*>(u"ListHistory"_s);
        shown = list->rowCount();
        firstDetail = list->item(0, 4)->text();
        versions = dialog.findChild<QTableWidget*>(u"ListVersions"_s)->rowCount();
        restorable = dialog.findChild<QPushButton*>(u"BtnRestoreVersion"_s)->isEnabled();
        // Scrolled to its end, the list takes the next page.
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        EXPECT_EQ(list->rowCount(), 400);
        return 0;
    });
    triggerAction(u"N60"_s);
    prompter.verifyAllAnswered();
    EXPECT_EQ(shown, 200) << "one page of rows";
    EXPECT_EQ(firstDetail, u"0"_s) << "the oldest first";
    EXPECT_EQ(versions, 1);
    EXPECT_FALSE(restorable);
}

// SQLite gives a new document the row id of a deleted last one again: what the history holds of
// that earlier document, up to its deletion, is not shown as the new one's.
TEST_P(DocumentHistory, AnEarlierDocumentOfTheSameRowIdIsNotShownInTheHistory)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH1"_s);
    QSqlQuery id(checkDatabase().sql());
    ASSERT_TRUE(id.exec(u"SELECT VELT_ID FROM LISTDOC WHERE CODE = 1"_s) && id.next());
    const qint64 document = id.value(0).toLongLong();
    id.finish();
    for (const DocumentAction action : {DocumentAction::Registered, DocumentAction::Deleted, DocumentAction::Fetched})
        appendHistory(checkDatabase(), {document, action, u"Документ 1"_s, u"Петров"_s, u"BUH1"_s, QString()});
    startOn(u"BUH1"_s);
    triggerAction(u"N4"_s);
    prompter.clearRecord();
    select(1);
    QStringList shown;
    prompter.expectDialog(u"DlgDocHistory"_s, [&](QDialog& dialog) {
        auto* list = dialog.findChild<QTableWidget*>(u"ListHistory"_s);
        for (int row = 0; row < list->rowCount(); ++row)
            shown << list->item(row, 1)->text();
        return 0;
    });
    triggerAction(u"N60"_s);
    prompter.verifyAllAnswered();
    EXPECT_EQ(shown, QStringList{documentActionText(int(DocumentAction::Fetched))});
}

// The version commands are offered only for a version chosen in the list.
TEST_P(DocumentHistory, TheVersionCommandsWaitForAVersionToBeChosen)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH1"_s);
    addFileDocument(2, u"smeta.doc"_s, u"BUH1"_s);
    QSqlQuery id(checkDatabase().sql());
    ASSERT_TRUE(id.exec(u"SELECT VELT_ID FROM LISTDOC WHERE CODE = 2"_s) && id.next());
    const qint64 second = id.value(0).toLongLong();
    id.finish();
    insertVersion(checkDatabase(), {0, second, 1, u"smeta.doc"_s, 5, QString(), u"Петров"_s, u"BUH1"_s, {}});
    startOn(u"BUH1"_s);
    prompter.clearRecord();
    struct Case
    {
        int document;
        bool offered;
    };
    for (const Case c : {Case{1, false}, Case{2, true}}) {
        SCOPED_TRACE(c.document);
        select(c.document);
        bool fetch = !c.offered;
        bool restore = !c.offered;
        prompter.expectDialog(u"DlgDocHistory"_s, [&](QDialog& dialog) {
            fetch = dialog.findChild<QPushButton*>(u"BtnFetchVersion"_s)->isEnabled();
            restore = dialog.findChild<QPushButton*>(u"BtnRestoreVersion"_s)->isEnabled();
            return 0;
        });
        triggerAction(u"N60"_s);
        prompter.verifyAllAnswered();
        EXPECT_EQ(fetch, c.offered);
        EXPECT_EQ(restore, c.offered);
    }
}

// Nothing in the window edits the history; the system administrator on the administrator's
// computer empties it after two questions, as the access protocol.
TEST_P(DocumentHistory, OnlyTheSystemAdministratorEmptiesIt)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH1"_s);
    startOn(u"BUH1"_s, "[ADMIN]\r\nIAmAdmin=1\r\n");
    triggerAction(u"N4"_s);
    select(1);
    triggerAction(u"N48"_s);
    EXPECT_FALSE(form().SpeedButton14->isEnabled()) << "not for Петров";
    prompter.expectMessage(u"Нос не дорос !"_s);
    form().SpeedButton14Click();
    prompter.verifyAllAnswered();
    EXPECT_EQ(rowsOf(u"DOCHISTORY"_s).size(), 1);
    destroyForm();

    startAs(u"SYSDBA"_s, kAdminPassword);
    prompter.clearRecord();
    EXPECT_TRUE(form().SpeedButton14->isEnabled());
    prompter.expectConfirm(u"Удалить ВСЮ историю документов ?"_s, true);
    prompter.expectConfirm(u"Последний раз спрашиваю! Удаляем ?"_s, false);
    form().SpeedButton14->click();
    EXPECT_EQ(rowsOf(u"DOCHISTORY"_s).size(), 1);
    prompter.expectConfirm(u"Удалить ВСЮ историю документов ?"_s, true);
    prompter.expectConfirm(u"Последний раз спрашиваю! Удаляем ?"_s, true);
    form().SpeedButton14->click();
    prompter.verifyAllAnswered();
    EXPECT_TRUE(rowsOf(u"DOCHISTORY"_s).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Backends, DocumentHistory, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         backendName);

} // namespace
} // namespace velt_test
