#include "app/createrules.h"
#include "app/insertpermission.h"
#include "app/prompter.h"
#include "app/registerrules.h"
#include "app/services.h"
#include "app/wd1.h"
#include "db/ttable.h"
#include "dialogs/dbcontrols.h"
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
#include <QTabWidget>
#include <QUrl>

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

} // namespace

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
// codes 0, in no list.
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
        TableDoc->post();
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
    if (!liesInFolder(*chosen, folder)) {
        const QString target = folder + name;
        bool overwrite = false;
        if (fileExistsAt(target)) {
            if (!m_env.prompter.confirm(kMenuOverwriteQuestion))
                return;
            overwrite = true;
        }
        bool copied = false;
        {
            const BusyCursor busy(m_env.prompter);
            copied = CopyFileChecked(*chosen, target, !overwrite);
        }
        if (!copied) {
            PlayEventSound(u"roar.wav"_s);
            m_env.prompter.errorBox(kMenuCopyFailed);
            return;
        }
    }
    TableDoc->edit();
    TableDoc->fieldByName(u"NAMEFILE"_s).setAsString(name);
    TableDoc->fieldByName(u"NAMEDOC"_s).setAsString(QString());
    TableDoc->post();
    // The panel shows the original that now lies in the registration folder.
    DisplayDocumentLocation();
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
    const BusyCursor busy(m_env.prompter);
    const int dropped = int(paths.size());
    int registered = 0;
    std::unique_ptr<Progress> progress;
    if (dropped > 1)
        progress = m_env.prompter.startProgress(u"Регистрация файлов в системе"_s, dropped, true);
    for (int i = 0; i < dropped; ++i) {
        const QString& path = paths[i];
        if (progress && !progress->step(i, dropProgressText(fileNameOf(path))))
            break;
        const DropOutcome outcome = registerDroppedFile(path);
        if (outcome == DropOutcome::Registered)
            ++registered;
        if (outcome == DropOutcome::Stop)
            break;
    }
    if (progress)
        progress->step(dropped, QString());
    progress.reset();
    DisplayDocumentLocation();
    if (dropped > 1)
        m_env.prompter.message(dropSummary(dropped, registered));
}

TForm1::DropOutcome TForm1::registerDroppedFile(const QString& path)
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
    TableDoc->last();
    const qint64 next = TableDoc->hasCurrentRow() ? qint64(currentCode(*TableDoc)) + 1 : 1;
    if (next > kMaxDocumentCode) {
        m_env.prompter.errorBox(subgroupFullMessage(path));
        return DropOutcome::Stop;
    }
    const int code = int(next);
    if (TableDoc->findKey(documentIdFor(code))) {
        platformReporter().defaultBeep();
        m_env.prompter.errorBox(kImpossibleCodeError);
        return m_env.prompter.confirm(leftOverboardQuestion(path)) ? DropOutcome::Skipped : DropOutcome::Stop;
    }
    // A folder is no document, not even one lying in the registration folder.
    if (!QFileInfo(path).isFile())
        return m_env.prompter.confirm(dropCopyFailedQuestion(path)) ? DropOutcome::Skipped : DropOutcome::Stop;
    const QString folder = registrationFolder(m_state.ProgramFolder);
    if (!liesInFolder(path, folder)) {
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
        if (!CopyFileChecked(path, target, !overwrite))
            return m_env.prompter.confirm(dropCopyFailedQuestion(path)) ? DropOutcome::Skipped : DropOutcome::Stop;
    }
    const InsertPermission insert(MenuInsertAllowed);
    TableDoc->append();
    try {
        fillNewDocument(code, QString(), name);
        TableDoc->post();
    } catch (...) {
        // No half-made row is left to be posted by the next command.
        TableDoc->cancel();
        throw;
    }
    return DropOutcome::Registered;
}
