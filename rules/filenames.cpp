/*
 * Decides whether a file's own name can be registered unchanged and reports the first fault met,
 * testing the name's shape before its characters, blanks and length.
 */
#include "rules/filenames.h"

#include "util/__Str.h"
#include "util/userrules.h"
#include "util/win1251.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

bool isBareFileName(const QString& name)
{
    if (name.isEmpty() || name == u"."_s || name == u".."_s)
        return false;
    // Both separators are refused on every platform, so "a\b.doc" is not bare on Linux either.
    return !name.contains(u'/') && !name.contains(u'\\') && !name.contains(QChar(0));
}

FileNameFault fileNameFault(const QString& name)
{
    if (!isBareFileName(name))
        return FileNameFault::NotBare;
    if (HasControlCharacter(name))
        return FileNameFault::ControlCharacter;
    if (!win1251::canEncode(name))
        return FileNameFault::Unencodable;
    if (TrimmedBlanks(name) != name)
        return FileNameFault::Blanks;
    if (name.size() > kMaxFileNameLength)
        return FileNameFault::TooLong;
    return FileNameFault::None;
}

QString fileNameOf(const QString& path)
{
    return QFileInfo(path).fileName();
}
