#include "app/copyprogress.h"
#include "app/eventdeferral.h"
#include "app/locations.h"
#include "app/originalrules.h"
#include "app/prompter.h"
#include "app/wd1.h"
#include "db/documenthistory.h"
#include "db/ttable.h"
#include "util/__Files.h"
#include "util/runcommand.h"

using namespace Qt::StringLiterals;

// Working copies: the original copied into this computer's work folder, opened there, deleted
// one by one or all at once. None of these commands needs the edit mode or changes a row.

bool TForm1::originalFolderReached(const OriginalFolder& folder)
{
    switch (folder.failure) {
    case OriginalFolder::Failure::None:
        return true;
    case OriginalFolder::Failure::LocationUnknown:
        m_env.prompter.errorBox(kLocationUnknownError);
        return false;
    case OriginalFolder::Failure::ComputerNameUnknown:
        m_env.prompter.errorBox(kComputerNameUnknownError);
        return false;
    case OriginalFolder::Failure::ConnectionFailed:
    case OriginalFolder::Failure::BadComputerName:
        // The network routine has told it already.
        return false;
    }
    return false;
}

bool TForm1::FetchWorkingCopy()
{
    PostPendingEdits();
    const QString drive = networkDrive();
    const DriveLetterSession session(drive);
    if (!IsDocumentAccessible()) {
        m_env.prompter.message(kPrivateDocumentRefusal);
        return false;
    }
    // Everything the copy needs is read from the row now: nothing that happens while the letter is
    // connected can make it copy another document's file.
    const std::optional<QString> nameFile = CheckedDocumentFileName();
    if (!nameFile)
        return false;
    const LocationNames names = documentLocationNames();
    const QString copy = workFolder(m_state.ProgramFolder) + *nameFile;

    if (fileExistsAt(copy) && !m_env.prompter.confirm(u"У Вас уже есть копия этого документа. Заменить ?"_s))
        return false;

    const OriginalFolder folder = ReachOriginalFolder(names, drive);
    if (!originalFolderReached(folder))
        return false;

    const QString original = folder.prefix + *nameFile;
    if (!fileExistsAt(original)) {
        m_env.prompter.errorBox(u"Файл : \"%1\"  НЕ найден !"_s.arg(original));
        return false;
    }
    BusyCursor busy(m_env.prompter);
    switch (copyForDocument(original, copy, false, *nameFile)) {
    case CopyResult::Done:
        recordDocumentAction(DocumentAction::Fetched, original);
        return true;
    case CopyResult::Cancelled:
        return false;
    case CopyResult::Failed:
        break;
    }
    m_env.prompter.errorBox(u"НЕ удачное копирование файла : \"%1\"  !"_s.arg(original));
    return false;
}

CopyResult TForm1::copyForDocument(const QString& source, const QString& destination, bool failIfExists,
                                   const QString& name)
{
    const CopyResult result =
        copyShowingProgress(m_env.prompter, source, destination, failIfExists, name, [this] { return m_closed; });
    if (result == CopyResult::Cancelled && !m_closed)
        m_env.prompter.message(kCopyCancelledMessage);
    return result;
}

void TForm1::N16Click()
{
    PostPendingEdits();
    if (FetchWorkingCopy())
        DisplayDocumentLocation();
}

void TForm1::N23Click()
{
    PostPendingEdits();
    QString copy;
    {
        const DriveLetterSession session(networkDrive());
        if (!IsDocumentAccessible()) {
            m_env.prompter.message(kPrivateDocumentRefusal);
            return;
        }
        const std::optional<QString> nameFile = CheckedDocumentFileName();
        if (!nameFile)
            return;
        copy = workFolder(m_state.ProgramFolder) + *nameFile;
        // A copy that is there is opened as it is, even if the original has changed since.
        if (!fileExistsAt(copy) && !FetchWorkingCopy())
            return;
    }
    DisplayDocumentLocation();
    recordDocumentAction(DocumentAction::Opened, copy);
    // The launch error box comes from the platform routine, not from the window's prompter.
    const EventDeferral::Hold box(*m_eventDeferral);
    RunCommand(true, u"START \"%1\""_s.arg(copy), kShowMaximized);
}

void TForm1::N35Click()
{
    PostPendingEdits();
    {
        const DriveLetterSession session(networkDrive());
        // A name that is no bare file name cannot be a copy in the work folder: there is none to delete.
        const std::optional<QString> copy =
            workingCopyPath(m_state.ProgramFolder, TableDoc->active() && TableDoc->hasCurrentRow()
                                                       ? TableDoc->fieldByName(u"NAMEFILE"_s).asString()
                                                       : QString());
        if (copy && fileExistsAt(*copy) && !DeleteFileChecked(*copy))
            m_env.prompter.errorBox(u"НЕ удачное удаление копии : \"%1\""_s.arg(*copy));
    }
    DisplayDocumentLocation();
}

void TForm1::N26Click()
{
    PostPendingEdits();
    PlayEventSound(u"Yes.wav"_s);
    if (!m_env.prompter.confirm(u"Вы желаете удалить все КОПИИ из своей папки ?"_s))
        return;
    PlayEventSound(u"Q2.wav"_s);
    if (!m_env.prompter.confirm(u"В последний раз спрашиваю! Удалить все КОПИИ из Вашей папки ?"_s))
        return;
    int deleted = 0;
    {
        BusyCursor busy(m_env.prompter);
        deleted = DeleteFilesByMask(workFolder(m_state.ProgramFolder) + u"*.*"_s);
    }
    PlayEventSound(u"badusr.wav"_s);
    m_env.prompter.message(u"Готово.  Всего удалено : файлов=%1"_s.arg(deleted));
    // The current document's copy may have been among them.
    DisplayDocumentLocation();
}
