#include "dialogs/DlgExp1.h"

#include "dialogs/dialogbuttons.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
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
    const Row rows[] = {
        {&CheckBox2, &Edit2, u"CheckBox2", u"Edit2", u"Имя Документа"_s, true, 60},
        {&CheckBox3, &Edit3, u"CheckBox3", u"Edit3", u"Имя Файла документа"_s, false, 64},
        {&CheckBox4, &Edit4, u"CheckBox4", u"Edit4", u"Имя компьютера (регистрации)"_s, true, 12},
        {&CheckBox5, &Edit5, u"CheckBox5", u"Edit5", u"Кто регистрировал"_s, false, 12},
        {&CheckBox6, &Edit6, u"CheckBox6", u"Edit6", u"Дата регистрации"_s, false, 10},
    };
    int r = 0;
    for (const Row& row : rows) {
        auto* check = new QCheckBox(row.caption, columns);
        check->setObjectName(QString::fromUtf16(row.checkName));
        check->setChecked(row.checked);
        auto* width = new QLineEdit(QString::number(row.defaultWidth), columns);
        width->setObjectName(QString::fromUtf16(row.widthName));
        width->setMaximumWidth(60);
        width->setEnabled(row.checked);
        connect(check, &QCheckBox::toggled, width, &QWidget::setEnabled);
        grid->addWidget(check, r, 0);
        grid->addWidget(new QLabel(u"размер ="_s, columns), r, 1);
        grid->addWidget(width, r, 2);
        grid->addWidget(new QLabel(u"симв."_s, columns), r, 3);
        *row.check = check;
        *row.width = width;
        ++r;
    }
    layout->addWidget(columns);

    auto* separatorRow = new QHBoxLayout;
    separatorRow->addWidget(new QLabel(u"Разделитель : "_s, this));
    Edit1 = new QLineEdit(u"|"_s, this);
    Edit1->setObjectName(u"Edit1"_s);
    Edit1->setToolTip(u"Не более 3-х символов"_s);
    Edit1->setMaxLength(3);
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
    layout->setSizeConstraint(QLayout::SetFixedSize);
}
