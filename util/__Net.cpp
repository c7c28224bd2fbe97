/*
 * Connects and disconnects drive letters through the drive table installed for the process, and
 * puts the resulting codes into words for the user. Connecting tidies the texts, drops whatever
 * the letter held and then adds the new share. The reporting form hands a failure code to the
 * message box routine and reduces the outcome to true or false.
 */
#include "util/__Net.h"

#include "util/drivetable.h"
#include "util/platform.h"
#include "util/platformreporter.h"

using namespace Qt::StringLiterals;

namespace {

// The table's addConnection and cancelConnection take a letter only with its colon, so "Z" becomes
// "Z:". An empty text stays empty and is refused there as a bad device.
QString withColon(QString drive)
{
    if (!drive.isEmpty() && !drive.endsWith(u':'))
        drive += u':';
    return drive;
}

} // namespace

SystemErrorCode ConnectNetworkDrive(const QString& remoteName, const QString& password, const QString& drive)
{
    const QString local = withColon(drive);
    QString remote = remoteName;
    if (!remote.isEmpty()) {
        // The backslash goes before the colon, so "\\SRV\D:\" ends as "\\SRV\D"; in the other
        // order the colon would stay.
        if (remote.endsWith(u'\\'))
            remote.chop(1);
        if (!remote.isEmpty() && remote.endsWith(u':'))
            remote.chop(1);
    }
    DriveTable* drives = platformDrives();
    if (!drives)
        return kErrorNotSupported;
    // addConnection refuses a letter in use, so the old connection goes first. The result is
    // ignored because a free letter is normal here; the old share stays disconnected even if the
    // new one then fails.
    drives->cancelConnection(local);
    return drives->addConnection(remote, password, local);
}

bool ConnectNetworkDriveReporting(bool report, const QString& remoteName, const QString& password, const QString& drive)
{
    const SystemErrorCode code = ConnectNetworkDrive(remoteName, password, drive);
    if (code == kErrorSuccess)
        return true;
    if (report)
        ReportNetworkError(code);
    return false;
}

SystemErrorCode DisconnectNetworkDrive(const QString& drive)
{
    DriveTable* drives = platformDrives();
    // Without a table no letter can be connected, hence this code and not kErrorNotSupported as
    // when connecting.
    if (!drives)
        return kErrorNotConnected;
    return drives->cancelConnection(withColon(drive));
}

QString networkErrorText(qint32 code)
{
    switch (code) {
    case kErrorAccessDenied:
        return u"ОТКАЗАНО В ДОСТУПЕ"_s;
    case kErrorNotEnoughMemory:
        return u"НЕ хватает памяти"_s;
    case kErrorNotSupported:
        return u"СЕТЕВЫЕ функции НЕ поддерживаются"_s;
    case kErrorUnexpNetErr:
        return u"СЕТЕВАЯ ОШИБКА"_s;
    case kErrorBadNetName:
        return u"НЕ КОРРЕКТНОЕ СЕТЕВОЕ ИМЯ КОМПЬЮТЕРА"_s;
    case kErrorAlreadyAssigned:
        return u"СОЕДИНЕНИЕ УЖЕ СУЩЕСТВУЕТ"_s;
    case kErrorInvalidPassword:
        return u"НЕ КОРРЕКТНЫЙ ПАРОЛЬ"_s;
    case kErrorInvalidParameter:
        return u"НЕ КОРРЕКТНЫЙ ВИРТУАЛЬНЫЙ ДИСК ИЛИ СЕТЕВОЕ ИМЯ"_s;
    case kErrorInvalidAddress:
        return u"НЕ КОРРЕКТНЫЙ УКАЗАТЕЛЬ"_s;
    case kErrorBadDevice:
        return u"НЕ КОРРЕКТНОЕ ИМЯ ВИРТУАЛЬНОГО ДИСКА"_s;
    case kErrorNotConnected:
        return u"НЕ УДАЧНАЯ ПОПЫТКА СЕТЕВОГО СОЕДИНЕНИЯ"_s;
    case kErrorOpenFiles:
        return u"НА ЗАДАННОМ ВИРТУАЛЬНОМ ДИСКЕ ОТКРЫТ ФАЙЛ"_s;
    default:
        return u"???"_s;
    }
}

bool ReportNetworkError(qint32 code)
{
    if (code == kErrorSuccess)
        return true;
    PlatformReporter& reporter = platformReporter();
    reporter.errorBeep();
    reporter.errorBox(u"СЕТЕВАЯ ОШИБКА : "_s + networkErrorText(code));
    return true;
}
