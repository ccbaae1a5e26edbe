// The two-table database of the table object's tests, written by the database layer's test
// kit: People (a text, an integer, a double, a date, a 16-byte media field and a byte) with a
// unique index on the name and one with duplicates on the age, and Pets.
#pragma once

namespace quortable_test {

// Writes the database at the path; false when it cannot.
bool writePeopleDatabase(const char* path);

}  // namespace quortable_test

// Script lines that add three people to a People table through the table object t, out of
// name order (Carol 41, Alice 30, bob 30), and select.
#define ADD_THREE_PEOPLE                                                                   \
    "mAddRecord(t)\n"                                                                      \
    "mSetField(t, \"Name\", \"Carol\")\n"                                                  \
    "mSetField(t, \"Age\", 41)\n"                                                          \
    "mSetField(t, \"Score\", 7.25)\n"                                                      \
    "mSetField(t, \"Born\", \"12/25/1995\")\n"                                             \
    "mUpdateRecord(t)\n"                                                                   \
    "mAddRecord(t)\n"                                                                      \
    "mSetField(t, \"Name\", \"Alice\")\n"                                                  \
    "mSetField(t, \"Age\", 30)\n"                                                          \
    "mSetField(t, \"Score\", 9.5)\n"                                                       \
    "mSetField(t, \"Born\", \"1/5/1990\")\n"                                               \
    "mUpdateRecord(t)\n"                                                                   \
    "mAddRecord(t)\n"                                                                      \
    "mSetField(t, \"Name\", \"bob\")\n"                                                    \
    "mSetField(t, \"Age\", 30)\n"                                                          \
    "mSetField(t, \"Score\", 2)\n"                                                         \
    "mSetField(t, \"Born\", \"2/29/2000\")\n"                                              \
    "mUpdateRecord(t)\n"                                                                   \
    "mSelect(t)\n"
