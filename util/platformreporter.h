#pragma once

#include <QString>

// The beeps and error boxes of the platform routines. util knows no widgets: the program installs
// an implementation that goes through its prompter, tests install a recording one.
class PlatformReporter
{
public:
    virtual ~PlatformReporter() = default;

    // MessageBeep with the error-icon sound.
    virtual void errorBeep() = 0;
    // MessageBeep(0).
    virtual void defaultBeep() = 0;
    // An error message box with one OK button; returns when the user has closed it.
    virtual void errorBox(const QString& text) = 0;
};

// Used while nothing else is installed: the texts go to the Qt log, the beeps are dropped.
class LoggingPlatformReporter final : public PlatformReporter
{
public:
    void errorBeep() override;
    void defaultBeep() override;
    void errorBox(const QString& text) override;
};
