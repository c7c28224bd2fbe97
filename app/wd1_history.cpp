/*
 * Keeps earlier originals of a document as numbered version files beside it, and a history of what
 * was done to each document. A write-back goes through writeOriginalKeepingVersion, which reserves
 * a number, copies with the old original set aside, then finishes the version row, records the
 * action and prunes the oldest versions. Digests may arrive later from a shared hasher, so
 * m_originalDigests and the rows are completed by callbacks that must recheck what they belong to.
 * N60Click shows versions and history and offers fetching or restoring, while the last handlers
 * let administrators set the version limit and clear the history.
 */
#include "app/copyprogress.h"
#include "app/locations.h"
#include "app/originalrules.h"
#include "app/prompter.h"
#include "app/versionhasher.h"
#include "app/wd1.h"
#include "db/connection.h"
#include "db/documenthistory.h"
#include "db/errors.h"
#include "db/ttable.h"
#include "util/__Files.h"
#include "util/__Str.h"

#include <QDialog>
#include <QDir>
#include <QHeaderView>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QVariant>
#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

// What was done to each document and the earlier originals it keeps.

namespace {

// Gives an empty string when the table is closed or has no current row, so callers need no check
// of their own.
QString currentText(TTable& table, const QString& field)
{
    return table.active() && table.hasCurrentRow() ? table.fieldByName(field).asString() : QString();
}

QString versionPath(const QString& prefix, qint64 document, int number)
{
    return prefix + kVersionsFolder + u'/' + versionFileName(document, number);
}

} // namespace

// Zero stands for "no current document", and the callers here test for it before they touch
// versions or history.
qint64 TForm1::currentDocumentId() const
{
    return TableDoc->active() && TableDoc->hasCurrentRow() ? TableDoc->currentRow()->id : 0;
}

// Works on the current row of TableDoc, not on an id passed in, so the table must still stand on
// the affected document when this is called. Without a current document nothing is written.
void TForm1::recordDocumentAction(DocumentAction action, const QString& detail)
{
    const qint64 id = currentDocumentId();
    if (id == 0)
        return;
    appendHistory(m_database, {id, action, TrimmedBlanks(currentText(*TableDoc, u"NAMEDOC"_s)),
                               m_state.CurrentUserName, EditNameComp->text(), detail});
}

// Runs the change and its history entry in one transaction, so that neither is committed without
// the other. A change that returns false ends the call before the commit and leaves no history
// entry.
bool TForm1::recordedDocumentChange(DocumentAction action, const QString& detail, const std::function<bool()>& change)
{
    VeltDatabase::WriteTransaction transaction(m_database);
    if (!change())
        return false;
    try {
        recordDocumentAction(action, detail);
        transaction.commit();
    } catch (...) {
        // The row this window holds is the one written, which is now undone with the transaction.
        transaction.rollback();
        if (TableDoc->active())
            TableDoc->refresh();
        throw;
    }
    return true;
}

// Reads the setting from the database on each call instead of caching it, so a value saved from
// another computer counts from the next use. With no row for the item the default applies.
int TForm1::VersionsKept()
{
    QSqlQuery query(m_database.sql());
    query.setForwardOnly(true);
    m_database.prepare(query, u"SELECT VALUE0 FROM MYSYSINFO WHERE NAMEITEM0 = ?"_s);
    query.addBindValue(kVersionsKeptItem);
    m_database.execute(query);
    return query.next() ? versionsKeptOf(query.value(0).toString()) : kDefaultVersionsKept;
}

void TForm1::setVersionsKept(int count)
{
    VeltDatabase::WriteTransaction transaction(m_database);
    QSqlQuery update(m_database.sql());
    m_database.prepare(update, u"UPDATE MYSYSINFO SET VALUE0 = ? WHERE NAMEITEM0 = ?"_s);
    update.addBindValue(QString::number(count));
    update.addBindValue(kVersionsKeptItem);
    m_database.execute(update);
    // SQLite counts a matched row as affected even when its value stays the same, so saving the
    // same number again does not lead to a second row. The insert runs only when the item has no
    // row yet, inside the same transaction as the update.
    if (update.numRowsAffected() < 1) {
        QSqlQuery insert(m_database.sql());
        m_database.prepare(insert, u"INSERT INTO MYSYSINFO (NAMEITEM0, VALUE0) VALUES (?, ?)"_s);
        insert.addBindValue(kVersionsKeptItem);
        insert.addBindValue(QString::number(count));
        m_database.execute(insert);
    }
    transaction.commit();
}

// Reserves the number in the database before any file is made, because the file name is built from
// it. An empty result means the versions folder could not be made; the number has been handed out
// by then all the same.
QString TForm1::prepareVersionPlace(const QString& prefix, qint64 document, const QString& nameFile, int* number)
{
    VersionRow reserved;
    reserved.document = document;
    reserved.nameFile = nameFile;
    reserved.user = m_state.CurrentUserName;
    reserved.computer = EditNameComp->text();
    *number = reserveVersion(m_database, reserved);
    const QString keep = versionPath(prefix, document, *number);
    // A number is given once: a file under a new one was left by a write made before numbers were
    // taken first, which never reached its row.
    if (fileExistsAt(keep))
        DeleteFileChecked(keep);
    return MakeFolderAt(prefix + kVersionsFolder) ? keep : QString();
}

// Completes a version whose file is already in place: finds its size and, if possible, its digest,
// commits the row with the history entry, then prunes. The digest comes from one of three sources:
// the caller, a later background read, or a read made here.
void TForm1::keepVersion(const QString& prefix, qint64 document, int number, DocumentAction action,
                         const QString& detail, const QString& knownDigest)
{
    VersionRow row;
    const QString path = versionPath(prefix, document, number);
    // A version on this computer's file system is read for its digest on a thread of its own,
    // after the command; one on a share reached over SMB now (the letter goes with the command).
    const std::optional<QString> local = resolveDrivePath(path);
    // Background reading needs a path that resolves to an existing local file. If resolving gives
    // nothing or an empty path, the last branch reads the file at once, while the drive letter is
    // still there.
    const bool later = knownDigest.isEmpty() && local && !local->isEmpty() && QFileInfo(*local).isFile();
    if (!knownDigest.isEmpty()) {
        row.sha256 = knownDigest;
        // The known digest spares reading the whole file, so only the size is still needed. It
        // comes from the file stamp and is 0 if no stamp can be had.
        const std::optional<FileStamp> stamp = FileStampAt(path);
        row.size = stamp ? stamp->size : 0;
    } else if (later) {
        row.size = QFileInfo(*local).size();
    } else {
        row.sha256 = Sha256OfFile(path, &row.size);
    }
    {
        // The finished version row and the history line naming it are committed together. When the
        // digest is to come later, the row is stored here with an empty one.
        VeltDatabase::WriteTransaction transaction(m_database);
        finishVersion(m_database, document, number, row.size, row.sha256);
        recordDocumentAction(action, versionDetail(detail, number));
        transaction.commit();
    }
    // Hashing starts only after the commit, so the callback's digest cannot be overwritten by the
    // empty one that finishVersion stores above.
    if (later) {
        if (!m_versionHasher)
            m_versionHasher = new VersionHasher(this);
        // The document and number are captured by value because the callback may run after this
        // method has returned. An empty digest changes nothing, and the row keeps the size it
        // already has.
        m_versionHasher->hash(*local, [this, document, number](const QString& sha256, qint64 size) {
            if (!sha256.isEmpty())
                Guarded([&] { setVersionDigest(m_database, document, number, sha256, size); });
        });
    }
    // Pruning comes last so that the new version is counted: with a setting of 3 and three older
    // versions, the fourth pushes out the oldest.
    pruneVersions(prefix, document);
}

void TForm1::pruneVersions(const QString& prefix, qint64 document)
{
    // The oldest beyond the setting go, files first: a row never names a file that is gone.
    const int kept = VersionsKept();
    // The list must come oldest first, since takeFirst picks what to delete. With versions 5, 6
    // and 7 and a setting of 2, only 5 goes; with a setting of 0 all three go.
    QList<VersionRow> versions = documentVersions(m_database, document);
    while (versions.size() > kept) {
        const VersionRow oldest = versions.takeFirst();
        const QString path = versionPath(prefix, document, oldest.number);
        // A file that cannot be deleted stops the loop with its row still in place. The next
        // pruning starts again from the same version, so no newer one is removed ahead of it. A
        // file already missing does not hold its row back.
        if (fileExistsAt(path) && !DeleteFileChecked(path))
            break;
        deleteVersionRow(m_database, document, oldest.number);
    }
}

// Joins the action's own detail with the number given to the previous original. Restoring version
// 3 while the current original becomes version 7 gives "версия 3; прежний оригинал - версия 7".
QString TForm1::versionDetail(const QString& detail, int number)
{
    const QString kept = u"прежний оригинал - версия %1"_s.arg(number);
    return detail.isEmpty() ? kept : detail + u"; "_s + kept;
}

// Replaces the original of the current document and records the action only once the copy is done.
// RestoreVersion also comes through here, with a version file as the source.
CopyResult TForm1::writeOriginalKeepingVersion(const QString& source, const QString& prefix, const QString& nameFile,
                                               DocumentAction action, const QString& detail)
{
    const qint64 document = currentDocumentId();
    const QString original = prefix + nameFile;
    // A plain copy is enough when there is nothing to keep: no current document, a setting of 0,
    // or no original at the target yet.
    if (document == 0 || VersionsKept() == 0 || !fileExistsAt(original)) {
        const CopyResult result = copyForDocument(source, original, false, nameFile);
        if (result == CopyResult::Done) {
            recordDocumentAction(action, detail);
            // Versions kept under an earlier, higher setting go as they would after any write-back.
            if (document != 0)
                pruneVersions(prefix, document);
        }
        return result;
    }
    // The original as it is now: its digest is known when this program wrote it and nobody since.
    QString knownDigest;
    // A stored digest is used only if it was taken for this same path, has already been computed,
    // and the file's stamp still equals the one noted after the write. Otherwise it stays empty
    // and keepVersion finds the digest itself.
    if (const auto known = m_originalDigests.constFind(document); known != m_originalDigests.cend() &&
                                                                   known->path == original && !known->sha256.isEmpty())
        if (FileStampAt(original) == std::optional<FileStamp>(known->stamp))
            knownDigest = known->sha256;
    // The entry describes the file about to be replaced. Dropping it before the copy also means
    // that a hash callback still running for it finds nothing to fill in.
    m_originalDigests.remove(document);
    int number = 0;
    const QString keep = prepareVersionPlace(prefix, document, nameFile, &number);
    // Gives up before the original has been touched, since without a folder the old file could not
    // be kept.
    if (keep.isEmpty())
        return CopyResult::Failed;
    bool keptOld = false;
    const CopyResult result = copyShowingProgressKeeping(m_env.prompter, source, original, keep, &keptOld, nameFile,
                                                         [this] { return m_closed; });
    // A cancelled copy is reported unless the window is closed; the closed flag is also what the
    // copy polls in order to stop.
    if (result == CopyResult::Cancelled && !m_closed)
        m_env.prompter.message(kCopyCancelledMessage);
    if (result != CopyResult::Done) {
        // A folder made for nothing goes again (one that holds versions stays).
        if (const std::optional<QString> local = resolveDrivePath(prefix + kVersionsFolder); local && !local->isEmpty())
            QDir().rmdir(*local);
        return result;
    }
    // The copy reports through keptOld whether the old original really became the version file. If
    // it did not, there is no version to finish and only the action is recorded.
    if (keptOld)
        keepVersion(prefix, document, number, action, detail, knownDigest);
    else
        recordDocumentAction(action, detail);
    // Prepares the next write-back, which can then reuse this digest for the version it keeps.
    noteOriginalDigest(document, original, source);
    return result;
}

// Remembers the digest of the original just written by hashing the local source it was copied
// from, which spares reading the original back. Without a local source or a stamp nothing is
// noted, and the next write-back does without a known digest.
void TForm1::noteOriginalDigest(qint64 document, const QString& original, const QString& source)
{
    const std::optional<QString> local = resolveDrivePath(source);
    const std::optional<FileStamp> stamp = FileStampAt(original);
    if (!local || local->isEmpty() || !stamp || !QFileInfo(*local).isFile())
        return;
    // Different sizes mean that source and original no longer hold the same bytes, so the source's
    // digest would not describe the original.
    const std::optional<FileStamp> written = FileStampAt(*local);
    if (!written || written->size != stamp->size)
        return;
    // The entry goes in with an empty digest, which writeOriginalKeepingVersion treats as unknown
    // until the callback fills it in.
    m_originalDigests.insert(document, {original, *stamp, QString()});
    if (!m_versionHasher)
        m_versionHasher = new VersionHasher(this);
    m_versionHasher->hash(*local, [this, document, original, stamp, written, path = *local](const QString& sha256,
                                                                                           qint64 size) {
        // Only for the entry of this write, and when the source read is still the one written from.
        const auto it = m_originalDigests.find(document);
        // The entry is looked up afresh because another write may have replaced or removed it
        // meanwhile. After two quick writes the first callback sees the second write's stamp, and
        // unless the two stamps are equal it leaves the entry alone.
        if (it != m_originalDigests.end() && it->path == original && it->stamp == *stamp && size == written->size &&
            FileStampAt(path) == written)
            it->sha256 = sha256;
    });
}

void TForm1::waitForVersionDigests()
{
    if (m_versionHasher)
        m_versionHasher->waitForAll();
}

// Has to run while the version rows still exist, because the file names are built from their
// numbers. The rows themselves are not touched here.
void TForm1::removeVersionFiles(const QString& prefix, qint64 document)
{
    for (const VersionRow& version : documentVersions(m_database, document, true)) {
        const QString path = versionPath(prefix, document, version.number);
        if (fileExistsAt(path))
            DeleteFileChecked(path);
    }
}

// Copies the version files to another location without deleting the old ones. On success, copies
// and sources pair up by index, so the caller can remove either set. Both lists should be passed
// in empty, since a failure deletes every file named in copies.
bool TForm1::copyVersionFiles(const QString& fromPrefix, const QString& toPrefix, qint64 document,
                              QStringList* copies, QStringList* sources)
{
    const QList<VersionRow> versions = documentVersions(m_database, document, true);
    if (versions.isEmpty())
        return true;
    if (!MakeFolderAt(toPrefix + kVersionsFolder))
        return false;
    QStringList& copied = *copies;
    QStringList& moved = *sources;
    for (const VersionRow& version : versions) {
        const QString from = versionPath(fromPrefix, document, version.number);
        // A row whose file is missing is passed over and does not make the whole copy fail.
        if (!fileExistsAt(from))
            continue;
        const QString to = versionPath(toPrefix, document, version.number);
        if (!CopyFileChecked(from, to, false)) {
            // All or none: what was copied goes again, and the versions stay where they were.
            for (const QString& path : std::as_const(copied))
                DeleteFileChecked(path);
            copied.clear();
            moved.clear();
            return false;
        }
        copied << to;
        moved << from;
    }
    return true;
}

namespace {

// A page shorter than this tells the history list that there is nothing more to load.
constexpr int kHistoryPage = 200;

QString shownMoment(const QDateTime& utc)
{
    return utc.isValid() ? utc.toLocalTime().toString(u"dd.MM.yyyy HH:mm:ss"_s) : QString();
}

QTableWidgetItem* cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    // Leaving out the editable flag keeps the cell read-only while it can still be selected. The
    // table takes ownership of the item once it is set.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

} // namespace

// Tells the user itself when the version is gone, so callers just stop without a message of their
// own.
bool TForm1::versionStillKept(qint64 document, int number)
{
    if (documentVersion(m_database, document, number))
        return true;
    // Pruned or deleted from another computer since the list was read.
    m_env.prompter.message(u"Версии %1 этого документа уже нет."_s.arg(number));
    return false;
}

// Copies a kept version into the user's work folder under a name that carries the version number,
// leaving the original as it is. The action is recorded only after a complete copy.
bool TForm1::FetchVersionCopy(int number)
{
    PostPendingEdits();
    const QString drive = networkDrive();
    // Declared at function level so that it lasts through all the file work below, which may use
    // paths on this drive.
    const DriveLetterSession session(drive);
    if (!IsDocumentAccessible()) {
        m_env.prompter.message(kPrivateDocumentRefusal);
        return false;
    }
    const std::optional<QString> nameFile = CheckedDocumentFileName();
    if (!nameFile)
        return false;
    const qint64 document = currentDocumentId();
    if (!versionStillKept(document, number))
        return false;
    const OriginalFolder folder = ReachOriginalFolder(documentLocationNames(), drive);
    if (!originalFolderReached(folder))
        return false;
    const QString source = versionPath(folder.prefix, document, number);
    if (!fileExistsAt(source)) {
        m_env.prompter.errorBox(u"Файл : \"%1\"  НЕ найден !"_s.arg(source));
        return false;
    }
    const QString copy = workFolder(m_state.ProgramFolder) + versionCopyName(*nameFile, number);
    if (fileExistsAt(copy) && !m_env.prompter.confirm(u"У Вас уже есть копия этого документа. Заменить ?"_s))
        return false;
    CopyResult copied = CopyResult::Failed;
    {
        // The inner block ends the busy cursor before an error box can appear.
        BusyCursor busy(m_env.prompter);
        copied = copyForDocument(source, copy, false, *nameFile);
    }
    if (copied == CopyResult::Failed)
        m_env.prompter.errorBox(u"НЕ удачное копирование файла : \"%1\"  !"_s.arg(source));
    if (copied != CopyResult::Done)
        return false;
    recordDocumentAction(DocumentAction::VersionFetched, u"версия %1 -> %2"_s.arg(number).arg(copy));
    return true;
}

// Makes a kept version the original again. The checks on access, lock, edit mode and folder rights
// come before the question to the user, so a refused command never asks for confirmation.
bool TForm1::RestoreVersion(int number)
{
    PostPendingEdits();
    const QString drive = networkDrive();
    const DriveLetterSession session(drive);
    if (!IsDocumentAccessible()) {
        m_env.prompter.message(kPrivateDocumentRefusal);
        return false;
    }
    QString holder;
    // A lock held by the current user does not stand in the way; one held by someone else does.
    if (GetLockHolder(holder) && holder != TrimmedBlanks(m_state.CurrentUserName)) {
        m_env.prompter.message(u"Эта операция Вам не доступна. Документ монопольно захвачен !"_s);
        return false;
    }
    if (TableDoc->readOnly()) {
        m_env.prompter.message(kEditModeReminder);
        return false;
    }
    const std::optional<QString> nameFile = CheckedDocumentFileName();
    if (!nameFile)
        return false;
    const qint64 document = currentDocumentId();
    if (!versionStillKept(document, number))
        return false;
    const LocationNames names = documentLocationNames();
    // The same rights as the write-back: another computer's own folder only from the administrator's.
    if (writeBackRoute(names, m_state.IsComputerAdministrator > 0) == WriteBackRoute::ForeignRefused) {
        PlayEventSound(u"badusr.wav"_s);
        m_env.prompter.errorBox(u"В ЧУЖУЮ (не общую) папку Вам переносить НЕЛЬЗЯ !"_s);
        return false;
    }
    const OriginalFolder folder = ReachOriginalFolder(names, drive);
    if (!originalFolderReached(folder))
        return false;
    const QString source = versionPath(folder.prefix, document, number);
    if (!fileExistsAt(source)) {
        m_env.prompter.errorBox(u"Файл : \"%1\"  НЕ найден !"_s.arg(source));
        return false;
    }
    // The question tells the user whether the present original survives, because with a setting of
    // 0 it is overwritten for good.
    const QString replaced = VersionsKept() > 0 ? u"Нынешний оригинал сохранится как версия."_s
                                                : u"Нынешний оригинал НЕ сохранится: версии не хранятся."_s;
    if (!m_env.prompter.confirm(u"Сделать версию %1 оригиналом документа ? %2"_s.arg(number).arg(replaced)))
        return false;
    CopyResult copied = CopyResult::Failed;
    {
        BusyCursor busy(m_env.prompter);
        // The copy is finished before pruning, so even the oldest version can be restored. With a
        // setting of 2 and versions 4 and 5, restoring 4 keeps the present original as, say, 6;
        // pruning then removes version 4, whose content is now the original.
        copied = writeOriginalKeepingVersion(source, folder.prefix, *nameFile, DocumentAction::Restored,
                                             u"версия %1"_s.arg(number));
    }
    if (copied == CopyResult::Failed)
        m_env.prompter.errorBox(u"НЕ удачное копирование файла : \"%1\"  !"_s.arg(source));
    return copied == CopyResult::Done;
}

void TForm1::N60Click()
{
    PostPendingEdits();
    const qint64 document = currentDocumentId();
    if (document == 0)
        return;
    if (!IsDocumentAccessible()) {
        m_env.prompter.message(kPrivateDocumentRefusal);
        return;
    }
    QDialog dialog(this);
    dialog.setObjectName(u"DlgDocHistory"_s);
    dialog.setWindowTitle(u"История документа : %1"_s.arg(TrimmedBlanks(currentText(*TableDoc, u"NAMEDOC"_s))));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(u"Версии оригинала : "_s, &dialog));
    auto* versions = new QTableWidget(0, 4, &dialog);
    versions->setObjectName(u"ListVersions"_s);
    versions->setHorizontalHeaderLabels({u"Версия"_s, u"Дата:Время"_s, u"Пользователь"_s, u"Размер"_s});
    versions->setSelectionBehavior(QAbstractItemView::SelectRows);
    versions->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(versions);
    auto* buttons = new QHBoxLayout;
    auto* fetch = new QPushButton(u"Скопировать себе"_s, &dialog);
    fetch->setObjectName(u"BtnFetchVersion"_s);
    auto* restore = new QPushButton(u"Сделать оригиналом ..."_s, &dialog);
    restore->setObjectName(u"BtnRestoreVersion"_s);
    buttons->addWidget(fetch);
    buttons->addWidget(restore);
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addWidget(new QLabel(u"История : "_s, &dialog));
    auto* history = new QTableWidget(0, 5, &dialog);
    history->setObjectName(u"ListHistory"_s);
    history->setHorizontalHeaderLabels(
        {u"Дата:Время"_s, u"Действие"_s, u"Пользователь"_s, u"Компьютер"_s, u"Подробности"_s});
    history->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(history);
    auto* close = new QPushButton(u"Закрыть"_s, &dialog);
    close->setObjectName(u"BtnClose"_s);
    layout->addWidget(close);
    connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);

    const auto fillVersions = [this, versions, document] {
        const QList<VersionRow> rows = documentVersions(m_database, document);
        versions->setRowCount(int(rows.size()));
        // Newest first.
        for (int i = 0; i < rows.size(); ++i) {
            // Rows arrive oldest first, so the index is mirrored: with three rows, table row 0
            // takes list index 2.
            const VersionRow& row = rows.at(rows.size() - 1 - i);
            versions->setItem(i, 0, cell(QString::number(row.number)));
            versions->setItem(i, 1, cell(shownMoment(row.when)));
            versions->setItem(i, 2, cell(row.user));
            versions->setItem(i, 3, cell(QString::number(row.size)));
        }
        // Selecting the newest version gives the two command buttons something to act on straight
        // away.
        if (!rows.isEmpty())
            versions->selectRow(0);
    };
    // One page at a time, the next when the list is scrolled to its end.
    // SQLite gives a new row the id of a deleted last one again: what the history holds of an
    // earlier document of this id ends with its deletion.
    const qint64 ownFrom = historyOwnFrom(m_database, document);
    // The position and the end flag are shared pointers because the lambdas below are copied into
    // signal connections. Each copy has to see the same paging state.
    auto lastId = std::make_shared<qint64>(ownFrom);
    auto whole = std::make_shared<bool>(false);
    const auto morePage = [this, history, document, lastId, whole] {
        if (*whole)
            return;
        // Continues after the last id shown. For 450 entries the pages hold 200, 200 and 50, and
        // the third sets the end flag; for exactly 400 a third, empty page does so.
        const QList<HistoryRow> rows = documentHistory(m_database, document, *lastId, kHistoryPage);
        *whole = rows.size() < kHistoryPage;
        int at = history->rowCount();
        history->setRowCount(at + int(rows.size()));
        for (const HistoryRow& row : rows) {
            history->setItem(at, 0, cell(shownMoment(row.when)));
            history->setItem(at, 1, cell(documentActionText(row.action)));
            history->setItem(at, 2, cell(row.user));
            history->setItem(at, 3, cell(row.computer));
            history->setItem(at, 4, cell(row.detail));
            ++at;
            *lastId = row.id;
        }
    };
    // Reloads both lists from the start after a command, since that may have added a history line,
    // kept a new version or pruned an old one.
    const auto refill = [history, lastId, whole, morePage, fillVersions, ownFrom] {
        fillVersions();
        history->setRowCount(0);
        *lastId = ownFrom;
        *whole = false;
        morePage();
    };
    connect(history->verticalScrollBar(), &QScrollBar::valueChanged, &dialog, [history, morePage](int value) {
        if (value >= history->verticalScrollBar()->maximum())
            morePage();
    });
    // Returns 0 when no row is current or its cell is empty, which the buttons and commands read
    // as no version chosen.
    const auto chosen = [versions]() -> int {
        const int row = versions->currentRow();
        return row < 0 || !versions->item(row, 0) ? 0 : versions->item(row, 0)->text().toInt();
    };
    // The version commands act on the version chosen: without one they are not offered.
    const bool mayRestore = m_state.AccessLevel < 2;
    const auto offer = [fetch, restore, chosen, mayRestore] {
        const bool any = chosen() > 0;
        fetch->setEnabled(any);
        restore->setEnabled(any && mayRestore);
    };
    connect(versions, &QTableWidget::currentCellChanged, &dialog, offer);
    // Refills even when the command was refused or failed, because the version may have vanished
    // through another computer.
    connect(fetch, &QPushButton::clicked, &dialog, [this, chosen, refill] {
        if (const int number = chosen(); number > 0)
            Guarded([&] {
                FetchVersionCopy(number);
                refill();
            });
    });
    connect(restore, &QPushButton::clicked, &dialog, [this, chosen, refill] {
        if (const int number = chosen(); number > 0)
            Guarded([&] {
                RestoreVersion(number);
                refill();
            });
    });
    refill();
    // Sets the buttons once by hand: with no versions, nothing gets selected, and so the signal
    // that calls offer need not fire.
    offer();
    versions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Column widths are measured after the first fill, so they fit the real contents and not just
    // the headers.
    for (QTableWidget* list : {versions, history}) {
        list->horizontalHeader()->setStretchLastSection(true);
        list->resizeColumnsToContents();
    }
    // Wide enough for the history's columns without scrolling sideways.
    dialog.resize(std::max(dialog.sizeHint().width(), 760), std::max(dialog.sizeHint().height(), 560));
    m_env.prompter.runModal(dialog);
    // A restore may have changed the original while the dialog was open, so the location display
    // is brought up to date after it closes.
    DisplayDocumentLocation();
}

void TForm1::showVersionsKept()
{
    LabelVersionsKept->setText(u"Хранить версий оригинала каждого документа : %1"_s.arg(VersionsKept()));
}

// Lets a computer administrator change how many versions are kept per document, for all documents
// at once.
void TForm1::SpeedButton13Click()
{
    PostPendingEdits();
    if (m_state.IsComputerAdministrator <= 0) {
        PlayEventSound(u"roar.wav"_s);
        m_env.prompter.message(u"Ну-ну, не так быстро! Вы же не Администратор !"_s);
        return;
    }
    const std::optional<QString> typed =
        m_env.prompter.inputBox(u"Будьте ВНИМАТЕЛЬНЫ !"_s,
                                u"Сколько последних версий оригинала хранить для каждого документа (0 - не хранить)"_s,
                                QString::number(VersionsKept()), false);
    if (!typed)
        return;
    bool ok = false;
    // Surrounding blanks are accepted, so " 15 " gives 15. "12x" fails the conversion, while "-1"
    // converts but falls outside the range.
    const int count = TrimmedBlanks(*typed).toInt(&ok);
    if (!ok || count < 0 || count > 9999) {
        PlayEventSound(u"Q2.wav"_s);
        m_env.prompter.message(u"\"%1\" - это не число от 0 до 9999 !"_s.arg(TrimmedBlanks(*typed)));
        return;
    }
    // Lowering the number deletes nothing by itself. Versions beyond the new limit go from a
    // document when a later write of its original reaches pruneVersions.
    setVersionsKept(count);
    showVersionsKept();
}

void TForm1::SpeedButton14Click()
{
    PostPendingEdits();
    // Both administrator flags must be set here, whereas the version setting needs only the
    // computer one.
    if (m_state.IsSystemAdministrator <= 0 || m_state.IsComputerAdministrator <= 0) {
        PlayForcedSound(u"ooo.wav"_s);
        m_env.prompter.message(u"Нос не дорос !"_s);
        return;
    }
    if (!m_env.prompter.confirm(u"Удалить ВСЮ историю документов ?"_s))
        return;
    // A second question follows the first because the clearing concerns the history of all
    // documents, not just the current one.
    if (!m_env.prompter.confirm(u"Последний раз спрашиваю! Удаляем ?"_s))
        return;
    clearHistory(m_database);
}
