/*
 * Builds the header and the document rows of the CSV export as single lines without line endings.
 * Header and row choose their fields from the same layout, in the same order, and pass them
 * through one quoting routine. A change to the fields of one must be made in the other, or the
 * titles no longer stand over their values.
 */
#include "app/exportcsv.h"

#include "util/__Str.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// The position in this array is the column index shared with layout.columns and document.values,
// so the order must match theirs.
const std::array<QString, kExportColumns> kColumnTitles{u"Имя Документа"_s, u"Имя файла документа"_s, u"Компьютер"_s,
                                                        u"КтоРегистр."_s, u"ДатаРег."_s};
const std::array<QString, 6> kClassifierTitles{u"Код раздела"_s, u"Раздел"_s,        u"Код группы"_s,
                                               u"Группа"_s,      u"Код подгруппы"_s, u"Подгруппа"_s};

QString csvLine(const QStringList& fields)
{
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString& field : fields)
        quoted << CsvField(field);
    return quoted.join(u',');
}

} // namespace

// Examples: a"b becomes "a""b", and =1+2 becomes "'=1+2". A negative number such as -5 also counts
// as a formula and comes out as "'-5".
QString CsvField(const QString& value)
{
    // A spreadsheet skips a leading tab or carriage return and runs what follows as well.
    const bool formula = !value.isEmpty() && QStringView(u"=+-@\t\r").contains(value.front());
    const bool quote = formula || value.contains(u',') || value.contains(u'"') || value.contains(u'\n') ||
                       value.contains(u'\r') || value.contains(u';') || value.startsWith(u' ') || value.endsWith(u' ');
    if (!quote)
        return value;
    QString text = formula ? u'\'' + value : value;
    // Doubling comes before the enclosing marks are added, otherwise those would be doubled too.
    text.replace(u"\""_s, u"\"\""_s);
    return u'"' + text + u'"';
}

QString ExportCsvHeader(const ExportLayout& layout)
{
    QStringList fields;
    if (layout.titles)
        for (const QString& title : kClassifierTitles)
            fields << title;
    // The row number has no check box in the layout, so it is written whatever is chosen.
    fields << u"Nп/п"_s;
    for (int column = 0; column < kExportColumns; ++column)
        if (layout.columns.at(size_t(column)).checked)
            fields << kColumnTitles.at(size_t(column));
    return csvLine(fields);
}

QString ExportCsvRow(const ExportLayout& layout, const ExportBlockTitle& title, const ExportDocument& document)
{
    QStringList fields;
    if (layout.titles)
        fields << title.sectionCode << title.sectionName << title.groupCode << title.groupName << title.subgroupCode
               << title.subgroupName;
    fields << document.code;
    for (int column = 0; column < kExportColumns; ++column)
        if (layout.columns.at(size_t(column)).checked)
            fields << document.values.at(size_t(column));
    // Trimming must precede the quoting: CsvField judges a formula by the first character, and a
    // blank in front of "=" would hide it. It works on the list's own strings, not on the
    // document.
    for (QString& field : fields)
        TrimBlanks(field);
    return csvLine(fields);
}
