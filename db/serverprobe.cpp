#include "db/serverprobe.h"

#include <QByteArray>
#include <QMetaObject>
#include <libpq-fe.h>

ServerProbe::ServerProbe(InstallationSettings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings))
{}

ServerProbe::~ServerProbe()
{
    if (m_thread.joinable())
        m_thread.join();
}

void ServerProbe::ask()
{
    if (m_asking)
        return;
    m_asking = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_settings.backend != InstallationSettings::Backend::PostgreSQL) {
        // A file on this computer: opening it again is quick, so the window may simply try.
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_asking = false;
                emit answered(true);
            },
            Qt::QueuedConnection);
        return;
    }
    const QByteArray host = m_settings.pgHost.toUtf8();
    const QByteArray port = QByteArray::number(m_settings.pgPort);
    const QByteArray database = m_settings.pgDatabase.toUtf8();
    const QByteArray user = m_settings.dbUser.toUtf8();
    m_thread = std::thread([this, host, port, database, user] {
        // Only whether the server takes connections: no password is sent.
        const char* keys[] = {"host", "port", "dbname", "user", "connect_timeout", nullptr};
        const char* values[] = {host.isEmpty() ? nullptr : host.constData(),
                                port.constData(),
                                database.constData(),
                                user.isEmpty() ? nullptr : user.constData(),
                                "4",
                                nullptr};
        const PGPing ping = PQpingParams(keys, values, 0);
        const bool answers = ping == PQPING_OK || ping == PQPING_NO_ATTEMPT;
        // The destructor joins this thread before the object goes, so `this` is still there.
        QMetaObject::invokeMethod(
            this,
            [this, answers] {
                m_asking = false;
                emit answered(answers);
            },
            Qt::QueuedConnection);
    });
}
