#pragma once

#include <QString>
#include <chrono>

class VeltDatabase;

// The heartbeat of the presence rows (USERSNOW.HEARTBEAT). A running program stamps its row now and
// then; a row whose stamp has grown old belongs to a program that ended without its exit steps
// (a crash, a kill, a computer switched off) and is removed, which posts "delete_usersnow" to the
// others as an orderly exit does. The stamps come from the database's own clock, in UTC, so that
// the computers' clocks and time zones do not matter. A row without a stamp, written by a program
// of the first version, is never judged.
namespace presence {

// Stamps the row of `name`; the number of rows stamped (0 when another program removed it).
// Throws EDatabaseError.
int touch(VeltDatabase& database, const QString& name);

// Removes the rows stamped longer than `staleAfter` ago; how many. Throws EDatabaseError.
int removeStale(VeltDatabase& database, std::chrono::milliseconds staleAfter);

} // namespace presence
