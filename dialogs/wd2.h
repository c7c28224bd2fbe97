#pragma once

#include "dialogs/dbcontrols.h"

#include <QDialog>

class DBGrid;
class DBNavigator;
class QPushButton;
class TTable;
class VeltDatabase;

// The private groups dialog "Группы Пользователей" (unit wd2). Its member table is also the one
// the privacy check reads: it stays open from the login on, except while the dialog is shown.
class TDlgGrpUser final : public QDialog
{
    Q_OBJECT

public:
    TDlgGrpUser(VeltDatabase& database, QWidget* parent = nullptr);

    void setGuard(ControlGuard guard);

    TTable* TableGrpUser = nullptr;
    TTable* TableUserInGrp = nullptr;
    DBNavigator* DBNavigator2 = nullptr;
    DBGrid* DBGrid2 = nullptr;
    DBNavigator* DBNavigator1 = nullptr;
    DBGrid* DBGrid1 = nullptr;
    QPushButton* OKBtn = nullptr;
};
