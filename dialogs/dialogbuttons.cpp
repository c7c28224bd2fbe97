/*
 * Builds the foot row of a dialog and wires its buttons; the dialog owns them, the returned
 * pointers only refer to them.
 */
#include "dialogs/dialogbuttons.h"

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>

using namespace Qt::StringLiterals;

DialogButtons addOkCancelButtons(QDialog& dialog, QBoxLayout& layout)
{
    DialogButtons b;
    auto* row = new QHBoxLayout;
    b.ok = new QPushButton(u"OK"_s, &dialog);
    b.ok->setObjectName(u"OKBtn"_s);
    b.ok->setDefault(true);
    b.cancel = new QPushButton(u"Cancel"_s, &dialog);
    b.cancel->setObjectName(u"CancelBtn"_s);
    row->addStretch();
    row->addWidget(b.ok);
    row->addWidget(b.cancel);
    // The row is created without a parent; from this call on the layout owns it.
    layout.addLayout(row);
    QObject::connect(b.ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(b.cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    return b;
}
