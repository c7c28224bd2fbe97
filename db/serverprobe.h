#pragma once

#include "util/installsettings.h"

#include <QObject>
#include <thread>

// Asks, away from the window thread, whether the database server answers again: a server that is
// frozen keeps a new connection waiting for seconds, which the window must not. The answer comes
// as a signal on the thread that owns the probe. One question at a time.
class ServerProbe final : public QObject
{
    Q_OBJECT

public:
    explicit ServerProbe(InstallationSettings settings, QObject* parent = nullptr);
    ~ServerProbe() override; // waits for a question in flight (at most its connect timeout)

    void ask();
    bool asking() const { return m_asking; }

signals:
    void answered(bool serverAnswers);

private:
    InstallationSettings m_settings;
    std::thread m_thread;
    bool m_asking = false;
};
