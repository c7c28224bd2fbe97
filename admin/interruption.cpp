#include "admin/interruption.h"

#include <atomic>

namespace {

// Set by the signal handler, read by every thread of a command: lock-free, so a handler may set it.
std::atomic<bool> g_interrupted = false;
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void noteInterruption(int)
{
    g_interrupted = true;
}

} // namespace

InterruptionWatch::InterruptionWatch()
{
    g_interrupted = false;
    struct sigaction note
    {
    };
    note.sa_handler = noteInterruption;
    note.sa_flags = SA_RESTART; // the database clients and the copies carry on to the next check
    sigemptyset(&note.sa_mask);
    ::sigaction(SIGINT, &note, &m_previousInt);
    ::sigaction(SIGTERM, &note, &m_previousTerm);
}

InterruptionWatch::~InterruptionWatch()
{
    ::sigaction(SIGINT, &m_previousInt, nullptr);
    ::sigaction(SIGTERM, &m_previousTerm, nullptr);
}

bool InterruptionWatch::interrupted()
{
    return g_interrupted;
}
