// The two-table database of the table object's tests, written by the database layer's test
// kit: People (a text, an integer, a double, a date, a 16-byte media field and a byte) with a
// unique index on the name and one with duplicates on the age, and Pets.
#pragma once

namespace quortable_test {

// Writes the database at the path; false when it cannot.
bool writePeopleDatabase(const char* path);

}  // namespace quortable_test
