#include "app/sessionend.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler may only write: the window thread reads the other end through its event loop.
int g_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
struct sigaction g_previous[std::size(kSignals)];

extern "C" void noteSessionEnd(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[0], &byte, 1);
}

// A box that keeps coming back (one box after another) does not hold the close for ever, nor does
// work that stays busy.
constexpr int kMostBoxesAnswered = 20;
constexpr int kBusyWaitMilliseconds = 50;
constexpr int kMostBusyWaits = 100;

} // namespace

SessionEndWatch::SessionEndWatch(std::function<bool()> close, std::function<bool()> busy, QObject* parent)
    : QObject(parent), m_close(std::move(close)), m_busy(std::move(busy))
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SessionEndWatch::signalled);
    struct sigaction note
    {
    };
    note.sa_handler = noteSessionEnd;
    note.sa_flags = SA_RESTART;
    sigemptyset(&note.sa_mask);
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &note, &g_previous[i]);
}

SessionEndWatch::~SessionEndWatch()
{
    if (!m_notifier)
        return;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void SessionEndWatch::signalled()
{
    char bytes[16];
    while (::read(g_pipe[1], bytes, sizeof bytes) > 0) {
    }
    if (m_closing)
        return;
    m_closing = true;
    m_boxesAnswered = 0;
    m_waits = 0;
    closeWhenNoBoxIsOpen();
}

void SessionEndWatch::closeWhenNoBoxIsOpen()
{
    // The close runs outside every box: a command waiting in one goes on with its Esc answer first
    // and ends, rather than finding its tables closed under it.
    if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        box && m_boxesAnswered < kMostBoxesAnswered) {
        ++m_boxesAnswered;
        box->reject();
        QTimer::singleShot(0, this, &SessionEndWatch::closeWhenNoBoxIsOpen);
        return;
    }
    if (m_busy && m_busy() && m_waits < kMostBusyWaits) {
        ++m_waits;
        QTimer::singleShot(kBusyWaitMilliseconds, this, &SessionEndWatch::closeWhenNoBoxIsOpen);
        return;
    }
    const bool closed = m_close();
    m_closing = false;
    if (closed)
        QApplication::quit();
}
