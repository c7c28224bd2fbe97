/*
 * Asks which columns to export, how wide each is and what separates them. The constructor fills
 * m_checks and m_widths, and a column's index in them is also its index in AcceptedWidths. While
 * the dialog runs, the check boxes enable their width edits, and the edits are checked on each
 * change and on leaving. RunExportOptions then reads the controls once more and decides whether
 * the export may go on. setPrompts should come before the first run, because the messages and the
 * guard come from there.
 */
#include "dialogs/DlgExp1.h"

#include "db/errors.h"
#include "dialogs/dialogbuttons.h"
#include "util/__Str.h"
#include "util/wholenumber.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TDlgSelForExp1::TDlgSelForExp1(QWidget* parent) : QDialog(parent)
{
    setObjectName(u"DlgSelForExp1"_s);
    setWindowTitle(u"Дополнительные условия :"_s);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(this);
    Label1->setObjectName(u"Label1"_s);
    Label1->setWordWrap(true);
    Label1->setAutoFillBackground(true);
    Label1->setStyleSheet(u"QLabel { background: #0000ff; color: #00ffff; padding: 3px; }"_s);
    layout->addWidget(Label1);

    auto* columns = new QGroupBox(u"Информация, которую нужно экспортировать : "_s, this);
    columns->setObjectName(u"GroupBox1"_s);
    auto* grid = new QGridLayout(columns);
    // The double pointers let one loop set both the named members and the indexed arrays, so the
    // two views of a column cannot drift apart.
    struct Row
    {
        QCheckBox** check;
        QLineEdit** width;
        const char16_t* checkName;
        const char16_t* widthName;
        QString caption;
        bool checked;
        int defaultWidth;
    };
    // The order of the rows fixes the column indexes 0 to 4, which the CheckBox2Click to
    // CheckBox6Click handlers repeat as plain numbers: moving a row means changing them too.
    const std::array<Row, kColumns> rows{{
        {&CheckBox2, &Edit2, u"CheckBox2", u"Edit2", u"Имя Документа"_s, true, 60},
        {&CheckBox3, &Edit3, u"CheckBox3", u"Edit3", u"Имя Файла документа"_s, false, 64},
        {&CheckBox4, &Edit4, u"CheckBox4", u"Edit4", u"Имя компьютера (регистрации)"_s, true, 12},
        {&CheckBox5, &Edit5, u"CheckBox5", u"Edit5", u"Кто регистрировал"_s, false, 12},
        {&CheckBox6, &Edit6, u"CheckBox6", u"Edit6", u"Дата регистрации"_s, false, 10},
    }};
    int r = 0;
    for (const Row& row : rows) {
        auto* check = new QCheckBox(row.caption, columns);
        check->setObjectName(QString::fromUtf16(row.checkName));
        check->setChecked(row.checked);
        auto* width = new QLineEdit(QString::number(row.defaultWidth), columns);
        width->setObjectName(QString::fromUtf16(row.widthName));
        width->setMaximumWidth(60);
        width->setEnabled(row.checked);
        width->installEventFilter(this);
        // Connected after the default text is set, so filling the edit raises no check. The guard
        // wraps the handler because Edit2Change reports bad input by throwing.
        connect(width, &QLineEdit::textChanged, this,
                [this, width] { guarded([this, width] { Edit2Change(*width); }); });
        grid->addWidget(check, r, 0);
        grid->addWidget(new QLabel(u"размер ="_s, columns), r, 1);
        grid->addWidget(width, r, 2);
        grid->addWidget(new QLabel(u"симв."_s, columns), r, 3);
        *row.check = check;
        *row.width = width;
        m_checks.at(size_t(r)) = check;
        m_widths.at(size_t(r)) = width;
        ++r;
    }
    layout->addWidget(columns);
    // The initial setChecked calls came before these connections; the loop has therefore set the
    // enabled state of each edit itself.
    connect(CheckBox2, &QCheckBox::toggled, this, &TDlgSelForExp1::CheckBox2Click);
    connect(CheckBox3, &QCheckBox::toggled, this, &TDlgSelForExp1::CheckBox3Click);
    connect(CheckBox4, &QCheckBox::toggled, this, &TDlgSelForExp1::CheckBox4Click);
    connect(CheckBox5, &QCheckBox::toggled, this, &TDlgSelForExp1::CheckBox5Click);
    connect(CheckBox6, &QCheckBox::toggled, this, &TDlgSelForExp1::CheckBox6Click);

    auto* separatorRow = new QHBoxLayout;
    separatorRow->addWidget(new QLabel(u"Разделитель : "_s, this));
    Edit1 = new QLineEdit(u"|"_s, this);
    Edit1->setObjectName(u"Edit1"_s);
    Edit1->setToolTip(u"Не более 3-х символов"_s);
    Edit1->setMaximumWidth(60);
    separatorRow->addWidget(Edit1);
    separatorRow->addStretch();
    layout->addLayout(separatorRow);

    CheckBox1 = new QCheckBox(u"Вывести заголовки Таблиц"_s, this);
    CheckBox1->setObjectName(u"CheckBox1"_s);
    CheckBox1->setChecked(true);
    layout->addWidget(CheckBox1);
    CheckBox0 = new QCheckBox(u"Убрать в колонках пробелы слева и справа"_s, this);
    CheckBox0->setObjectName(u"CheckBox0"_s);
    layout->addWidget(CheckBox0);

    const DialogButtons buttons = addOkCancelButtons(*this, *layout);
    OKBtn = buttons.ok;
    CancelBtn = buttons.cancel;
    // The dialog follows its layout's size hint and cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TDlgSelForExp1::setPrompts(Prompts prompts)
{
    m_prompts = std::move(prompts);
}

// Without a guard the command runs directly, and what it throws goes on to the caller.
void TDlgSelForExp1::guarded(const std::function<void()>& command)
{
    if (m_prompts.guard)
        m_prompts.guard(command);
    else
        command();
}

void TDlgSelForExp1::enableWidthOf(int column)
{
    columnWidth(column)->setEnabled(columnCheck(column)->isChecked());
}

void TDlgSelForExp1::CheckBox2Click()
{
    enableWidthOf(0);
}

void TDlgSelForExp1::CheckBox3Click()
{
    enableWidthOf(1);
}

void TDlgSelForExp1::CheckBox4Click()
{
    enableWidthOf(2);
}

void TDlgSelForExp1::CheckBox5Click()
{
    enableWidthOf(3);
}

void TDlgSelForExp1::CheckBox6Click()
{
    enableWidthOf(4);
}

// An empty field passes, so that the user can clear it before typing a new number; Edit2Exit deals
// with a field left empty. Only a copy is trimmed, and the edit keeps the refused text.
void TDlgSelForExp1::Edit2Change(QLineEdit& edit)
{
    QString text = edit.text();
    TrimBlanks(text);
    if (!text.isEmpty() && !ParseWholeNumber(text))
        throw EMyInvalid(u"Ошибка ввода! Будьте внимательней."_s);
}

// Only tells the user: the focus is not returned and no value is filled in.
void TDlgSelForExp1::Edit2Exit(QLineEdit& edit)
{
    QString text = edit.text();
    TrimBlanks(text);
    if (text.isEmpty() && m_prompts.message)
        m_prompts.message(u"Бестолочь! Поле пустое !"_s);
}

bool TDlgSelForExp1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        // Leaving the edit for another control of the dialog, not the dialog losing the focus to a
        // box or another window. The box comes after the focus has moved, never inside the move.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        auto* edit = qobject_cast<QLineEdit*>(watched);
        if (edit && m_running && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            // The dialog may have closed before the timer fires, hence the second look at
            // m_running. With this as the context, the call is dropped if the dialog is destroyed.
            QTimer::singleShot(0, this, [this, edit] {
                if (m_running)
                    Edit2Exit(*edit);
            });
        }
    }
    // The event is passed on, not swallowed, because the edit must still handle its own loss of
    // focus.
    return QDialog::eventFilter(watched, event);
}

bool TDlgSelForExp1::RunExportOptions()
{
    // Brings the edits in line with the check boxes before showing, whatever an earlier run left
    // enabled.
    for (QLineEdit* width : m_widths)
        width->setEnabled(false);
    for (int column = 0; column < kColumns; ++column)
        if (columnCheck(column)->isChecked())
            columnWidth(column)->setEnabled(true);

    // Set only around the modal run, so focus changes outside it raise no message about an empty
    // field.
    m_running = true;
    const int result = m_prompts.runModal ? m_prompts.runModal(*this) : exec();
    m_running = false;
    // On cancel AcceptedWidths keeps the values of the last accepted run, though the controls keep
    // what was typed.
    if (result != QDialog::Accepted)
        return false;

    // 64 bits, so that adding up five large int widths cannot overflow.
    qint64 total = 0;
    for (int column = 0; column < kColumns; ++column) {
        int width = 0;
        if (columnCheck(column)->isChecked()) {
            QString text = columnWidth(column)->text();
            TrimBlanks(text);
            // An empty or unreadable width does not stop the export here: it counts as 0, the same
            // value an unchecked column gets.
            width = ParseWholeNumber(text).value_or(0);
            total += width;
        }
        AcceptedWidths.at(size_t(column)) = width;
    }

    QString separator = Edit1->text();
    TrimBlanks(separator);
    if (separator.isEmpty())
        separator = u"|"_s;
    // Applied after trimming, so blanks at the ends do not use up the three characters: ";;;;"
    // becomes ";;;".
    if (separator.size() > 3)
        separator.truncate(3);
    // Written back because the caller takes the separator from Edit1, and the next run starts with
    // it.
    Edit1->setText(separator);

    // A sum of 234 still passes and 235 is refused. All five default widths give 60 + 64 + 12 + 12
    // + 10 = 158. Separators are not counted, and AcceptedWidths already holds the new widths when
    // this returns false.
    if (m_widthLimited && total > 234) {
        if (m_prompts.message)
            m_prompts.message(u"Длина строки будет слишком большой !"_s);
        return false;
    }
    return true;
}
