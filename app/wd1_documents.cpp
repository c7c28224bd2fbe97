#include "app/documentrules.h"
#include "app/services.h"
#include "app/wd1.h"
#include "db/documenthistory.h"
#include "db/components.h"
#include "db/errors.h"
#include "db/ttable.h"
#include "db/ttablemodel.h"
#include "dialogs/dbcontrols.h"
#include "util/__Str.h"

#include <QAction>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>

using namespace Qt::StringLiterals;

namespace {

SubgroupClassification currentSubgroup(TTable& sgrp)
{
    if (!sgrp.active() || !sgrp.hasCurrentRow())
        return {};
    return {sgrp.fieldByName(u"CODETOPIC"_s).asInteger(), sgrp.fieldByName(u"CODEGROUP"_s).asInteger(),
            sgrp.fieldByName(u"CODE"_s).asInteger(),      sgrp.fieldByName(u"IDGROUP"_s).asString(),
            sgrp.fieldByName(u"IDTHIS"_s).asString(),     sgrp.fieldByName(u"CODEGRPPRIVATE"_s).asInteger()};
}

QString currentText(TTable& table, const QString& field)
{
    return table.active() && table.hasCurrentRow() ? table.fieldByName(field).asString() : QString();
}

int currentInteger(TTable& table, const QString& field)
{
    return table.active() && table.hasCurrentRow() ? table.fieldByName(field).asInteger() : 0;
}

// BitBtn1's own switch tells the two lists apart; a disabled box around it changes nothing.
bool isNormalList(const QPushButton& bitBtn1)
{
    return bitBtn1.isEnabledTo(bitBtn1.parentWidget());
}

// The palette, as the window gives the line at its start: a style sheet would re-polish it and lay
// its row out again on each entry to the whole list and out of it.
void setSilver(QLineEdit& edit, bool silver)
{
    edit.setReadOnly(silver);
    if (!silver) {
        edit.setPalette(QPalette());
        return;
    }
    QPalette palette = edit.palette();
    palette.setColor(QPalette::Base, QColor(0xc0, 0xc0, 0xc0));
    edit.setPalette(palette);
}

} // namespace

// DBGrid4DrawDataCell: the usual drawing first, then the marks of the row over it.
class DocumentCellDelegate final : public QStyledItemDelegate
{
public:
    DocumentCellDelegate(TForm1& form, QObject* parent) : QStyledItemDelegate(parent), m_form(form) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        DocumentCellLook look;
        try {
            look =
                m_form.DBGrid4DrawDataCell(index.row(), index.column(), option.state.testFlag(QStyle::State_HasFocus));
        } catch (const EDatabaseError&) {
            // No box from inside a paint: the cell keeps the usual look and the next command meets
            // the error.
            look = {};
        }
        // A marked cell is filled whole with its background below: the usual drawing under it would
        // never be seen, and laying out its text twice costs the grid's paint dearly.
        // The font is changed only where it differs from the cell before: setting one asks the grid
        // for its screen, up through every parent in the window, and the marked rows are many. It
        // stays past the cell; the usual drawing is given the usual font back.
        if (!look.restyled) {
            if (painter->font() != option.font)
                painter->setFont(option.font);
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        const QColor background =
            look.background.value_or(option.palette.color(selected ? QPalette::Highlight : QPalette::Base));
        // A mark's own light background replaces the selection's: the selection's white letters
        // would vanish on it.
        const bool onSelection = selected && !look.background;
        const QColor text =
            look.foreground.value_or(option.palette.color(onSelection ? QPalette::HighlightedText : QPalette::Text));
        QFont font = option.font;
        font.setBold(look.bold);
        if (painter->font() != font)
            painter->setFont(font);
        painter->save();
        painter->fillRect(option.rect, background);
        painter->setPen(text);
        // One line from the top-left corner, cut at the cell's edge: drawn from its baseline, the
        // text is shaped once and never laid out for line breaks.
        const QRect area = option.rect.adjusted(2, 1, -2, 0);
        painter->setClipRect(area, Qt::IntersectClip);
        painter->drawText(QPoint(area.left(), area.top() + QFontMetrics(font).ascent()),
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }

private:
    TForm1& m_form;
};

void TForm1::createDocumentGridMarks()
{
    DBGrid4->setItemDelegate(new DocumentCellDelegate(*this, DBGrid4));
}

DocumentCellLook TForm1::DBGrid4DrawDataCell(int row, int column, bool focused)
{
    TField* field = DBGrid4->tableModel()->fieldAt(column);
    if (!field)
        return {};
    const std::optional<DocumentMarks> marks = documentMarksOf(row);
    if (!marks)
        return {};
    return documentCellLook({field->name(), marks->netCompReg, marks->nameUserEdit, marks->labelSpec, focused},
                            EditNameComp->text(), EditNameGlobalCOMP->text());
}

std::optional<TForm1::DocumentMarks> TForm1::documentMarksOf(int row)
{
    TTableModel* model = DBGrid4->tableModel();
    const QModelIndex index = model->index(row, 0);
    if (!index.isValid())
        return std::nullopt;
    TTable& doc = *TableDoc;
    // The current row shows what is being typed into it.
    if (index.data(TTableModel::IsCurrentRowRole).toBool() && doc.hasCurrentRow())
        return DocumentMarks{doc.fieldByName(u"NETCOMPREG"_s).asString(), doc.fieldByName(u"NAMEUSEREDIT"_s).asString(),
                             doc.fieldByName(u"LABELSPEC"_s).asInteger()};
    // The grid's rows carry every field of the component, hidden ones too: nothing more is read.
    const TRow* stored = model->storedRow(row);
    if (!stored)
        return std::nullopt;
    const auto value = [&](const QString& name) {
        TField& field = doc.fieldByName(name);
        return field.textOf(stored->values.value(field.index()));
    };
    return DocumentMarks{value(u"NETCOMPREG"_s), value(u"NAMEUSEREDIT"_s),
                         stored->values.value(doc.fieldByName(u"LABELSPEC"_s).index()).toInt()};
}

// The subgroup a document row is posted under: the current one for a new row and for the move of
// the classification change; otherwise the one the row was read under, so that no other post can
// carry a document into another subgroup.
SubgroupClassification TForm1::postingSubgroup()
{
    const SubgroupClassification current = currentSubgroup(*TableSGrp);
    TTable& doc = *TableDoc;
    const std::optional<TRow> stored = doc.currentRow();
    if (doc.state() != TableState::Edit || !stored || m_reclassifying)
        return current;
    const auto storedValue = [&](const QString& name) {
        const TField& field = doc.fieldByName(name);
        return stored->values.value(field.index());
    };
    const QString idSubgroup = TrimmedBlanks(storedValue(u"IDSUBGROUP"_s).toString());
    if (idSubgroup == TrimmedBlanks(current.idThis))
        return current;
    return {storedValue(u"CODETOPIC"_s).toInt(), storedValue(u"CODEGROUP"_s).toInt(),
            storedValue(u"CODESUBGROUP"_s).toInt(), storedValue(u"IDGROUP"_s).toString(), idSubgroup, 0};
}

void TForm1::TableDocBeforePost()
{
    TTable& doc = *TableDoc;
    const auto text = [&doc](const QString& name) { return doc.fieldByName(name).asString(); };
    const auto integer = [&doc](const QString& name) { return doc.fieldByName(name).asInteger(); };
    DocumentPostFields row;
    row.code = integer(u"CODE"_s);
    row.nameDoc = text(u"NAMEDOC"_s);
    row.nameFile = text(u"NAMEFILE"_s);
    row.netCompReg = text(u"NETCOMPREG"_s);
    row.nameDocFind = text(u"NAMEDOCFIND"_s);
    row.nameUserEdit = text(u"NAMEUSEREDIT"_s);
    row.codeGrpPrivate = integer(u"CODEGRPPRIVATE"_s);

    // A name changed in the grid is a rename; the name a registration gives its new row is not.
    // Its entry in the history is written with the row, in one transaction.
    if (doc.state() == TableState::Edit && doc.hasCurrentRow()) {
        const int nameField = doc.fieldByName(u"NAMEDOC"_s).index();
        const QString before = TrimmedBlanks(doc.currentRow()->values.value(nameField).toString());
        if (!before.isEmpty() && before != kPlaceholderName && before != TrimmedBlanks(row.nameDoc)) {
            doc.writeAlong([this, before, nameField](const TRow& written) {
                const QString now = TrimmedBlanks(written.values.value(nameField).toString());
                if (now != before)
                    appendHistory(m_database, {written.id, DocumentAction::Renamed, now, m_state.CurrentUserName,
                                               EditNameComp->text(), u"%1 -> %2"_s.arg(before, now)});
            });
        }
    }
    const DocumentPostFields out =
        applyDocumentPostRule(row, postingSubgroup(),
                              {m_state.IsSystemAdministrator > 0, m_state.CurrentUserName, m_env.clock.now()});

    doc.fieldByName(u"CODETOPIC"_s).setAsInteger(out.codeTopic);
    doc.fieldByName(u"CODEGROUP"_s).setAsInteger(out.codeGroup);
    doc.fieldByName(u"CODESUBGROUP"_s).setAsInteger(out.codeSubgroup);
    doc.fieldByName(u"IDGROUP"_s).setAsString(out.idGroup);
    doc.fieldByName(u"IDSUBGROUP"_s).setAsString(out.idSubgroup);
    doc.fieldByName(u"IDTHISFULL"_s).setAsString(out.idThisFull);
    doc.fieldByName(u"NETCOMPREG"_s).setAsString(out.netCompReg);
    doc.fieldByName(u"NAMEDOC"_s).setAsString(out.nameDoc);
    doc.fieldByName(u"NAMEFILE"_s).setAsString(out.nameFile);
    doc.fieldByName(u"NAMEDOCFIND"_s).setAsString(out.nameDocFind);
    doc.fieldByName(u"CODEGRPPRIVATE"_s).setAsInteger(out.codeGrpPrivate);
    doc.fieldByName(u"NAMEUSEREDIT"_s).setAsString(out.nameUserEdit);
}

void TForm1::TableDocAfterPost()
{
    if (isNormalList(*BitBtn1))
        EditFind->setText(UpperCasedCyr(TrimmedBlanks(currentText(*TableDoc, u"NAMEDOC"_s))));
}

void TForm1::TableDocAfterScroll()
{
    DisplayDocumentLocation();
    TableDocAfterPost();
}

void TForm1::EditFindChange()
{
    if (isNormalList(*BitBtn1) || !TableDoc->active())
        return;
    TableDoc->findNearest(UpperCasedCyr(TrimmedBlanks(EditFind->text())));
    // The panel follows the document that the user now sees, once the typing stops: its file checks
    // may go to a share, and a burst of keys needs them only for the document it ends on.
    DisplayDocumentLocationSoon();
}

void TForm1::BitBtn1Click()
{
    PostPendingEdits();
    setAcceptFiles(false);
    N4->setEnabled(false);
    N5->setEnabled(false);
    BitBtn1->setEnabled(false);
    BitBtn2->setEnabled(true);
    setSilver(*EditFind, false);
    DocumentFilterEnabled = false;
    WholeListMode = true;
    m_state.CodeTopStart = currentInteger(*TableTop, u"CODE"_s);
    m_state.idGrpStart = currentText(*TableGrp, u"IDTHIS"_s);
    m_state.idSGrpStart = currentText(*TableSGrp, u"IDTHIS"_s);
    m_state.idDocStart = currentText(*TableDoc, u"NAMEDOCFIND"_s);
    // The panel is refreshed once, where the list ends, not at each of its moves on the way.
    withDocumentLocationHeld([this] {
        // The classifier's grids are hidden before their tables close: a hidden grid lays out
        // nothing for the emptied model.
        GroupBox2->hide();
        // Hidden, the classifier gets no height from the splitter: its grids are not laid out for
        // that, only once it is shown again.
        GroupBox2->layout()->setEnabled(false);
        // The splitter would hide the handle under it only as it lays itself out, and that hiding asks
        // for a second layout and repaint of the window after the first.
        Splitter1->handle(Splitter1->indexOf(GroupBox2) + 1)->hide();
        TableSGrp->close();
        TableGrp->close();
        TableTop->close();
        TableDoc->close();
        TableDoc->setReadOnly(true);
        // The order is switched before the open, so that a saved key that is not found leaves the list
        // on the first row of that order.
        TableDoc->setIndexName(u"LISTDOC_NAMEDOCFIND"_s);
        // The open and the find in one: the list's first rows would be read only to be left at once.
        TableDoc->openOnKey(m_state.idDocStart);
    });
}

void TForm1::BitBtn2Click()
{
    PostPendingEdits();
    m_state.idDocStart = currentText(*TableDoc, u"IDTHISFULL"_s);
    m_state.CodeTopStart = currentInteger(*TableDoc, u"CODETOPIC"_s);
    m_state.idGrpStart = currentText(*TableDoc, u"IDGROUP"_s);
    m_state.idSGrpStart = currentText(*TableDoc, u"IDSUBGROUP"_s);
    // The cascade moves the list many times over: the panel is refreshed once, where it ends.
    withDocumentLocationHeld([this] {
        TableTop->open();
        TableGrp->open();
        TableSGrp->open();
        TableDoc->close();
        if (editingMode())
            TableDoc->setReadOnly(false);
        TableDoc->setIndexName(u"LISTDOC_IDTHISFULL"_s);
        TableDoc->open();
        DocumentFilterEnabled = true;
        WholeListMode = false;
        RestoreClassifierPosition();
    });
    if (!TableDoc->readOnly())
        setAcceptFiles(true);
    N4->setEnabled(true);
    N5->setEnabled(true);
    BitBtn1->setEnabled(true);
    BitBtn2->setEnabled(false);
    setSilver(*EditFind, true);
    GroupBox2->show();
    GroupBox2->layout()->setEnabled(true);
    GroupBox2->layout()->invalidate();
    GroupBox2->layout()->activate();
}
