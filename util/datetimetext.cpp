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

const QStringList kDateFormats{u"d.M.yyyy"_s, u"d.M.yy"_s};
const QStringList kTimeFormats{u"H:mm:ss"_s, u"H:mm"_s};

bool hasShortYear(const QString& format)
{
    return !format.contains(u"yyyy"_s);
}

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

} // namespace

QString DateText(const QDateTime& moment)
{
    return fixedLocale().toString(moment.date(), u"dd.MM.yyyy"_s);
}

QString TimeText(const QDateTime& moment)
{
    return fixedLocale().toString(moment.time(), u"HH:mm:ss"_s);
}

QString DateTimeText(const QDateTime& moment)
{
    return DateText(moment) + u' ' + TimeText(moment);
}

std::optional<QDateTime> ParseDateTimeText(const QString& text)
{
    const QString value = text.simplified();
    if (value.isEmpty())
        return std::nullopt;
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
