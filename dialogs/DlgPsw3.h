#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

// The login dialog "Вы Кто ?". Both boxes show "*" for every typed character: the name is
// typed as blind as the password.
class TPswDlg3 final : public QDialog
{
    Q_OBJECT

public:
    explicit TPswDlg3(QWidget* parent = nullptr);

    QLineEdit* User = nullptr;
    QLineEdit* Password = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
};
