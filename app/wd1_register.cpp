#include "app/createrules.h"
#include "app/insertpermission.h"
#include "app/prompter.h"
#include "app/registerrules.h"
#include "app/services.h"
#include "app/textindexer.h"
#include "app/wd1.h"
#include "db/documenthistory.h"
#include "db/connection.h"
#include "db/errors.h"
#include "db/ttable.h"
#include "dialogs/dbcontrols.h"
#include "rules/registrationstaging.h"
#include "util/__Files.h"
#include "util/__Str.h"
#include "util/platform.h"
#include "util/platformreporter.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QSqlQuery>
#include <QTabWidget>
#include <QUrl>
#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

int currentCode(TTable& table)
{
    return table.active() && table.hasCurrentRow() ? table.fieldByName(u"CODE"_s).asInteger() : 0;
}

// The local files of a drop, in the order the file manager gave them; nothing when anything else
// is dragged.
QStringList droppedFiles(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls())
        return {};
    QStringList paths;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile())
            return {};
        paths << url.toLocalFile();
    }
    return paths;
}

// Files of a drop copied before their rows are posted, when no question is asked for each file:
// the copies go on disk together, with one flush of the file system for the lot instead of one
// per file (each costs a journal commit of its own). At most so many files and so much data wait
// for one flush.
constexpr int kDropBatch = 1024;
constexpr qint64 kDropBatchBytes = qint64(256) << 20;

// Puts a copy made without its own flush on disk; false when that fails.
bool syncFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The document list and the controls that show it do not follow each file of a drop: every file
// moves the list to its last row and appends one, and re-reading the grid's window and the
// document panel for each would cost many times the registration itself. They read the list
// once, when the run ends, however it ends.
class QuietDocumentList final
{
public:
    QuietDocumentList(TTable& table, std::function<void()> shown)
        : m_table(table), m_wasBlocked(table.blockSignals(true)), m_afterScroll(std::exchange(table.afterScroll, {})),
          m_afterInsert(std::exchange(table.afterInsert, {})), m_afterPost(std::exchange(table.afterPost, {})),
          m_shown(std::move(shown))
    {}
    ~QuietDocumentList()
    {
        m_table.afterScroll = std::move(m_afterScroll);
        m_table.afterInsert = std::move(m_afterInsert);
        m_table.afterPost = std::move(m_afterPost);
        m_table.blockSignals(m_wasBlocked);
        if (m_wasBlocked)
            return;
        // The controls read through their own guards; should one still throw (a connection lost
        // in the middle of the run), the error that stopped the run is the one shown.
        try {
            emit m_table.dataChanged();
            emit m_table.stateChanged();
            emit m_table.currentChanged();
            m_shown();
        } catch (...) {
        }
    }
    QuietDocumentList(const QuietDocumentList&) = delete;
    QuietDocumentList& operator=(const QuietDocumentList&) = delete;

private:
    TTable& m_table;
    bool m_wasBlocked;
    // What follows a move, an append and a post of the list: the document panel and the search line.
    std::function<void(TTable&)> m_afterScroll, m_afterInsert, m_afterPost;
    std::function<void()> m_shown;
};

} // namespace

// One dropped file copied for the registration folder (or found lying there) under the code its
// row will have.
struct TForm1::DropCopy
{
    QString path; // as dropped
    QString name;
    int code = 0;
    QString staged;       // the copy waiting for its row under the staging folder; empty when none
    bool replace = false; // it takes the place of the registration folder's file of its name
};

struct TForm1::DropBatch
{
    explicit DropBatch(const QString& registrationFolder) : staging(registrationFolder) {}

    RegistrationStaging staging;
    std::vector<DropCopy> copies;
    std::optional<int> nextCode; // known while the batch's rows follow one another
    int registered = 0;
    qint64 bytes = 0; // staged and not yet put on disk
    // The files of a drop mostly come from one folder: whether it is the registration folder is
    // found once for it, not by resolving both folders' real paths again for each file.
    QString lastFolder;
    bool lastFolderIsRegistration = false;
    // A drop of one file has no progress of its own, so a large file's copy shows the copy's.
    bool showsCopyProgress = false;

    // The copies that will get no row (the run stopped or failed before their post) are taken
    // away again: nothing is left behind for a file that is not registered.
    void discardFrom(size_t first)
    {
        for (size_t i = first; i < copies.size(); ++i)
            if (!copies[i].staged.isEmpty())
                staging.discard(copies[i].name);
        copies.clear();
        nextCode.reset();
        bytes = 0;
    }
};

QString TForm1::documentIdFor(int code)
{
    return MakeDocumentId(currentCode(*TableTop), currentCode(*TableGrp), currentCode(*TableSGrp), code);
}

void TForm1::fillNewDocument(int code, const QString& nameDoc, const QString& nameFile)
{
    TTable& doc = *TableDoc;
    TField& codeField = doc.fieldByName(u"CODE"_s);
    codeField.setAsInteger(code);
    // From the first registration on the code cannot be edited in the grid.
    if (!codeField.readOnly())
        codeField.setReadOnly(true);
    doc.fieldByName(u"NAMEDOC"_s).setAsString(nameDoc);
    doc.fieldByName(u"CREATOR"_s).setAsString(m_state.CurrentUserName);
    doc.fieldByName(u"DATEREG"_s).setAsDateTime(QDateTime(m_env.clock.now().date(), QTime(0, 0)));
    doc.fieldByName(u"NETCOMPREG"_s).setAsString(EditNameComp->text());
    if (!nameFile.isEmpty())
        doc.fieldByName(u"NAMEFILE"_s).setAsString(nameFile);
}

// A document needs the subgroup it is registered under: without one its row would lie under
// codes 0 of entries that do not exist, and turn up under whatever entries 0 are made later.
bool TForm1::hasSubgroupForDocuments()
{
    if (TableSGrp->active() && TableSGrp->hasCurrentRow())
        return true;
    PlayEventSound(u"Q2.wav"_s);
    m_env.prompter.message(kNoSubgroupMessage);
    return false;
}

void TForm1::N14Click()
{
    PostPendingEdits();
    MenuInsertAllowed = false;
    if (!TableDoc->active())
        return;
    if (TableDoc->readOnly()) {
        m_env.prompter.message(kEditingOffMessage);
        return;
    }
    if (!hasSubgroupForDocuments())
        return;
    TableDoc->last();
    const QString proposal =
        proposedCode(TableDoc->hasCurrentRow() ? std::optional<int>(currentCode(*TableDoc)) : std::nullopt);
    PlayEventSound(u"Yes.wav"_s);
    const std::optional<QString> answer = m_env.prompter.inputBox(kNewDocumentCaption, kCodePrompt, proposal, false);
    if (!answer)
        return;
    const TypedCode code = readTypedCode(*answer, kMaxDocumentCode);
    if (code.verdict != TypedCode::Verdict::Accepted) {
        PlayEventSound(u"Q2.wav"_s);
        m_env.prompter.message(code.verdict == TypedCode::Verdict::NotANumber
                                   ? notANumberMessage(code.text)
                                   : codeOutOfRangeMessage(code.text, kMaxDocumentCode));
        return;
    }
    const QString id = documentIdFor(code.value);
    if (TableDoc->findKey(id)) {
        PlayEventSound(u"roar.wav"_s);
        m_env.prompter.message(documentCodeAlreadyUsedMessage(code.text));
        return;
    }
    {
        const InsertPermission insert(MenuInsertAllowed);
        TableDoc->append();
        fillNewDocument(code.value, kPlaceholderName, QString());
        recordedDocumentChange(DocumentAction::Registered, id, [this] {
            TableDoc->post();
            return true;
        });
        TableDoc->findKey(id);
    }
    // From here on the row exists, whatever happens to the file.
    attachChosenFile();
    DBGrid4->setFocus();
}

void TForm1::attachChosenFile()
{
    const std::optional<QString> chosen = m_env.prompter.openFileDialogSelecting(
        kOD1Title, QString(), qtFileFilter(kOD1Filter), qtFileFilterEntry(kOD1Filter, kOD1FilterIndex));
    if (!chosen)
        return;
    const QString name = fileNameOf(*chosen);
    if (const FileNameFault fault = fileNameFault(name); fault != FileNameFault::None) {
        PlayEventSound(u"roar.wav"_s);
        m_env.prompter.errorBox(refusedFileMessage(*chosen, fault));
        return;
    }
    const QString folder = registrationFolder(m_state.ProgramFolder);
    // The copy gets its name only once the row names it; whatever stops the command before that
    // takes the staged copy away with it.
    RegistrationStaging staging(folder);
    bool overwrite = false;
    if (!liesInFolder(*chosen, folder)) {
        const QString target = folder + name;
        if (fileExistsAt(target)) {
            if (!m_env.prompter.confirm(kMenuOverwriteQuestion))
                return;
            overwrite = true;
        }
        CopyResult copied = CopyResult::Failed;
        if (const QString staged =
                RegistrationNameAvailable(folder, name, overwrite) ? staging.stagedPath(name) : QString();
            !staged.isEmpty()) {
            const BusyCursor busy(m_env.prompter);
            copied = copyForDocument(*chosen, staged, true, name);
        }
        if (copied == CopyResult::Cancelled)
            return;
        if (copied != CopyResult::Done) {
            PlayEventSound(u"roar.wav"_s);
            m_env.prompter.errorBox(kMenuCopyFailed);
            return;
        }
    }
    TableDoc->edit();
    TableDoc->fieldByName(u"NAMEFILE"_s).setAsString(name);
    TableDoc->fieldByName(u"NAMEDOC"_s).setAsString(QString());
    TableDoc->post();
    if (staging.holds(name) && !staging.name(name, overwrite)) {
        // Another program gave the name to a file of its own meanwhile: the row is left without one.
        TableDoc->edit();
        TableDoc->fieldByName(u"NAMEFILE"_s).setAsString(QString());
        TableDoc->fieldByName(u"NAMEDOC"_s).setAsString(kPlaceholderName);
        TableDoc->post();
        PlayEventSound(u"roar.wav"_s);
        m_env.prompter.errorBox(kMenuCopyFailed);
    } else {
        m_textIndexer->indexDocument(TableDoc->fieldByName(u"IDTHISFULL"_s).asString(), *chosen);
    }
    // The panel shows the original that now lies in the registration folder.
    DisplayDocumentLocation();
}

void TForm1::recoverStagedCopies()
{
    const QString computer = UpperCasedCyr(TrimmedBlanks(EditNameComp->text()));
    RecoverRegistrationStaging(
        registrationFolder(m_state.ProgramFolder), [this, &computer]() -> std::optional<QSet<QString>> {
            try {
                QSqlQuery query(m_database.sql());
                m_database.prepare(query, u"SELECT NAMEFILE FROM LISTDOC WHERE NETCOMPREG = ?"_s);
                query.addBindValue(computer);
                m_database.execute(query);
                QSet<QString> names;
                while (query.next())
                    names.insert(TrimmedBlanks(query.value(0).toString()));
                return names;
            } catch (const EDatabaseError&) {
                // Left for the next start; the start itself goes on.
                return std::nullopt;
            }
        });
}

bool TForm1::acceptsDroppedFiles() const
{
    return m_acceptFiles && !m_registeringDrop && TN1->currentIndex() == 0 && !WholeListMode && TableDoc->active() &&
           !TableDoc->readOnly();
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    if (acceptsDroppedFiles() && !droppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TForm1::dragMoveEvent(QDragMoveEvent* event)
{
    if (acceptsDroppedFiles() && !droppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TForm1::dropEvent(QDropEvent* event)
{
    const QStringList paths = droppedFiles(event->mimeData());
    if (!acceptsDroppedFiles() || paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The file manager waits for the drop to end: the questions and copies run after it is released.
    m_registeringDrop = true;
    QMetaObject::invokeMethod(
        this,
        [this, paths] {
            Guarded([this, &paths] { RegisterDroppedFiles(paths); });
            m_registeringDrop = false;
        },
        Qt::QueuedConnection);
}

void TForm1::RegisterDroppedFiles(const QStringList& paths)
{
    MenuInsertAllowed = false;
    if (!TableDoc->active() || TableDoc->readOnly()) {
        m_env.prompter.message(kEditingOffMessage);
        return;
    }
    if (!hasSubgroupForDocuments())
        return;
    const int dropped = int(paths.size());
    DropBatch batch(registrationFolder(m_state.ProgramFolder));
    batch.showsCopyProgress = dropped == 1;
    {
        const BusyCursor busy(m_env.prompter);
        std::unique_ptr<Progress> progress;
        if (dropped > 1)
            progress = m_env.prompter.startProgress(u"Регистрация файлов в системе"_s, dropped, true);
        const QuietDocumentList quiet(*TableDoc, [this] { TableDocAfterScroll(); });
        // With a question for each file the user sees each row come before he is asked the next.
        const size_t batchSize = CheckBox1->isChecked() ? 1 : kDropBatch;
        try {
            bool stopped = false;
            for (int i = 0; i < dropped && !stopped; ++i) {
                const QString& path = paths[i];
                if (progress && !progress->step(i, dropProgressText(fileNameOf(path))))
                    break;
                stopped = copyDroppedFile(path, batch) == DropOutcome::Stop;
                if (!stopped && (batch.copies.size() >= batchSize || batch.bytes >= kDropBatchBytes))
                    stopped = postDroppedFiles(batch) == DropOutcome::Stop;
            }
            postDroppedFiles(batch);
        } catch (...) {
            batch.discardFrom(0);
            throw;
        }
        if (progress)
            progress->step(dropped, QString());
    }
    if (dropped > 1)
        m_env.prompter.message(dropSummary(dropped, batch.registered));
}

TForm1::DropOutcome TForm1::copyDroppedFile(const QString& path, DropBatch& batch)
{
    const QString name = fileNameOf(path);
    if (const FileNameFault fault = fileNameFault(name); fault != FileNameFault::None) {
        m_env.prompter.errorBox(refusedFileMessage(path, fault));
        return DropOutcome::Skipped;
    }
    if (CheckBox1->isChecked()) {
        switch (m_env.prompter.yesNoCancel(dropQuestion(name))) {
        case Prompter::Answer::Yes:
            break;
        case Prompter::Answer::No:
            return DropOutcome::Skipped;
        case Prompter::Answer::Cancel:
            return DropOutcome::Stop;
        }
    }
    // The next code follows the last row of the list; the rows of the batch not yet posted follow
    // it one by one.
    if (!batch.nextCode) {
        TableDoc->last();
        batch.nextCode = TableDoc->hasCurrentRow() ? currentCode(*TableDoc) + 1 : 1;
    }
    const qint64 next = *batch.nextCode;
    if (next > kMaxDocumentCode) {
        m_env.prompter.errorBox(subgroupFullMessage(path));
        return DropOutcome::Stop;
    }
    const int code = int(next);
    // The check reads no row; only a taken code moves the list onto its row.
    const QString id = documentIdFor(code);
    if (TableDoc->keyExists(id) && TableDoc->findKey(id)) {
        // Another computer took the code meanwhile: the batch's rows go in, and the next file's
        // code is read anew from the list.
        if (postDroppedFiles(batch) == DropOutcome::Stop)
            return DropOutcome::Stop;
        platformReporter().defaultBeep();
        m_env.prompter.errorBox(kImpossibleCodeError);
        return m_env.prompter.confirm(leftOverboardQuestion(path)) ? DropOutcome::Skipped : DropOutcome::Stop;
    }
    // A folder is no document, not even one lying in the registration folder.
    const QFileInfo source(path);
    if (!source.isFile())
        return m_env.prompter.confirm(dropCopyFailedQuestion(path)) ? DropOutcome::Skipped : DropOutcome::Stop;
    DropCopy copy{path, name, code, QString(), false};
    const QString folder = registrationFolder(m_state.ProgramFolder);
    if (const QString sourceFolder = source.path(); sourceFolder != batch.lastFolder || batch.lastFolder.isNull()) {
        batch.lastFolder = sourceFolder;
        batch.lastFolderIsRegistration = liesInFolder(path, folder);
    }
    if (!batch.lastFolderIsRegistration) {
        // A file of the batch staged under the same name gets its row and its name first, so that
        // this one meets it as a registered file.
        if (batch.staging.holds(name) && postDroppedFiles(batch) == DropOutcome::Stop)
            return DropOutcome::Stop;
        const QString target = folder + name;
        bool overwrite = false;
        if (fileExistsAt(target)) {
            switch (m_env.prompter.yesNoCancel(dropOverwriteQuestion(name))) {
            case Prompter::Answer::Yes:
                overwrite = true;
                break;
            case Prompter::Answer::No:
                return DropOutcome::Skipped;
            case Prompter::Answer::Cancel:
                return DropOutcome::Stop;
            }
        }
        // The copy waits under the staging folder, with the rest of the batch, for its row: only
        // then does it take its name (and a replaced file's place).
        const QString staged =
            RegistrationNameAvailable(folder, name, overwrite) ? batch.staging.stagedPath(name) : QString();
        CopyResult copied = CopyResult::Failed;
        if (staged.isEmpty())
            copied = CopyResult::Failed;
        else if (batch.showsCopyProgress)
            copied = copyForDocument(path, staged, true, name);
        else
            copied = CopyFileChecked(path, staged, true, CopySync::Later) ? CopyResult::Done : CopyResult::Failed;
        if (copied != CopyResult::Done) {
            batch.staging.discard(name);
            if (copied == CopyResult::Cancelled)
                return DropOutcome::Stop;
            return m_env.prompter.confirm(dropCopyFailedQuestion(path)) ? DropOutcome::Skipped : DropOutcome::Stop;
        }
        copy.staged = staged;
        copy.replace = overwrite;
        batch.bytes += source.size();
    }
    batch.copies.push_back(std::move(copy));
    batch.nextCode = code + 1;
    return DropOutcome::Registered;
}

// Puts the batch's copies on disk, then appends their rows in the order of the drop: no row names
// a file that is not yet on disk.
TForm1::DropOutcome TForm1::postDroppedFiles(DropBatch& batch)
{
    std::vector<bool> synced(batch.copies.size(), true);
    const bool anyStaged =
        std::any_of(batch.copies.begin(), batch.copies.end(), [](const DropCopy& c) { return !c.staged.isEmpty(); });
    // One flush of the folder's file system for the lot; should it fail, each copy is tried by
    // itself to find which did not reach the disk.
    if (anyStaged && !SyncFileSystemOf(registrationFolder(m_state.ProgramFolder)))
        for (size_t i = 0; i < batch.copies.size(); ++i)
            if (!batch.copies[i].staged.isEmpty())
                synced[i] = syncFile(batch.copies[i].staged);
    for (size_t i = 0; i < batch.copies.size(); ++i) {
        DropCopy& copy = batch.copies[i];
        if (!synced[i]) {
            batch.staging.discard(copy.name);
            copy.staged.clear();
            if (!m_env.prompter.confirm(dropCopyFailedQuestion(copy.path))) {
                batch.discardFrom(i + 1);
                return DropOutcome::Stop;
            }
            continue;
        }
        const InsertPermission insert(MenuInsertAllowed);
        TableDoc->append();
        try {
            fillNewDocument(copy.code, QString(), copy.name);
            recordedDocumentChange(DocumentAction::Registered, copy.name, [this] {
                TableDoc->post();
                return true;
            });
        } catch (...) {
            // No half-made row is left to be posted by the next command.
            TableDoc->cancel();
            batch.discardFrom(i);
            throw;
        }
        ++batch.registered;
        m_textIndexer->indexDocument(documentIdFor(copy.code), copy.path);
        if (!copy.staged.isEmpty()) {
            copy.staged.clear();
            // The row is committed: the copy takes its name. Should another program have given the
            // name to a file of its own meanwhile, the row names that one; the user hears of it.
            if (!batch.staging.name(copy.name, copy.replace) &&
                !m_env.prompter.confirm(dropCopyFailedQuestion(copy.path))) {
                batch.discardFrom(i + 1);
                return DropOutcome::Stop;
            }
        }
    }
    batch.copies.clear();
    batch.nextCode.reset();
    batch.bytes = 0;
    return DropOutcome::Registered;
}
