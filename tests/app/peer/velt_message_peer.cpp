// Another computer's velt on the same database, for the messaging scenarios: it writes the rows
// that the program's send, login and exit write, through the same components and rules.
//   velt_message_peer CONFIG HOME mail|chat FROM TO TEXT
//   velt_message_peer CONFIG HOME login|logout NAME
#include "app/messagingrules.h"
#include "db/components.h"
#include "db/connection.h"
#include "db/errors.h"
#include "db/ttable.h"
#include "util/datetimetext.h"
#include "util/installsettings.h"

#include <QCoreApplication>
#include <QLocale>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Writes the message to standard error and returns 2, so main can end with it directly. Bad
// arguments, settings that do not load and database errors therefore share exit code 2, and only a
// completed command gives 0.
int fail(const QString& message)
{
    std::fprintf(stderr, "velt_message_peer: %s\n", message.toLocal8Bit().constData());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale::c());
    const QStringList args = QCoreApplication::arguments();
    // The program name counts as args[0], so login and logout with their one NAME come to exactly
    // five entries. Mail and chat need seven, which their own branches check; with fewer they fall
    // through to the unknown command error.
    if (args.size() < 5)
        return fail(u"usage: velt_message_peer CONFIG HOME mail|chat FROM TO TEXT | login|logout NAME"_s);
    const QString kind = args[3];

    const SettingsLoad load = loadInstallationSettings(args[1], args[2]);
    if (!load.ok)
        return fail(load.error);
    VeltDatabase db(load.settings);
    QString error;
    if (!db.open(&error))
        return fail(error);
    const QDateTime now = QDateTime::currentDateTime();
    try {
        if (kind == "mail"_L1 && args.size() >= 7) {
            const MailRow row = composeMail(args[4], args[5], args[6], now);
            TTable mail(db, components::TableMail());
            mail.open();
            // The values carry no column names, so their order has to stay that of the table's
            // columns. Mail takes the date and the time as two values, where chat below has dateIn
            // alone.
            mail.appendRecord({row.nameFrom, row.info, row.dateIn, row.timeIn, row.name, row.idThis});
        } else if (kind == "chat"_L1 && args.size() >= 7) {
            const ChatRow row = composeChat(args[4], args[5], args[6], now);
            TTable chat(db, components::TableChat());
            chat.open();
            chat.appendRecord({row.nameFrom, row.info, row.dateIn, row.name, row.idThis});
        } else if (kind == "login"_L1) {
            TTable present(db, components::TableUserNow());
            present.open();
            present.appendRecord({args[4], DateTimeText(now)});
        } else if (kind == "logout"_L1) {
            TTable present(db, components::TableUserNow());
            present.open();
            // deleteRecord works on the row that findKey has just found. When the name has no row,
            // nothing is deleted and the exit code is still 0.
            if (present.findKey(args[4]))
                present.deleteRecord();
        } else {
            return fail(u"unknown command %1"_s.arg(kind));
        }
    } catch (const EDatabaseError& e) {
        return fail(e.message());
    } catch (const EMyInvalid& e) {
        return fail(e.message());
    }
    return 0;
}
