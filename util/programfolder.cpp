/*
 * Chooses folders from options, environment variables and fixed relative paths alone; it does not
 * check that a chosen folder exists.
 */
#include "util/programfolder.h"

#include <QDir>

using namespace Qt::StringLiterals;

QString defaultProgramFolder()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // The XDG rule: a relative value is invalid and is ignored.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + u"/.local/share"_s;
    return QDir::cleanPath(base + u"/velt"_s);
}

QString installedDataFolder(const QString& executableFolder)
{
    // cleanPath resolves the ".." in the text: /opt/velt/bin gives /opt/velt/share/velt.
    return QDir::cleanPath(executableFolder + u"/../share/velt"_s);
}

QString chooseProgramFolder(const QString& homeOption)
{
    // A named folder is returned exactly as given, neither cleaned nor made absolute.
    if (!homeOption.isEmpty())
        return homeOption;
    const QString fromEnvironment = qEnvironmentVariable("VELT_HOME");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return defaultProgramFolder();
}
