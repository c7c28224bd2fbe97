// A loadable extension that gives any SQLite program (the sqlite3 shell, Python's sqlite3 module,
// DB Browser for SQLite) the collation of velt's key columns, so that a velt database can be read
// and changed outside velt in the order velt keeps its indexes in.
#include "db/win1251collation.h"

#include <sqlite3ext.h>

SQLITE_EXTENSION_INIT1

// SQLite derives this entry point from the file name velt_win1251, so ".load" needs no second
// argument; it is the only symbol the library exports.
extern "C" __attribute__((visibility("default"))) int sqlite3_veltwin_init(sqlite3* db, char** errorMessage,
                                                                           const sqlite3_api_routines* api)
{
    SQLITE_EXTENSION_INIT2(api);
    const int rc =
        sqlite3_create_collation_v2(db, kWin1251CollationName, SQLITE_UTF8, nullptr, &win1251Collation, nullptr);
    if (rc != SQLITE_OK && errorMessage != nullptr)
        *errorMessage = sqlite3_mprintf("%s", sqlite3_errmsg(db));
    return rc;
}
