#pragma once

#include "app/locations.h"

#include <QString>
#include <optional>

// The decisions of the commands on working copies and originals, free of the window.

inline const QString kPrivateDocumentRefusal = QStringLiteral("Это приватизировано - у Вас нет допуска !");
inline const QString kEditModeReminder = QStringLiteral("Вначале нужно разрешить редактирование (Ctrl+F2).");
inline const QString kLocationUnknownError = QStringLiteral("Местоположение НЕИЗВЕСТНО");
inline const QString kComputerNameUnknownError = QStringLiteral("Имя Вашего компьютера не определенно !!!");
inline const QString kCentralUnknownError = QStringLiteral("Не задано имя ЦЕНТРАЛЬНОГО Компьютера !");

// Where a working copy is written back to, from the three names of the document's location.
enum class WriteBackRoute
{
    Own,                 // this computer's registration folder
    Central,             // the common folder: anybody may write there
    Foreign,             // another computer's folder: only from the administrator's computer
    LocationUnknown,     // no registering computer
    ComputerNameUnknown, // this computer has no name
    CentralUnknown,      // registered elsewhere, and the central computer has no name
    ForeignRefused       // another computer's folder, and this is not the administrator's computer
};

WriteBackRoute writeBackRoute(const LocationNames& names, bool isComputerAdministrator);

// Why the original of this computer cannot go to the common folder; nullopt when it can.
std::optional<QString> moveToCommonRefusal(const QString& thisComputer, const QString& central);

// A file chosen to become a document's file goes into NAMEFILE as its name alone; a name the
// register cannot hold as it is (a folder in it, a character outside Windows-1251, blanks at its
// ends, which the post would trim away, more than NAMEFILE's 250 characters) is refused with this
// message before anything is copied.
std::optional<QString> chosenFileNameRefusal(const QString& fileName);

// The folder of a chosen file is the registration folder itself (the same folder however the paths
// are spelled; on Linux names that differ in letter case are other folders).
bool isInFolder(const QString& filePath, const QString& folder);
