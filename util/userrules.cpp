/*
 * Finds ASCII control characters in text, names the problem of a user name, and makes such
 * characters visible; one shared test decides what counts as a control character.
 */
#include "util/userrules.h"

#include "util/__Str.h"

using namespace Qt::StringLiterals;

namespace {

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

} // namespace

bool HasControlCharacter(const QString& text)
{
    for (const QChar c : text)
        if (isControl(c))
            return true;
    return false;
}

UserNameProblem CheckUserName(const QString& name)
{
    if (HasControlCharacter(name))
        return UserNameProblem::ControlCharacter;
    if (UpperCasedCyr(name) == u"SYSDBA"_s)
        return UserNameProblem::SystemAdministrator;
    return UserNameProblem::None;
}

QString VisibleControlCharacters(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Two hex digits are enough, as the highest value here is 0x7F: a tab becomes \x09.
        if (isControl(c))
            out += u"\\x%1"_s.arg(int(c.unicode()), 2, 16, QChar(u'0'));
        else
            out += c;
    }
    return out;
}
