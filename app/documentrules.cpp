/*
 * Computes a grid cell's colours and boldness from its row, with later rules overriding earlier
 * ones and a mark recording which rule won.
 */
#include "app/documentrules.h"

using namespace Qt::StringLiterals;

DocumentCellLook documentCellLook(const DocumentCellInput& cell, const QString& thisComputer, const QString& central)
{
    enum class Mark
    {
        None,
        Highlight,
        Central,
        Foreign
    };

    DocumentCellLook look;
    if (cell.focused)
        return look;
    Mark mark = Mark::None;
    if (!cell.nameUserEdit.isEmpty()) {
        look.background = QColor(0, 255, 255);
        mark = Mark::Highlight;
    }
    // Must follow the previous test: a row with both attributes ends up yellow, not cyan.
    if (cell.labelSpec > 0) {
        look.background = QColor(255, 255, 0);
        mark = Mark::Highlight;
    }
    const bool foreignRow = cell.netCompReg != thisComputer;
    if (cell.fieldName == u"CODE"_s) {
        if (foreignRow) {
            // Asked only of foreign rows, so on the central computer its own rows get no blue
            // code.
            if (cell.netCompReg == central) {
                look.foreground = QColor(0, 0, 255);
                mark = Mark::Central;
            } else {
                look.foreground = QColor(255, 0, 0);
                mark = Mark::Foreign;
            }
        }
        // Here every mark, the highlight included, makes the letters bold.
        if (mark != Mark::None)
            look.bold = true;
    } else if (cell.fieldName == u"NAMEDOC"_s && foreignRow) {
        // A foreign document name becomes bold without a letter colour; a background set above is
        // kept.
        mark = cell.netCompReg == central ? Mark::Central : Mark::Foreign;
    }
    if (mark == Mark::None)
        return look;
    if (mark == Mark::Central || mark == Mark::Foreign)
        look.bold = true;
    look.restyled = true;
    return look;
}
