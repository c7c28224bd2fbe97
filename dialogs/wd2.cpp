/*
 * Runs a modal dialog over two linked tables, the groups above and the members of the current
 * group below. A move to another group, or a saved group, sets a new range on the member table, so
 * the lower grid follows the upper one. A grid losing the focus and the closing of the dialog both
 * save through postBoth(), and the hooks set in the constructor check or complete a row before it
 * is written, refusing it by an exception. ShowPrivateGroups() opens both tables for the dialog
 * and reopens the member table alone afterwards.
 */
#include "dialogs/wd2.h"

#include "db/__DB.h"
#include "db/components.h"
#include "db/errors.h"
#include "db/ttable.h"
#include "util/__Str.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kAllButtons = DBNavigator::First | DBNavigator::Prior | DBNavigator::Next | DBNavigator::Last |
                            DBNavigator::Insert | DBNavigator::Delete | DBNavigator::Post | DBNavigator::Cancel |
                            DBNavigator::Refresh;

QGroupBox* tableBox(const QString& title, DBNavigator* navigator, DBGrid* grid, QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(navigator);
    layout->addWidget(grid, 1);
    return box;
}

} // namespace

TDlgGrpUser::TDlgGrpUser(VeltDatabase& database, QWidget* parent) : QDialog(parent)
{
    setObjectName(u"DlgGrpUser"_s);
    setWindowTitle(u"Группы Пользователей"_s);
    setModal(true);
    setFixedSize(520, 460);

    TableGrpUser = new TTable(database, components::TableGrpUser(), this);
    TableGrpUser->setObjectName(u"TableGrpUser"_s);
    TableUserInGrp = new TTable(database, components::TableUserInGrp(), this);
    TableUserInGrp->setObjectName(u"TableUserInGrp"_s);

    auto* layout = new QVBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    DBNavigator2 = new DBNavigator(*TableGrpUser, u"DBNavigator2"_s, kAllButtons, this);
    DBGrid2 = new DBGrid(*TableGrpUser, u"DBGrid2"_s, this);
    splitter->addWidget(tableBox(u"Список групп : "_s, DBNavigator2, DBGrid2, splitter));
    DBNavigator1 = new DBNavigator(*TableUserInGrp, u"DBNavigator1"_s, kAllButtons, this);
    DBGrid1 = new DBGrid(*TableUserInGrp, u"DBGrid1"_s, this);
    splitter->addWidget(tableBox(u"Пользователи группы : "_s, DBNavigator1, DBGrid1, splitter));
    layout->addWidget(splitter, 1);

    auto* bottom = new QHBoxLayout;
    OKBtn = new QPushButton(u"OK"_s, this);
    OKBtn->setObjectName(u"OKBtn"_s);
    OKBtn->setDefault(true);
    bottom->addStretch();
    bottom->addWidget(OKBtn);
    layout->addLayout(bottom);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);

    TableGrpUser->afterScroll = [this](TTable&) { TableGrpUserAfterScroll(); };
    // A group whose code was just saved lists its own members, as a move to it would.
    TableGrpUser->afterPost = [this](TTable&) { RestrictMembersToGroup(); };
    TableGrpUser->beforePost = [this](TTable&) { TableGrpUserBeforePost(); };
    TableGrpUser->beforeDelete = [this](TTable&) { TableGrpUserBeforeDelete(); };
    TableUserInGrp->beforePost = [this](TTable&) { TableUserInGrpBeforePost(); };
    // These run as slots, and an exception must not pass through Qt's signal delivery, so a
    // refused save is caught by guarded() here.
    connect(DBGrid1, &DBGrid::exited, this, [this] { guarded([this] { DBGrid1Exit(); }); });
    connect(DBGrid2, &DBGrid::exited, this, [this] { guarded([this] { DBGrid2Exit(); }); });
}

void TDlgGrpUser::setGuard(ControlGuard guard)
{
    m_guard = guard;
    DBNavigator1->setGuard(guard);
    DBNavigator2->setGuard(guard);
    DBGrid1->setGuard(guard);
    // The last use takes the guard by move; a line added after it would get an empty one.
    DBGrid2->setGuard(std::move(guard));
}

void TDlgGrpUser::setConfirmDelete(const std::function<bool()>& confirm)
{
    DBNavigator1->setConfirmDelete(confirm);
    DBNavigator2->setConfirmDelete(confirm);
    DBGrid1->setConfirmDelete(confirm);
    DBGrid2->setConfirmDelete(confirm);
}

void TDlgGrpUser::guarded(const std::function<void()>& command)
{
    // With no guard set, the two expected kinds of error end the command silently; any other
    // exception goes on to the caller.
    if (m_guard) {
        m_guard(command);
        return;
    }
    try {
        command();
    } catch (const EMyInvalid&) {
    } catch (const EDatabaseError&) {
    }
}

void TDlgGrpUser::postBoth()
{
    // The group goes first: a member takes its CODEGRP and IDTHIS from the group row, and a
    // refused group throws before the member is posted.
    PostIfEditing(*TableGrpUser);
    PostIfEditing(*TableUserInGrp);
}

void TDlgGrpUser::done(int result)
{
    // guarded() does not report failure, so the flag does: an exception in postBoth() skips the
    // assignment, and the dialog stays open.
    bool saved = false;
    guarded([this, &saved] {
        postBoth();
        saved = true;
    });
    if (saved)
        QDialog::done(result);
}

void TDlgGrpUser::ShowPrivateGroups()
{
    // Whatever stops the work below, the privacy check must get its member table back whole: a
    // table left restricted to one group would close the documents of every other group.
    struct Reopen
    {
        TDlgGrpUser& dialog;
        ~Reopen()
        {
            dialog.TableGrpUser->close();
            dialog.TableUserInGrp->close();
            // A destructor that lets an exception out ends the program, so a failed open is caught
            // here.
            try {
                dialog.TableUserInGrp->open();
            } catch (const EDatabaseError&) {
                // Without it every private document counts as closed, which is the safe side.
            }
        }
    } reopen{*this};
    TableGrpUser->close();
    TableUserInGrp->close();
    TableGrpUser->open();
    TableUserInGrp->open();
    // While the group table was opening, the member table was still closed and the scroll hook did
    // nothing, so the first group's range is set here.
    RestrictMembersToGroup();
    if (m_runModal)
        m_runModal(*this);
    else
        exec();
    postBoth();
}

void TDlgGrpUser::RestrictMembersToGroup()
{
    // The group table's first row comes before the member table is open; the range is set once it is.
    if (!TableUserInGrp->active())
        return;
    const int code = TableGrpUser->fieldByName(u"CODE"_s).asInteger();
    // Both bounds come from MakeMemberId, which also fills IDTHIS when a member is posted; the
    // range and the stored identifiers must keep the same format.
    TableUserInGrp->setRange(MakeMemberId(code, u" "_s), MakeMemberId(code, QString(19, u'я')));
}

void TDlgGrpUser::TableGrpUserAfterScroll()
{
    RestrictMembersToGroup();
}

void TDlgGrpUser::TableGrpUserBeforePost()
{
    const int code = TableGrpUser->fieldByName(u"CODE"_s).asInteger();
    // Codes 1 and 9999 pass; 0 and 10000 are refused.
    if (code < 1)
        throw EMyInvalid(u"Код Группы должен быть больше нуля !!!"_s);
    if (code > kMaxGroupCode)
        throw EMyInvalid(u"Код Группы должен быть не больше %1 !!!"_s.arg(kMaxGroupCode));
}

void TDlgGrpUser::TableGrpUserBeforeDelete()
{
    // The range must be on this group before the loop, which deletes whatever the member table
    // lists until nothing is left.
    RestrictMembersToGroup();
    TableUserInGrp->first();
    while (!TableUserInGrp->isEmpty())
        TableUserInGrp->deleteRecord();
}

void TDlgGrpUser::TableUserInGrpBeforePost()
{
    const int group = TableGrpUser->fieldByName(u"CODE"_s).asInteger();
    TableUserInGrp->fieldByName(u"CODEGRP"_s).setAsInteger(group);
    TField& name = TableUserInGrp->fieldByName(u"NAME"_s);
    // Trimmed before IDTHIS is built from it, so blanks around a typed name do not get into the
    // identifier.
    name.setAsString(TrimmedBlanks(name.asString()));
    TableUserInGrp->fieldByName(u"IDTHIS"_s).setAsString(MakeMemberId(group, name.asString()));
}

void TDlgGrpUser::DBGrid1Exit()
{
    postBoth();
}

void TDlgGrpUser::DBGrid2Exit()
{
    postBoth();
}
