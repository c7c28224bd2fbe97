#include "dialogs/wd2.h"

#include "db/components.h"
#include "db/ttable.h"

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
}

void TDlgGrpUser::setGuard(ControlGuard guard)
{
    DBNavigator1->setGuard(guard);
    DBNavigator2->setGuard(guard);
    DBGrid1->setGuard(guard);
    DBGrid2->setGuard(std::move(guard));
}
