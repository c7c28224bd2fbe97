#pragma once

#include <QtGlobal>

// Codes of the Windows API that the system's network and launch messages word; 0 is success.
using SystemErrorCode = qint32;

// Show-window values of the Windows API. Window managers choose the size of a started program
// on Linux, so the value is accepted and not acted on.
using ShowMode = quint16;
inline constexpr ShowMode kShowMaximized = 3;

inline constexpr SystemErrorCode kErrorSuccess = 0;
inline constexpr SystemErrorCode kErrorFileNotFound = 2;
inline constexpr SystemErrorCode kErrorAccessDenied = 5;
inline constexpr SystemErrorCode kErrorNotEnoughMemory = 8;
inline constexpr SystemErrorCode kErrorNotSupported = 50;
inline constexpr SystemErrorCode kErrorUnexpNetErr = 59;
inline constexpr SystemErrorCode kErrorBadNetName = 67;
inline constexpr SystemErrorCode kErrorFileExists = 80;
inline constexpr SystemErrorCode kErrorAlreadyAssigned = 85;
inline constexpr SystemErrorCode kErrorInvalidPassword = 86;
inline constexpr SystemErrorCode kErrorInvalidParameter = 87;
inline constexpr SystemErrorCode kErrorInvalidAddress = 487;
inline constexpr SystemErrorCode kErrorBadDevice = 1200;
inline constexpr SystemErrorCode kErrorNotConnected = 2250;
inline constexpr SystemErrorCode kErrorOpenFiles = 2401;

// The system handed its texts to the platform in fixed buffers of these sizes. Longer texts are
// refused (false, a non-zero code, a zero count), never cut short.
inline constexpr qsizetype kMaxPathLength = 255;    // a path, a mask, a command line, a remote name
inline constexpr qsizetype kMaxPasswordLength = 64; // the password of a connection
inline constexpr qsizetype kMaxDriveLength = 32;    // a drive letter with its colon
