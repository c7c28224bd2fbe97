#include "util/runcommand.h"

#include "util/__Files.h"
#include "util/fileopener.h"
#include "util/platform.h"
#include "util/platformreporter.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

QString fileOfCommandLine(const QString& commandLine)
{
    // START "{path}": the quotes delimit the path only at its two ends, so a quote inside the
    // path stays part of it.
    if (commandLine.size() >= 8 && commandLine.startsWith("START \""_L1, Qt::CaseInsensitive) &&
        commandLine.endsWith(u'"'))
        return commandLine.mid(7, commandLine.size() - 8);
    return commandLine;
}

bool RunCommand(bool report, const QString& commandLine, ShowMode /*showMode*/)
{
    FileOpener::Outcome outcome{false, kErrorFileNotFound};
    const QString file = fileOfCommandLine(commandLine);
    if (commandLine.size() <= kMaxPathLength && !file.isEmpty()) {
        if (const std::optional<QString> local = resolveDrivePath(file)) {
            // Absolute, so that a name starting with "-" can never read as an option.
            outcome = platformOpener().open(QFileInfo(*local).absoluteFilePath());
        }
    }
    if (outcome.started)
        return true;
    if (!report)
        return false;
    PlatformReporter& reporter = platformReporter();
    reporter.errorBeep();
    reporter.errorBox(u"ОШИБКА ЗАПУСКА : %1  (КодОшибки=%2)"_s.arg(commandLine, QString::number(outcome.code)));
    return false;
}
