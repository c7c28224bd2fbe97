// The earlier originals of a document: kept by a write-back or a replacement in the hidden folder
// of the registration folder where the original lies, as many as the system setting says, fetched
// as copies or made the original again; they go with the document when it is deleted or moved.

#include "db/connection.h"
#include "db/documenthistory.h"
#include "db/ttable.h"
#include "dialogs/dbcontrols.h"
#include "tests/app/files_fixture.h"
#include "util/__Files.h"

#include <QCryptographicHash>
#include <utime.h>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>

using namespace Qt::StringLiterals;

namespace velt_test {
namespace {

// writeBack() queues these two questions in this order. The texts, with their doubled space and
// the space before the question mark, are the expected prompts themselves.
const QString kFirstQuestion = u"Вы желаете ОРИГИНАЛ  уничтожить, а вместо него копию записать ? "_s;
const QString kLastQuestion = u"Последний раз спрашиваю. Заменим ОРИГИНАЛ на КОПИЮ ? "_s;
const QString kPrivate = u"Это приватизировано - у Вас нет допуска !"_s;

// The digest in the form the SHA256 column is compared with: 64 lower-case hexadecimal characters.
// The comparison is of plain text, so the case of the letters matters.
QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Each test runs once for every backend given at the end of the file; backend() hands the
// parameter to the fixture. The helpers act on the document that is current in the form and on the
// prompter's queue of expected questions, so a test selects its document and queues its answers
// before it triggers a command.
class DocumentVersions : public FileCommandsScenario, public ::testing::WithParamInterface<Backend>
{
protected:
    Backend backend() const override { return GetParam(); }

    // Starts the program on the given computer and brings it to the state the commands need.
    // Documents are added to the database before this call. Clearing the prompter's record drops
    // what the start and N4 left there, so later checks see only the test's own prompts.
    void startEditingOn(const QString& computer, const QByteArray& ini = {})
    {
        startOn(computer, ini);
        triggerAction(u"N4"_s);
        prompter.clearRecord();
    }
    // Goes through the form, so the program must have been started. A test that does not call it
    // works with the default of ten.
    void keep(int count) { form().setVersionsKept(count); }
    // Replaces the original of the current document with the given bytes: they are put into the
    // work folder as if the user had edited the copy, then N19 is confirmed twice. nameFile must
    // be the current document's own file name, as nothing is selected here. The digests may still
    // be unread on return; a test that checks them calls waitForVersionDigests() first.
    void writeBack(const QString& nameFile, const QByteArray& content)
    {
        put(workFolder() + nameFile, content);
        prompter.expectConfirm(kFirstQuestion, true);
        prompter.expectConfirm(kLastQuestion, true);
        triggerAction(u"N19"_s);
        prompter.verifyAllAnswered();
    }
    // The row id that names the document in its versions and its history.
    qint64 documentId(int code)
    {
        QSqlQuery query(checkDatabase().sql());
        query.prepare(u"SELECT VELT_ID FROM LISTDOC WHERE CODE = ?"_s);
        query.addBindValue(code);
        // A failed query and a missing row both give -1, so the id of a document has to be read
        // while its row is still there.
        return query.exec() && query.next() ? query.value(0).toLongLong() : -1;
    }
    QList<QVariantMap> versionRows() { return rowsOf(u"DOCVERSION"_s); }
    // The version files of the document in a registration folder, by number.
    QMap<int, QByteArray> versionFiles(const QString& folder, qint64 document)
    {
        // Keyed by version number, so the comparisons do not depend on the order in which the
        // folder lists its files.
        QMap<int, QByteArray> out;
        for (const QString& name : filesIn(folder + kVersionsFolder)) {
            const QString prefix = QString::number(document) + u'-';
            // The check does not stop the loop, and a file of another document fails the test. The
            // helper therefore suits only folders that hold the versions of this one document.
            EXPECT_TRUE(name.startsWith(prefix)) << name.toStdString();
            // What follows the prefix is the number: for document 12 the file "12-3" goes in under
            // 3.
            out.insert(name.mid(prefix.size()).toInt(), contentOf(folder + kVersionsFolder + u'/' + name));
        }
        return out;
    }
};

TEST_P(DocumentVersions, ThreeWriteBacksKeepTheLastTwoOriginalsWithTheirBytes)
{
    addFileDocument(1, u"plan.doc"_s, u"GLAV"_s);
    startEditingOn(u"BUH1"_s);
    // Three write-backs replace "registered", "first edit" and "second edit" in turn, which become
    // versions 1, 2 and 3. With two kept, version 1 is removed and the others keep their numbers.
    keep(2);
    put(folderOf(u"GLAV"_s) + u"plan.doc"_s, "registered");
    writeBack(u"plan.doc"_s, "first edit");
    writeBack(u"plan.doc"_s, "second edit");
    writeBack(u"plan.doc"_s, "third edit");

    EXPECT_EQ(contentOf(folderOf(u"GLAV"_s) + u"plan.doc"_s), "third edit");
    // The digests are read after the write-backs.
    form().waitForVersionDigests();
    const qint64 id = documentId(1);
    const QMap<int, QByteArray> files = versionFiles(folderOf(u"GLAV"_s), id);
    EXPECT_EQ(files, (QMap<int, QByteArray>{{2, "first edit"}, {3, "second edit"}}));
    const QList<QVariantMap> rows = versionRows();
    ASSERT_EQ(rows.size(), 2);
    for (const QVariantMap& row : rows) {
        // A row whose file is missing yields empty bytes here, and the size and digest checks
        // below then fail for it.
        const QByteArray bytes = files.value(row.value(u"NUMVERSION"_s).toInt());
        EXPECT_EQ(row.value(u"IDDOC"_s).toLongLong(), id);
        EXPECT_EQ(row.value(u"NAMEFILE"_s).toString(), u"plan.doc"_s);
        EXPECT_EQ(row.value(u"SIZEFILE"_s).toLongLong(), bytes.size());
        EXPECT_EQ(row.value(u"SHA256"_s).toString(), sha256(bytes));
        EXPECT_EQ(row.value(u"NAMEUSER"_s).toString(), u"Петров"_s);
        EXPECT_EQ(row.value(u"NETCOMP"_s).toString(), u"BUH1"_s);
        EXPECT_TRUE(row.value(u"DATEIN"_s).isValid());
    }
    EXPECT_TRUE(noLetterConnected());
}

// The digest of an original this program wrote is not taken for that of an original changed since
// by somebody else, even of the same size.
TEST_P(DocumentVersions, AnOriginalChangedOutsideIsDigestedAsItIs)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH1"_s);
    startEditingOn(u"BUH1"_s);
    put(registrationFolder() + u"plan.doc"_s, "registered");
    writeBack(u"plan.doc"_s, "edit one");
    // The digest work of the first write-back is over before the original is changed by hand.
    form().waitForVersionDigests();
    // "edit one" and "edit two" are both eight bytes long, so the size alone cannot tell that the
    // original has changed.
    put(registrationFolder() + u"plan.doc"_s, "edit two"); // same size, by hand
    // Leaves the file readable and writable by its owner; the utime call below, given no times,
    // then stamps it with the current time.
    QFile::setPermissions(registrationFolder() + u"plan.doc"_s, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ::utime(QFile::encodeName(registrationFolder() + u"plan.doc"_s).constData(), nullptr);
    writeBack(u"plan.doc"_s, "edit three");
    form().waitForVersionDigests();
    const QList<QVariantMap> rows = versionRows();
    ASSERT_EQ(rows.size(), 2);
    // Version 1 is what the first write-back replaced, version 2 what the second one found. "edit
    // one" was overwritten by hand before any write-back could keep it, so its digest must not
    // turn up.
    EXPECT_EQ(rows.at(0).value(u"SHA256"_s).toString(), sha256("registered"));
    EXPECT_EQ(rows.at(1).value(u"SHA256"_s).toString(), sha256("edit two"));
}

// Two computers write back the same document in turn, the second window opened before the first
// wrote: each keeps the original the other left, under a number of its own.
TEST_P(DocumentVersions, TwoComputersWritingBackInTurnKeepEachOthersOriginals)
{
    addFileDocument(1, u"plan.doc"_s, u"GLAV"_s);
    startEditingOn(u"BUH1"_s);
    put(folderOf(u"GLAV"_s) + u"plan.doc"_s, "registered");
    {
        // A second complete window over the same database, in a block of its own so that it is
        // gone before the first window's services are set up again.
        AppFixture other;
        ASSERT_TRUE(other.joinDatabaseOf(*this));
        other.writeIni("[SELF]\r\nNameComp=BUH2\r\n[WORK]\r\nCodeTopStart=1\r\nidGrpStart=0001:0001:\r\n"
                       "idSGrpStart=0001:0001:0001:\r\nidDocStart=0001:0001:0001:00001:\r\n");
        addUser(u"Иванов"_s, u"pw"_s, 0);
        other.startAs(u"Иванов"_s, u"pw"_s);
        // Both windows reach the office's folders through the same shares.
        const PlatformInstallation office(PlatformServices{&reporter, m_drives.get(), m_opener.get(), &sound});
        other.triggerAction(u"N4"_s);
        other.prompter.clearRecord();
        // The other window stands on the document before BUH1 writes back, so what it has read by
        // then knows nothing of version 1.
        ASSERT_TRUE(other.form().TableDoc->findKey(MakeDocumentId(1, 1, 1, 1)));

        select(1);
        writeBack(u"plan.doc"_s, "edit of BUH1");

        // The working copy goes into the other program's own work folder; writeBack() would put it
        // into this window's folder and trigger this window's command.
        put(other.programFolder() + u"VELTWORK/plan.doc"_s, "edit of BUH2");
        other.prompter.expectConfirm(kFirstQuestion, true);
        other.prompter.expectConfirm(kLastQuestion, true);
        other.triggerAction(u"N19"_s);
        other.prompter.verifyAllAnswered();
        // The digest of the version this window kept has to be finished before its form is
        // destroyed.
        other.form().waitForVersionDigests();
        other.destroyForm();
    }
    // The other window took the process's platform services with it.
    m_network.reset();
    // The pointer is emptied first because an assignment alone would build the new installation
    // before destroying the old one.
    m_network =
        std::make_unique<PlatformInstallation>(PlatformServices{&reporter, m_drives.get(), m_opener.get(), &sound});
    form().waitForVersionDigests();

    EXPECT_EQ(contentOf(folderOf(u"GLAV"_s) + u"plan.doc"_s), "edit of BUH2");
    const qint64 id = documentId(1);
    EXPECT_EQ(versionFiles(folderOf(u"GLAV"_s), id), (QMap<int, QByteArray>{{1, "registered"}, {2, "edit of BUH1"}}));
    const QList<VersionRow> versions = documentVersions(checkDatabase(), id);
    ASSERT_EQ(versions.size(), 2);
    EXPECT_EQ(versions.at(0).user + u' ' + versions.at(0).computer, u"Петров BUH1"_s);
    // The user and computer of a version are those who replaced the original, not those who wrote
    // its bytes: version 2 holds the edit of BUH1 and is recorded for Иванов on BUH2.
    EXPECT_EQ(versions.at(1).user + u' ' + versions.at(1).computer, u"Иванов BUH2"_s);
    EXPECT_EQ(versions.at(1).sha256, sha256("edit of BUH1"));
}

// A number is taken before any file moves: a write-back under way on another computer, its number
// taken and its file just put in place, keeps both, and the next write-back takes the next number.
TEST_P(DocumentVersions, ANumberTakenByAWriteBackUnderWayElsewhereIsNotGivenAgain)
{
    addFileDocument(1, u"plan.doc"_s, u"GLAV"_s);
    startEditingOn(u"BUH1"_s);
    put(folderOf(u"GLAV"_s) + u"plan.doc"_s, "registered");
    select(1);
    const qint64 id = documentId(1);
    // Plays the first half of a write-back on BUH2: the number is reserved and the file put in
    // place, but finishVersion() has not been called yet.
    VersionRow underWay;
    underWay.document = id;
    underWay.nameFile = u"plan.doc"_s;
    underWay.user = u"Иванов"_s;
    underWay.computer = u"BUH2"_s;
    const int taken = reserveVersion(checkDatabase(), underWay);
    EXPECT_EQ(taken, 1);
    put(folderOf(u"GLAV"_s) + kVersionsFolder + u'/' + versionFileName(id, taken), "kept by BUH2");

    writeBack(u"plan.doc"_s, "edit of BUH1");
    form().waitForVersionDigests();
    // The reserved number counts although its version is unfinished: the write-back takes 2, and
    // the file under 1 keeps its bytes.
    EXPECT_EQ(versionFiles(folderOf(u"GLAV"_s), id), (QMap<int, QByteArray>{{1, "kept by BUH2"}, {2, "registered"}}));
    // Only finished versions are listed.
    QList<VersionRow> versions = documentVersions(checkDatabase(), id);
    ASSERT_EQ(versions.size(), 1);
    EXPECT_EQ(versions.at(0).number, 2);

    // 12 is the length of "kept by BUH2" in bytes. Once its size and digest are written, the
    // version counts as finished and is listed.
    finishVersion(checkDatabase(), id, taken, 12, sha256("kept by BUH2"));
    versions = documentVersions(checkDatabase(), id);
    ASSERT_EQ(versions.size(), 2);
    // The list goes by version number, not by the time of finishing: version 1 was finished last
    // and still comes first.
    EXPECT_EQ(versions.at(0).user, u"Иванов"_s);
}

// The version's row is written before the original is touched: when it cannot be, the write-back
// is refused and the original stays as it was.
TEST_P(DocumentVersions, AVersionThatCannotBeRecordedLeavesTheOriginalAsItWas)
{
    addFileDocument(1, u"plan.doc"_s, u"GLAV"_s);
    startEditingOn(u"BUH1"_s);
    put(folderOf(u"GLAV"_s) + u"plan.doc"_s, "registered");
    select(1);
    ASSERT_TRUE(refuseInserts(u"DOCVERSION"_s, u"version refused"_s));
    // The steps of writeBack() are spelled out because the error has to be expected before N19 is
    // triggered, and the helper leaves no place for that.
    put(workFolder() + u"plan.doc"_s, "edited");
    prompter.expectConfirm(kFirstQuestion, true);
    prompter.expectConfirm(kLastQuestion, true);
    prompter.expectErrorContaining(u"version refused"_s);
    triggerAction(u"N19"_s);
    prompter.verifyAllAnswered();
    EXPECT_EQ(contentOf(folderOf(u"GLAV"_s) + u"plan.doc"_s), "registered");
    // Nothing may be left in the hidden folder either, since a file there would have no row to
    // name it.
    EXPECT_TRUE(versionFiles(folderOf(u"GLAV"_s), documentId(1)).isEmpty());
}

// Lowered to none, the setting removes the versions kept before at the next write-back, and a
// restore says that the original it replaces is not kept.
TEST_P(DocumentVersions, NoneKeptAfterSomeRemovesThemAndARestoreSaysSo)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH1"_s);
    startEditingOn(u"BUH1"_s);
    put(registrationFolder() + u"plan.doc"_s, "registered");
    writeBack(u"plan.doc"_s, "first edit");
    writeBack(u"plan.doc"_s, "second edit");
    ASSERT_EQ(versionRows().size(), 2);
    // Lowering the setting removes nothing by itself: the restore below still finds version 1 and
    // asks about it.
    keep(0);
    prompter.expectConfirm(u"Сделать версию 1 оригиналом документа ? Нынешний оригинал НЕ сохранится: версии не "
                           "хранятся."_s,
                           false);
    // The question is answered with no, so the restore returns false and both versions remain for
    // the next write-back to remove.
    EXPECT_FALSE(form().RestoreVersion(1));
    prompter.verifyAllAnswered();
    writeBack(u"plan.doc"_s, "third edit");
    EXPECT_TRUE(versionRows().isEmpty());
    EXPECT_EQ(filesIn(registrationFolder() + kVersionsFolder), QStringList());
    EXPECT_EQ(contentOf(registrationFolder() + u"plan.doc"_s), "third edit");
}

TEST_P(DocumentVersions, NoneKeptLeavesTheRegistrationFolderAsBefore)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH1"_s);
    startEditingOn(u"BUH1"_s);
    keep(0);
    put(registrationFolder() + u"plan.doc"_s, "registered");
    writeBack(u"plan.doc"_s, "edited");
    EXPECT_EQ(contentOf(registrationFolder() + u"plan.doc"_s), "edited");
    // The listing of a folder includes its subfolders, so this also proves that the hidden
    // versions folder was not created.
    EXPECT_EQ(filesIn(registrationFolder()), QStringList{u"plan.doc"_s});
    EXPECT_TRUE(versionRows().isEmpty());
}

TEST_P(DocumentVersions, ARestoredVersionIsTheOriginalAgainAndTheReplacedOneIsKept)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH1"_s);
    startEditingOn(u"BUH1"_s);
    put(registrationFolder() + u"plan.doc"_s, "registered");
    writeBack(u"plan.doc"_s, "edited");
    ASSERT_EQ(versionRows().size(), 1);

    prompter.expectConfirm(
        u"Сделать версию 1 оригиналом документа ? Нынешний оригинал сохранится как версия."_s, true);
    EXPECT_TRUE(form().RestoreVersion(1));
    EXPECT_EQ(contentOf(registrationFolder() + u"plan.doc"_s), "registered");
    // The restore copies version 1 and does not use it up: it stays under its number, and the
    // original it replaced, "edited", is added as version 2.
    EXPECT_EQ(versionFiles(registrationFolder(), documentId(1)),
              (QMap<int, QByteArray>{{1, "registered"}, {2, "edited"}}));

    // A version fetched as a working copy carries its number in its name.
    EXPECT_TRUE(form().FetchVersionCopy(2));
    EXPECT_EQ(contentOf(workFolder() + u"plan (версия 2).doc"_s), "edited");
    prompter.verifyAllAnswered();
}

TEST_P(DocumentVersions, AReplacementKeepsTheOldOriginalUnderEitherName)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH1"_s);
    startEditingOn(u"BUH1"_s);
    put(registrationFolder() + u"plan.doc"_s, "old plan");
    QTemporaryDir elsewhere;
    put(elsewhere.filePath(u"plan.doc"_s), "same name");
    put(elsewhere.filePath(u"report.doc"_s), "other name");

    // The first replacement has the file name of the present original, so the program asks before
    // overwriting it.
    prompter.expectOpenFile(elsewhere.filePath(u"plan.doc"_s));
    prompter.expectConfirm(u"Такой файл уже зарегистрирован в Вашей регистрационной папке. Перезаписать его ?"_s,
                           true);
    triggerAction(u"N29"_s);
    // The second comes under a new name, for which no overwrite question is expected.
    prompter.expectOpenFile(elsewhere.filePath(u"report.doc"_s));
    triggerAction(u"N29"_s);
    prompter.verifyAllAnswered();

    // The old plan.doc is gone from the folder itself; its bytes live on only as a version.
    EXPECT_EQ(filesIn(registrationFolder()), (QStringList{kVersionsFolder, u"report.doc"_s}));
    EXPECT_EQ(contentOf(registrationFolder() + u"report.doc"_s), "other name");
    EXPECT_EQ(versionFiles(registrationFolder(), documentId(1)),
              (QMap<int, QByteArray>{{1, "old plan"}, {2, "same name"}}));
    const QList<QVariantMap> rows = versionRows();
    ASSERT_EQ(rows.size(), 2);
    // A version keeps the file name its original had when it was replaced, even though the
    // document's file is now report.doc.
    EXPECT_EQ(rows.at(1).value(u"NAMEFILE"_s).toString(), u"plan.doc"_s);
}

TEST_P(DocumentVersions, ADeletedDocumentLeavesNoVersionFiles)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH1"_s);
    addFileDocument(2, u"other.doc"_s, u"BUH1"_s);
    startEditingOn(u"BUH1"_s);
    put(registrationFolder() + u"plan.doc"_s, "registered");
    put(registrationFolder() + u"other.doc"_s, "other");
    writeBack(u"plan.doc"_s, "edited");
    writeBack(u"plan.doc"_s, "edited again");
    // writeBack() works on the current document, so the second one has to be selected first.
    select(2);
    writeBack(u"other.doc"_s, "other edited");
    // Two versions of plan.doc and one of other.doc.
    ASSERT_EQ(versionRows().size(), 3);

    select(1);
    prompter.expectDeleteRecord(true);
    prompter.expectConfirm(u"Вы желаете удалить этот документ из списка ?"_s, true);
    form().DBNavigator4->click(DBNavigator::Delete);
    prompter.verifyAllAnswered();
    const QStringList left = filesIn(registrationFolder() + kVersionsFolder);
    // Numbers are counted for each document separately: the only version of the second document is
    // 1, whatever the first one has used.
    EXPECT_EQ(left, QStringList{u"%1-1"_s.arg(documentId(2))})
        << "only the other document's version is left";
    ASSERT_EQ(versionRows().size(), 1);
    EXPECT_EQ(versionRows().first().value(u"IDDOC"_s).toLongLong(), documentId(2));
}

TEST_P(DocumentVersions, AMoveToTheCommonFolderTakesTheVersionsAlong)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH1"_s);
    startEditingOn(u"BUH1"_s);
    put(registrationFolder() + u"plan.doc"_s, "registered");
    writeBack(u"plan.doc"_s, "edited");
    // Read before the move and used after it: the files are looked for under the same document id
    // in the new folder.
    const qint64 id = documentId(1);
    prompter.expectConfirm(u"Вы желаете перенести документ в ОБЩУЮ Папку ?"_s, true);
    triggerAction(u"N36"_s);
    prompter.verifyAllAnswered();
    EXPECT_EQ(valueOf(u"LISTDOC"_s, u"CODE"_s, 1, u"NETCOMPREG"_s).toString(), u"GLAV"_s);
    EXPECT_EQ(contentOf(folderOf(u"GLAV"_s) + u"plan.doc"_s), "edited");
    // The version moves under its old number. The move itself makes no new version, as the
    // original is only carried over and not replaced.
    EXPECT_EQ(versionFiles(folderOf(u"GLAV"_s), id), (QMap<int, QByteArray>{{1, "registered"}}));
    EXPECT_TRUE(filesIn(registrationFolder() + kVersionsFolder).isEmpty());

    // And from there they are fetched as before.
    EXPECT_TRUE(form().FetchVersionCopy(1));
    EXPECT_EQ(contentOf(workFolder() + u"plan (версия 1).doc"_s), "registered");
    EXPECT_TRUE(noLetterConnected());
}

// A version pruned or deleted from another computer after the list was read is told as gone, and
// nothing is fetched or restored.
TEST_P(DocumentVersions, AVersionGoneMeanwhileIsToldAsGone)
{
    addFileDocument(1, u"plan.doc"_s, u"BUH1"_s);
    startEditingOn(u"BUH1"_s);
    put(registrationFolder() + u"plan.doc"_s, "registered");
    writeBack(u"plan.doc"_s, "edited");
    ASSERT_EQ(versionRows().size(), 1);
    // Only the rows go; the version file still lies in the hidden folder. The refusal thus rests
    // on the missing row, not on a missing file.
    checkDatabase().exec(u"DELETE FROM DOCVERSION"_s);
    // Every lambda has a type of its own, so both are wrapped in std::function to stand in one
    // list.
    for (const auto& command : {std::function<bool()>([this] { return form().FetchVersionCopy(1); }),
                                std::function<bool()>([this] { return form().RestoreVersion(1); })}) {
        prompter.expectMessage(u"Версии 1 этого документа уже нет."_s);
        EXPECT_FALSE(command());
        prompter.verifyAllAnswered();
    }
    EXPECT_FALSE(QFileInfo::exists(workFolder() + u"plan (версия 1).doc"_s));
    // The refused restore asks nothing beforehand, and the original keeps its bytes.
    EXPECT_EQ(contentOf(registrationFolder() + u"plan.doc"_s), "edited");
}

TEST_P(DocumentVersions, APrivateDocumentsVersionsAreRefusedAsItsOriginal)
{
    // Registered so that the user who starts here has no access to it, as the refusals below show.
    addFileDocument(1, u"secret.doc"_s, u"BUH1"_s, 7);
    startEditingOn(u"BUH1"_s);
    put(registrationFolder() + u"secret.doc"_s, "secret");
    // The file and its row are made by hand, so that the version really exists and the refusal can
    // only come from the missing access.
    put(registrationFolder() + kVersionsFolder + u'/' + versionFileName(documentId(1), 1), "old secret");
    checkDatabase().exec(u"INSERT INTO DOCVERSION (IDDOC, NUMVERSION, NAMEFILE) VALUES (%1, 1, 'secret.doc')"_s.arg(
        documentId(1)));
    select(1);
    for (const auto& command : {std::function<bool()>([this] { return form().FetchVersionCopy(1); }),
                                std::function<bool()>([this] { return form().RestoreVersion(1); })}) {
        prompter.expectMessage(kPrivate);
        EXPECT_FALSE(command());
        prompter.verifyAllAnswered();
    }
    // The history dialog with its list of versions is refused as well: the message comes and no
    // dialog is expected.
    prompter.expectMessage(kPrivate);
    triggerAction(u"N60"_s);
    prompter.verifyAllAnswered();
    EXPECT_FALSE(QFileInfo::exists(workFolder() + u"secret (версия 1).doc"_s));
    EXPECT_EQ(contentOf(registrationFolder() + u"secret.doc"_s), "secret");
}

// The setting is the administrator's: another computer only hears that it is not his.
TEST_P(DocumentVersions, TheAdministratorsComputerSetsHowManyAreKept)
{
    const QString prompt = u"Сколько последних версий оригинала хранить для каждого документа (0 - не хранить)"_s;
    startEditingOn(u"BUH1"_s, "[ADMIN]\r\nIAmAdmin=1\r\n");
    EXPECT_EQ(form().VersionsKept(), 10) << "ten when never set";
    EXPECT_EQ(form().LabelVersionsKept->text(), u"Хранить версий оригинала каждого документа : 10"_s);
    // The spaces around the number are dropped: the value is read back as 3 and stored as the text
    // "3".
    prompter.expectInput(prompt, u" 3 "_s);
    form().SpeedButton13->click();
    // The input opens with the value in force, here still the default.
    EXPECT_EQ(prompter.lastInputInitial(), u"10"_s);
    EXPECT_EQ(form().VersionsKept(), 3);
    EXPECT_EQ(valueOf(u"MYSYSINFO"_s, u"NAMEITEM0"_s, kVersionsKeptItem, u"VALUE0"_s).toString(), u"3"_s);
    EXPECT_EQ(form().LabelVersionsKept->text(), u"Хранить версий оригинала каждого документа : 3"_s);
    // One below the range, one that is no number and one just above the range; each is told back
    // to the user as typed.
    for (const QString& typed : {u"-1"_s, u"много"_s, u"10000"_s}) {
        prompter.expectInput(prompt, typed);
        prompter.expectMessage(u"\"%1\" - это не число от 0 до 9999 !"_s.arg(typed));
        form().SpeedButton13->click();
    }
    // Zero is the lower end of the range and is accepted, with the meaning that no versions are
    // kept.
    prompter.expectInput(prompt, u"0"_s);
    form().SpeedButton13->click();
    EXPECT_EQ(form().VersionsKept(), 0);
    prompter.verifyAllAnswered();
}

TEST_P(DocumentVersions, AnotherComputerCannotChangeTheSetting)
{
    startEditingOn(u"BUH1"_s);
    // The message comes in place of the input: no number is asked for, so none is queued.
    prompter.expectMessage(u"Ну-ну, не так быстро! Вы же не Администратор !"_s);
    form().SpeedButton13->click();
    prompter.verifyAllAnswered();
    EXPECT_EQ(form().VersionsKept(), 10);
}

// Runs every test above on both databases, as numbering, pruning and refused inserts depend on
// what the database does.
INSTANTIATE_TEST_SUITE_P(Backends, DocumentVersions, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         backendName);

} // namespace
} // namespace velt_test
