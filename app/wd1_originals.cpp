#include "app/eventdeferral.h"
#include "app/locations.h"
#include "app/originalrules.h"
#include "app/prompter.h"
#include "app/services.h"
#include "app/registerrules.h"
#include "app/textindexer.h"
#include "app/wd1.h"
#include "db/documenthistory.h"
#include "db/ttable.h"
#include "dialogs/dbcontrols.h"
#include "util/__Files.h"
#include "util/__Net.h"
#include "util/__Str.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QScopeGuard>

using namespace Qt::StringLiterals;

// Commands that change a document's original: another file for the document, the move into the
// common folder, and the working copy written back over the original.

namespace {


QString normalized(const QString& name)
{
    return UpperCasedCyr(TrimmedBlanks(name));
}

QString currentText(TTable& table, const QString& field)
{
    return table.active() && table.hasCurrentRow() ? table.fieldByName(field).asString() : QString();
}

} // namespace

void TForm1::N29Click()
{
    PostPendingEdits();
    if (!TableDoc->active()) {
        m_env.prompter.message(u"Таблица НЕ Активна !!!"_s);
        return;
    }
    if (TableDoc->readOnly()) {
        m_env.prompter.message(kEditModeReminder);
        return;
    }
    const auto focusGrid = qScopeGuard([this] { DBGrid4->setFocus(); });
    if (!IsDocumentAccessible()) {
        m_env.prompter.message(kPrivateDocumentRefusal);
        return;
    }
    const QString registering = normalized(currentText(*TableDoc, u"NETCOMPREG"_s));
    if (registering.isEmpty() || registering != normalized(EditNameComp->text())) {
        m_env.prompter.message(u"Это НЕ на Вашем Компьютере. Поэтому делайте ЭТО вручную, если желаете !"_s);
        return;
    }
    const QString folder = registrationFolder(m_state.ProgramFolder);
    const QString oldName = TrimmedBlanks(currentText(*TableDoc, u"NAMEFILE"_s));
    const std::optional<QString> oldOriginal = originalPath(folder, oldName);

    const std::optional<QString> answer =
        m_env.prompter.openFileDialogSelecting(kOD1Title, oldOriginal.value_or(folder), qtFileFilter(kOD1Filter),
                                              qtFileFilterEntry(kOD1Filter, kOD1FilterIndex));
    if (!answer)
        return;
    // Absolute, so that no chosen path can read as a drive letter path.
    const QString chosen = QFileInfo(*answer).absoluteFilePath();
    if (!QFileInfo(chosen).isFile()) {
        PlayEventSound(u"roar.wav"_s);
        m_env.prompter.errorBox(u"Файл : \"%1\"  НЕ найден !!!"_s.arg(*answer));
        return;
    }
    const QString newName = QFileInfo(chosen).fileName();
    if (const std::optional<QString> refusal = chosenFileNameRefusal(newName)) {
        PlayEventSound(u"roar.wav"_s);
        m_env.prompter.errorBox(*refusal);
        return;
    }

    const bool sameName = normalized(oldName) == normalized(newName);
    const QString detail = sameName ? newName : u"%1 -> %2"_s.arg(oldName, newName);
    bool recorded = false;
    if (!isInFolder(chosen, folder)) {
        const QString target = folder + newName;
        if (fileExistsAt(target) &&
            !m_env.prompter.confirm(
                u"Такой файл уже зарегистрирован в Вашей регистрационной папке. Перезаписать его ?"_s))
            return;
        CopyResult copied = CopyResult::Failed;
        {
            BusyCursor busy(m_env.prompter);
            // Over the document's own original, that one is kept as a version.
            if (sameName && oldOriginal) {
                copied = writeOriginalKeepingVersion(chosen, folder, newName, DocumentAction::Replaced, detail);
                recorded = copied == CopyResult::Done;
            } else {
                copied = copyForDocument(chosen, target, false, newName);
            }
        }
        if (copied == CopyResult::Cancelled)
            return;
        if (copied != CopyResult::Done) {
            PlayEventSound(u"roar.wav"_s);
            m_env.prompter.errorBox(u"НЕ удачное копирование файла в Вашу регистрационную папку !"_s);
            return;
        }
    }

    // The row names the new file before the old one goes: a post that fails leaves the document
    // with its old original, not with none.
    const auto post = [&] {
        TableDoc->edit();
        TableDoc->fieldByName(u"NAMEFILE"_s).setAsString(newName);
        TableDoc->fieldByName(u"CREATOR"_s).setAsString(m_state.CurrentUserName);
        TableDoc->fieldByName(u"DATEREG"_s).setAsDateTime(QDateTime(m_env.clock.now().date(), QTime(0, 0)));
        TableDoc->fieldByName(u"NETCOMPREG"_s).setAsString(EditNameComp->text());
        TableDoc->post();
        return true;
    };
    // Equal names (letter case aside): the old original is the chosen file or was just replaced by it.
    const bool oldGoes = oldOriginal && !sameName && fileExistsAt(*oldOriginal);
    if (recorded || !oldGoes || VersionsKept() == 0) {
        if (recorded)
            post();
        else
            recordedDocumentChange(DocumentAction::Replaced, detail, post);
        if (oldGoes)
            DeleteFileChecked(*oldOriginal);
    } else {
        post();
        // The old original becomes a version by a rename in the same folder: nothing is copied.
        const qint64 document = currentDocumentId();
        int number = 0;
        const QString keep = prepareVersionPlace(folder, document, oldName, &number);
        if (!keep.isEmpty() && QFile::rename(*oldOriginal, keep)) {
            keepVersion(folder, document, number, DocumentAction::Replaced, detail);
        } else {
            // Not kept: it goes as it does with none kept, rather than lying there named by no row.
            DeleteFileChecked(*oldOriginal);
            recordDocumentAction(DocumentAction::Replaced, detail);
        }
    }
    m_textIndexer->indexDocument(TableDoc->fieldByName(u"IDTHISFULL"_s).asString(), chosen);
    // The working copy of the new name may be there or not.
    DisplayDocumentLocation();
}

void TForm1::N36Click()
{
    PostPendingEdits();
    const QString drive = networkDrive();
    const DriveLetterSession session(drive);
    if (TableDoc->readOnly()) {
        m_env.prompter.message(kEditModeReminder);
        return;
    }
    if (!IsDocumentAccessible()) {
        m_env.prompter.message(kPrivateDocumentRefusal);
        return;
    }
    const std::optional<QString> nameFile = CheckedDocumentFileName();
    if (!nameFile)
        return;
    // Only an original in this computer's registration folder can be moved, whatever NETCOMPREG says.
    const QString source = registrationFolder(m_state.ProgramFolder) + *nameFile;
    if (!fileExistsAt(source)) {
        m_env.prompter.errorBox(u"Файл : \"%1\"  в Вашей папке НЕ найден !"_s.arg(source));
        return;
    }
    if (const std::optional<QString> refusal = moveToCommonRefusal(EditNameComp->text(), EditNameGlobalCOMP->text())) {
        m_env.prompter.errorBox(*refusal);
        return;
    }
    const QString central = normalized(EditNameGlobalCOMP->text());
    if (!isUsableComputerName(central)) {
        m_env.prompter.message(badComputerNameMessage(central));
        return;
    }
    if (!m_env.prompter.confirm(u"Вы желаете перенести документ в ОБЩУЮ Папку ?"_s))
        return;

    const QString remote = registrationShareOf(central);
    bool connected = false;
    {
        // The network error box comes from the platform routine, not from the window's prompter.
        const EventDeferral::Hold box(*m_eventDeferral);
        connected = ConnectNetworkDriveReporting(true, remote, m_state.SharePassword, drive);
    }
    if (!connected) {
        m_env.prompter.message(u"Error : %1 -> %2"_s.arg(remote, drive));
        return;
    }
    const QString target = drivePrefix(drive) + *nameFile;
    if (fileExistsAt(target))
        return;
    CopyResult copied = CopyResult::Failed;
    {
        BusyCursor busy(m_env.prompter);
        // Never over a file of that name that appeared in the common folder meanwhile.
        copied = copyForDocument(source, target, true, *nameFile);
    }
    if (copied == CopyResult::Cancelled)
        return;
    if (copied != CopyResult::Done) {
        if (!fileExistsAt(target))
            m_env.prompter.errorBox(u"НЕ удачное копирование файла : \"%1\" в ОБЩУЮ папку !"_s.arg(target));
        return;
    }
    // A row that cannot be saved takes the copy back out of the common folder (it was made here,
    // never over another file), so the document stays whole in this computer's folder and can be
    // moved again.
    // The versions go with it: copied before the row says where the document lies, and taken back
    // with the copy when it cannot say so.
    QStringList versionCopies, versionSources;
    auto takeBack = qScopeGuard([&target, &versionCopies] {
        DeleteFileChecked(target);
        for (const QString& path : std::as_const(versionCopies))
            DeleteFileChecked(path);
    });
    if (!copyVersionFiles(registrationFolder(m_state.ProgramFolder), drivePrefix(drive), currentDocumentId(),
                          &versionCopies, &versionSources)) {
        m_env.prompter.errorBox(u"НЕ удачное копирование версий документа в ОБЩУЮ папку !"_s);
        return;
    }
    recordedDocumentChange(DocumentAction::MovedToCommon, central, [&] {
        TableDoc->edit();
        TableDoc->fieldByName(u"NETCOMPREG"_s).setAsString(central);
        TableDoc->post();
        return true;
    });
    takeBack.dismiss();
    for (const QString& path : std::as_const(versionSources))
        DeleteFileChecked(path);
    m_textIndexer->indexMovedDocument(currentText(*TableDoc, u"IDTHISFULL"_s), source);
    if (!DeleteFileChecked(source))
        m_env.prompter.errorBox(u"Документ скопирован в ОБЩУЮ папку, но удалить его из Вашей - не получилось !"_s);
    // The panel shows the document where it now lies; its work on the letter is done.
    DisplayDocumentLocation();
}

void TForm1::N19Click()
{
    PostPendingEdits();
    const QString drive = networkDrive();
    const DriveLetterSession session(drive);
    if (!IsDocumentAccessible()) {
        m_env.prompter.message(kPrivateDocumentRefusal);
        return;
    }
    // A document without a holder may be written back by anybody.
    QString holder;
    if (GetLockHolder(holder) && holder != TrimmedBlanks(m_state.CurrentUserName)) {
        m_env.prompter.message(u"Эта операция Вам не доступна. Документ монопольно захвачен !"_s);
        return;
    }
    if (TableDoc->readOnly()) {
        m_env.prompter.message(kEditModeReminder);
        return;
    }
    // The file name and the location are read before anything is connected.
    const std::optional<QString> nameFile = CheckedDocumentFileName();
    if (!nameFile)
        return;
    const LocationNames names = documentLocationNames();
    const QString copy = workFolder(m_state.ProgramFolder) + *nameFile;
    if (!fileExistsAt(copy)) {
        m_env.prompter.errorBox(u"Файл : \"%1\"  в Вашей папке НЕ найден !"_s.arg(copy));
        return;
    }

    QString prefix;
    switch (writeBackRoute(names, m_state.IsComputerAdministrator > 0)) {
    case WriteBackRoute::LocationUnknown:
        m_env.prompter.errorBox(kLocationUnknownError);
        return;
    case WriteBackRoute::ComputerNameUnknown:
        m_env.prompter.errorBox(kComputerNameUnknownError);
        return;
    case WriteBackRoute::CentralUnknown:
        m_env.prompter.errorBox(kCentralUnknownError);
        return;
    case WriteBackRoute::ForeignRefused:
        PlayEventSound(u"badusr.wav"_s);
        m_env.prompter.errorBox(u"В ЧУЖУЮ (не общую) папку Вам переносить НЕЛЬЗЯ !"_s);
        return;
    case WriteBackRoute::Own:
        prefix = registrationFolder(m_state.ProgramFolder);
        break;
    case WriteBackRoute::Central:
    case WriteBackRoute::Foreign: {
        const OriginalFolder folder = ReachOriginalFolder(names, drive);
        if (!folder.ok())
            return;
        prefix = folder.prefix;
        break;
    }
    }

    const QString original = prefix + *nameFile;
    if (fileExistsAt(original)) {
        if (!m_env.prompter.confirm(u"Вы желаете ОРИГИНАЛ  уничтожить, а вместо него копию записать ? "_s))
            return;
        if (!m_env.prompter.confirm(u"Последний раз спрашиваю. Заменим ОРИГИНАЛ на КОПИЮ ? "_s))
            return;
    }
    CopyResult copied = CopyResult::Failed;
    {
        BusyCursor busy(m_env.prompter);
        // The copy is whole before it takes the original's name: readers see the old original or the new.
        copied = writeOriginalKeepingVersion(copy, prefix, *nameFile, DocumentAction::WrittenBack, QString());
    }
    if (copied == CopyResult::Failed)
        m_env.prompter.errorBox(u"НЕ удачное копирование файла : \"%1\"  !"_s.arg(copy));
    else if (copied == CopyResult::Done)
        // The working copy is what the original now holds.
        m_textIndexer->indexDocument(currentText(*TableDoc, u"IDTHISFULL"_s), copy);
}
