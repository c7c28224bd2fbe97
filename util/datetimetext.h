#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// The platform's date and time as text: the short date and long time formats of the default locale
// (the system's unless QLocale::setDefault changed it; dd.MM.yyyy and HH:mm:ss for the C locale),
// the time zone left out. Every place that writes a date or time as text uses these.
QString DateText(const QDateTime& moment);
QString TimeText(const QDateTime& moment);
QString DateTimeText(const QDateTime& moment); // date, blank, time

// Reads what DateTimeText or DateText writes (a date alone is midnight). A two-digit year is placed
// within fifty years of today. nullopt when the text is no date.
std::optional<QDateTime> ParseDateTimeText(const QString& text);
