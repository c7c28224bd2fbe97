#include "app/services.h"
#include "app/wd1.h"
#include "db/ttable.h"
#include "util/__Str.h"
#include "util/datetimetext.h"

using namespace Qt::StringLiterals;

// Stamps and trims every row saved through the shared user component, whichever table it is
// switched to.
void TForm1::TableListUserBeforePost()
{
    const QDateTime now = m_env.clock.now();
    TField& name = TableListUser->fieldByName(u"NAME"_s);
    name.setAsString(TrimmedBlanks(name.asString()));
    TField& password = TableListUser->fieldByName(u"PSW"_s);
    password.setAsString(TrimmedBlanks(password.asString()));
    if (TableListUser->tableName() == u"LISTACCESS"_s) {
        TableListUser->fieldByName(u"DATEIN"_s).setAsString(DateText(now));
        TableListUser->fieldByName(u"TIMEIN"_s).setAsString(TimeText(now));
        TableListUser->fieldByName(u"DTIN"_s).setAsString(DateTimeText(now));
    } else {
        TableListUser->fieldByName(u"DATEIN"_s).setAsString(DateTimeText(now));
    }
}
