#include "util/datetimetext.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class DateTimeTextTest : public ::testing::Test
{
protected:
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
    static void use(const QLocale& locale) { QLocale::setDefault(locale); }
};

TEST_F(DateTimeTextTest, CLocaleUsesDayMonthYearAndTwentyFourHours)
{
    use(QLocale::c());
    const QDateTime moment(QDate(2024, 3, 9), QTime(7, 5, 4));
    EXPECT_EQ(DateText(moment), u"09.03.2024"_s);
    EXPECT_EQ(TimeText(moment), u"07:05:04"_s);
    EXPECT_EQ(DateTimeText(moment), u"09.03.2024 07:05:04"_s);
}

TEST_F(DateTimeTextTest, TextReadsBackInEveryLocale)
{
    const QDateTime moment(QDate::currentDate().addDays(-3), QTime(21, 7, 59));
    for (const QLocale& locale :
         {QLocale::c(), QLocale(QLocale::Russian, QLocale::Russia), QLocale(QLocale::English, QLocale::UnitedStates),
          QLocale(QLocale::German, QLocale::Germany)}) {
        use(locale);
        const QString text = DateTimeText(moment);
        SCOPED_TRACE(locale.name().toStdString() + " " + text.toStdString());
        EXPECT_FALSE(text.contains(u"UTC"_s)) << "time zone in the text";
        EXPECT_EQ(ParseDateTimeText(text), moment);
        EXPECT_EQ(ParseDateTimeText(DateText(moment)), QDateTime(moment.date(), QTime(0, 0)));
    }
}

// A short date with a two-digit year must not send today's date back a century.
TEST_F(DateTimeTextTest, TwoDigitYearsStayNearToday)
{
    use(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_FALSE(QLocale().dateFormat(QLocale::ShortFormat).contains(u"yyyy"_s));
    const QDate today = QDate::currentDate();
    EXPECT_EQ(ParseDateTimeText(DateText(QDateTime(today, QTime(0, 0))))->date(), today);
    for (const QString& text : {u"1/2/99"_s, u"1/2/00"_s, u"1/2/50"_s}) {
        const int year = ParseDateTimeText(text)->date().year();
        EXPECT_LE(std::abs(year - today.year()), 50) << text.toStdString() << " read as " << year;
    }
}

TEST_F(DateTimeTextTest, NonsenseIsNoDate)
{
    use(QLocale::c());
    for (const QString& text : {QString(), u"   "_s, u"вчера"_s, u"32.01.2024"_s, u"01.01.2024 25:00:00"_s})
        EXPECT_FALSE(ParseDateTimeText(text).has_value()) << text.toStdString();
    EXPECT_EQ(ParseDateTimeText(u" 01.02.2003   04:05:06 "_s), QDateTime(QDate(2003, 2, 1), QTime(4, 5, 6)));
}

} // namespace
