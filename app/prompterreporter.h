#pragma once

#include "app/prompter.h"
#include "util/platformreporter.h"

#include <QApplication>

// The boxes of the platform routines go through the prompter like every other box.
class PrompterPlatformReporter final : public PlatformReporter
{
public:
    explicit PrompterPlatformReporter(Prompter& prompter) : m_prompter(prompter) {}

    void errorBeep() override { QApplication::beep(); }
    void defaultBeep() override { QApplication::beep(); }
    void errorBox(const QString& text) override { m_prompter.errorBox(text); }

private:
    Prompter& m_prompter;
};
