#pragma once

#include <QString>
#include <QStringList>
#include <chrono>

// Opens a file with the program associated with its type. The path is handed over as one
// argument, never through a shell.
class FileOpener
{
public:
    struct Outcome
    {
        bool started = false;
        int code = 0; // the code of a failed start, below 32 like WinExec's
    };

    virtual ~FileOpener() = default;
    virtual Outcome open(const QString& path) = 0;
};

// Runs `program arguments... path` (xdg-open by default) and waits for its exit code:
// 0 is success, xdg-open's own failures are 1 to 4 (2: no such file), a program that cannot be
// started gives 2 (ERROR_FILE_NOT_FOUND). Where xdg-open runs the associated program in the
// foreground (no desktop environment), it is still running after `patience`; that counts as
// started and the program is left running.
class ProcessFileOpener final : public FileOpener
{
public:
    explicit ProcessFileOpener(QString program = defaultProgram(), QStringList arguments = {},
                               std::chrono::milliseconds patience = std::chrono::seconds(5));

    Outcome open(const QString& path) override;

    // $VELT_OPENER when set, else xdg-open.
    static QString defaultProgram();

private:
    QString m_program;
    QStringList m_arguments;
    std::chrono::milliseconds m_patience;
};
