#pragma once

// The collation of the key text columns of an SQLite database: the order of the texts'
// Windows-1251 encodings. Without Qt or SQLite's headers, so that the program's connection and
// the loadable extension for other SQLite programs compile this one definition.

// The name the schema gives the collation in its columns.
inline constexpr char kWin1251CollationName[] = "WIN1251";

// A comparison function as sqlite3_create_collation_v2 takes it, for SQLITE_UTF8 text: the order
// of win1251::compare (by Windows-1251 byte; characters outside the code page after every byte by
// UTF-16 unit; a prefix before the longer text). Bytes that are no UTF-8 read as U+FFFD.
int win1251Collation(void* context, int lengthA, const void* a, int lengthB, const void* b);
