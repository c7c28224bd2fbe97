#pragma once

#include "util/__Types.h"

#include <QString>

// The system's network-drive routines, on the installed drive table (platform.h). Remote names
// are \\COMPUTER\SHARE; drives are a letter with or without its colon.

SystemErrorCode ConnectNetworkDrive(const QString& remoteName, const QString& password, const QString& drive);
bool ConnectNetworkDriveReporting(bool report, const QString& remoteName, const QString& password,
                                  const QString& drive);
SystemErrorCode DisconnectNetworkDrive(const QString& drive);

// Error beep and the box "СЕТЕВАЯ ОШИБКА : {text}" for a non-zero code; always true.
bool ReportNetworkError(qint32 code);

// The text of the box for code ("???" for codes the system does not word).
QString networkErrorText(qint32 code);
