#include "util/datetimetext.h"

#include <QDate>
#include <QLocale>
#include <QStringList>
#include <QTime>

using namespace Qt::StringLiterals;

namespace {

bool isCLocale(const QLocale& locale)
{
    return locale.language() == QLocale::C;
}

// The long time formats of many locales end in the time zone ("t"); the system's texts never held one.
QString withoutZone(const QString& format)
{
    QString out;
    bool quoted = false;
    for (QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        out += c;
    }
    return out.simplified();
}

QString dateFormat()
{
    const QLocale locale;
    return isCLocale(locale) ? u"dd.MM.yyyy"_s : locale.dateFormat(QLocale::ShortFormat);
}

QString timeFormat()
{
    const QLocale locale;
    return isCLocale(locale) ? u"HH:mm:ss"_s : withoutZone(locale.timeFormat(QLocale::LongFormat));
}

bool hasShortYear(const QString& format)
{
    return format.contains(u"yy"_s) && !format.contains(u"yyyy"_s);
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
    return QLocale().toString(moment.date(), dateFormat());
}

QString TimeText(const QDateTime& moment)
{
    return QLocale().toString(moment.time(), timeFormat());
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
    const QLocale locale;
    QStringList dateFormats{dateFormat()};
    QStringList timeFormats{timeFormat()};
    if (!dateFormats.contains(u"dd.MM.yyyy"_s))
        dateFormats << u"dd.MM.yyyy"_s;
    if (!timeFormats.contains(u"HH:mm:ss"_s))
        timeFormats << u"HH:mm:ss"_s;
    for (const QString& df : std::as_const(dateFormats)) {
        for (const QString& tf : std::as_const(timeFormats)) {
            const QDateTime moment = locale.toDateTime(value, df + u' ' + tf);
            if (moment.isValid())
                return hasShortYear(df) ? QDateTime(fixCentury(moment.date()), moment.time()) : moment;
        }
        const QDate date = locale.toDate(value, df);
        if (date.isValid())
            return QDateTime(hasShortYear(df) ? fixCentury(date) : date, QTime(0, 0));
    }
    return std::nullopt;
}
