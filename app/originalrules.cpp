#include "app/originalrules.h"

#include "util/__Str.h"
#include "util/userrules.h"
#include "util/win1251.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

QString normalized(const QString& name)
{
    return UpperCasedCyr(TrimmedBlanks(name));
}

constexpr qsizetype kNameFileLength = 250;

} // namespace

WriteBackRoute writeBackRoute(const LocationNames& names, bool isComputerAdministrator)
{
    const QString registering = normalized(names.registering);
    if (registering.isEmpty())
        return WriteBackRoute::LocationUnknown;
    const QString self = normalized(names.thisComputer);
    if (self.isEmpty())
        return WriteBackRoute::ComputerNameUnknown;
    if (registering == self)
        return WriteBackRoute::Own;
    // Asked only now, so a document registered on this computer gets Own even when the central
    // name is empty.
    const QString central = normalized(names.central);
    if (central.isEmpty())
        return WriteBackRoute::CentralUnknown;
    // Tested before the administrator flag, which therefore matters only for a third computer's
    // folder.
    if (registering == central)
        return WriteBackRoute::Central;
    return isComputerAdministrator ? WriteBackRoute::Foreign : WriteBackRoute::ForeignRefused;
}

std::optional<QString> moveToCommonRefusal(const QString& thisComputer, const QString& central)
{
    const QString self = normalized(thisComputer);
    const QString common = normalized(central);
    if (self.isEmpty())
        return u"Не задано имя ВАШЕГО Компьютера !"_s;
    if (common.isEmpty())
        return kCentralUnknownError;
    if (self == common)
        return u"Бестлочь! Ваш Компьютер и есть ЦЕНТРАЛЬНЫЙ !  А Ваша папка и есть ОБЩАЯ !"_s;
    return std::nullopt;
}

std::optional<QString> chosenFileNameRefusal(const QString& fileName)
{
    if (!isBareFileName(fileName))
        return badFileNameMessage(fileName);
    if (HasControlCharacter(fileName))
        return u"В имени файла \"%1\" есть управляющий символ (перевод строки, табуляция и т.п.). "
               u"Переименуйте файл !"_s.arg(VisibleControlCharacters(fileName));
    const qsizetype bad = win1251::firstUnencodable(fileName);
    if (bad >= 0)
        return u"В имени файла \"%1\" есть символ «%2», которого нет в кодовой странице Windows-1251. "
               u"Переименуйте файл !"_s.arg(fileName, fileName.mid(bad, fileName.at(bad).isHighSurrogate() ? 2 : 1));
    if (TrimmedBlanks(fileName) != fileName)
        return u"Имя файла \"%1\" начинается или кончается пробелом. Переименуйте файл !"_s.arg(fileName);
    if (fileName.size() > kNameFileLength)
        return u"Имя файла \"%1\" длиннее %2 символов. Переименуйте файл !"_s.arg(fileName,
                                                                                  QString::number(kNameFileLength));
    return std::nullopt;
}

bool isInFolder(const QString& filePath, const QString& folder)
{
    const QString fileFolder = QFileInfo(filePath).absoluteDir().canonicalPath();
    // canonicalPath is empty for a folder that does not exist; without the first test two missing
    // folders would count as the same.
    return !fileFolder.isEmpty() && fileFolder == QDir(folder).canonicalPath();
}
