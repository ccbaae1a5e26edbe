/*
 * Builds the same four-column table, with a unique index on id and a second index on name, for
 * both sides of the comparison. The cursor's side writes a database file, then opens the database
 * and the table in it; SQLite's side runs one batch of statements on a connection that is already
 * open. Each step answers with text, empty for success, and the first failure ends the setup.
 */
#include "bench_table.h"

#include <cstdio>

#include "../workload.h"
#include "test_database.h"

namespace cursor_bench {

using namespace tundril;
using namespace quordb;

std::string createCursorTable(const std::string& path, DatabaseDescriptor* db,
                              TableCursor* cursor) {
    std::remove(path.c_str());
    quor_test::CatalogueSpec spec;
    spec.fields = {{"t", "id", kTypeLong, 4, 0},
                   {"t", "name", kTypeTextNoCase, bench::kNameMax + 1, 1},
                   {"t", "value", kTypeDouble, 8, 2},
                   {"t", "note", kTypeText, bench::kNoteMax + 1, 3}};
    spec.segments = {{9, 0, "t", "byid", 'U', "id", 0, 0},
                     {10, 1, "t", "byname", 'D', "name", 0, 0}};
    if (quor_test::writeDatabase(path.c_str(), spec) != kOk) return "write failed";
    if (quor_test::keepRecordCounts(path.c_str()) != kOk) return "index options failed";
    if (initDescriptor(db) != kOk) return "no descriptor";
    if (openDatabase(db, path.c_str(), kOpenModeReadWrite, "") != kOk) return "open failed";
    // The handle is locked just for the table open and unlocked before the status is looked at, so
    // a failure does not leave it locked.
    void* tables = lockGlobalHandle(db->tables);
    const StatusCode status = TBOpenTable(cursor, db, "t", tables);
    unlockGlobalHandle(db->tables);
    return status == kOk ? "" : "table open failed";
}

std::string sqliteExec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return {};
    // The message belongs to SQLite, so it is copied before sqlite3_free releases it.
    std::string error = message ? message : "sqlite error";
    sqlite3_free(message);
    return error;
}

std::string createSqliteTable(sqlite3* db, int cachePages) {
    std::string pragmas =
        "PRAGMA page_size=1024; PRAGMA journal_mode=OFF; "
        "PRAGMA synchronous=OFF;";
    // A positive cache_size counts pages: 50 pages of 1,024 bytes are 51,200 bytes. The page size
    // has to be set before CREATE TABLE writes the database.
    if (cachePages > 0) pragmas += " PRAGMA cache_size=" + std::to_string(cachePages) + ";";
    return sqliteExec(db, pragmas +
                              "CREATE TABLE t(id INTEGER NOT NULL, name TEXT COLLATE NOCASE, "
                              "value REAL, note TEXT);"
                              "CREATE UNIQUE INDEX t_id ON t(id); CREATE INDEX t_name ON t(name);");
}

}  // namespace cursor_bench
