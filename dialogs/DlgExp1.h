#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Options of the export of the document list, "Дополнительные условия :". Created once at
// start; every setting keeps its last value for the rest of the run.
class TDlgSelForExp1 final : public QDialog
{
    Q_OBJECT

public:
    explicit TDlgSelForExp1(QWidget* parent = nullptr);

    QLabel* Label1 = nullptr; // the chosen file's name
    QCheckBox* CheckBox2 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QCheckBox* CheckBox5 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QCheckBox* CheckBox6 = nullptr;
    QLineEdit* Edit6 = nullptr;
    QLineEdit* Edit1 = nullptr; // separator
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox0 = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
};
