#pragma once

#include <QDateTime>

// What the main window needs besides its boxes and the platform services of util/platform.h
// (sound, beeps, opener, drives). The program hands in the real ones; tests hand in fixed ones.

class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class RandomSource
{
public:
    virtual ~RandomSource() = default;
    // A whole number from lo to hi, both included, every value with equal chance.
    virtual int between(int lo, int hi) = 0;
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};
