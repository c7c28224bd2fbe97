#include "admin/interruption.h"

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void noteInterruption(int)
{
    g_interrupted = 1;
}

} // namespace

InterruptionWatch::InterruptionWatch()
{
    g_interrupted = 0;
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
    return g_interrupted != 0;
}
