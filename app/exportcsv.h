#pragma once

#include "app/exportformat.h"

#include <QString>

// The export of the document list for spreadsheets: comma-separated values after RFC 4180, one
// header row, then one row per document. The cells carry the values whole (trimmed of blanks,
// never cut to a width or padded), so a spreadsheet reads back what the register holds.

inline const QString kCsvFileType = QStringLiteral("CSV (*.csv)");

// One field: quoted when it holds a comma, a quotation mark, a line break, a semicolon (what
// spreadsheets of a Russian locale take for the separator) or blanks at either end; a quotation
// mark inside is doubled. A value that a spreadsheet would run as a formula (one that starts with
// =, +, -, @, a tab or a carriage return) gets a single quote in front, inside the quotation marks,
// so that the spreadsheet shows it as text; the quote is then part of the cell read back.
QString CsvField(const QString& value);

// The header row. With titles, the section, group and subgroup lead each row (code and name),
// standing for the title lines of the fixed-width export; then the row number and the checked
// columns, under the titles of that export.
QString ExportCsvHeader(const ExportLayout& layout);
QString ExportCsvRow(const ExportLayout& layout, const ExportBlockTitle& title, const ExportDocument& document);
