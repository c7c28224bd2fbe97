#include "app/prompter.h"
#include "app/wd1.h"
#include "db/components.h"
#include "db/documenthistory.h"
#include "db/errors.h"
#include "db/ttable.h"
#include "util/__Str.h"

#include <QAction>
#include <QGroupBox>
#include <QTabWidget>

using namespace Qt::StringLiterals;

namespace {

// A document may not go where another one already has its code: both would carry one IDTHISFULL.
bool subgroupHoldsCode(VeltDatabase& database, const QString& documentId, qint64 movedRow)
{
    TTable probe(database, components::TableDoc());
    probe.setReadOnly(true);
    probe.open();
    probe.setRange(documentId, documentId);
    for (probe.first(); !probe.eof(); probe.next())
        if (probe.currentRow()->id != movedRow)
            return true;
    return false;
}

} // namespace

void TForm1::N18Click()
{
    PostPendingEdits();
    if (TN1->currentIndex() != 0) {
        PlayEventSound(u"ooo.wav"_s);
        m_env.prompter.message(u"Перейдите на страницу \"Документы\" !"_s);
        return;
    }
    if (!TableDoc->active())
        return;
    if (TableDoc->readOnly()) {
        m_env.prompter.message(u"Вначале нужно разрешить редактирование (Ctrl+F2)."_s);
        return;
    }
    if (!IsDocumentAccessible()) {
        m_env.prompter.message(u"Это приватизировано - у Вас нет допуска !"_s);
        return;
    }
    if (!ClassificationChangePending)
        startClassificationChange();
    else
        finishClassificationChange();
}

void TForm1::startClassificationChange()
{
    if (!m_env.prompter.confirm(u"Вы желаете изменить классификацию документа ? "_s))
        return;
    PlayForcedSound(u"q2.wav"_s);
    m_env.prompter.message(
        u"Теперь будьте внимательны! Сейчас Вы должны будете выбрать новые РАЗДЕЛ, ГРУППУ и ПОДГРУППУ "
        "классификатора. Как только Вы это сделаете, еще раз выберите этот же пункт меню : \"Изменить "
        "классификацию документа\", только теперь он будет отмечен галочкой. Ежели готовы, то нажмите Ок и "
        "приступайте !"_s);
    setClassificationChangePending(true);
    DocumentFilterEnabled = false;
}

void TForm1::finishClassificationChange()
{
    switch (m_env.prompter.yesNoCancel(u"Вы уверены ? Yes-да, No-продолжить, Cancel-отказ(ничего не меняя)"_s)) {
    case Prompter::Answer::No:
        return;
    case Prompter::Answer::Cancel:
        endClassificationChange();
        return;
    case Prompter::Answer::Yes:
        break;
    }
    // With an empty list the edit begins an insert, which the insert guard refuses: the change
    // stays pending.
    if (TableDoc->hasCurrentRow() && !classificationTargetAccepted())
        return;
    TTable& sgrp = *TableSGrp;
    TTable& doc = *TableDoc;
    doc.edit();
    doc.fieldByName(u"CODETOPIC"_s).setAsInteger(sgrp.fieldByName(u"CODETOPIC"_s).asInteger());
    doc.fieldByName(u"CODEGROUP"_s).setAsInteger(sgrp.fieldByName(u"CODEGROUP"_s).asInteger());
    doc.fieldByName(u"CODESUBGROUP"_s).setAsInteger(sgrp.fieldByName(u"CODE"_s).asInteger());
    doc.fieldByName(u"IDGROUP"_s).setAsString(sgrp.fieldByName(u"IDGROUP"_s).asString());
    doc.fieldByName(u"IDSUBGROUP"_s).setAsString(sgrp.fieldByName(u"IDTHIS"_s).asString());
    try {
        m_reclassifying = true;
        const QString from = TrimmedBlanks(doc.fieldByName(u"IDTHISFULL"_s).asString());
        const QString to = MakeDocumentId(sgrp.fieldByName(u"CODETOPIC"_s).asInteger(),
                                          sgrp.fieldByName(u"CODEGROUP"_s).asInteger(),
                                          sgrp.fieldByName(u"CODE"_s).asInteger(), doc.fieldByName(u"CODE"_s).asInteger());
        recordedDocumentChange(DocumentAction::Reclassified, u"%1 -> %2"_s.arg(from, to), [&] {
            doc.post();
            return true;
        });
        m_reclassifying = false;
    } catch (...) {
        // The move was not written (the row deleted by another computer, the server gone): the change
        // ends as Cancel would end it, and the error box says why.
        m_reclassifying = false;
        if (doc.active() && doc.state() != TableState::Browse)
            doc.cancel();
        const std::exception_ptr failure = std::current_exception();
        try {
            endClassificationChange();
        } catch (const EDatabaseError&) {
            // The lists are re-read at the next refresh; the box tells the failure of the move.
        }
        std::rethrow_exception(failure);
    }
    DocumentFilterEnabled = true;
    ApplyDocumentFilter();
    doc.refresh();
    setClassificationChangePending(false);
}

// The refusals of a move before anything is written; the change stays pending, so the user can
// choose again or cancel.
bool TForm1::classificationTargetAccepted()
{
    if (!TableSGrp->active() || !TableSGrp->hasCurrentRow()) {
        // Under no subgroup the document would drop out of the classifier, where nothing could find
        // it to move it back.
        PlayEventSound(u"roar.wav"_s);
        m_env.prompter.message(u"Подгруппа не выбрана : документ некуда переносить. Выберите подгруппу или "
                               "откажитесь от изменения (Cancel)."_s);
        return false;
    }
    const int code = TableDoc->fieldByName(u"CODE"_s).asInteger();
    const QString target = MakeDocumentId(TableSGrp->fieldByName(u"CODETOPIC"_s).asInteger(),
                                          TableSGrp->fieldByName(u"CODEGROUP"_s).asInteger(),
                                          TableSGrp->fieldByName(u"CODE"_s).asInteger(), code);
    if (subgroupHoldsCode(m_database, target, TableDoc->currentRow()->id)) {
        PlayEventSound(u"roar.wav"_s);
        m_env.prompter.message(u"В выбранной подгруппе уже есть документ с номером %1 : перенос невозможен. "
                               "Выберите другую подгруппу или откажитесь от изменения (Cancel)."_s.arg(code));
        return false;
    }
    return true;
}

void TForm1::endClassificationChange()
{
    setClassificationChangePending(false);
    DocumentFilterEnabled = true;
    ApplyDocumentFilter();
    TableDoc->refresh();
}

void TForm1::setClassificationChangePending(bool pending)
{
    for (QAction* item : {N1, N6, N23, N16, N35, N14, N29, N36, N19})
        item->setEnabled(!pending);
    GroupBox3->setEnabled(!pending);
    // A dropped file is "Новый документ" by another door: it would be registered under the subgroup
    // being chosen and take the frozen list's place.
    setAcceptFiles(!pending && TableDoc->active() && !TableDoc->readOnly() && !WholeListMode &&
                   TN1->currentIndex() == 0);
    N18->setChecked(pending);
    ClassificationChangePending = pending;
}
