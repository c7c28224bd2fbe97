/*
 * Checks that dates and times are written in one fixed form and read back from it, whatever the
 * default locale of the process. Each test sets that locale through the fixture, calls the text
 * functions and compares the result with literal texts, with the C locale's formatter or with the
 * original moment. The default locale is shared by the whole test program, so the fixture puts the
 * system's one back after each test.
 */
#include "util/datetimetext.h"
#include "util/win1251.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class DateTimeTextTest : public ::testing::Test
{
protected:
    // Runs even when a test has failed, so a foreign locale does not leak into later tests.
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
    static void use(const QLocale& locale) { QLocale::setDefault(locale); }
};

// Locales whose own date and time texts hold characters Windows-1251 cannot store (Korean marks,
// Arabic and Persian digits and letters), beside the usual ones.
const QList<QLocale> kLocales{QLocale::c(),
                              QLocale(QLocale::Russian, QLocale::Russia),
                              QLocale(QLocale::English, QLocale::UnitedStates),
                              QLocale(QLocale::German, QLocale::Germany),
                              QLocale(QLocale::Korean, QLocale::SouthKorea),
                              QLocale(QLocale::Arabic, QLocale::Egypt),
                              QLocale(QLocale::Persian, QLocale::Iran)};

TEST_F(DateTimeTextTest, OneFixedFormWhateverTheLocale)
{
    // Day, month, hour, minute and second all have one digit, so a missing leading zero would
    // show.
    const QDateTime moment(QDate(2024, 3, 9), QTime(7, 5, 4));
    for (const QLocale& locale : kLocales) {
        use(locale);
        SCOPED_TRACE(locale.name().toStdString());
        EXPECT_EQ(DateText(moment), u"09.03.2024"_s);
        EXPECT_EQ(TimeText(moment), u"07:05:04"_s);
        EXPECT_EQ(DateTimeText(moment), u"09.03.2024 07:05:04"_s);
        EXPECT_TRUE(win1251::canEncode(DateTimeText(moment)));
    }
}

// The texts are written field by field; they are what the C locale's formatter writes, at the
// ends of the years and the day too.
TEST_F(DateTimeTextTest, TheTextsAreThoseOfTheFixedFormats)
{
    const QLocale c = QLocale::c();
    // The list covers padding (years 1 and 999), a year before our era, a year of five digits and
    // missing values. 1000 divides by 100 but not by 400, so 29 February 1000 is no valid date,
    // and the default QDateTime has neither date nor time.
    const QList<QDateTime> moments{
        QDateTime(QDate(1, 1, 1), QTime(0, 0)),
        QDateTime(QDate(999, 12, 31), QTime(23, 59, 59, 999)),
        QDateTime(QDate(1000, 2, 29), QTime(9, 8, 7, 6)),
        QDateTime(QDate(2026, 12, 21), QTime(14, 5, 9, 120)),
        QDateTime(QDate(9999, 12, 31), QTime(12, 0)),
        QDateTime(QDate(2024, 10, 5), QTime(10, 10, 10, 10)),
        QDateTime(QDate(-44, 3, 15), QTime(1, 2, 3)),
        QDateTime(QDate(10000, 1, 1), QTime(1, 2, 3)),
        QDateTime(),
    };
    for (const QLocale& locale : kLocales) {
        use(locale);
        for (const QDateTime& moment : moments) {
            SCOPED_TRACE(locale.name().toStdString() + " " + moment.toString(Qt::ISODateWithMs).toStdString());
            // The expected texts come from an explicit C locale, so changing the default locale in
            // the loop cannot alter them.
            EXPECT_EQ(DateText(moment), c.toString(moment.date(), u"dd.MM.yyyy"_s));
            EXPECT_EQ(TimeText(moment), c.toString(moment.time(), u"HH:mm:ss"_s));
            EXPECT_EQ(StoredDateTimeText(moment), moment.toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s));
        }
    }
    EXPECT_EQ(StoredDateTimeText(QDateTime(QDate(2026, 12, 21), QTime(14, 5, 9, 120))), u"2026-12-21T14:05:09.120"_s);
    EXPECT_EQ(DateTimeText(QDateTime(QDate(7, 1, 2), QTime(3, 4, 5))), u"02.01.0007 03:04:05"_s);
}

TEST_F(DateTimeTextTest, TextReadsBackInEveryLocale)
{
    // The moment has whole seconds because DateTimeText writes no milliseconds; with them the
    // comparison after reading back would fail.
    const QDateTime moment(QDate::currentDate().addDays(-3), QTime(21, 7, 59));
    for (const QLocale& locale : kLocales) {
        use(locale);
        const QString text = DateTimeText(moment);
        SCOPED_TRACE(locale.name().toStdString() + " " + text.toStdString());
        EXPECT_EQ(ParseDateTimeText(text), moment);
        // A text without a time reads as midnight of that day.
        EXPECT_EQ(ParseDateTimeText(DateText(moment)), QDateTime(moment.date(), QTime(0, 0)));
    }
}

// A date written by another computer under its own locale is not read by this one's: the text has
// one form only.
TEST_F(DateTimeTextTest, ShortFormsAreReadTheRussianWay)
{
    use(QLocale(QLocale::English, QLocale::UnitedStates));
    // The day comes first even under the American locale: 1.2.2003 is 1 February, not 2 January.
    // The form with slashes is refused outright instead of being guessed at.
    EXPECT_EQ(ParseDateTimeText(u"1.2.2003 4:05"_s), QDateTime(QDate(2003, 2, 1), QTime(4, 5)));
    EXPECT_EQ(ParseDateTimeText(u"01.02.2003 04:05:06"_s), QDateTime(QDate(2003, 2, 1), QTime(4, 5, 6)));
    EXPECT_FALSE(ParseDateTimeText(u"2/1/2003"_s).has_value());
}

// A two-digit year must not send today's date back a century.
TEST_F(DateTimeTextTest, TwoDigitYearsStayNearToday)
{
    const QDate today = QDate::currentDate();
    EXPECT_EQ(ParseDateTimeText(QLocale::c().toString(today, u"dd.MM.yy"_s))->date(), today);
    for (const QString& text : {u"02.01.99"_s, u"02.01.00"_s, u"02.01.50"_s}) {
        // The century has to be the one nearest to today. With today in 2026, "99" must give 1999
        // (27 years away) and not 2099 (73), while "50" must give 2050 (24) and not 1950 (76).
        const int year = ParseDateTimeText(text)->date().year();
        EXPECT_LE(std::abs(year - today.year()), 50) << text.toStdString() << " read as " << year;
    }
}

TEST_F(DateTimeTextTest, NonsenseIsNoDate)
{
    use(QLocale::c());
    // Covers empty and blank text, a word, a day past the end of the month and an hour past 23.
    // None of them may be bent into a nearby valid date.
    for (const QString& text : {QString(), u"   "_s, u"вчера"_s, u"32.01.2024"_s, u"01.01.2024 25:00:00"_s})
        EXPECT_FALSE(ParseDateTimeText(text).has_value()) << text.toStdString();
    // Spaces around the text and repeated ones between date and time are accepted.
    EXPECT_EQ(ParseDateTimeText(u" 01.02.2003   04:05:06 "_s), QDateTime(QDate(2003, 2, 1), QTime(4, 5, 6)));
}

} // namespace
