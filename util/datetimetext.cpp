/*
 * Writes moments as fixed-form text and reads such text back. Writing appends the digits directly
 * for ordinary values and falls back to Qt's formatter for the rest. Reading tries a short list of
 * formats in order under the C locale, and moves two-digit years into the century nearest today.
 */
#include "util/datetimetext.h"

#include <QDate>
#include <QLocale>
#include <QStringList>
#include <QTime>

using namespace Qt::StringLiterals;

namespace {

// The C locale writes and reads ASCII digits whatever the default locale is.
const QLocale& fixedLocale()
{
    static const QLocale c = QLocale::c();
    return c;
}

// Single d, M and H also accept two digits, so "1.2.2025" and "01.02.2025" both match the first
// form.
const QStringList kDateFormats{u"d.M.yyyy"_s, u"d.M.yy"_s};
const QStringList kTimeFormats{u"H:mm:ss"_s, u"H:mm"_s};

bool hasShortYear(const QString& format)
{
    // Tests for the long form because "yyyy" contains "yy" as well.
    return !format.contains(u"yyyy"_s);
}

// Uses only the last two digits of the year, so the century the parser assumed does not matter.
// The result lies between 49 years before and 50 years after this year: in 2030, "80" gives 2080
// and "81" gives 1981.
QDate fixCentury(QDate date)
{
    const int thisYear = QDate::currentDate().year();
    int year = thisYear - thisYear % 100 + date.year() % 100;
    if (year > thisYear + 50)
        year -= 100;
    else if (year <= thisYear - 50)
        year += 100;
    return QDate(year, date.month(), date.day());
}

// The fields are written digit by digit: the locale's formatter costs thousands of instructions
// a call, and every post of a document writes a moment into its search key and its date column.
// Dates outside years 1 to 9999 (and invalid ones) are left to it.
bool plainYear(QDate date)
{
    return date.isValid() && date.year() >= 1 && date.year() <= 9999;
}

// Fills the field from its last digit, so 7 in width 2 gives "07". The width must not exceed the
// four places of the buffer, and the value must not be negative; a value too long for the width
// loses its leading digits.
void appendDigits(QString& out, int value, int width)
{
    char16_t digits[4];
    for (int i = width - 1; i >= 0; --i, value /= 10)
        digits[i] = char16_t(u'0' + value % 10);
    out.append(reinterpret_cast<const QChar*>(digits), width);
}

void appendDate(QString& out, QDate date, char16_t separator, bool yearFirst)
{
    if (yearFirst) {
        appendDigits(out, date.year(), 4);
        out += separator;
        appendDigits(out, date.month(), 2);
        out += separator;
        appendDigits(out, date.day(), 2);
    } else {
        appendDigits(out, date.day(), 2);
        out += separator;
        appendDigits(out, date.month(), 2);
        out += separator;
        appendDigits(out, date.year(), 4);
    }
}

void appendTime(QString& out, QTime time)
{
    appendDigits(out, time.hour(), 2);
    out += u':';
    appendDigits(out, time.minute(), 2);
    out += u':';
    appendDigits(out, time.second(), 2);
}

} // namespace

QString DateText(const QDateTime& moment)
{
    const QDate date = moment.date();
    if (!plainYear(date))
        return fixedLocale().toString(date, u"dd.MM.yyyy"_s);
    QString out;
    out.reserve(10);
    appendDate(out, date, u'.', false);
    return out;
}

QString TimeText(const QDateTime& moment)
{
    const QTime time = moment.time();
    // An invalid time reports -1 for its hour, which appendDigits cannot write as a digit.
    if (!time.isValid())
        return fixedLocale().toString(time, u"HH:mm:ss"_s);
    QString out;
    out.reserve(8);
    appendTime(out, time);
    return out;
}

QString StoredDateTimeText(const QDateTime& moment)
{
    const QDate date = moment.date();
    const QTime time = moment.time();
    // One unusual part sends the whole moment to Qt's formatter.
    if (!plainYear(date) || !time.isValid())
        return moment.toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s);
    QString out;
    // 10 for the date, 8 for the time, 3 for the milliseconds and the two separators T and point.
    out.reserve(23);
    appendDate(out, date, u'-', true);
    out += u'T';
    appendTime(out, time);
    out += u'.';
    appendDigits(out, time.msec(), 3);
    return out;
}

QString DateTimeText(const QDateTime& moment)
{
    return DateText(moment) + u' ' + TimeText(moment);
}

std::optional<QDateTime> ParseDateTimeText(const QString& text)
{
    // Inner runs of white space shrink to one blank, matching the single blank put between the
    // date and time formats below.
    const QString value = text.simplified();
    if (value.isEmpty())
        return std::nullopt;
    // The first valid reading wins; each date form is tried with both time forms and then alone.
    // "5.3.24 9:07" fails every four-digit form, matches d.M.yy with H:mm, and then has its year
    // placed by fixCentury.
    for (const QString& df : kDateFormats) {
        for (const QString& tf : kTimeFormats) {
            const QDateTime moment = fixedLocale().toDateTime(value, df + u' ' + tf);
            if (moment.isValid())
                return hasShortYear(df) ? QDateTime(fixCentury(moment.date()), moment.time()) : moment;
        }
        const QDate date = fixedLocale().toDate(value, df);
        if (date.isValid())
            return QDateTime(hasShortYear(df) ? fixCentury(date) : date, QTime(0, 0));
    }
    return std::nullopt;
}
