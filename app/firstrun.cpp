/*
 * Builds the start-up text for an installation where nobody could log in; a set administrator
 * password settles the question before the database is asked.
 */
#include "app/firstrun.h"

#include "db/connection.h"
#include "util/installsettings.h"

#include <QDir>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

std::optional<QString> NobodyCanLogInMessage(VeltDatabase& database, const InstallationSettings& settings,
                                             const QString& programFolder)
{
    if (!settings.adminPasswordHash.isEmpty())
        return std::nullopt;
    QSqlQuery query(database.sql());
    if (!query.exec(u"SELECT COUNT(*) FROM LISTUSER"_s) || !query.next() || query.value(0).toLongLong() > 0)
        return std::nullopt;
    // Takes the closing slash off, so "/srv/velt/" is shown as "/srv/velt" on Linux; arg() then
    // puts the folder into both commands.
    const QString home = QDir::toNativeSeparators(QDir::cleanPath(programFolder));
    return u"В базе данных нет ни одного пользователя, и пароль системного администратора не задан: "
           u"войти в программу некому.\n\n"
           u"Создайте первого пользователя и пароль администратора командами:\n"
           u"    velt-admin add-user ИМЯ --level 0 --home %1\n"
           u"    velt-admin set-admin-password --home %1"_s.arg(home);
}
