#include "app/prompter.h"
#include "app/services.h"
#include "app/wd1.h"
#include "db/errors.h"
#include "db/ttable.h"
#include "db/ttablemodel.h"
#include "dialogs/dbcontrols.h"
#include "dialogs/wd2.h"
#include "util/__Str.h"
#include "util/datetimetext.h"
#include "util/secrets.h"
#include "util/userrules.h"

#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

const QString kListUser = u"LISTUSER"_s;
const QString kListAccess = u"LISTACCESS"_s;

void setLabel(TTable& table, const QString& field, const QString& label)
{
    if (TField* f = table.findField(field))
        f->setDisplayLabel(label);
}

} // namespace

void TForm1::connectUserHandlers()
{
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { Guarded([this] { SpeedButton2Click(); }); });
    connect(SpeedButton3, &QPushButton::clicked, this, [this] { Guarded([this] { SpeedButton3Click(); }); });
    connect(SpeedButton4, &QPushButton::clicked, this, [this] { Guarded([this] { SpeedButton4Click(); }); });
    connect(SpeedButton11, &QPushButton::clicked, this, [this] { Guarded([this] { SpeedButton11Click(); }); });
    // Both grids of the shared component: the protocol hides the column, but a stored password
    // must not show even if a grid is ever left on the user table.
    for (DBGrid* grid : {DBGrid5, DBGrid6})
        grid->tableModel()->setMaskedField(kListUser, u"PSW"_s);
}

void TForm1::setUserLabels()
{
    setLabel(*TableListUser, u"NAME"_s, u"Пользователь"_s);
    setLabel(*TableListUser, u"PSW"_s, u"Пароль"_s);
    setLabel(*TableListUser, u"MODEACCESS"_s, u"УровеньДоступа"_s);
    setLabel(*TableListUser, u"DATEIN"_s, u"Дата"_s);
    // The grid shows the password as a mask: sized by the column's length (a stored hash) it would
    // push the level and the date out of sight.
    if (TField* password = TableListUser->findField(u"PSW"_s))
        password->setDisplayWidth(16);
}

void TForm1::setProtocolLabels()
{
    setUserLabels();
    setLabel(*TableListUser, u"TIMEIN"_s, u"Время"_s);
    setLabel(*TableListUser, u"DTIN"_s, u"Дата:Время"_s);
    TableListUser->fieldByName(u"PSW"_s).setVisible(false);
}

void TForm1::SpeedButton2Click()
{
    PostPendingEdits();
    if (m_state.IsSystemAdministrator <= 0) {
        PlayForcedSound(u"ooo.wav"_s);
        m_env.prompter.message(u"Нос не дорос !"_s);
        return;
    }
    TableListUser->close();
    TableListUser->setTableName(kListUser);
    TableListUser->setIndexName(u"LISTUSER_NAME"_s);
    TableListUser->open();
    setUserLabels();
}

void TForm1::SpeedButton3Click()
{
    PostPendingEdits();
    TableListUser->close();
    TableListUser->setTableName(kListAccess);
    TableListUser->setIndexName(u"LISTACCESS_DTIN"_s);
    TableListUser->open();
    setProtocolLabels();
    SpeedButton4->setEnabled(true);
}

void TForm1::SpeedButton4Click()
{
    PostPendingEdits();
    if (TableListUser->tableName() != kListAccess || !TableListUser->active())
        return;
    if (!m_env.prompter.confirm(u"Удалить ВСЕ из протокола ?"_s))
        return;
    if (!m_env.prompter.confirm(u"Последний раз спрашиваю! Удаляем ?"_s))
        return;
    TableListUser->close();
    TableListUser->setTableName(kListAccess);
    TableListUser->setIndexName(u"LISTACCESS_DTIN"_s);
    TableListUser->emptyTable();
    TableListUser->open();
    setProtocolLabels();
}

void TForm1::SpeedButton11Click()
{
    PostPendingEdits();
    if (m_state.IsSystemAdministrator <= 0) {
        PlayForcedSound(u"ooo.wav"_s);
        m_env.prompter.message(u"Нос не дорос !"_s);
        return;
    }
    if (m_dialogs.DlgGrpUser)
        m_dialogs.DlgGrpUser->ShowPrivateGroups();
}

// Stamps and trims every row saved through the shared user component, whichever table it is
// switched to. A password typed into the user grid is stored as a salted hash; the login compares
// against it exactly.
void TForm1::TableListUserBeforePost()
{
    const QString table = TableListUser->tableName();
    if (table != kListUser && table != kListAccess)
        return;
    TField& name = TableListUser->fieldByName(u"NAME"_s);
    TField& password = TableListUser->fieldByName(u"PSW"_s);
    const QString trimmedName = TrimmedBlanks(name.asString());
    QString trimmedPassword = TrimmedBlanks(password.asString());

    if (table == kListAccess) {
        name.setAsString(trimmedName);
        password.setAsString(trimmedPassword);
        // The moment is read anew for each column, as the protocol always had it.
        TableListUser->fieldByName(u"DATEIN"_s).setAsString(DateText(m_env.clock.now()));
        TableListUser->fieldByName(u"TIMEIN"_s).setAsString(TimeText(m_env.clock.now()));
        TableListUser->fieldByName(u"DTIN"_s).setAsString(DateTimeText(m_env.clock.now()));
        return;
    }

    // Refusals first: a refused post leaves the row as it was typed. A name is judged when it is
    // typed; a row of an older installation saved again for another reason (a new level, the login
    // storing its password as a hash) keeps its name.
    const bool nameTyped = TableListUser->state() == TableState::Insert || TableListUser->fieldModified(name);
    switch (nameTyped ? CheckUserName(trimmedName) : UserNameProblem::None) {
    case UserNameProblem::ControlCharacter:
        throw EMyInvalid(u"В имени пользователя не должно быть управляющих символов (табуляции, перевода строки) !"_s);
    case UserNameProblem::SystemAdministrator:
        throw EMyInvalid(u"Имя SYSDBA принадлежит Системному Администратору. Выберите другое имя !"_s);
    case UserNameProblem::None:
        break;
    }
    // A value written since the row went into edit is a new password; an untouched one is what the
    // table holds already (a hash, or a password of an older installation that the login re-stores).
    const bool typed = TableListUser->fieldModified(password) && !LooksLikePasswordHash(trimmedPassword);
    if (typed) {
        if (HasControlCharacter(trimmedPassword))
            throw EMyInvalid(u"В пароле не должно быть управляющих символов !"_s);
        trimmedPassword = HashPassword(trimmedPassword);
        if (trimmedPassword.isEmpty())
            throw EMyInvalid(u"Пароль не удалось зашифровать: не хватает памяти !"_s);
    }
    name.setAsString(trimmedName);
    password.setAsString(trimmedPassword);
    TableListUser->fieldByName(u"DATEIN"_s).setAsString(DateTimeText(m_env.clock.now()));
}
