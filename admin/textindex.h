#pragma once

#include <QString>

class VeltDatabase;
struct InstallationSettings;

// velt-admin index and search: the full-text index of the documents' texts.
struct IndexRequest
{
    QString programFolder; // ends with "/"
    QString computer;      // this computer's name, upper case
    bool everything = false;
};

// Reads the originals of the documents without an entry (or of all of them) and keeps their
// texts: this computer's from its VELTREG, other computers' through the installation's share
// resolver. Progress goes to standard error; Ctrl+C stops after the documents read so far are kept.
int RunIndex(VeltDatabase& db, const InstallationSettings& settings, const IndexRequest& request);

// Prints the documents whose texts match, one a line: IDTHISFULL, a tab, the name.
int RunSearch(VeltDatabase& db, const QString& query, const QString& userName);
