#include "app/wd1.h"
#include "db/ttable.h"
#include "dialogs/wd2.h"
#include "util/__Str.h"

using namespace Qt::StringLiterals;

// The privacy check of the current document. Administrator flags and access level play no part:
// only membership of the document's private group opens it.
bool TForm1::IsDocumentAccessible()
{
    int group = 0;
    if (TableDoc && TableDoc->active() && TableDoc->hasCurrentRow())
        group = TableDoc->fieldByName(u"CODEGRPPRIVATE"_s).asInteger();
    if (group <= 0)
        return true;
    TTable* members = m_dialogs.DlgGrpUser ? m_dialogs.DlgGrpUser->TableUserInGrp : nullptr;
    if (!members || !members->active())
        return false;
    return members->findKey(MakeMemberId(group, m_state.CurrentUserName));
}
