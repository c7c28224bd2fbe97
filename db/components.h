#pragma once

#include <QList>
#include <QString>

// The column definitions of a component as the grids show them. width 0 and an empty label mean
// the default: the column name as label, the text size as width.
struct FieldDef
{
    QString name;
    QString label;
    int width = 0;
    bool visible = true;
    bool readOnly = false; // in the grid only: the program itself still writes the field
};

// A component bound to one table and index. An empty field list means the fields are those of the
// table it is opened on, made anew at every open (TableSys, TableListUser).
struct ComponentDef
{
    QString name; // TableTop ...
    QString table;
    QString index;
    bool readOnlyAtStart = false;
    QList<FieldDef> fields;
};

namespace components {

const ComponentDef& TableTop();
const ComponentDef& TableGrp();
const ComponentDef& TableSGrp();
const ComponentDef& TableDoc();
const ComponentDef& TableSys();
const ComponentDef& TableListUser();
const ComponentDef& TableMail();
const ComponentDef& TableUserNow();
const ComponentDef& TableChat();
const ComponentDef& TableGrpUser();
const ComponentDef& TableUserInGrp();

} // namespace components
