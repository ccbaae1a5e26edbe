// The table object on a database held open as a database object holds one: each case writes
// a fresh two-table database, opens it, runs its script with @REF as the DatabaseRef and
// expects the whole message window; afterwards the file opens again with the records the case
// says it keeps.
#include "held_database.h"
#include "people_database.h"
#include "xtra_script.h"

namespace {

using quortable_test::HeldDatabase;
using xtra_test::ScriptCase;

// Adds to a script the one thing it cannot choose for itself here: how the database is opened. The
// table object is handed a reference to a database the test already holds, so no line of a script
// names a file or a mode. A case that needs ordinary read and write access leaves the mode out of
// its braces.
struct HeldCase {
    // The script text cannot run as it stands: @REF is replaced by the held database's reference
    // just before the run, because that value is known only once the database is open. The window
    // is the complete expected output, in the order the put lines print it.
    ScriptCase script;
    // ReadOnlyDatabase is the one case that overrides this. On its empty table mAddRecord still
    // answers 0, and the refusal comes with the first change: mSetField, mUpdateRecord and
    // mEditRecord answer -1224. mDeleteRecord answers -1217 instead, the same code an empty
    // selection gives in a database open for writing, so the missing record is reported ahead of
    // the mode.
    quordb::DatabaseOpenMode mode = quordb::kOpenModeReadWrite;
};

// The fixture holds no state. The test body builds the folder, the database and the host anew for
// each parameter, so a case can add records, delete them or leave one half edited without any
// effect on the next case.
class TableObject : public ::testing::TestWithParam<HeldCase> {};

// Three people, added out of name order. A table's first index in the index list's order
// (table name, then index name) is byAge, so the cursor starts in age order: Alice and bob
// (30, in the order they were added), then Carol (41).
#define ADD_PEOPLE                                                                         \
    "set t = new(xtra \"QuorTable\", @REF, \"People\")\n"                                   \
    ADD_THREE_PEOPLE

// Window lines follow the put lines, so a put added to a script needs its line at the same place
// in the window. Conversions shows the number rules: -2.7 in Age reads back as -2, the text "
// +12abc" as 12, and 99999999999 as 2147483647, the largest 32-bit signed value. A refused text
// leaves the old one: Name holds 20 characters, so the 21 of "twenty-one characters" answer -1234
// and the next read still gives "exactly twenty chars". An impossible date such as 2/29/1995
// answers 1, not a negative code.
const HeldCase kCases[] = {
    {{"FieldsOfEveryType",
      R"(set t = new(xtra "QuorTable", @REF, "people")
put mStatus(t)
put mSelectCount(t)
put mAddRecord(t)
put mAddRecord(t)
put mSetField(t, "Name", "Carol")
put mSetField(t, "Age", "41 years")
put mSetField(t, "Score", "7.25")
put mSetField(t, "Born", "12/25/1995")
put mSetField(t, "Flag", 1)
put mGetField(t, "Name")
put mGetField(t, "Age")
put mGetField(t, "Score")
put mGetField(t, "Born")
put mGetField(t, "Born", "raw")
put mGetField(t, "Born", "l")
put mGetField(t, "Born", "Abbrev")
put mGetField(t, "Born", "nothing")
put mGetField(t, "Born", 3)
put mGetFieldType(t, "Flag")
put mGetFieldType(t, "Name") && mGetFieldType(t, "Age") && mGetFieldType(t, "Score")
put mGetFieldType(t, "Born") && mGetFieldType(t, "Photo")
put mGetFieldType(t, "Nothing")
put mStatus(t)
put mGetField(t, "Flag")
put mStatus(t)
put mUpdateRecord(t)
put mUpdateRecord(t)
put mSelectCount(t)
put mGetPosition(t)
put mStatus(t)
put mGetField(t, "Name") && mGetField(t, "Age") && mGetField(t, "Score") && mGetField(t, "Born")
forget(t)
)",
      "-- 4\n-- 0\n-- 0\n-- -1219\n"
      "-- 0\n-- 0\n-- 0\n-- 0\n-- -1216\n"
      "-- \"Carol\"\n-- 41\n-- 7.2500\n-- \"12/25/1995\"\n-- \"12/25/1995\"\n"
      "-- \"December 25, 1995\"\n-- \"Dec 25, 1995\"\n-- \"12/25/1995\"\n-- \"12/25/1995\"\n"
      "-- \"Byte\"\n-- \"String Long Float\"\n-- \"Date Media\"\n-- \"\"\n-- 0\n"
      "-- -1\n-- -1\n"
      "-- 0\n-- -1219\n-- 1\n-- 1\n-- 1\n"
      "-- \"Carol 41 7.2500 12/25/1995\"\n"}},

    {{"Conversions",
      R"(set t = new(xtra "QuorTable", @REF, "People")
mAddRecord(t)
put mSetField(t, "Age", -2.7)
put mGetField(t, "Age")
put mSetField(t, "Age", " +12abc")
put mGetField(t, "Age")
put mSetField(t, "Age", "99999999999")
put mGetField(t, "Age")
put mSetField(t, "Age", 99999999999999999999999.0)
put mGetField(t, "Age")
put mSetField(t, "Name", 2.5)
put mGetField(t, "Name")
put mSetField(t, "Name", 7)
put mGetField(t, "Name")
put mSetField(t, "Name", -123456789.25)
put mGetField(t, "Name")
put mSetField(t, "Name", 99999999999999999999999.0)
put mGetField(t, "Name")
put mSetField(t, "Name", "exactly twenty chars")
put mSetField(t, "Name", "twenty-one characters")
put mGetField(t, "Name")
put mSetField(t, "Score", "3.25")
put mGetField(t, "Score")
put mSetField(t, "Score", "no number")
put mGetField(t, "Score")
put mSetField(t, "Score", 4)
put mGetField(t, "Score")
put mSetField(t, "Score", #four)
put mSetField(t, "Age", [1])
put mSetField(t, "Name", VOID)
put mSetField(t, "Born", 12)
put mSetField(t, "Born", "13/01/1995")
put mSetField(t, "Born", "2/29/1995")
put mGetField(t, "Born", "RAW")
put mSetField(t, "Born", "2/29/1996")
put mGetField(t, "Born", "RAW")
put mSetField(t, "Photo", "bytes")
put mSetField(t, "Nothing", 1)
put mStatus(t)
put mSetField(t, "Age")
put mSetField(t, "Age", 1, 2)
put mSetField(t, 3, 1)
put mGetField(t)
put mGetField(t, 3)
put mGetField(t, "Nothing")
put mGetField(t, "Age", "a", "b")
)",
      "-- 0\n-- -2\n-- 0\n-- 12\n-- 0\n-- 2147483647\n-- 0\n-- 2147483647\n"
      "-- 0\n-- \"2.500000\"\n-- 0\n-- \"7\"\n-- 0\n-- \"-123456789.250000\"\n"
      "-- -1234\n-- \"-123456789.250000\"\n"
      "-- 0\n-- -1234\n-- \"exactly twenty chars\"\n"
      "-- 0\n-- 3.2500\n-- 0\n-- 0.0000\n-- 0\n-- 4.0000\n"
      "-- -1216\n-- -1216\n-- -1216\n-- -1216\n-- 1\n-- 1\n-- \"00/00/0000\"\n"
      "-- 0\n-- \"02/29/1996\"\n-- -1216\n-- -1210\n-- -1210\n"
      "-- -1\n-- -1\n-- -1\n-- -1\n-- -1\n-- -1210\n-- -1\n"}},
    {{"MovesAndPositions",
      ADD_PEOPLE R"(put mSelectCount(t)
put mGetPosition(t)
put mGetField(t, "Name")
put mGoPrevious(t)
put mStatus(t)
put mGoNext(t)
put mGetField(t, "Name")
put mGoLast(t)
put mGetField(t, "Name")
put mGoNext(t)
put mError(t, mStatus(t))
put mStatus(t)
put mGo(t, 0)
put mGo(t, 4)
put mGo(t, 2)
put mGetPosition(t)
put mStatus(t)
put mGetField(t, "Name")
put mGoFirst(t)
put mGetField(t, "Name")
put mGo(t)
put mGo(t, "2")
put mSetIndex(t, "byAge")
put mSelect(t)
put mGetField(t, "Name") && mGetField(t, "Age")
put mGoLast(t)
put mGetField(t, "Name")
put mSetIndex(t, "9lives")
put mSetIndex(t, "Nothing")
put mSetIndex(t)
put mSetIndex(t, 5)
put mSetIndex(t, "byKind")
put mSelect(t)
put mSelectCount(t)
put mSetIndex(t, "BYNAME")
put mSelect(t)
put mGetField(t, "Name")
)",
      "-- 3\n-- 1\n-- \"Alice\"\n-- -1227\n-- -1227\n-- 0\n-- \"bob\"\n-- 0\n-- \"Carol\"\n"
      "-- -1228\n-- \"QUORERR_ON_LAST_RECORD\"\n-- 0\n-- -1230\n-- -1229\n-- 0\n-- 2\n-- 2\n"
      "-- \"bob\"\n-- 0\n-- \"Alice\"\n-- -1218\n-- -1216\n-- 0\n-- 0\n-- \"Alice 30\"\n-- 0\n"
      "-- \"Carol\"\n-- -1237\n-- -1209\n-- -1218\n-- -1216\n-- 0\n-- -22\n-- 0\n-- 0\n-- 0\n"
      "-- \"Alice\"\n"}},

    {{"CriteriaSelectionAndOrder",
      ADD_PEOPLE R"(put mSetCriteria(t, "Age", "=", "30")
put mSelect(t)
put mSelectCount(t)
put mSetCriteria(t, "and", "Name", ">=", "b")
put mSelect(t)
put mSelectCount(t)
put mGetField(t, "Name")
put mSetCriteria(t, "Age", ">=", 41)
put mSetCriteria(t, "OR", "Name", "start", "al")
put mOrderBy(t, "Name", "descending")
put mSelect(t)
put mSelectCount(t)
put mGetField(t, "Name")
put mGoNext(t)
put mGetField(t, "Name")
put mGoNext(t)
put mOrderBy(t, "Name")
put mSelect(t)
put mGetField(t, "Name")
put mOrderBy(t, 5)
put mOrderBy(t)
put mOrderBy(t, "Nothing")
put mOrderBy(t, "Name", "a", "b")
put mSetCriteria(t, "Score", "<", 5.5)
put mSelect(t)
put mSelectCount(t) && mGetField(t, "Name")
put mSetCriteria(t, "Name", "CONTAINS", "ar")
put mSelect(t)
put mSelectCount(t) && mGetField(t, "Name")
put mSetCriteria(t, "Age", "=>", 1)
put mStatus(t)
put mSetCriteria(t, "Age", "", 1)
put mSetCriteria(t, "xor", "Age", "=", 1)
put mSetCriteria(t, "Age", "=")
put mSetCriteria(t, "and", "Age", "=", 1, 2)
put mSetCriteria(t, 1, "=", 1)
put mSetCriteria(t, "Nothing", "=", 1)
put mSetCriteria(t, "Born", "=", 12)
put mSetCriteria(t, "Photo", "=", "x")
put mSetCriteria(t, "Name", "=", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx")
put mSetCriteria(t, "Name", "=", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx")
put mSelect(t)
put mSelectCount(t)
put mGoNext(t)
put mSetCriteria(t, "Age", "<=", 30.9)
put mSelect(t)
put mSelectCount(t)
put mSetCriteria(t, "Born", "=", "12/25/1995")
put mSelect(t)
put mSelectCount(t) && mGetField(t, "Name")
put mSetCriteria(t, "Name", "=", 7)
put mSelect(t)
put mSelectCount(t)
)",
      "-- 0\n-- 0\n-- 2\n-- 0\n-- 0\n-- 1\n-- \"bob\"\n-- 0\n-- 0\n-- 0\n-- 0\n-- 2\n"
      "-- \"Carol\"\n-- 0\n-- \"Alice\"\n-- -1228\n-- 0\n-- 0\n-- \"Alice\"\n"
      "-- 0\n-- -1218\n-- -1210\n-- -1218\n-- 0\n-- 0\n-- \"1 bob\"\n-- 0\n-- 0\n-- \"1 Carol\"\n"
      "-- -100000\n-- 31072\n-- -100000\n-- -10000\n-- -1218\n-- -1218\n-- -1216\n-- -1210\n"
      "-- -1216\n-- -1216\n-- -5000\n-- 0\n-- 0\n-- 0\n-- -1217\n-- 0\n-- 0\n-- 2\n-- 0\n-- 0\n"
      "-- \"1 Carol\"\n-- 0\n-- 0\n-- 0\n"}},

    {{"RecordsEditedAndDeleted",
      ADD_PEOPLE R"(put mUpdateRecord(t)
put mEditRecord(t)
put mEditRecord(t)
put mSetField(t, "Age", 31)
put mUpdateRecord(t)
put mGetField(t, "Name") && mGetField(t, "Age")
put mAddRecord(t)
put mSetField(t, "Name", "alice")
put mUpdateRecord(t)
put mStatus(t)
put mUpdateRecord(t)
put mSelect(t)
put mSelectCount(t)
put mGoLast(t)
put mDeleteRecord(t)
put mGetField(t, "Name")
put mSelectCount(t)
put mSetCriteria(t, "Age", "=", 99)
put mSelect(t)
put mSelectCount(t)
put mDeleteRecord(t)
put mEditRecord(t)
put mAddRecord(t)
put mSetField(t, "Name", "Dave")
put mUpdateRecord(t)
put mSelectCount(t) && mGetField(t, "Name")
put mDeleteRecord(t)
put mSelectCount(t)
set u = new(xtra "QuorTable", @REF, "People")
put mSelectCount(u)
put mGetField(u, "Name") && mGetField(u, "Age")
mGoNext(u)
put mGetField(u, "Name") && mGetField(u, "Age")
)",
      "-- -1219\n-- 0\n-- -1219\n-- 0\n-- 0\n-- \"Alice 31\"\n-- 0\n-- 0\n-- -49\n-- -49\n"
      "-- -1219\n-- 0\n-- 3\n-- 0\n-- 0\n-- \"Alice\"\n-- 2\n-- 0\n-- 0\n-- 0\n-- -1217\n"
      "-- -1221\n-- 0\n-- 0\n-- 0\n-- \"1 Dave\"\n-- 0\n-- 0\n-- 2\n-- \"bob 30\"\n"
      "-- \"Alice 31\"\n"}},

    {{"ReadOnlyDatabase",
      R"(set t = new(xtra "QuorTable", @REF, "People")
put mStatus(t)
put mAddRecord(t)
put mSetField(t, "Name", "x")
put mUpdateRecord(t)
put mEditRecord(t)
put mDeleteRecord(t)
put mSelect(t)
)",
      "-- 4\n-- 0\n-- -1224\n-- -1224\n-- -1224\n-- -1217\n-- 4\n"},
     quordb::kOpenModeReadOnly},

    {{"ObjectLife",
      R"(put new(xtra "QuorTable", @REF, "Nobody")
put new(xtra "QuorTable", 12345, "People")
put new(xtra "QuorTable", @REF)
put new(xtra "QuorTable", "x", "People")
put new(xtra "QuorTable", @REF, "People", "more")
set t = new(xtra "QuorTable", @REF, "pets")
put getv(t)
setv(t, 5)
put getv(t)
setv(t, "kept text")
put getv(t)
setv(t, [1, "two"])
setv(t, getv(t))
put getv(t)
put mCustom(t, 1, 2)
put mError(t, -1232)
put mError(t, 0)
put mError(t, -1208)
put mError(t)
put mError(t, "x")
put mStatus(t)
forget(t)
put mStatus(t)
put mGoFirst(t)
put mGetField(t, "Kind")
forget(t)
put mCustom(t)
put getv(t)
)",
      "-- -1205\n-- -1232\n-- -1218\n-- -1216\n-- -1218\n-- <Void>\n-- 5\n-- \"kept text\"\n"
      "-- [1, \"two\"]\n"
      "-- \"Reserve for custom feature. Call Norvane for further details.\"\n"
      "-- \"\"\n-- \"No error\"\n-- \"Invalid system table structure  ---------------- ?\"\n"
      "-- -1218\n-- -1216\n-- -1216\n-- -1205\n-- -1205\n-- -1205\n"
      "-- \"Reserve for custom feature. Call Norvane for further details.\"\n"
      "-- [1, \"two\"]\n"}},

    {{"TwoObjectsOnOneDatabase",
      ADD_PEOPLE R"(set u = new(xtra "QuorTable", @REF, "People")
put mSelectCount(u)
mGoLast(u)
put mGetField(u, "Name")
put mGetField(t, "Name")
mGoNext(t)
put mGetField(t, "Name") && mGetField(u, "Name")
mGoPrevious(u)
put mGetField(t, "Name") && mGetField(u, "Name")
set p = new(xtra "QuorTable", @REF, "Pets")
mAddRecord(p)
mSetField(p, "Kind", "cat")
mSetField(p, "Legs", 4)
put mUpdateRecord(p)
put mGetField(p, "Kind") && mGetField(t, "Name") && mGetField(u, "Name")
mAddRecord(u)
mSetField(u, "Name", "Dave")
put mUpdateRecord(u)
put mSelectCount(t) && mSelectCount(u) && mSelectCount(p)
put mGetField(t, "Name") && mGetField(u, "Name")
mGoNext(t)
put mGetField(t, "Name") && mGetField(u, "Name")
)",
      "-- 3\n-- \"Carol\"\n-- \"Alice\"\n-- \"bob Carol\"\n-- \"bob bob\"\n-- 0\n"
      "-- \"cat bob bob\"\n-- 0\n-- \"4 4 1\"\n-- \"bob Dave\"\n-- \"bob Dave\"\n"}},

    {{"MediaWithCastMembers",
      R"(set t = new(xtra "QuorTable", @REF, "People")
set n = hostNewMember(1, "pic", #bitmap, "ABCDEFGHIJKLMNOP")
set big = hostNewMember(2, "big", #bitmap, "ABCDEFGHIJKLMNOPQ")
put n && big
mAddRecord(t)
mSetField(t, "Name", "Pic")
put mSetMedia(t, "Photo", 1, n)
put mUpdateRecord(t)
put mGetMedia(t, "Photo", 2, 7)
put hostMemberBytes(2, 7)
put mGetMedia(t, "Photo", "INTERNAL", "pic")
put hostMemberBytes(1, n)
set m = mGetField(t, "Photo")
put m
put mEditRecord(t)
put mSetField(t, "Photo", m)
put mUpdateRecord(t)
put mGetMedia(t, "Photo", "second", 8)
put hostMemberBytes(2, 8)
put mGetMedia(t, "Photo", 3, 1)
put mGetMedia(t, "Photo", "Nope", 1)
put mGetMedia(t, "Photo", 1, "nobody")
put mGetMedia(t, "Photo", 1, 1001)
put mGetMedia(t, "Name", 1, 1)
put mGetMedia(t, "Photo", 1)
put mGetMedia(t, 1, 1, 1)
put mSetMedia(t, "Name", 1, n)
put mSetMedia(t, "Nothing", 1, n)
put mSetMedia(t, "Photo", 1, 500)
put mSetMedia(t, "Photo", 1, n)
put mEditRecord(t)
put mSetMedia(t, "Photo", "Second", "big")
put mSetMedia(t, "Photo", "Second", 500)
put mUpdateRecord(t)
put mGetMedia(t, "Photo", 2, 9)
put hostMemberBytes(2, 9)
mAddRecord(t)
mSetField(t, "Name", "NoPic")
put mUpdateRecord(t)
put mGetField(t, "Name")
put mGetMedia(t, "Photo", 1, n)
put mGetField(t, "Photo")
put hostMemberBytes(1, n)
)",
      "-- \"1 1\"\n-- 0\n-- 0\n-- 0\n-- \"ABCDEFGHIJKLMNOP\"\n-- 0\n-- \"ABCDEFGHIJKLMNOP\"\n"
      "-- <Media 16 bytes>\n-- 0\n-- 0\n-- 0\n-- 0\n-- \"ABCDEFGHIJKLMNOP\"\n"
      "-- -1250\n-- -1250\n-- -1251\n-- -1251\n-- -1\n-- -1\n-- -1\n-- -1216\n-- -1210\n"
      "-- -1252\n-- -1219\n-- 0\n-- -1234\n-- -1252\n-- 0\n-- 0\n-- \"ABCDEFGHIJKLMNOP\"\n"
      "-- 0\n-- \"NoPic\"\n-- -1\n-- -1\n-- \"ABCDEFGHIJKLMNOP\"\n"}},
    {{"HostFailures",
      R"(set t = new(xtra "QuorTable", @REF, "People")
set n = hostNewMember(1, "pic", #bitmap, "ABCDEFGH")
mAddRecord(t)
mSetField(t, "Name", "Pic")
mSetMedia(t, "Photo", 1, n)
put mUpdateRecord(t)
hostFail("movie", 1)
put mStatus(t)
hostFail("movie", 0)
put mStatus(t)
hostFail("lockHandle", 1)
put mGoFirst(t)
hostFail("lockHandle", 0)
put mStatus(t)
hostFail("newHandle", 1)
put mGetMedia(t, "Photo", 2, 1)
put mGetField(t, "Photo")
hostFail("newHandle", 0)
put hostMemberBytes(2, 1)
put mGetMedia(t, "Photo", 2, 1)
put hostMemberBytes(2, 1)
)",
      "-- 0\n-- status 0x80004005\n-- <Void>\n-- 0\n-- -1232\n-- -1232\n-- -44\n-- -44\n-- \"\"\n"
      "-- 0\n-- \"ABCDEFGH\"\n"}},
};

// Runs one script against a newly written file, then checks what it printed and what it left
// allocated. The cursor results depend on record order. In RecordsEditedAndDeleted Alice's age
// goes from 30 to 31, so a new selection runs bob 30, Alice 31, Carol 41; mGoLast stands on Carol,
// and deleting her moves the cursor back to Alice with 2 records left. Dave, added while the
// criterion Age = 99 selects nothing, still makes the count 1 and becomes the current record.
TEST_P(TableObject, WindowAsExpected) {
    const HeldCase& c = GetParam();
    // The folder comes first because people.db is a relative name, and it is destroyed last, after
    // the run result and the host, since locals go in reverse order. The case name in it keeps the
    // cases apart.
    xtra_test::ScriptFolder folder("quortable_", c.script.name);
    // ASSERT ends the test here, so a script never runs against a file that could not be written
    // and fills the report with codes that say nothing about the table object.
    ASSERT_TRUE(quortable_test::writePeopleDatabase("people.db"));
    // The host has to outlive the held database, which is given the host's handle services, and it
    // must still exist for the handle count at the end. Declaring it before the inner block gives
    // both.
    xtra_test::ScriptHost host;
    // Declared outside the block so that the status, error and window can be checked after the
    // database object is gone.
    xtra_test::ScriptRun run;
    {
        // The block limits the life of the held database. The reference in the script refers to
        // it, so it has to stay until run returns. It also has to be gone before the handles are
        // counted, or a handle it still held through these services would count as left over.
        HeldDatabase db(host.host().handleServices(), "people.db", c.mode);
        // Stops before the reference is taken, so a database that failed to open is reported as
        // that and not as a long window mismatch.
        ASSERT_TRUE(db.opened());
        // ObjectLife passes 12345 in place of the reference and expects -1232, then passes the
        // text "x" and expects -1216, which tells an unknown reference from an argument of the
        // wrong type. No case in the table sets failures; HostFailures switches its failures on
        // and off with hostFail inside the script, so each one covers only chosen calls.
        run = host.run(quortable_test::withRef(c.script.script, db.ref()), c.script.failures);
    }
    // EXPECT lets the test go on, so a failed run also reports the window and the handle count.
    // The error text is printed only when the status is not 0.
    EXPECT_EQ(run.status, 0) << run.error;
    // The whole text is compared, so missing, extra and reordered lines all fail. One put can
    // print two lines: in HostFailures, with the movie service failing, put mStatus(t) gives a
    // status line with 0x80004005 and then <Void>, because the call ends before the object can
    // answer. The next mStatus prints 0, so that failure leaves the last error alone. A failed
    // lockHandle differs: mGoFirst answers -1232, and mStatus repeats it after locking works
    // again.
    EXPECT_EQ(run.window, c.script.window);
    // Counted when both the script and the held database are finished. Cases such as Conversions
    // never call forget(t), so zero also requires that objects still alive at the end of a script
    // give back their handles.
    EXPECT_EQ(host.host().liveHandles(), 0);
}

// The parts join into names such as Scripts/TableObject.WindowAsExpected/Conversions, so a single
// case can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Scripts, TableObject, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HeldCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // needs the name to be unique in the suite. A new case therefore
                             // cannot be called "Read only" or repeat the name of another.
                             return std::string(info.param.script.name);
                         });

}  // namespace
