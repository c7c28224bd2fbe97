// A second program on the same database for the event alerter's tests:
//   velt_event_peer CONFIG HOME chat|mail|usersnow [COUNT]
// writes COUNT rows (1 by default) through the table component, as another copy of velt would;
// "usersnow" appends a presence row and deletes it again; "hold" takes the write transaction, says
// "held" on standard output and keeps it COUNT milliseconds.
#include "db/components.h"
#include "db/connection.h"
#include "db/errors.h"
#include "db/ttable.h"
#include "util/installsettings.h"

#include <QCoreApplication>
#include <QThread>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Writes to standard error, so that a parent reading standard output finds nothing there but
// "held", and returns the exit code for main to pass on.
int fail(const QString& message)
{
    std::fprintf(stderr, "velt_event_peer: %s\n", message.toLocal8Bit().constData());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4)
        return fail(u"usage: velt_event_peer CONFIG HOME chat|mail|usersnow [COUNT]"_s);
    const QString kind = args[3];
    const int count = args.size() > 4 ? args[4].toInt() : 1;

    const SettingsLoad load = loadInstallationSettings(args[1], args[2]);
    if (!load.ok)
        return fail(load.error);
    VeltDatabase db(load.settings);
    QString error;
    if (!db.open(&error))
        return fail(error);
    // Database errors arrive as exceptions. Uncaught, they would abort the program; caught here,
    // they end it with a message and exit code 2 like the other failures.
    try {
        if (kind == "hold"_L1) {
            VeltDatabase::WriteTransaction transaction(db);
            std::fputs("held\n", stdout);
            // Standard output to a pipe is buffered in blocks; without the flush the parent would
            // see "held" only when the program ends and the transaction is over.
            std::fflush(stdout);
            QThread::msleep(static_cast<unsigned long>(count));
            // Nothing was written; the rollback only ends the transaction, so that other programs
            // can write again.
            transaction.rollback();
            return 0;
        }
        for (int i = 0; i < count; ++i) {
            if (kind == "chat"_L1) {
                TTable chat(db, components::TableChat());
                chat.open();
                chat.append();
                chat.fieldByName(u"NAMEFROM"_s).setAsString(u"peer"_s);
                chat.fieldByName(u"INFO"_s).setAsString(u"Привет %1"_s.arg(i));
                chat.fieldByName(u"NAME"_s).setAsString(u"CLERK"_s);
                // The loop index keeps the rows of one run apart: the first gets "Привет 0" and
                // CLERK>P0, the second "Привет 1" and CLERK>P1.
                chat.fieldByName(u"IDTHIS"_s).setAsString(u"CLERK>P%1"_s.arg(i));
                chat.post();
            } else if (kind == "mail"_L1) {
                TTable mail(db, components::TableMail());
                mail.open();
                mail.append();
                mail.fieldByName(u"NAMEFROM"_s).setAsString(u"peer"_s);
                mail.fieldByName(u"INFO"_s).setAsString(u"Письмо %1"_s.arg(i));
                mail.fieldByName(u"NAME"_s).setAsString(u"CLERK"_s);
                mail.fieldByName(u"IDTHIS"_s).setAsString(u"CLERK>P%1"_s.arg(i));
                mail.post();
            } else if (kind == "usersnow"_L1) {
                TTable now(db, components::TableUserNow());
                now.open();
                now.append();
                now.fieldByName(u"NAME"_s).setAsString(u"peer%1"_s.arg(i));
                now.post();
                // After the post the row is looked up again by name, since deleteRecord works on
                // the current row. If the row has been removed meanwhile, the run fails instead of
                // deleting a different one.
                if (!now.findKey(u"peer%1"_s.arg(i)))
                    return fail(u"the presence row is gone"_s);
                now.deleteRecord();
            } else {
                return fail(u"unknown kind %1"_s.arg(kind));
            }
        }
    } catch (const EDatabaseError& e) {
        return fail(e.message());
    } catch (const EMyInvalid& e) {
        return fail(e.message());
    }
    return 0;
}
