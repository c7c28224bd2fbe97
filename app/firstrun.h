#pragma once

#include <QString>
#include <optional>

class VeltDatabase;
struct InstallationSettings;

// The text of the box shown instead of a login that nobody could pass: the database holds no
// user and the system administrator has no password. nullopt when somebody can log in, or when
// the users cannot be counted (the start-up then reports the database's own fault).
std::optional<QString> NobodyCanLogInMessage(VeltDatabase& database, const InstallationSettings& settings,
                                             const QString& programFolder);
