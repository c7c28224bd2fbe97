/*
 * Flushes unposted changes, checking that the table is open before its state.
 */
#include "db/__DB.h"

#include "db/ttable.h"

void PostIfEditing(TTable& table)
{
    if (table.active() && table.state() != TableState::Browse)
        table.post();
}
