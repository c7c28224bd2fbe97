#pragma once

#include <csignal>

// Ctrl+C (or a polite kill) during a long command: the command looks at interrupted() at its next
// step and stops there, leaving things as its own rules say.
class InterruptionWatch final
{
public:
    InterruptionWatch(); // catches SIGINT and SIGTERM for its lifetime
    ~InterruptionWatch();
    InterruptionWatch(const InterruptionWatch&) = delete;
    InterruptionWatch& operator=(const InterruptionWatch&) = delete;

    static bool interrupted();

private:
    struct sigaction m_previousInt
    {
    };
    struct sigaction m_previousTerm
    {
    };
};
