// The window's side of dependability: the presence heartbeat, and the recovery of a database
// connection that went away (the main one or the event alerter's).
#include "app/services.h"
#include "app/wd1.h"
#include "db/components.h"
#include "db/connection.h"
#include "db/errors.h"
#include "db/eventalerter.h"
#include "db/presence.h"
#include "db/serverprobe.h"
#include "db/ttable.h"
#include "util/datetimetext.h"

#include <QLabel>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr std::chrono::milliseconds kPresenceBeat{15000};
// How often the connections are looked at between commands; the look does not wait.
constexpr std::chrono::milliseconds kAliveCheck{2000};

} // namespace

void TForm1::connectDependability()
{
    m_presenceTimer = new QTimer(this);
    m_presenceTimer->setObjectName(u"PresenceTimer"_s);
    m_presenceTimer->setInterval(kPresenceBeat);
    connect(m_presenceTimer, &QTimer::timeout, this, &TForm1::PresenceHeartbeat);

    m_aliveTimer = new QTimer(this);
    m_aliveTimer->setInterval(kAliveCheck);
    connect(m_aliveTimer, &QTimer::timeout, this, &TForm1::checkConnection);

    m_reconnectTimer = new QTimer(this);
    m_reconnectTimer->setSingleShot(true);
    m_serverProbe = new ServerProbe(m_settings, this);
    connect(m_reconnectTimer, &QTimer::timeout, m_serverProbe, &ServerProbe::ask);
    connect(m_serverProbe, &ServerProbe::answered, this, &TForm1::attemptReconnect);

    // A loss is found inside whatever statement failed: it is dealt with from the event loop,
    // after that command has shown its own error.
    QPointer<TForm1> self(this);
    m_database.onConnectionLost = [self] {
        if (self)
            QMetaObject::invokeMethod(self, &TForm1::databaseLost, Qt::QueuedConnection);
    };
    connect(IBEventAlerter1, &TEventAlerter::listenerLost, this, &TForm1::databaseLost);
}

void TForm1::setPresenceTiming(std::chrono::milliseconds beat, std::chrono::milliseconds staleAfter)
{
    m_presenceTimer->setInterval(beat);
    m_staleAfter = staleAfter;
}

void TForm1::setReconnectTiming(std::chrono::milliseconds first, std::chrono::milliseconds longest)
{
    m_reconnectFirst = first;
    m_reconnectLongest = std::max(first, longest);
}

QString TForm1::connectionStatus() const
{
    return m_connectionLabel ? m_connectionLabel->text() : QString();
}

// ---- Presence

void TForm1::removeStalePresence()
{
    presence::removeStale(m_database, m_staleAfter);
}

void TForm1::startPresenceHeartbeat()
{
    presence::touch(m_database, m_state.CurrentUserName);
    m_presenceTimer->start();
}

void TForm1::PresenceHeartbeat()
{
    // Inside a write transaction the stamp would share its fate; the next beat comes soon.
    if (!m_presenceWritten || m_reconnecting || m_closing || m_closed || m_database.inTransaction())
        return;
    try {
        if (presence::touch(m_database, m_state.CurrentUserName) == 0) {
            // Another program took this computer for gone (it slept, or the network was away for
            // long): the user is here, so the row comes back. A component of its own, so that the
            // present-user list on screen stays as it is.
            TTable writer(m_database, components::TableUserNow());
            writer.open();
            if (!writer.findKey(m_state.CurrentUserName)) {
                writer.append();
                writer.fieldByName(u"NAME"_s).setAsString(m_state.CurrentUserName);
                writer.fieldByName(u"DATEIN"_s).setAsString(DateTimeText(m_env.clock.now()));
                writer.post();
            }
            writer.close();
            presence::touch(m_database, m_state.CurrentUserName);
        }
        presence::removeStale(m_database, m_staleAfter);
    } catch (const EDatabaseError&) {
        // Nobody asked for the beat, so no box: a lost connection is said in the status line by
        // the recovery, anything else is tried again at the next beat.
    } catch (const EMyInvalid&) {
    }
}

// ---- Lost connections

void TForm1::startConnectionWatch()
{
    m_listenerWanted = IBEventAlerter1->registered();
    m_aliveTimer->start();
}

void TForm1::checkConnection()
{
    if (m_reconnecting || m_closing || m_closed || m_database.inTransaction())
        return;
    if (!m_database.checkAlive())
        return; // databaseLost is on its way
    if (m_listenerWanted)
        IBEventAlerter1->checkAlive();
}

void TForm1::databaseLost()
{
    if (m_reconnecting || m_closing || m_closed || StartupPending)
        return;
    m_reconnecting = true;
    // The listener shares the server's fate; it is opened anew together with the connection.
    if (IBEventAlerter1->registered())
        IBEventAlerter1->unregisterEvents();
    if (!m_connectionLabel) {
        m_connectionLabel = new QLabel(this);
        m_connectionLabel->setObjectName(u"LabelConnection"_s);
        statusBar()->addWidget(m_connectionLabel, 1);
    }
    m_connectionLabel->setText(
        u"Нет связи с базой данных (%1). Повторная попытка соединения ..."_s.arg(m_database.placeText()));
    statusBar()->show();
    m_reconnectDelay = m_reconnectFirst;
    scheduleReconnect();
}

void TForm1::scheduleReconnect()
{
    m_reconnectTimer->start(m_reconnectDelay);
    m_reconnectDelay = std::min(m_reconnectDelay * 2, m_reconnectLongest);
}

void TForm1::attemptReconnect(bool serverAnswers)
{
    if (!m_reconnecting || m_closing || m_closed)
        return;
    if (!serverAnswers) {
        scheduleReconnect();
        return;
    }
    if (m_database.connectionLost() || !m_database.isOpen()) {
        QString error;
        if (!m_database.reconnect(&error)) {
            scheduleReconnect();
            return;
        }
    }
    if (m_listenerWanted) {
        IBEventAlerter1->registerEvents();
        if (!IBEventAlerter1->registered()) {
            scheduleReconnect();
            return;
        }
    }
    m_reconnecting = false;
    m_connectionLabel->setText(u"Связь с базой данных восстановлена."_s);
    refreshAfterReconnect();
}

void TForm1::refreshAfterReconnect()
{
    // What the others wrote meanwhile came with no event: the open lists are read again. A row
    // being edited stays as it is, to be posted by the user.
    for (TTable* table : {TableTop, TableGrp, TableSGrp, TableDoc, TableChat, TableMail, TableUserNow}) {
        if (!table->active() || table->state() != TableState::Browse)
            continue;
        try {
            table->refresh();
        } catch (const EDatabaseError&) {
            // Lost again: the next recovery reads it.
            return;
        } catch (const EMyInvalid&) {
        }
    }
    PresenceHeartbeat();
}

void TForm1::stopDependability()
{
    // The exit steps remove the presence row and close the connection themselves.
    m_presenceTimer->stop();
    m_aliveTimer->stop();
    m_reconnectTimer->stop();
    m_reconnecting = false;
}
