/*
 * Decides who may take or release the edit lock of a document, words the refusals, and stores the
 * holder in the row. The decisions only compare names already read, so they may rest on an
 * outdated row; writeLockHolder compares again at the moment of writing.
 */
#include "app/lockrules.h"

#include "db/errors.h"
#include "db/ttable.h"
#include "util/__Str.h"

using namespace Qt::StringLiterals;

namespace {

const QString kHolderField = u"NAMEUSEREDIT"_s;

} // namespace

bool isSystemAdministratorName(const QString& holder)
{
    return UpperCasedCyr(holder) == u"SYSDBA"_s;
}

QString lockTakenByOtherMessage(const QString& holder)
{
    // The title stands in the instrumental case here and in the genitive in the release message,
    // so the two cannot share one text.
    const QString shown = isSystemAdministratorName(holder) ? u"Сист.Администратором"_s : UpperCasedCyr(holder);
    return u"Вы опоздали ... Этот документ уже МОНОПОЛЬНО захвачен : \"%1\""_s.arg(shown);
}

QString lockReleaseRefusedMessage(const QString& holder)
{
    const QString shown = isSystemAdministratorName(holder) ? u"Сист.Администратора"_s : UpperCasedCyr(holder);
    return u"Не удачная попытка отнять монопольный захват у \"%1\""_s.arg(shown);
}

TakeDecision decideTake(const QString& holder, const QString& currentUser)
{
    if (holder.isEmpty())
        return TakeDecision::Take;
    // Case counts: "Ivanov" and "IVANOV" are different holders, although the messages show both in
    // capitals.
    return holder == currentUser ? TakeDecision::AlreadyMine : TakeDecision::HeldByOther;
}

bool releaseAllowed(const QString& holder, const QString& currentUser, bool computerAdministrator)
{
    return holder.isEmpty() || holder == currentUser || computerAdministrator;
}

LockWrite writeLockHolder(TTable& doc, const QString& holder)
{
    if (!doc.hasCurrentRow()) {
        doc.edit(); // the insert guard of the window refuses this; without one the insert is dropped
        doc.cancel();
        return LockWrite::NoRow;
    }
    TField& field = doc.fieldByName(kHolderField);
    // What this program saw is the stored row, not a pending edit of it.
    const QVariant seen = doc.currentRow()->values.at(field.index());
    // Kept to tell, after the refresh below, whether the component still stands on the same row.
    const qint64 row = doc.currentRow()->id;
    try {
        doc.edit();
        field.setAsString(holder);
        if (doc.postIf(kHolderField, seen))
            return LockWrite::Written;
    } catch (...) {
        // The exception may come before the edit began or after it was left, so the state decides
        // whether there is something to cancel.
        if (doc.state() == TableState::Edit || doc.state() == TableState::Insert)
            doc.cancel();
        throw;
    }
    doc.cancel();
    doc.refresh();
    // Standing on another row or on none means this one is gone; returning Lost would let the
    // caller take a different document's holder for the answer.
    if (!doc.hasCurrentRow() || doc.currentRow()->id != row)
        throw EDatabaseError(u"Запись удалена другим пользователем"_s);
    return LockWrite::Lost;
}
