/*
 * Fallback without a user interface: errorBox logs a warning and returns at once.
 */
#include "util/platformreporter.h"

#include <QDebug>

void LoggingPlatformReporter::errorBeep() {}

void LoggingPlatformReporter::defaultBeep() {}

void LoggingPlatformReporter::errorBox(const QString& text)
{
    qWarning().noquote() << text;
}
