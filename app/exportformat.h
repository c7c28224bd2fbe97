#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <array>

// The lines of the export of the document list, as pure functions: the main window reads the
// rows and the options, these build the text.

// The optional columns in the order of their cells.
enum class ExportColumn
{
    DocumentName,
    FileName,
    Computer,
    Creator,
    RegistrationDate
};
inline constexpr int kExportColumns = 5;

struct ExportColumnChoice
{
    bool checked = false;
    int width = 0;
};

struct ExportLayout
{
    std::array<ExportColumnChoice, kExportColumns> columns;
    QString separator = QStringLiteral("|");
    bool titles = true; // title lines of each block and the closing line
    bool trim = false;  // cells trimmed only, not padded to their width
};

// One document's values, in the order of the columns, after the row number.
struct ExportDocument
{
    QString code;
    std::array<QString, kExportColumns> values;
};

// The classifier entries that a block stands under: codes as decimal text, names as stored.
struct ExportBlockTitle
{
    QString sectionCode;
    QString sectionName;
    QString groupCode;
    QString groupName;
    QString subgroupCode;
    QString subgroupName;
};

// The text of one cell: trimmed, cut to the width (a negative width cuts nothing), trimmed again
// and, unless trim, right-aligned in exactly width characters.
QString FormatExportCell(bool trim, const QString& value, int width);

// A registration date as the file carries it, in one fixed form whatever the computer's
// regional settings: dd.MM.yyyy, and HH:mm:ss after a blank unless the moment is midnight.
QString ExportDateText(const QDateTime& moment);

// "Раздел : ", "Группа : " and "Подгруппа : " lines of a block.
std::array<QString, 3> ExportTitleLines(const ExportBlockTitle& title);
QString ExportColumnTitleLine(const ExportLayout& layout);
QString ExportDocumentLine(const ExportLayout& layout, const ExportDocument& document);
// The same line appended to `line`, the cells given as views: the export's writer builds a million
// of them in one reused string.
void AppendExportDocumentLine(QString& line, const ExportLayout& layout, QStringView code,
                              const std::array<QStringView, kExportColumns>& values);
// The dash line under the column titles, as long as that line (at most 255).
QString ExportDashLine(qsizetype titleLineLength);
// The closing dash line of a block: as long as its dash line, at most 240.
QString ExportClosingLine(qsizetype dashLineLength);
