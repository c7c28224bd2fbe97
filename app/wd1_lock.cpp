#include "app/lockrules.h"
#include "app/prompter.h"
#include "app/wd1.h"
#include "db/documenthistory.h"
#include "db/ttable.h"
#include "util/__Net.h"
#include "util/__Str.h"

using namespace Qt::StringLiterals;

namespace {

// A lost race is decided again on the row as it is now; a lock that keeps changing under the
// command at every try is reported as taken by whoever holds it last.
constexpr int kLockAttempts = 3;

// The drive letter is let go before and after the command, on every way out.
class DriveReleased final
{
public:
    explicit DriveReleased(QString drive) : m_drive(std::move(drive)) { DisconnectNetworkDrive(m_drive); }
    ~DriveReleased() { DisconnectNetworkDrive(m_drive); }
    DriveReleased(const DriveReleased&) = delete;
    DriveReleased& operator=(const DriveReleased&) = delete;

private:
    QString m_drive;
};

} // namespace

bool TForm1::GetLockHolder(QString& holder)
{
    holder = TableDoc->active() && TableDoc->hasCurrentRow()
                 ? TrimmedBlanks(TableDoc->fieldByName(u"NAMEUSEREDIT"_s).asString())
                 : QString();
    return !holder.isEmpty();
}

bool TForm1::lockCommandAllowed()
{
    if (!TableDoc->active())
        return false;
    if (ClassificationChangePending) {
        // The post would also move the document into the subgroup that is being chosen.
        PlayEventSound(u"roar.wav"_s);
        m_env.prompter.message(u"О, сейчас это не возможно. Вы в процессе ..."_s);
        return false;
    }
    if (TableDoc->readOnly()) {
        m_env.prompter.message(u"Вначале нужно разрешить редактирование (Ctrl+F2)."_s);
        return false;
    }
    if (!IsDocumentAccessible()) {
        m_env.prompter.message(u"Это приватизировано - у Вас нет допуска !"_s);
        return false;
    }
    return true;
}

bool TForm1::TakeExclusiveLock()
{
    const DriveReleased drive(networkDrive());
    if (!lockCommandAllowed())
        return false;
    const QString& user = m_state.CurrentUserName;
    QString holder;
    GetLockHolder(holder);
    for (int attempt = 1;; ++attempt) {
        switch (decideTake(holder, user)) {
        case TakeDecision::AlreadyMine:
            m_env.prompter.message(u"Этот документ и так уже захвачен Вами !"_s);
            return true;
        case TakeDecision::HeldByOther:
            m_env.prompter.message(lockTakenByOtherMessage(holder));
            return false;
        case TakeDecision::Take:
            break;
        }
        LockWrite written = LockWrite::Lost;
        recordedDocumentChange(DocumentAction::Locked, QString(), [&] {
            written = writeLockHolder(*TableDoc, user);
            return written == LockWrite::Written;
        });
        switch (written) {
        case LockWrite::Written:
            return true;
        case LockWrite::NoRow:
            return false;
        case LockWrite::Lost:
            break;
        }
        GetLockHolder(holder);
        if (attempt == kLockAttempts) {
            m_env.prompter.message(lockTakenByOtherMessage(holder));
            return false;
        }
    }
}

bool TForm1::ReleaseExclusiveLock()
{
    const DriveReleased drive(networkDrive());
    if (!lockCommandAllowed())
        return false;
    const bool administrator = m_state.IsComputerAdministrator > 0;
    QString holder;
    GetLockHolder(holder);
    for (int attempt = 1;; ++attempt) {
        if (!releaseAllowed(holder, m_state.CurrentUserName, administrator)) {
            m_env.prompter.message(lockReleaseRefusedMessage(holder));
            return false;
        }
        // The administrator's computer releases whatever it finds, and anybody else only the lock he
        // saw; either way the write names the holder it found, so a lock taken meanwhile is seen anew.
        LockWrite written = LockWrite::Lost;
        recordedDocumentChange(DocumentAction::Released, holder, [&] {
            written = writeLockHolder(*TableDoc, QString());
            return written == LockWrite::Written;
        });
        switch (written) {
        case LockWrite::Written:
            return true;
        case LockWrite::NoRow:
            return false;
        case LockWrite::Lost:
            break;
        }
        GetLockHolder(holder);
        if (attempt == kLockAttempts) {
            m_env.prompter.message(lockReleaseRefusedMessage(holder));
            return false;
        }
    }
}

void TForm1::N48Click()
{
    PostPendingEdits();
    TakeExclusiveLock();
}

void TForm1::N49Click()
{
    PostPendingEdits();
    ReleaseExclusiveLock();
}
