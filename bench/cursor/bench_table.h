// The one table of the table-cursor benchmarks, on both sides: the database file with the four
// fields and the two indexes, opened read-write with one table cursor on it, and SQLite's
// database set up alike.
#pragma once

#include <sqlite3.h>

#include <string>

#include "database.h"

namespace cursor_bench {

// Writes a new database at the path, opens it into db (initialised here) and the table "t"
// on the cursor; "" or what failed.
std::string createCursorTable(const std::string& path, quordb::DatabaseDescriptor* db,
                              quordb::TableCursor* cursor);

// The pragmas (1 KB pages, no journal, no syncs, cachePages unless 0) and the table t with
// its unique id index and its name index; "" or SQLite's message.
std::string createSqliteTable(sqlite3* db, int cachePages);

// Runs the statements; "" or SQLite's message.
std::string sqliteExec(sqlite3* db, const std::string& sql);

}  // namespace cursor_bench
