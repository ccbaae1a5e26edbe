// The small database of the table object's fuzz target: People (a text, an integer, a double,
// a date and a 16-byte media field; a unique index on the name and one with duplicates on the
// age) with three records, and Pets (a text and an integer, one index) with two, made through
// the creation path and the table cursor; and the check that a file still holds them.
#pragma once

namespace fuzz {

// Writes the database at the path; false when any step fails.
bool writeTableDatabase(const char* path);

// Whether the file opens and every record reads through both indexes of People and the index
// of Pets, the indexes agreeing on the count; with unchanged, whether the counts are still
// the three people and two pets written.
bool tableDatabaseIntact(const char* path, bool unchanged);

}  // namespace fuzz
