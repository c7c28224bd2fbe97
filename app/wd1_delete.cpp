#include "app/deleterules.h"
#include "app/prompter.h"
#include "app/wd1.h"
#include "db/connection.h"
#include "db/documenthistory.h"
#include "db/__DB.h"
#include "db/components.h"
#include "db/errors.h"
#include "db/keyrows.h"
#include "db/ttable.h"
#include "util/__Files.h"
#include "util/__Net.h"
#include "util/__Str.h"
#include "util/platform.h"
#include "util/platformreporter.h"

#include <QHash>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace {

QString currentText(TTable& table, const QString& field)
{
    return table.active() && table.hasCurrentRow() ? table.fieldByName(field).asString() : QString();
}

int currentCode(TTable& table)
{
    return table.active() && table.hasCurrentRow() ? table.fieldByName(u"CODE"_s).asInteger() : 0;
}

// A switch that a deletion turns off while it works on the level below, on again on every way out.
class SwitchedOff final
{
public:
    explicit SwitchedOff(bool& confirm) : m_confirm(confirm) { m_confirm = false; }
    ~SwitchedOff() { m_confirm = true; }
    SwitchedOff(const SwitchedOff&) = delete;
    SwitchedOff& operator=(const SwitchedOff&) = delete;

private:
    bool& m_confirm;
};

// The documents under an entry by their IDSUBGROUP, row ids in list order, per subgroup.
QHash<QString, QList<qint64>> documentsOfSubgroups(VeltDatabase& database, const SubgroupIdRange& subgroups)
{
    QHash<QString, QList<qint64>> out;
    const KeyRows rows{u"LISTDOC"_s, {{u"IDSUBGROUP"_s, subgroups.low, subgroups.high}}};
    for (const KeyedRow& row : rowsOf(database, rows, u"IDTHISFULL"_s))
        out[row.key.toString()].append(row.id);
    return out;
}

} // namespace

// One deletion started by hand: one busy cursor and one progress for the whole cascade, whichever
// handlers it runs through. The progress has no Cancel: the questions are the only way to stop.
// The documents under the entry are read once, when it starts: without an index on IDSUBGROUP each
// reading is a walk over the whole document table.
struct TForm1::DeleteCascade
{
    DeleteCascade(Prompter& prompter, const QString& caption, VeltDatabase& database, const SubgroupIdRange& under)
        : cursor(prompter), subgroups(under), documents(documentsOfSubgroups(database, under))
    {
        for (const QList<qint64>& rows : std::as_const(documents))
            total += int(rows.size());
        progress = prompter.startProgress(caption, total, false);
    }

    void step(const QString& subgroupName)
    {
        ++done;
        progress->step(done, cascadeStepText(subgroupName, done, total));
    }

    // The documents of one subgroup, in list order.
    QList<qint64> documentsOf(VeltDatabase& database, const QString& subgroup) const
    {
        if (subgroup >= subgroups.low && subgroup <= subgroups.high)
            return documents.value(subgroup);
        // A subgroup outside what was read at the start (a row whose identifier disagrees with its
        // codes) is read on its own.
        return documentsOfSubgroups(database, {subgroup, subgroup}).value(subgroup);
    }

    BusyCursor cursor;
    SubgroupIdRange subgroups;
    QHash<QString, QList<qint64>> documents; // by IDSUBGROUP
    std::unique_ptr<Progress> progress;
    int total = 0;
    int done = 0;
};

// Gives the outermost handler of a deletion its cascade, and takes it away when that handler ends.
class TForm1::DeleteCascadeScope final
{
public:
    DeleteCascadeScope(TForm1& form, ClassifierLevel level, TTable& entry, const SubgroupIdRange& documents)
        : m_form(form)
    {
        if (m_form.m_deleteCascade)
            return;
        m_own.emplace(m_form.m_env.prompter, cascadeCaption(level, currentText(entry, u"NAME"_s)), m_form.m_database,
                      documents);
        m_form.m_deleteCascade = &*m_own;
    }
    ~DeleteCascadeScope()
    {
        if (m_own)
            m_form.m_deleteCascade = nullptr;
    }
    DeleteCascadeScope(const DeleteCascadeScope&) = delete;
    DeleteCascadeScope& operator=(const DeleteCascadeScope&) = delete;

private:
    TForm1& m_form;
    std::optional<DeleteCascade> m_own;
};

void TForm1::bindDeleteHandlers()
{
    TableDoc->beforeDelete = [this](TTable&) { TableDocBeforeDelete(); };
    TableTop->beforeDelete = [this](TTable&) { TableTopBeforeDelete(); };
    TableGrp->beforeDelete = [this](TTable&) { TableGrpBeforeDelete(); };
    TableSGrp->beforeDelete = [this](TTable&) { TableSGrpBeforeDelete(); };
}

void TForm1::requireComputerAdministrator()
{
    if (m_state.IsComputerAdministrator > 0)
        return;
    PlayEventSound(u"badusr.wav"_s);
    throw EMyInvalid(deletetexts::kNotAdministrator);
}

void TForm1::askDeleteQuestions(ClassifierLevel level)
{
    const DeleteQuestions& questions = deleteQuestions(level);
    const std::pair<QString, const QString*> asked[] = {
        {u"ooo.wav"_s, &questions.first}, {u"roar.wav"_s, &questions.second}, {u"Q1.wav"_s, &questions.third}};
    for (const auto& [sound, question] : asked) {
        PlayEventSound(sound);
        if (!m_env.prompter.confirm(*question))
            throw EMyInvalid(deletetexts::kUserRefused);
    }
}

// The list below is restricted to the entry being deleted; each deletion of its current row runs
// the handler of that level, and the list moves on to the next row.
void TForm1::emptyListBelow(TTable& list)
{
    list.first();
    while (!list.isEmpty())
        list.deleteRecord();
}

void TForm1::TableTopBeforeDelete()
{
    requireComputerAdministrator();
    askDeleteQuestions(ClassifierLevel::Section);
    const int section = currentCode(*TableTop);
    DeleteCascadeScope cascade(*this, ClassifierLevel::Section, *TableTop,
                               subgroupIdsUnder(ClassifierLevel::Section, section));
    SwitchedOff groups(ConfirmGroupDelete);
    // The group list shows exactly this section's groups, whatever moved it last.
    ApplyGroupFilter();
    emptyListBelow(*TableGrp);
}

void TForm1::TableGrpBeforeDelete()
{
    requireComputerAdministrator();
    if (ConfirmGroupDelete)
        askDeleteQuestions(ClassifierLevel::Group);
    // The codes by which the subgroup list is restricted to this group.
    const int section = currentCode(*TableTop);
    const int group = currentCode(*TableGrp);
    DeleteCascadeScope cascade(*this, ClassifierLevel::Group, *TableGrp,
                               subgroupIdsUnder(ClassifierLevel::Group, section, group));
    SwitchedOff subgroups(ConfirmSubgroupDelete);
    ApplySubgroupFilter();
    emptyListBelow(*TableSGrp);
}

void TForm1::TableSGrpBeforeDelete()
{
    requireComputerAdministrator();
    if (ConfirmSubgroupDelete)
        askDeleteQuestions(ClassifierLevel::Subgroup);
    const QString id = currentText(*TableSGrp, u"IDTHIS"_s);
    DeleteCascadeScope cascade(*this, ClassifierLevel::Subgroup, *TableSGrp, {id, id});
    deleteSubgroupDocuments();
}

// The documents of the subgroup are those whose IDSUBGROUP is its IDTHIS, whatever the document
// list shows (another subgroup while a classification change is pending): they are visited through
// a component of their own, in list order, and the document list is re-read afterwards.
void TForm1::deleteSubgroupDocuments()
{
    PostIfEditing(*TableDoc);
    const QString id = currentText(*TableSGrp, u"IDTHIS"_s);
    const QString name = currentText(*TableSGrp, u"NAME"_s);
    const QList<qint64> rows = m_deleteCascade ? m_deleteCascade->documentsOf(m_database, id)
                                               : documentsOfSubgroups(m_database, {id, id}).value(id);
    int kept = 0;
    if (!rows.isEmpty()) {
        SwitchedOff documentQuestions(ConfirmDocumentDelete);
        TTable& pass = documentDeletePass();
        bool removed = false;
        // The document whose classification change is pending: the frozen list stands on it.
        const std::optional<qint64> moving = ClassificationChangePending && TableDoc->hasCurrentRow()
                                                 ? std::optional<qint64>(TableDoc->currentRow()->id)
                                                 : std::nullopt;
        const auto showList = [this, &pass, &removed, moving] {
            pass.close();
            if (!removed || !TableDoc->active())
                return;
            TableDoc->refresh();
            TableDocAfterScroll();
            // Were the change left pending, its second step would move whatever document the list
            // stands on now: with its document gone the change ends as by Cancel.
            if (moving && (!TableDoc->hasCurrentRow() || TableDoc->currentRow()->id != *moving)) {
                setClassificationChangePending(false);
                DocumentFilterEnabled = true;
                ApplyDocumentFilter();
                m_env.prompter.message(deletetexts::kMovedDocumentGone);
            }
        };
        try {
            pass.open();
            for (const qint64 row : rows) {
                if (m_deleteCascade)
                    m_deleteCascade->step(name);
                // A row that another computer deleted meanwhile is gone already.
                if (!pass.gotoRow(row))
                    continue;
                if (deleteDocumentFileOf(pass)) {
                    pass.deleteRecord();
                    removed = true;
                } else if (m_env.prompter.confirm(deletetexts::kWhatNext)) {
                    ++kept;
                } else {
                    throw EMyInvalid(deletetexts::kBreak);
                }
            }
        } catch (...) {
            showList();
            throw;
        }
        showList();
    }
    // Besides the documents kept, any registered in this subgroup meanwhile keep it: the post rule
    // gives them identifiers under the subgroup's own.
    const int section = TableSGrp->fieldByName(u"CODETOPIC"_s).asInteger();
    const int group = TableSGrp->fieldByName(u"CODEGROUP"_s).asInteger();
    const int subgroup = currentCode(*TableSGrp);
    const KeyRows arrived{u"LISTDOC"_s,
                          {{u"IDTHISFULL"_s, MakeDocumentId(section, group, subgroup, 0),
                            MakeDocumentId(section, group, subgroup, 99999)},
                           {u"IDSUBGROUP"_s, id, id}}};
    if (kept > 0 || countOf(m_database, arrived) > 0)
        throw EMyInvalid(deletetexts::kNotAllDeleted);
}

TTable& TForm1::documentDeletePass()
{
    if (!m_deletePass) {
        m_deletePass = new TTable(m_database, components::TableDoc(), this);
        m_deletePass->setObjectName(u"TableDocDeletePass"_s);
        m_deletePass->setReadOnly(false);
        m_deletePass->beforeDelete = [this](TTable& table) { documentBeforeDelete(table); };
    }
    return *m_deletePass;
}

void TForm1::TableDocBeforeDelete()
{
    documentBeforeDelete(*TableDoc);
}

void TForm1::documentBeforeDelete(TTable& document)
{
    // Everything is read before any box or connection, so that nothing in between moves the row.
    const QString netCompReg = currentText(document, u"NETCOMPREG"_s);
    const QString nameFile = currentText(document, u"NAMEFILE"_s);
    const LocationNames names{netCompReg, EditNameComp->text(), EditNameGlobalCOMP->text()};

    if (!mayDeleteDocument(m_state.IsComputerAdministrator > 0, netCompReg, names.thisComputer)) {
        PlayEventSound(u"badusr.wav"_s);
        throw EMyInvalid(deletetexts::kNotAdministrator);
    }
    const qint64 id = document.hasCurrentRow() ? document.currentRow()->id : 0;
    const QString nameDoc = TrimmedBlanks(currentText(document, u"NAMEDOC"_s));
    // While a subgroup deletion removes its documents it has dealt with their files itself.
    if (!ConfirmDocumentDelete) {
        deleteDocumentRowAlong(document, id, nameDoc, nameFile);
        return;
    }
    if (!IsDocumentAccessible()) {
        PlayEventSound(u"badusr.wav"_s);
        throw EMyInvalid(deletetexts::kPrivate);
    }
    platformReporter().defaultBeep();
    if (!m_env.prompter.confirm(deletetexts::kConfirmDocument))
        throw EMyInvalid(deletetexts::kUserRefused);
    // A name with a folder in it names no original: nothing outside the registration folders is
    // touched. An empty name names no file at all, and the row may go.
    if (!nameFile.isEmpty() && !isBareFileName(nameFile))
        throw EMyInvalid(badFileNameMessage(nameFile));

    const DriveLetterSession drive(networkDrive());
    const DocumentLocation location = documentLocationOf(names);
    if (location == DocumentLocation::Common || location == DocumentLocation::Foreign)
        DisconnectNetworkDrive(networkDrive());
    const OriginalFolder folder = ReachOriginalFolder(names, networkDrive());
    if (!folder.ok())
        throw EMyInvalid(unreachedOriginalRefusal(folder.failure));
    if (!nameFile.isEmpty()) {
        const QString path = folder.prefix + nameFile;
        if (fileExistsAt(path) && !DeleteFileChecked(path))
            throw EMyInvalid(undeletedOriginalRefusal(!folder.remote.isEmpty()));
    }
    // The earlier originals go with the document.
    removeVersionFiles(folder.prefix, id);
    deleteDocumentRowAlong(document, id, nameDoc, nameFile);
}

void TForm1::deleteDocumentRowAlong(TTable& document, qint64 id, const QString& nameDoc, const QString& nameFile)
{
    if (id == 0)
        return;
    document.writeAlong([this, id, nameDoc, nameFile](const TRow&) {
        deleteVersionRows(m_database, id);
        appendHistory(m_database,
                      {id, DocumentAction::Deleted, nameDoc, m_state.CurrentUserName, EditNameComp->text(), nameFile});
    });
}

bool TForm1::DeleteDocumentFile()
{
    return deleteDocumentFileOf(*TableDoc);
}

bool TForm1::deleteDocumentFileOf(TTable& document)
{
    const QString nameFile = currentText(document, u"NAMEFILE"_s);
    const LocationNames names{currentText(document, u"NETCOMPREG"_s), EditNameComp->text(), EditNameGlobalCOMP->text()};
    const DocumentLocation location = documentLocationOf(names);
    if (location == DocumentLocation::Undetermined)
        return false;
    if (nameFile.isEmpty())
        return true;
    if (!isBareFileName(nameFile)) {
        m_env.prompter.message(badFileNameMessage(nameFile));
        return false;
    }
    // The drive letter is touched only for another computer's original.
    std::optional<DriveLetterSession> drive;
    if (location != DocumentLocation::Own)
        drive.emplace(networkDrive());
    const OriginalFolder folder = ReachOriginalFolder(names, networkDrive());
    if (!folder.ok())
        return false;
    const QString path = folder.prefix + nameFile;
    if (fileExistsAt(path) && !DeleteFileChecked(path))
        return false;
    if (document.hasCurrentRow())
        removeVersionFiles(folder.prefix, document.currentRow()->id);
    return true;
}
