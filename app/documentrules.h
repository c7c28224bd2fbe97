#pragma once

#include "rules/documentpost.h"

#include <QColor>
#include <QString>
#include <optional>

// The look of the document grid's cells, free of the window so that it can be checked alone. The
// rule that completes a document row at every post is shared with velt-admin (documentpost.h).

// What DBGrid4DrawDataCell does to one data cell.
struct DocumentCellInput
{
    QString fieldName; // the column's field: CODE, NAMEDOC, ...
    QString netCompReg;
    QString nameUserEdit;
    int labelSpec = 0;
    bool focused = false;
};

struct DocumentCellLook
{
    bool restyled = false;            // false: the usual look stays
    std::optional<QColor> background; // nullopt: the cell's usual background
    std::optional<QColor> foreground; // nullopt: the usual letter colour
    bool bold = false;
};

// thisComputer is the text of EditNameComp, central the text of EditNameGlobalCOMP; both are
// compared with NETCOMPREG exactly.
DocumentCellLook documentCellLook(const DocumentCellInput& cell, const QString& thisComputer, const QString& central);
