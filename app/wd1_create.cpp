#include "app/createrules.h"
#include "app/insertpermission.h"
#include "app/prompter.h"
#include "app/wd1.h"
#include "db/ttable.h"
#include "dialogs/dbcontrols.h"
#include "util/__Str.h"

using namespace Qt::StringLiterals;

namespace {

// Gives 0 for a closed or empty table, and the identifiers built from it then carry 0 for that
// level.
int currentCode(TTable& table)
{
    return table.active() && table.hasCurrentRow() ? table.fieldByName(u"CODE"_s).asInteger() : 0;
}

// Moves the list to its last row and leaves it there, even if the user then cancels. An empty list
// gives nullopt, which keeps it distinct from a last code of 0.
std::optional<int> lastCode(TTable& table)
{
    table.last();
    if (!table.hasCurrentRow())
        return std::nullopt;
    return table.fieldByName(u"CODE"_s).asInteger();
}

// CODE is read-only in the grids; the command writes it, and the grid may not edit it afterwards.
void assignCode(TTable& table, int code)
{
    TField& field = table.fieldByName(u"CODE"_s);
    field.setAsInteger(code);
    if (!field.readOnly())
        field.setReadOnly(true);
}

// Appends one entry named "???" and posts it; the before-post rule of its table completes it.
void appendEntry(TTable& table, int code, const QVariant& privateGroup)
{
    table.append();
    // The code has to be in place before the post, because the before-post handlers build IDTHIS
    // from it.
    assignCode(table, code);
    table.fieldByName(u"NAME"_s).setAsString(kPlaceholderName);
    if (!privateGroup.isNull())
        table.fieldByName(u"CODEGRPPRIVATE"_s).setValue(privateGroup);
    table.post();
}

// Without a row the result is a null QVariant, which makes appendEntry leave CODEGRPPRIVATE unset.
QVariant privateGroupOf(TTable& table)
{
    return table.hasCurrentRow() ? table.fieldByName(u"CODEGRPPRIVATE"_s).value() : QVariant();
}

} // namespace

// Must run before the first append: without these handlers, groups and subgroups would be posted
// without their parent codes and IDTHIS.
void TForm1::connectCreation()
{
    TableGrp->beforePost = [this](TTable&) { TableGrpBeforePost(); };
    TableSGrp->beforePost = [this](TTable&) { TableSGrpBeforePost(); };
}

// Returns a code only when it was accepted; nullopt covers cancelling as well as refusals, and any
// message has been shown by then, so callers just return. Whether the code is already taken is
// left to them, since each level has its own key.
std::optional<TypedCode> TForm1::askNewCode(ClassifierLevel level, TTable& table, const QString& caption, int maximum)
{
    // Edits are posted first because lastCode below moves the list off its current row.
    PostPendingEdits();
    MenuInsertAllowed = false;
    if (!table.active())
        return std::nullopt;
    if (table.readOnly()) {
        m_env.prompter.message(kEditingOffMessage);
        return std::nullopt;
    }
    // A group without its section (or a subgroup without its group) would be written under code 0 of
    // a parent that does not exist, and would turn up under whatever entry 0 is made there later.
    TTable* parent = level == ClassifierLevel::Group      ? TableTop
                     : level == ClassifierLevel::Subgroup ? TableGrp
                                                          : nullptr;
    if (parent && !(parent->active() && parent->hasCurrentRow())) {
        PlayEventSound(u"Q2.wav"_s);
        m_env.prompter.message(noParentMessage(level));
        return std::nullopt;
    }
    const QString proposal = proposedCode(lastCode(table));
    PlayEventSound(u"Yes.wav"_s);
    const std::optional<QString> answer = m_env.prompter.inputBox(caption, kCodePrompt, proposal, false);
    if (!answer)
        return std::nullopt;
    const TypedCode code = readTypedCode(*answer, maximum);
    switch (code.verdict) {
    case TypedCode::Verdict::NotANumber:
        PlayEventSound(u"Q2.wav"_s);
        m_env.prompter.message(notANumberMessage(code.text));
        return std::nullopt;
    case TypedCode::Verdict::OutOfRange:
        PlayEventSound(u"Q2.wav"_s);
        m_env.prompter.message(codeOutOfRangeMessage(code.text, maximum));
        return std::nullopt;
    case TypedCode::Verdict::Accepted:
        break;
    }
    return code;
}

void TForm1::N7Click()
{
    const ClassifierLevel level = ClassifierLevel::Section;
    const std::optional<TypedCode> code = askNewCode(level, *TableTop, newEntryCaption(level), kMaxClassifierCode);
    if (!code)
        return;
    // A section is looked up by its bare code, the lower levels by a composed identifier.
    if (TableTop->findKey(code->value)) {
        PlayEventSound(u"roar.wav"_s);
        m_env.prompter.message(codeAlreadyUsedMessage(level, code->text));
        return;
    }
    {
        const InsertPermission insert(MenuInsertAllowed);
        appendEntry(*TableTop, code->value, QVariant());
        TableTop->last();
        // The new section has to be current here: with code 7, the group below takes CODETOPIC 7
        // from it, and the subgroup then takes 7 and 1 from that group.
        TableTop->findKey(code->value);
        appendEntry(*TableGrp, 1, QVariant());
        TableGrp->last();
        appendEntry(*TableSGrp, 1, QVariant());
        TableSGrp->last();
    }
    DBGrid1->setFocus();
}

void TForm1::N8Click()
{
    const ClassifierLevel level = ClassifierLevel::Group;
    const std::optional<TypedCode> code = askNewCode(level, *TableGrp, newEntryCaption(level), kMaxClassifierCode);
    if (!code)
        return;
    // Composed just as TableGrpBeforePost fills IDTHIS, so the same id serves to detect a
    // duplicate and to find the new row after the post.
    const QString id = MakeGroupId(currentCode(*TableTop), code->value);
    if (TableGrp->findKey(id)) {
        PlayEventSound(u"roar.wav"_s);
        m_env.prompter.message(codeAlreadyUsedMessage(level, code->text));
        return;
    }
    {
        const InsertPermission insert(MenuInsertAllowed);
        appendEntry(*TableGrp, code->value, privateGroupOf(*TableTop));
        // Puts the list on the new group, from which the first subgroup takes its codes, IDGROUP
        // and private group.
        TableGrp->findKey(id);
        appendEntry(*TableSGrp, 1, privateGroupOf(*TableGrp));
        TableSGrp->last();
    }
    DBGrid2->setFocus();
}

void TForm1::N9Click()
{
    const ClassifierLevel level = ClassifierLevel::Subgroup;
    const std::optional<TypedCode> code = askNewCode(level, *TableSGrp, newEntryCaption(level), kMaxClassifierCode);
    if (!code)
        return;
    const QString id = MakeSubgroupId(currentCode(*TableTop), currentCode(*TableGrp), code->value);
    if (TableSGrp->findKey(id)) {
        PlayEventSound(u"roar.wav"_s);
        m_env.prompter.message(codeAlreadyUsedMessage(level, code->text));
        return;
    }
    {
        const InsertPermission insert(MenuInsertAllowed);
        appendEntry(*TableSGrp, code->value, privateGroupOf(*TableGrp));
        TableSGrp->findKey(id);
    }
    DBGrid3->setFocus();
}

void TForm1::TableGrpBeforePost()
{
    TTable& grp = *TableGrp;
    // An edited group stays under the section it was read under; only a new one takes the current.
    const std::optional<TRow> stored = grp.state() == TableState::Edit ? grp.currentRow() : std::nullopt;
    const int topic = stored ? stored->values.value(grp.fieldByName(u"CODETOPIC"_s).index()).toInt()
                             : currentCode(*TableTop);
    grp.fieldByName(u"CODETOPIC"_s).setAsInteger(topic);
    grp.fieldByName(u"IDTHIS"_s).setAsString(MakeGroupId(topic, grp.fieldByName(u"CODE"_s).asInteger()));
}

void TForm1::TableSGrpBeforePost()
{
    TTable& sgrp = *TableSGrp;
    TTable& grp = *TableGrp;
    int topic = 0;
    int group = 0;
    QString idGroup;
    if (const std::optional<TRow> stored = sgrp.state() == TableState::Edit ? sgrp.currentRow() : std::nullopt) {
        // An edited subgroup stays under the group it was read under.
        const auto value = [&](const QString& name) { return stored->values.value(sgrp.fieldByName(name).index()); };
        topic = value(u"CODETOPIC"_s).toInt();
        group = value(u"CODEGROUP"_s).toInt();
        idGroup = value(u"IDGROUP"_s).toString();
    } else if (grp.active() && grp.hasCurrentRow()) {
        topic = grp.fieldByName(u"CODETOPIC"_s).asInteger();
        group = grp.fieldByName(u"CODE"_s).asInteger();
        idGroup = grp.fieldByName(u"IDTHIS"_s).asString();
    }
    sgrp.fieldByName(u"CODETOPIC"_s).setAsInteger(topic);
    sgrp.fieldByName(u"CODEGROUP"_s).setAsInteger(group);
    sgrp.fieldByName(u"IDGROUP"_s).setAsString(idGroup);
    sgrp.fieldByName(u"IDTHIS"_s).setAsString(MakeSubgroupId(topic, group, sgrp.fieldByName(u"CODE"_s).asInteger()));
}
