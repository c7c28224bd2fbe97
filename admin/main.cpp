#include "admin/veltadmin.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return RunVeltAdmin(QCoreApplication::arguments().mid(1), QCoreApplication::applicationDirPath());
}
