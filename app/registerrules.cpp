#include "app/registerrules.h"

#include "app/createrules.h"
#include "app/locations.h"
#include "util/__Str.h"
#include "util/userrules.h"
#include "util/win1251.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// canonicalFilePath is empty for a path that does not exist, so such a folder is compared by its
// cleaned absolute spelling instead.
QString realFolder(const QString& folder)
{
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

QString qtPatterns(const QString& patterns)
{
    QStringList out;
    for (const QString& pattern : patterns.split(u';', Qt::SkipEmptyParts)) {
        const QString p = pattern.trimmed();
        // Qt would take "*.*" literally and hide names without a dot.
        if (p == u"*.*"_s) {
            out << u"*"_s;
            continue;
        }
        out << p;
        // The lower-case form is added for file systems that tell case apart: "*.XLS;*.txt"
        // becomes "*.XLS *.xls *.txt".
        if (p.toLower() != p)
            out << p.toLower();
    }
    return out.join(u' ');
}

QStringList qtEntries(const QString& systemFilter)
{
    const QStringList parts = systemFilter.split(u'|');
    QStringList entries;
    // Steps over description and pattern pairs; a last part without a partner is dropped, so
    // "A|*.TXT|B" gives just "A (*.TXT *.txt)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        entries << u"%1 (%2)"_s.arg(parts[i], qtPatterns(parts[i + 1]));
    return entries;
}

} // namespace

QString refusedFileMessage(const QString& path, FileNameFault fault)
{
    QString why;
    switch (fault) {
    case FileNameFault::None:
        return QString();
    case FileNameFault::NotBare:
        why = u"у него нет имени файла без папок"_s;
        break;
    case FileNameFault::ControlCharacter:
        why = u"в его имени есть управляющий знак (перевод строки, табуляция и т.п.)"_s;
        break;
    case FileNameFault::Unencodable:
        why = u"в его имени есть знаки, которых нет в кодировке Windows-1251"_s;
        break;
    case FileNameFault::Blanks:
        why = u"его имя начинается или кончается пробелом"_s;
        break;
    case FileNameFault::TooLong:
        why = u"его имя длиннее %1 знаков"_s.arg(kMaxFileNameLength);
        break;
    }
    // The control characters of a name are shown as codes, so that the box names the file on one line.
    return u"Файл : \"%1\" НЕ зарегистрирован : %2 !"_s.arg(VisibleControlCharacters(path), why);
}

bool liesInFolder(const QString& filePath, const QString& folder)
{
    // path() cuts off the file name before links are resolved, so a link to a file counts by where
    // the link lies, and a file in a subfolder does not match.
    return realFolder(QFileInfo(filePath).path()) == realFolder(folder);
}

QString qtFileFilter(const QString& systemFilter)
{
    return qtEntries(systemFilter).join(u";;"_s);
}

QString qtFileFilterEntry(const QString& systemFilter, int index)
{
    // value() gives an empty string for an index out of range; index 3 of kOD1Filter gives "Все
    // файлы (*)".
    return qtEntries(systemFilter).value(index);
}

QString dropQuestion(const QString& name)
{
    return u"\"%1\". Регистрируем ? Yes-Да, No-пропустить, Cancel-прервать"_s.arg(name);
}

QString leftOverboardQuestion(const QString& path)
{
    return u"Файл : \"%1\" остался за бортом ! Что делаем ? Ok-продолжить, Cancel-Прервать"_s.arg(path);
}

QString dropOverwriteQuestion(const QString& name)
{
    return u"Такой файл \"%1\" уже есть в Вашей регистрационной папке. Yes-Перезаписать, No-Оставить старый, "
           u"Cancel-прервать"_s.arg(name);
}

QString dropCopyFailedQuestion(const QString& path)
{
    return u"НЕ удачное копирование файла \"%1\"  в Вашу регистрационную папку ! Что делаем ? Ok-продолжить, "
           u"Cancel-Прервать"_s.arg(path);
}

QString dropSummary(int dropped, int registered)
{
    return u"Готово! Всего было : %1. Зарегистрировано : %2"_s.arg(dropped).arg(registered);
}

QString subgroupFullMessage(const QString& path)
{
    // The number is made a string first so that one arg call can take it together with the path.
    return u"Файл : \"%1\" НЕ зарегистрирован : в этой ПодГруппе уже есть документ с последним номером %2 !"_s.arg(
        path, QString::number(kMaxDocumentCode));
}

QString dropProgressText(const QString& name)
{
    return u"Регистрируется : %1"_s.arg(name);
}
