#pragma once

class TTable;

// Posts the component's pending row when it is open and not browsing. Errors of the post (a
// refusal of the before-post handler, a database error) reach the caller.
void PostIfEditing(TTable& table);
