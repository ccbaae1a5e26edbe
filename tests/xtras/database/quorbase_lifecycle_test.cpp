// A database's life through QuorBase: created, defined, built, opened again read-only and
// read-write, its password changed, cloned, and forgotten or destroyed.
#include "xtra_script.h"

namespace {

using xtra_test::ScriptCase;

// The structure text of life.db (lines end in a carriage return alone).
#define LIFE_STRUCTURE(file)                                                   \
    "\rStructure of file '" file                                               \
    "'"                                                                        \
    "\r    created on 12/12/95, last modified on 12/12/95"                     \
    "\r    file format version = 1"                                            \
    "\r\rTable 'Albums' contains 3 fields and 2 indexes defined as follows:\r" \
    "\r    -field 'Cover' of type Media, 65536 bytes "                         \
    "\r    -field 'Title' of type String, 30 chars "                           \
    "\r    -field 'Year' of type Integer"                                      \
    "\r\r    -unique key index 'byTitle' "                                     \
    "\r        using field 'Title' ordered low to high"                        \
    "\r\r    -duplicate key index 'byYear' "                                   \
    "\r        using field 'Title' ordered low to high"                        \
    "\r        and field 'Year' ordered high to low"                           \
    "\r\rTable 'Tracks' contains 1 fields and 1 indexes defined as follows:\r" \
    "\r    -field 'Name' of type String, 255 chars "                           \
    "\r\r    -unique key index 'byName' "                                      \
    "\r        using field 'Name' ordered low to high"

// Two tables, defined out of name order, with a two-segment index.
#define DEFINE_LIFE                                                                              \
    "set db = new(xtra \"QuorBase\", \"life.db\", \"Create\", \"pw\")\n"                         \
    "put mStatus(db)\n"                                                                          \
    "put mGetDBVersion(db)\n"                                                                    \
    "put mCreateTable(db, \"Tracks\")\n"                                                         \
    "put mCreateTable(db, \"Albums\")\n"                                                         \
    "put mCreateField(db, \"Albums\", \"Title\", \"String\", 30)\n"                              \
    "put mCreateField(db, \"Albums\", \"Year\", \"Long\")\n"                                     \
    "put mCreateField(db, \"Albums\", \"Cover\", \"Media\")\n"                                   \
    "put mCreateField(db, \"Tracks\", \"Name\")\n"                                               \
    "put mCreateIndex(db, \"Albums\", \"byTitle\", \"Unique\", \"Title\", \"Ascending\")\n"      \
    "put mCreateIndex(db, \"Albums\", \"byYear\", \"dup\", \"Title\", \"a\", \"Year\", \"D\")\n" \
    "put mCreateIndex(db, \"Tracks\", \"byName\", \"u\", \"Name\", \"A\")\n"                     \
    "put mBuild(db)\n"                                                                           \
    "put mStatus(db)\n"
#define DEFINED_LIFE \
    "-- 0\n-- 1\n-- 0\n-- 0\n-- 0\n-- 0\n-- 0\n-- 0\n-- 0\n-- 0\n-- 0\n-- 0\n-- 0\n"

const ScriptCase kCases[] = {
    {"CreateBuildAndReopen", DEFINE_LIFE R"(put mDumpStructure(db)
forget(db)
set db = new(xtra "QuorBase", "life.db", "ReadOnly", "pw")
put mStatus(db)
put mGetDBVersion(db)
put mDumpStructure(db)
put mCreateTable(db, "More")
put mBuild(db)
put mStatus(db)
forget(db)
set db = new(xtra "QuorBase", "life.db", "readw", "pw")
put mStatus(db)
put mDumpStructure(db)
forget(db)
put new(xtra "QuorBase", "life.db", "Create", "")
)",
     DEFINED_LIFE "-- \"" LIFE_STRUCTURE(
         "life.db") "\"\n"
                    "-- 0\n-- 1\n"
                    "-- \"" LIFE_STRUCTURE("life.db") "\"\n"
                                                      "-- -1202\n-- -1224\n-- -1224\n"
                                                      "-- 0\n"
                                                      "-- \"" LIFE_STRUCTURE("life.db") "\"\n"
                                                                                        "-- -12\n"},

    {"PasswordChange",
     R"(set db = new(xtra "QuorBase", "pw.db", "Create", "first")
mCreateTable(db, "T")
mCreateField(db, "T", "f", "Integer")
mCreateIndex(db, "T", "ix", "Unique", "f", "Ascending")
put mSetPassword(db, "first", "second")
put mBuild(db)
put mSetPassword(db, "wrong", "third")
put mStatus(db)
put mSetPassword(db, "FIRST", "third")
put mSetPassword(db, "second", "bad" & TAB)
put mStatus(db)
put mSetPassword(db, "second", "1234567890123456789012345678901234")
put mStatus(db)
put mSetPassword(db, "1234567890123456789012345678901234", "x")
put mSetPassword(db, "second", "")
forget(db)
put new(xtra "QuorBase", "pw.db", "ReadOnly", "second")
put new(xtra "QuorBase", "pw.db", "ReadOnly", "first")
set db = new(xtra "QuorBase", "pw.db", "ReadWrite", "")
put mStatus(db)
put mSetPassword(db, "", "last")
forget(db)
put new(xtra "QuorBase", "pw.db", "ReadWrite", "")
set db = new(xtra "QuorBase", "pw.db", "ReadWrite", "last")
put mStatus(db)
)",
     "-- 0\n-- 0\n-- -1212\n-- -1212\n-- -1212\n-- -1238\n-- -1212\n-- -1212\n-- -1212\n"
     "-- -1212\n-- 0\n"
     "-- -1212\n-- -1212\n-- 0\n-- 0\n-- -1212\n-- 0\n"},

    {"CloneCopiesTheStructureAndPassword",
     DEFINE_LIFE R"(set copy = new(xtra "QuorBase", "copy.db", "cl", mGetRef(db))
put mStatus(copy)
put mDumpStructure(copy)
put mCreateTable(copy, "More")
forget(copy)
forget(db)
put new(xtra "QuorBase", "copy.db", "ReadOnly", "")
set copy = new(xtra "QuorBase", "copy.db", "ReadOnly", "pw")
put mGetDBVersion(copy)
put new(xtra "QuorBase", "copy.db", "ReadOnly", "pw")
)",
     DEFINED_LIFE "-- 0\n"
                  "-- \"" LIFE_STRUCTURE("copy.db") "\"\n"
                                                    "-- -1202\n-- -1212\n-- 1\n-- -9\n"},

    // The host destroys objects the script never forgot: their files are closed cleanly, and a
    // schema still under construction is built first.
    {"DestroyedWithoutForget",
     R"(set db = new(xtra "QuorBase", "d.db", "Create", "")
mCreateTable(db, "T")
mCreateField(db, "T", "f")
mCreateIndex(db, "T", "ix", "Unique", "f", "Ascending")
set db = 0
set db = new(xtra "QuorBase", "d.db", "ReadWrite", "")
put mStatus(db)
put mDumpStructure(db)
set db = 0
set db = new(xtra "QuorBase", "d.db", "ReadOnly", "")
put mStatus(db)
)",
     "-- 0\n"
     "-- \"\rStructure of file 'd.db'"
     "\r    created on 12/12/95, last modified on 12/12/95"
     "\r    file format version = 1"
     "\r\rTable 'T' contains 1 fields and 1 indexes defined as follows:\r"
     "\r    -field 'f' of type String, 255 chars "
     "\r\r    -unique key index 'ix' "
     "\r        using field 'f' ordered low to high\"\n"
     "-- 0\n"},

    // A schema that cannot be built leaves no file: nothing could open it, and a new creation
    // of its name would be refused.
    {"AnUnbuiltSchemaLeavesNoFile",
     R"(set db = new(xtra "QuorBase", "u.db", "Create", "")
mCreateTable(db, "T")
mCreateField(db, "T", "f")
forget(db)
put new(xtra "QuorBase", "u.db", "ReadOnly", "")
set db = new(xtra "QuorBase", "u.db", "Create", "")
put mStatus(db)
set db = 0
put new(xtra "QuorBase", "u.db", "ReadOnly", "")
set src = new(xtra "QuorBase", "s.db", "Create", "")
put new(xtra "QuorBase", "c.db", "Clone", mGetRef(src))
put new(xtra "QuorBase", "c.db", "ReadOnly", "")
set db = new(xtra "QuorBase", "c.db", "Create", "")
put mStatus(db)
)",
     "-- -9\n-- 0\n-- -9\n-- 4\n-- -9\n-- 0\n"},
};

class Lifecycle : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(Lifecycle, ShowsWhatIsExpected) {
    xtra_test::expectScript("quorbase_", GetParam());
}

INSTANTIATE_TEST_SUITE_P(QuorBase, Lifecycle, ::testing::ValuesIn(kCases), xtra_test::caseName);

}  // namespace
