/*
 * Narrows each classifier list to the children of the row current in the list above it, down to
 * the documents. The ranges are built from the parents' current codes, and each filter calls the
 * next one down, so a scroll in an upper list carries through those below. While
 * DocumentFilterEnabled is false the chain stops before the documents.
 */
#include "app/wd1.h"
#include "db/errors.h"
#include "db/ttable.h"
#include "util/__Str.h"

using namespace Qt::StringLiterals;

namespace {

// A code read from a list without a current row counts as 0.
int currentCode(TTable& table)
{
    return table.active() && table.hasCurrentRow() ? table.fieldByName(u"CODE"_s).asInteger() : 0;
}

} // namespace

void TForm1::ApplyGroupFilter()
{
    if (TableGrp->active()) {
        const int top = currentCode(*TableTop);
        // With code 3 current above, the range runs from MakeGroupId(3, 0) to MakeGroupId(3,
        // 9999).
        TableGrp->setRange(MakeGroupId(top, 0), MakeGroupId(top, 9999));
    }
    ApplySubgroupFilter();
}

void TForm1::ApplySubgroupFilter()
{
    if (TableSGrp->active()) {
        const int top = currentCode(*TableTop);
        const int group = currentCode(*TableGrp);
        TableSGrp->setRange(MakeSubgroupId(top, group, 0), MakeSubgroupId(top, group, 9999));
    }
    if (DocumentFilterEnabled)
        ApplyDocumentFilter();
}

void TForm1::ApplyDocumentFilter()
{
    if (!TableDoc->active())
        return;
    const int top = currentCode(*TableTop);
    const int group = currentCode(*TableGrp);
    const int subgroup = currentCode(*TableSGrp);
    TableDoc->setRange(MakeDocumentId(top, group, subgroup, 0), MakeDocumentId(top, group, subgroup, 99999));
    DisplayDocumentLocation();
}

// Goes from the top down, reapplying the filter after each findKey, so that the next key is looked
// for under the right parent. The document filter is called directly and so ignores
// DocumentFilterEnabled.
void TForm1::RestoreClassifierPosition()
{
    DisplayDocumentLocation();
    ApplyGroupFilter();
    if (TableTop->active())
        TableTop->findKey(m_state.CodeTopStart);
    ApplyGroupFilter();
    if (TableGrp->active())
        TableGrp->findKey(m_state.idGrpStart);
    ApplySubgroupFilter();
    if (TableSGrp->active())
        TableSGrp->findKey(m_state.idSGrpStart);
    ApplyDocumentFilter();
    if (TableDoc->active())
        TableDoc->findKey(m_state.idDocStart);
    DisplayDocumentLocation();
}

void TForm1::TableTopAfterScroll()
{
    ApplyGroupFilter();
}

void TForm1::TableGrpAfterScroll()
{
    ApplySubgroupFilter();
}

void TForm1::TableSGrpAfterScroll()
{
    if (DocumentFilterEnabled)
        ApplyDocumentFilter();
}

void TForm1::TableTopBeforeInsert()
{
    if (MenuInsertAllowed)
        return;
    PlayEventSound(u"Q2.wav"_s);
    // The exception is what refuses the insert.
    throw EMyInvalid(u"Вносите новые строки  через МЕНЮ !"_s);
}
