#pragma once

#include <QString>

class VeltDatabase;

// velt-admin import: a folder tree becomes sections, groups and subgroups, and its files documents
// registered on this computer, by the rules of a file dropped on the program's window.
struct ImportRequest
{
    QString programFolder; // ends with "/"; its VELTREG/ receives the copies
    QString folder;        // the tree to import
    QString computer;      // NETCOMPREG of the new documents, trimmed and upper-cased
    bool dryRun = false;
};

// The name of the computer to record: --computer, else NameComp of the program folder's VELT.INI.
// Empty with *problem set when neither gives a usable name.
QString ImportComputerName(const QString& given, const QString& programFolder, QString* problem);

// Runs the import; reports on standard output (what is created, the summary) and standard error
// (progress, skipped names). Exit code 0 done (also with names skipped), 2 failure.
int RunImport(VeltDatabase& db, const ImportRequest& request);
