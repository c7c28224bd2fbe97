#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// Dates and times as text, in one fixed Russian form whatever the system's locale says:
// dd.MM.yyyy and HH:mm:ss, digits and separators only, so the text always fits Windows-1251 and
// reads back on every computer of the office. Every place that writes a date or time as text uses
// these.
QString DateText(const QDateTime& moment);
QString TimeText(const QDateTime& moment);
QString DateTimeText(const QDateTime& moment); // date, blank, time
// yyyy-MM-ddTHH:mm:ss.zzz: the form in which the database keeps a moment.
QString StoredDateTimeText(const QDateTime& moment);

// Reads what DateTimeText or DateText writes (a date alone is midnight), also with one-digit day,
// month or hour, a time without seconds, or a two-digit year, which is placed within fifty years
// of today. nullopt when the text is no date.
std::optional<QDateTime> ParseDateTimeText(const QString& text);
