// The table object tests' database (see people_database.h).
#include "people_database.h"

#include "cursor_table.h"
#include "test_database.h"

namespace quortable_test {

using namespace tundril;

// Describes both tables as rows of a catalogue and hands them to the test kit to write. Record
// counts are added in a second step, which runs only when the first succeeded.
bool writePeopleDatabase(const char* path) {
    quor_test::CatalogueSpec spec;
    spec.password = "";
    // The last number is the field's place in its table, from 0, so it restarts at Pets.
    spec.fields = {
        {"People", "Name", kTypeTextNoCase, 21, 0}, {"People", "Age", kTypeLong, 4, 1},
        {"People", "Score", kTypeDouble, 8, 2},     {"People", "Born", kTypeDate, 4, 3},
        {"People", "Photo", kTypeMedia, 16, 4},     {"People", "Flag", kTypeByte, 1, 5},
        {"Pets", "Kind", kTypeTextNoCase, 11, 0},   {"Pets", "Legs", kTypeLong, 4, 1},
    };
    // 'U' marks a unique index and 'D' one that takes duplicates, which byAge needs for two people
    // aged 30.
    spec.segments = {
        {9, 0, "People", "byName", 'U', "Name", 0, 0},
        {10, 1, "People", "byAge", 'D', "Age", 0, 0},
        {11, 0, "Pets", "byKind", 'U', "Kind", 0, 0},
    };
    return quor_test::writeDatabase(path, spec) == kOk && quor_test::keepRecordCounts(path) == kOk;
}

}  // namespace quortable_test
