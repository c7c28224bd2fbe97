/*
 * Pins down the text functions of the fixed-width export, which turn a layout and values into
 * cells, lines and dates without any file. Cells are tested first, with a table of cases, then the
 * lines composed from them. The widths, the limits of 255 and 240 characters and the date form are
 * checked literally, so a change to any of them shows up here.
 */
#include "app/exportformat.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct CellCase
{
    bool trim;
    QString value;
    int width;
    QString cell;
};

class ExportCellTest : public ::testing::TestWithParam<CellCase>
{
};

// The value loses its outer blanks, is cut to the width and trimmed again, and is then padded on
// the left. The trim flag drops only that padding: "  BUH1  " at width 12 gives eight blanks and
// BUH1 without it, and plain BUH1 with it. The tab case shows that only blanks are trimmed.
TEST_P(ExportCellTest, TrimsCutsTrimsAgainAndRightAligns)
{
    const CellCase& c = GetParam();
    EXPECT_EQ(FormatExportCell(c.trim, c.value, c.width), c.cell)
        << c.value.toStdString() << " width " << c.width << (c.trim ? " trimmed" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExportCellTest,
    ::testing::Values(CellCase{false, u"BUH1"_s, 12, u"        BUH1"_s}, CellCase{false, u"  BUH1  "_s, 6, u"  BUH1"_s},
                      CellCase{true, u"  BUH1  "_s, 12, u"BUH1"_s},
                      // Cut at the width; the blank freed at the end of the cut goes, then the padding comes back.
                      CellCase{false, u"Приказ о премии"_s, 7, u" Приказ"_s},
                      CellCase{true, u"Приказ о премии"_s, 7, u"Приказ"_s},
                      CellCase{false, u"Приказ о премии"_s, 8, u"Приказ о"_s},
                      // A width of 0 leaves nothing; a negative width cuts nothing and pads nothing.
                      CellCase{false, u"Акт"_s, 0, u""_s}, CellCase{false, u" Акт сверки "_s, -3, u"Акт сверки"_s},
                      // Above 255 nothing is added.
                      CellCase{false, u"x"_s, 256, u"x"_s}, CellCase{false, u""_s, 3, u"   "_s},
                      CellCase{false, u"\tx"_s, 3, u" \tx"_s}));

TEST(ExportFormat, ColumnTitleLineOfTheDefaultsHasEightyOneCharacters)
{
    ExportLayout layout;
    layout.columns.at(size_t(ExportColumn::DocumentName)) = {true, 60};
    layout.columns.at(size_t(ExportColumn::FileName)) = {false, 64};
    layout.columns.at(size_t(ExportColumn::Computer)) = {true, 12};
    const QString line = ExportColumnTitleLine(layout);
    // 6 for the number, 60 for the name and 12 for the computer, plus one separator after each of
    // the three. The file name is unchecked, so its width of 64 does not count.
    EXPECT_EQ(line.size(), 81);
    EXPECT_TRUE(line.startsWith(u"  Nп/п|"_s));
    EXPECT_TRUE(line.endsWith(u"Имя Документа|   Компьютер|"_s));
    EXPECT_EQ(ExportDashLine(line.size()), QString(81, u'-'));
}

TEST(ExportFormat, EveryColumnInTheFixedOrderWithItsOwnTitle)
{
    ExportLayout layout;
    layout.trim = true;
    layout.separator = u";"_s;
    for (ExportColumnChoice& column : layout.columns)
        column = {true, 30};
    // The separator follows every column, the last one included.
    EXPECT_EQ(ExportColumnTitleLine(layout),
              u"Nп/п;Имя Документа;Имя файла документа;Компьютер;КтоРегистр.;ДатаРег.;"_s);

    ExportDocument document{u"7"_s, {u"План"_s, u"plan.doc"_s, u"BUH2"_s, u"Петров"_s, u"21.12.2026"_s}};
    EXPECT_EQ(ExportDocumentLine(layout, document), u"7;План;plan.doc;BUH2;Петров;21.12.2026;"_s);
    // An unchecked column takes its separator with it, so no empty cell stays behind.
    layout.columns.at(size_t(ExportColumn::FileName)).checked = false;
    layout.columns.at(size_t(ExportColumn::Creator)).checked = false;
    EXPECT_EQ(ExportDocumentLine(layout, document), u"7;План;BUH2;21.12.2026;"_s);
}

TEST(ExportFormat, DashLinesStopAt255AndTheClosingLineAt240)
{
    // Both limits only shorten: 258 becomes 255 and 255 becomes 240, while 81 passes unchanged.
    EXPECT_EQ(ExportDashLine(258).size(), 255);
    EXPECT_EQ(ExportDashLine(0), QString());
    EXPECT_EQ(ExportClosingLine(255).size(), 240);
    EXPECT_EQ(ExportClosingLine(81).size(), 81);
}

TEST(ExportFormat, TitleLinesCarryCodeAndNameAndNoSeparator)
{
    const auto lines = ExportTitleLines({u"3"_s, u"Бухгалтерия"_s, u"12"_s, u"Отчеты"_s, u"7"_s, u"Годовые"_s});
    EXPECT_EQ(lines.at(0), u"Раздел : 3.  Бухгалтерия"_s);
    EXPECT_EQ(lines.at(1), u"Группа : 12.  Отчеты"_s);
    EXPECT_EQ(lines.at(2), u"Подгруппа : 7.  Годовые"_s);
}

TEST(ExportFormat, DatesInOneFixedFormWhateverTheLocale)
{
    // The default locale belongs to the whole process, so it is put back at the end. The checks in
    // between are EXPECT, not ASSERT, and a failing one still reaches that line.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(ExportDateText(QDateTime(QDate(2026, 3, 1), QTime(9, 7, 5))), u"01.03.2026 09:07:05"_s);
    // A time of midnight is left out, and an invalid date gives an empty text.
    EXPECT_EQ(ExportDateText(QDateTime(QDate(2026, 3, 1), QTime(0, 0))), u"01.03.2026"_s);
    EXPECT_EQ(ExportDateText(QDateTime()), QString());
    QLocale::setDefault(saved);
}

} // namespace
