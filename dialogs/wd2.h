#pragma once

#include "dialogs/dbcontrols.h"

#include <QDialog>
#include <functional>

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

    // What the main window lends the dialog: the wrapper that shows refusals and database errors,
    // the grid's question before a row is deleted, and the running of a modal dialog.
    void setGuard(ControlGuard guard);
    void setConfirmDelete(const std::function<bool()>& confirm);
    void setModalRunner(std::function<int(QDialog&)> runModal) { m_runModal = std::move(runModal); }

    // Shows the dialog modally on both tables; afterwards only the member table is open, without
    // restriction, for the privacy check.
    void ShowPrivateGroups();
    // Lists only the members of the current group; new members are posted into it.
    void RestrictMembersToGroup();

    void TableGrpUserAfterScroll();
    void TableGrpUserBeforePost();
    void TableGrpUserBeforeDelete();
    void TableUserInGrpBeforePost();
    void DBGrid1Exit();
    void DBGrid2Exit();

    // The highest group code: every code above it would give the same member identifiers.
    static constexpr int kMaxGroupCode = 9999;

    TTable* TableGrpUser = nullptr;
    TTable* TableUserInGrp = nullptr;
    DBNavigator* DBNavigator2 = nullptr;
    DBGrid* DBGrid2 = nullptr;
    DBNavigator* DBNavigator1 = nullptr;
    DBGrid* DBGrid1 = nullptr;
    QPushButton* OKBtn = nullptr;

    // OK and the close box save what is typed first; a refused save keeps the dialog open.
    void done(int result) override;

private:
    void guarded(const std::function<void()>& command);
    void postBoth();

    ControlGuard m_guard;
    std::function<int(QDialog&)> m_runModal;
};
