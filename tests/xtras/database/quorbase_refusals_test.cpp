// Every refusal of QuorBase's methods, with mStatus after it: what each method stores as the
// last error and what it leaves alone, arguments of the wrong count or type, objects without
// a database, and the error texts read from the Xtra's own message table.
#include "xtra_script.h"

namespace {

using xtra_test::ScriptCase;

// 257 characters: one more than a file name may have.
#define LONG_NAME                                                                      \
    "n123456789n123456789n123456789n123456789n123456789n123456789n123456789n123456789" \
    "n123456789n123456789n123456789n123456789n123456789n123456789n123456789n123456789" \
    "n123456789n123456789n123456789n123456789n123456789n123456789n123456789n123456789" \
    "n123456789n123456"

const ScriptCase kCases[] = {
    {"NewRefusesItsArguments",
     R"(put new(xtra "QuorBase", "a.db", "Create")
put new(xtra "QuorBase", "a.db", "Create", "", "")
put new(xtra "QuorBase", 5, "Create", "")
put new(xtra "QuorBase", "a.db", #Create, "")
put new(xtra "QuorBase", "a.db", "Create", 3)
put new(xtra "QuorBase", "a.db", "Clone", "a")
put new(xtra "QuorBase", "a.db", "c", "")
put new(xtra "QuorBase", "a.db", "r", "")
put new(xtra "QuorBase", "a.db", "", "")
put new(xtra "QuorBase", "a.db", "Delete", "")
put new(xtra "QuorBase", "a.db", "Create", "tab" & TAB)
put new(xtra "QuorBase", "a.db", "Create", "1234567890123456789012345678901234")
put new(xtra "QuorBase", ")" LONG_NAME R"(", "Create", "")
put new(xtra "QuorBase", "missing.db", "ReadOnly", "")
put new(xtra "QuorBase", "a.db", "Clone", 12345)
put new(xtra "QuorBase", "a.db", "Createx", "")
-- A file another object holds open cannot even be seen, let alone made again.
set keep = new(xtra "QuorBase", "a.db", "cr", "")
put new(xtra "QuorBase", "a.db", "Create", "")
put new(xtra "QuorBase", "b.db", "Clone", 0)
)",
     "-- -1211\n-- -1211\n-- -1211\n-- -1211\n-- -1211\n-- -1211\n"
     "-- -1215\n-- -1215\n-- -1215\n-- -1215\n"
     "-- -1238\n-- -1238\n-- -34\n-- -9\n-- -1232\n"
     "-- <Xtra child \"QuorBase\">\n-- -13\n-- -1232\n"},

    {"DefinitionsRefusedAndTheLastError",
     R"(set db = new(xtra "QuorBase", "def.db", "Create", "")
put mCreateTable(db, "T")
put mCreateTable(db, "t")
put mStatus(db)
put mCreateTable(db, "1T")
put mCreateTable(db, "")
put mCreateTable(db, "123456789012345678901234567890123")
put mStatus(db)
put mCreateTable(db)
put mStatus(db)
put mCreateTable(db, 7)
put mStatus(db)
put mCreateTable(db, "U", "V")
put mCreateField(db, "T", "f", "Integer")
put mCreateField(db, "T", "F")
put mStatus(db)
put mCreateField(db, "T", "g", "Bogus")
put mStatus(db)
put mCreateField(db, "T", "g", "Str")
put mCreateField(db, "T", "h", "N", 20)
put mCreateField(db, "X", "g")
put mCreateField(db, "T", "_g")
put mStatus(db)
put mCreateField(db, "T")
put mCreateField(db, "T", "a", "Long", 4, 5)
put mCreateField(db, "T", 3)
put mCreateField(db, "T", "a", #Long)
put mCreateField(db, "T", "a", "String", "30")
put mStatus(db)
put mBuild(db)
put mStatus(db)
put mCreateIndex(db, "T", "ix", "Unique", "f")
put mCreateIndex(db, "T", "ix", "Unique", "f", "Ascending", "g")
put mCreateIndex(db, "T", "ix", "Unique", "f", #a)
put mCreateIndex(db, "X", "ix", "Unique", "f", "Ascending")
put mCreateIndex(db, "T", "ix", "Unique", "nope", "Ascending")
put mCreateIndex(db, "T", "9ix", "Unique", "f", "Ascending")
put mStatus(db)
put mCreateIndex(db, "T", "ix", "Unique", "f", "Ascending")
put mCreateIndex(db, "T", "IX", "Unique", "g", "Ascending")
put mCreateIndex(db, "T", "iy", "Unique", "g", "Ascending", "G", "Descending")
put mStatus(db)
put mBuild(db)
put mBuild(db)
put mCreateTable(db, "U")
put mCreateField(db, "T", "z")
put mCreateIndex(db, "T", "iz", "Unique", "f", "Ascending")
forget(db)
)",
     "-- 0\n-- -1203\n-- -1203\n-- -1237\n-- -1237\n-- -1237\n-- -1203\n"
     "-- -1218\n-- -1218\n-- -1211\n-- -1211\n-- -1218\n"
     "-- 0\n-- -1204\n-- -1204\n-- -1213\n-- -1213\n-- 0\n-- 0\n-- -1205\n-- -1237\n-- -1205\n"
     "-- -1218\n-- -1218\n-- -1211\n-- -1211\n-- -1211\n-- -1211\n"
     "-- -1241\n-- -1241\n"
     "-- -1218\n-- -1218\n-- -1211\n-- -1205\n-- -1210\n-- -1237\n-- -1210\n"
     "-- 0\n-- -1206\n-- -1207\n-- -1207\n"
     "-- 0\n-- -1224\n-- -1202\n-- -1202\n-- -1202\n"},

    {"ReportsAndTexts",
     R"(set db = new(xtra "QuorBase", "rep.db", "Create", "")
put mCreateTable(db, "T")
put mCreateTable(db, "T")
put mGetDBVersion(db)
put mStatus(db)
put mError(db, -1215)
put mError(db, -1208)
put mError(db, 0)
put mError(db, -1212)
put mError(db, -1239)
put mError(db, 4)
put mError(db, -1232)
put mStatus(db)
put mCustom(db, 1, "two")
put mStatus(db)
put mError(db)
put mError(db, "x")
put mError(db, -1215, 1)
put mStatus(db)
set ref = mGetRef(db)
put mStatus(db)
put mCreateTable(db, "T")
put mDumpStructure(db)
put mStatus(db)
)",
     "-- 0\n-- -1203\n-- 1\n-- -1203\n"
     "-- \"Invalid open mode\"\n"
     "-- \"Invalid system table structure  ---------------- ?\"\n"
     "-- \"No error\"\n-- \"Invalid password\"\n-- \"\"\n-- \"\"\n-- \"\"\n-- -1203\n"
     "-- \"Reserve for custom feature. Call Norvane for further details.\"\n-- -1203\n"
     "-- -1218\n-- -1211\n-- -1218\n-- -1203\n-- 0\n-- -1203\n"
     "-- \"\rStructure of file 'rep.db'\r\r **sorry runtime error** #4\"\n-- 0\n"},

    {"AfterForgetNothingIsTouched",
     R"(set db = new(xtra "QuorBase", "gone.db", "Create", "")
set ref = mGetRef(db)
forget(db)
put mStatus(db)
put mGetRef(db)
put mCreateTable(db, "T")
put mCreateField(db, "T", "f")
put mCreateIndex(db, "T", "ix", "Unique", "f", "Ascending")
put mBuild(db)
put mGetDBVersion(db)
put mSetPassword(db, "", "x")
put mDumpStructure(db)
put mError(db, 0)
put mCustom(db)
forget(db)
put new(xtra "QuorBase", "clone.db", "Clone", ref)
put new(xtra "QuorBase", "gone.db", "Create", "")
)",
     "-- -1232\n-- -1232\n-- -1232\n-- -1232\n-- -1232\n-- -1232\n-- -1232\n-- -1232\n"
     "-- -1232\n-- -1232\n-- -1232\n-- -1232\n"
     "-- <Xtra child \"QuorBase\">\n"},
};

class Refusals : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(Refusals, ShowsWhatIsExpected) {
    xtra_test::expectScript("quorbase_", GetParam());
}

INSTANTIATE_TEST_SUITE_P(QuorBase, Refusals, ::testing::ValuesIn(kCases), xtra_test::caseName);

}  // namespace
