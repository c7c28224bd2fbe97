#include "app/wd1.h"
#include "db/ttable.h"
#include "util/__Str.h"

using namespace Qt::StringLiterals;

// The rows addressed to the current user: identifiers from "N>" to "N>" followed by eighteen
// letters я, the highest byte of the code page.
void TForm1::RestrictMessagesToUser(TTable& table)
{
    const QString prefix = UpperCasedCyr(TrimmedBlanks(m_state.CurrentUserName)) + u'>';
    table.setRange(prefix, prefix + RepeatChar(u'я', 18));
}
