/*
 * Lays out the fixed-width text export: block titles, the column title line, document lines and
 * the dashes around them. Title and document cells share one routine for trimming, cutting and
 * padding, which keeps the columns aligned when both use the same layout. The lengths of the
 * rulers come from the caller, who passes the title line's length for the first and the dash
 * line's length for the closing one. Nothing here writes to a file or adds line endings.
 */
#include "app/exportformat.h"

#include "util/__Str.h"

#include <QLocale>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const std::array<QString, kExportColumns> kColumnTitles{u"Имя Документа"_s, u"Имя файла документа"_s, u"Компьютер"_s,
                                                        u"КтоРегистр."_s, u"ДатаРег."_s};

const QString kRowNumberTitle = u"Nп/п"_s;
constexpr int kRowNumberWidth = 6;

} // namespace

namespace {

// Returns a view into the caller's characters, so they must outlive it. Only the space character
// is removed; a value of nothing but spaces becomes empty.
QStringView withoutBlanks(QStringView v)
{
    qsizetype begin = 0, end = v.size();
    while (end > 0 && v[end - 1] == u' ')
        --end;
    while (begin < end && v[begin] == u' ')
        ++begin;
    return v.sliced(begin, end - begin);
}

// The cell appended to line in place: an export writes a million lines of them.
void appendCell(QString& line, bool trim, QStringView value, int width)
{
    // The cut can leave a blank at the new end, hence the second trim: "ab cd" at width 3 is cut
    // to "ab ", becomes "ab", and is then padded to " ab" unless trim is set. A negative width
    // neither cuts nor pads, and width 0 empties the cell.
    QStringView v = withoutBlanks(value);
    if (width >= 0 && v.size() > width)
        v = withoutBlanks(v.first(width));
    // Padded on the left to the width; widths above 255 add nothing.
    if (!trim && width <= 255 && v.size() < width)
        line.resize(line.size() + (width - v.size()), u' ');
    line.append(v);
}

} // namespace

QString FormatExportCell(bool trim, const QString& value, int width)
{
    QString cell;
    appendCell(cell, trim, value, width);
    return cell;
}

QString ExportDateText(const QDateTime& moment)
{
    if (!moment.isValid())
        return {};
    // The C locale keeps the text independent of the user's regional settings.
    const QLocale c = QLocale::c();
    // Exact midnight is taken as a date without a time; one second later, the time is shown as
    // 00:00:01.
    if (moment.time() == QTime(0, 0))
        return c.toString(moment.date(), u"dd.MM.yyyy"_s);
    return c.toString(moment, u"dd.MM.yyyy HH:mm:ss"_s);
}

std::array<QString, 3> ExportTitleLines(const ExportBlockTitle& title)
{
    return {u"Раздел : "_s + title.sectionCode + u".  "_s + title.sectionName,
            u"Группа : "_s + title.groupCode + u".  "_s + title.groupName,
            u"Подгруппа : "_s + title.subgroupCode + u".  "_s + title.subgroupName};
}

QString ExportColumnTitleLine(const ExportLayout& layout)
{
    // The separator follows each cell, the last one included, just as in the document lines; the
    // two must stay alike.
    QString line = FormatExportCell(layout.trim, kRowNumberTitle, kRowNumberWidth) + layout.separator;
    for (int column = 0; column < kExportColumns; ++column) {
        const ExportColumnChoice& choice = layout.columns.at(size_t(column));
        if (choice.checked)
            line += FormatExportCell(layout.trim, kColumnTitles.at(size_t(column)), choice.width) + layout.separator;
    }
    return line;
}

QString ExportDocumentLine(const ExportLayout& layout, const ExportDocument& document)
{
    // These are views into the document's strings, valid here because they are used up before the
    // function returns.
    std::array<QStringView, kExportColumns> values;
    for (int column = 0; column < kExportColumns; ++column)
        values.at(size_t(column)) = document.values.at(size_t(column));
    QString line;
    line.reserve(256);
    AppendExportDocumentLine(line, layout, document.code, values);
    return line;
}

// Adds to whatever line already holds, so a caller that reuses one string must empty it between
// documents.
void AppendExportDocumentLine(QString& line, const ExportLayout& layout, QStringView code,
                              const std::array<QStringView, kExportColumns>& values)
{
    appendCell(line, layout.trim, code, kRowNumberWidth);
    line += layout.separator;
    for (int column = 0; column < kExportColumns; ++column) {
        const ExportColumnChoice& choice = layout.columns.at(size_t(column));
        if (!choice.checked)
            continue;
        appendCell(line, layout.trim, values.at(size_t(column)), choice.width);
        line += layout.separator;
    }
}

QString ExportDashLine(qsizetype titleLineLength)
{
    // Limited before the narrowing to int, so a very long title line cannot overflow it: 300
    // characters give 255 dashes.
    return RepeatChar(u'-', int(std::min<qsizetype>(titleLineLength, 255)));
}

QString ExportClosingLine(qsizetype dashLineLength)
{
    // Follows the dash line up to 240: a dash line of 255 gives 240 here, one of 100 gives 100.
    return RepeatChar(u'-', int(std::min<qsizetype>(dashLineLength, 240)));
}
