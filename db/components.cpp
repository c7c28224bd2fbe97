/*
 * Describes for each table component which table and index it is bound to and how a grid shows its
 * columns. Each accessor returns a function-local static, built at the first call and constant
 * from then on, so callers share one object and may keep the reference. Two helpers build the
 * column entries. All initialisers are positional, so a new or moved member in FieldDef or
 * ComponentDef means going through every definition here.
 */
#include "db/components.h"

using namespace Qt::StringLiterals;

namespace components {

namespace {

// The last two values are both bool, visible and then readOnly, so the compiler would not notice
// if they were swapped. With the name alone, the empty label and width 0 ask for the defaults.
FieldDef shown(const QString& name, const QString& label = {}, int width = 0, bool readOnly = false)
{
    return {name, label, width, true, readOnly};
}

// A hidden column stays in the field list and can carry a label and width. It takes no readOnly
// argument, because that flag concerns editing in the grid.
FieldDef hidden(const QString& name, const QString& label = {}, int width = 0)
{
    return {name, label, width, false, false};
}

} // namespace

const ComponentDef& TableTop()
{
    // The bare true is readOnlyAtStart, which covers the whole component; the true inside CODE
    // locks just that column in the grid, so NAME can be edited once the component is writable.
    static const ComponentDef def{u"TableTop"_s,
                                  u"LISTTOPIC"_s,
                                  u"LISTTOPIC_CODE"_s,
                                  true,
                                  {shown(u"CODE"_s, u"Nп/п"_s, 4, true), shown(u"NAME"_s, u"Раздел"_s, 31),
                                   hidden(u"CODEGRPPRIVATE"_s, u"Приват."_s, 4)}};
    return def;
}

const ComponentDef& TableGrp()
{
    // The unseen columns have to be listed too: only an empty list is filled from the table, so a
    // column left out here would not be a field of the component.
    static const ComponentDef def{u"TableGrp"_s,
                                  u"LISTGROUP"_s,
                                  u"LISTGROUP_IDTHIS"_s,
                                  true,
                                  {shown(u"CODE"_s, u"Nп/п"_s, 4, true), shown(u"NAME"_s, u"Группа"_s, 31),
                                   hidden(u"CODEGRPPRIVATE"_s, u"Приват."_s, 4), hidden(u"CODETOPIC"_s, u"Раздел"_s, 4),
                                   hidden(u"IDTHIS"_s, u"Ид.Группы"_s)}};
    return def;
}

const ComponentDef& TableSGrp()
{
    // The parents are carried as codes (CODETOPIC, CODEGROUP) and, for the group, also as an
    // identifier (IDGROUP).
    static const ComponentDef def{u"TableSGrp"_s,
                                  u"LISTSUBGROUP"_s,
                                  u"LISTSUBGROUP_IDTHIS"_s,
                                  true,
                                  {shown(u"CODE"_s, u"Nп/п"_s, 4, true), shown(u"NAME"_s, u"ПодГруппа"_s, 31),
                                   hidden(u"CODEGRPPRIVATE"_s, u"Приват."_s, 4), hidden(u"CODETOPIC"_s, u"Раздел"_s, 4),
                                   hidden(u"CODEGROUP"_s, u"Группа"_s, 4), hidden(u"IDGROUP"_s, u"Ид.Группы"_s),
                                   hidden(u"IDTHIS"_s, u"Ид.Подгруппы"_s)}};
    return def;
}

const ComponentDef& TableDoc()
{
    // CODE is not locked in the grid here, unlike in the three definitions above. NAMEDOCFIND is
    // visible but has neither label nor width, so it appears under its column name.
    static const ComponentDef def{
        u"TableDoc"_s,
        u"LISTDOC"_s,
        u"LISTDOC_IDTHISFULL"_s,
        true,
        {shown(u"CODE"_s, u"Nп/п"_s, 4), shown(u"NAMEDOC"_s, u"Имя документа"_s, 88),
         shown(u"DATEREG"_s, u"ДатаРегистрации"_s), shown(u"CREATOR"_s, u"Имя Создателя документа"_s, 16),
         shown(u"NAMEFILE"_s, u"Имя Файла"_s, 64), shown(u"NETCOMPREG"_s, u"Где находится(имя компьютера)"_s, 24),
         hidden(u"CODEGRPPRIVATE"_s, u"Приват."_s, 4), shown(u"NAMEDOCFIND"_s), hidden(u"CODETOPIC"_s),
         hidden(u"CODEGROUP"_s), hidden(u"CODESUBGROUP"_s), hidden(u"IDTHISFULL"_s), hidden(u"IDSUBGROUP"_s),
         hidden(u"IDGROUP"_s), hidden(u"LABELSPEC"_s, u"Спец.Метка"_s, 4),
         hidden(u"NAMEUSEREDIT"_s, u"Монопольный захват(редактир.)"_s, 16)}};
    return def;
}

const ComponentDef& TableSys()
{
    // With the empty list the columns follow the table as it is when opened, so a change of its
    // columns needs none here.
    static const ComponentDef def{u"TableSys"_s, u"MYSYSINFO"_s, u"MYSYSINFO_NAMEITEM0"_s, false, {}};
    return def;
}

const ComponentDef& TableListUser()
{
    static const ComponentDef def{u"TableListUser"_s, u"LISTUSER"_s, u"LISTUSER_NAME"_s, false, {}};
    return def;
}

const ComponentDef& TableMail()
{
    static const ComponentDef def{u"TableMail"_s,
                                  u"USERMAIL"_s,
                                  u"USERMAIL_IDTHIS"_s,
                                  false,
                                  {shown(u"NAMEFROM"_s, u"От Кого"_s, 16), shown(u"INFO"_s, u"Сообщение"_s, 96),
                                   shown(u"DATEIN"_s, u"Дата"_s, 10), shown(u"TIMEIN"_s, u"Время"_s),
                                   shown(u"NAME"_s, u"Кому"_s, 8), hidden(u"IDTHIS"_s)}};
    return def;
}

const ComponentDef& TableUserNow()
{
    static const ComponentDef def{u"TableUserNow"_s,
                                  u"USERSNOW"_s,
                                  u"USERSNOW_NAME"_s,
                                  false,
                                  {shown(u"NAME"_s, u"Имя"_s, 16), shown(u"DATEIN"_s, u"Дата-Время (входа)"_s)}};
    return def;
}

const ComponentDef& TableChat()
{
    // The index column IDTHIS is visible here, whereas TableMail hides its own.
    static const ComponentDef def{u"TableChat"_s,
                                  u"CHAT"_s,
                                  u"CHAT_IDTHIS"_s,
                                  false,
                                  {shown(u"NAMEFROM"_s, u"От Кого"_s, 12), shown(u"INFO"_s, u"Сообщение"_s, 52),
                                   shown(u"DATEIN"_s, u"Дата-Время"_s), shown(u"NAME"_s, u"Кому"_s, 16),
                                   shown(u"IDTHIS"_s)}};
    return def;
}

const ComponentDef& TableGrpUser()
{
    static const ComponentDef def{u"TableGrpUser"_s,
                                  u"GRPPRIVATE"_s,
                                  u"GRPPRIVATE_CODE"_s,
                                  false,
                                  {shown(u"CODE"_s, u"Код"_s, 4), shown(u"NAME"_s, u"Группа"_s, 42)}};
    return def;
}

const ComponentDef& TableUserInGrp()
{
    static const ComponentDef def{u"TableUserInGrp"_s,
                                  u"UGRPPRIVATE"_s,
                                  u"UGRPPRIVATE_IDTHIS"_s,
                                  false,
                                  {shown(u"NAME"_s, u"Пользователь"_s, 42), shown(u"CODEGRP"_s, u"КодГруппы"_s, 4),
                                   shown(u"IDTHIS"_s, u"Идентификатор"_s, 32)}};
    return def;
}

} // namespace components
