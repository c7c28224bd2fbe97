/*
 * Sets up Qt, answers a lone --version itself and passes everything else to RunVeltAdmin, whose
 * result becomes the exit code.
 */
#include "admin/veltadmin.h"
#include "util/programfolder.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments == QStringList{QStringLiteral("--version")}) {
        std::puts("velt-admin " VELT_VERSION);
        return 0;
    }
    return RunVeltAdmin(arguments, defaultProgramFolder());
}
