/*
 * Starts the configured program with the file's path as its last argument and turns what happens
 * into an Outcome. The call blocks its thread until the program has started, and then until it
 * ends or the patience time is over. The QProcess is deleted here, except when the child is still
 * running: then its finished signal frees it later, through the event loop of this thread.
 */
#include "util/fileopener.h"

#include <QObject>
#include <QProcess>

using namespace Qt::StringLiterals;

ProcessFileOpener::ProcessFileOpener(QString program, QStringList arguments, std::chrono::milliseconds patience)
    : m_program(std::move(program)), m_arguments(std::move(arguments)), m_patience(patience)
{}

QString ProcessFileOpener::defaultProgram()
{
    const QString configured = qEnvironmentVariable("VELT_OPENER");
    return configured.isEmpty() ? u"xdg-open"_s : configured;
}

FileOpener::Outcome ProcessFileOpener::open(const QString& path)
{
    // Heap-allocated: when the opener keeps running (the associated program in the foreground)
    // the QProcess must outlive this call, or its destructor would kill the program.
    auto* process = new QProcess;
    process->setProgram(m_program);
    process->setArguments(QStringList(m_arguments) << path);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start();
    if (!process->waitForStarted()) {
        delete process;
        return {false, 2};
    }
    if (!process->waitForFinished(int(m_patience.count()))) {
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return {true, 0};
    }
    Outcome outcome;
    // After a crash exitCode() has no meaning, so such a run reports code 0 with started false.
    if (process->exitStatus() != QProcess::NormalExit)
        outcome = {false, 0};
    else if (process->exitCode() == 0)
        outcome = {true, 0};
    else
        outcome = {false, process->exitCode()};
    delete process;
    return outcome;
}
