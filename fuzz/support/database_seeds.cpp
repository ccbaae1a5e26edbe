// Seeds of the database open target: the catalogues that the creation path writes, and a few
// with one value damaged, each with the right and a wrong password.
#include "corpus.h"
#include "database_catalogue.h"

namespace fuzz {

namespace {

// Two tables under one password: field numbers restart at 0 in each table, while index numbers run
// on from 9 to 11 across both.
void twoTables(CatalogueWriter& w) {
    w.password("k7#q2w", true, "Secret");
    w.field("Songs", "title", 10, 41, 0);
    w.field("Songs", "length", 4, 4, 1);
    w.field("Songs", "cover", 13, 65536, 2);
    w.field("Albums", "name", 10, 256, 0);
    w.field("Albums", "issued", 14, 4, 1);
    w.segment(9, 0, "Songs", "byTitle", 'U', "title", 0, 0);
    // Index 9 takes two records that differ in key field, order and segment number, so its key is
    // title, then length.
    w.segment(9, 0, "Songs", "byTitle", 'U', "length", 1, 1);
    w.segment(10, 1, "Songs", "byLength", 'D', "length", 1, 0);
    w.segment(11, 0, "Albums", "byName", 'U', "name", 0, 0);
}

}  // namespace

std::vector<Seed> databaseOpenSeeds() {
    std::vector<Seed> seeds;
    // Each seed gets a writer of its own, so no record carries over: the constructor puts mode and
    // opening password first, then fill appends the records.
    auto add = [&](const char* name, bool readOnly, const char* password, auto&& fill) {
        CatalogueWriter w(readOnly, password);
        fill(w);
        seeds.push_back({name, w.bytes});
    };
    add("two_tables", false, "Secret", twoTables);
    add("two_tables_read_only", true, "Secret", twoTables);
    // Differs from the password recorded by twoTables only in the case of its first letter.
    add("two_tables_wrong_password", false, "secret", twoTables);
    add("one_table_empty_password", false, "", [](CatalogueWriter& w) {
        w.password("k7#q2w", true, "");
        w.field("A", "n", 4, 4, 0);
        w.segment(9, 0, "A", "ix", 'U', "n", 0, 0);
    });
    add("stored_form_damaged", false, "", [](CatalogueWriter& w) {
        // With hashed false the text goes out under kind byte 1, as the stored form itself rather
        // than a text to hash.
        w.password("k7#q2w", false,
                   "P1$12$MDEyMzQ1Njc4OWFiY2RlZg$4pPnTVy18QqA5hoJ7YSwn3xPArr4GIHBfikllczq/J4");
        w.field("A", "n", 4, 4, 0);
        w.segment(9, 0, "A", "ix", 'U', "n", 0, 0);
    });
    add("field_number_out_of_range", false, "", [](CatalogueWriter& w) {
        w.password("k7#q2w", true, "");
        // The table's only field carries number 3, while the other seeds number from 0.
        w.field("A", "n", 4, 4, 3);
        w.segment(9, 0, "A", "ix", 'U', "n", 0, 0);
    });
    add("segment_beyond_index", false, "", [](CatalogueWriter& w) {
        w.password("k7#q2w", true, "");
        w.field("A", "n", 4, 4, 0);
        w.field("A", "m", 10, 33, 1);
        w.segment(9, 0, "A", "ix", 'U', "n", 0, 0);
        // Segment number 5 follows segment 0 of the same index, leaving 1 to 4 absent; its field m
        // is declared.
        w.segment(9, 0, "A", "ix", 'U', "m", 0, 5);
    });
    add("version_two", false, "", [](CatalogueWriter& w) {
        w.password("k7#q2w", true, "");
        // The trailing 2 replaces the default record flag of 1, on this record alone.
        w.field("A", "n", 4, 4, 0, 2);
        w.segment(9, 0, "A", "ix", 'U', "n", 0, 0);
    });
    add("no_password_record", false, "", [](CatalogueWriter& w) {
        w.field("A", "n", 4, 4, 0);
        w.segment(9, 0, "A", "ix", 'U', "n", 0, 0);
    });
    return seeds;
}

}  // namespace fuzz
