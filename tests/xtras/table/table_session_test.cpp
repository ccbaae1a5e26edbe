// A table object's whole session on a database that QuorBase made: records added with every
// field type, read back, moved through, selected by criteria, counted, ordered, edited and
// deleted, with the codes each refusal answers and the last error each call leaves.
#include <cstdio>

#include "people_database.h"
#include "xtra_script.h"

namespace {

using xtra_test::ScriptCase;

// People: a text, an integer, a double, a date and a 16-byte media field, a unique index on
// the name and one with duplicates on the age. Pets: a text and an integer.
#define MAKE_DATABASE                                                                      \
    "set db = new(xtra \"QuorBase\", \"t.db\", \"Create\", \"pw\")\n"                      \
    "mCreateTable(db, \"People\")\n"                                                       \
    "mCreateField(db, \"People\", \"Name\", \"String\", 20)\n"                             \
    "mCreateField(db, \"People\", \"Age\", \"Long\")\n"                                    \
    "mCreateField(db, \"People\", \"Score\", \"Float\")\n"                                 \
    "mCreateField(db, \"People\", \"Born\", \"Date\")\n"                                   \
    "mCreateField(db, \"People\", \"Photo\", \"Media\", 16)\n"                             \
    "mCreateField(db, \"People\", \"Flag\", \"Byte\")\n"                                   \
    "mCreateIndex(db, \"People\", \"byName\", \"Unique\", \"Name\", \"Ascending\")\n"      \
    "mCreateIndex(db, \"People\", \"byAge\", \"dup\", \"Age\", \"Ascending\")\n"           \
    "mCreateTable(db, \"Pets\")\n"                                                         \
    "mCreateField(db, \"Pets\", \"Kind\", \"String\", 10)\n"                               \
    "mCreateField(db, \"Pets\", \"Legs\", \"Long\")\n"                                     \
    "mCreateIndex(db, \"Pets\", \"byKind\", \"Unique\", \"Kind\", \"Ascending\")\n"        \
    "put mBuild(db)\n"                                                                     \
    "forget(db)\n"                                                                         \
    "set db = new(xtra \"QuorBase\", \"t.db\", \"ReadWrite\", \"pw\")\n"

// Three people, added out of name order. The table's first index in the index list's order
// (table name, then index name) is byAge, so the cursor starts in age order.
#define ADD_PEOPLE                                                                         \
    "set t = new(xtra \"QuorTable\", mGetRef(db), \"People\")\n"                          \
    ADD_THREE_PEOPLE

// Prints the current record of t.
#define PUT_RECORD                                                                         \
    "put mGetField(t, \"Name\") && mGetField(t, \"Age\") && mGetField(t, \"Score\") && "  \
    "mGetField(t, \"Born\")\n"

// These scripts make their own database, so each window opens with the 0 of put mBuild(db).
// WholeSession adds Carol by hand before the three people are added; names have a unique index,
// and the count afterwards is 3, not 4. A refused date keeps the field as it was: with Born at
// 12/25/1995, "12/32/1995" answers 1 and the stored record still reads "December 25, 1995". After
// forget(t) and forget(db) the file is opened again as ReadOnly, and the count of 2 shows that the
// deletion was kept.
const ScriptCase kCases[] = {
    {"WholeSession",
     MAKE_DATABASE R"(set t = new(xtra "QuorTable", mGetRef(db), "people")
put mStatus(t)
put mSelectCount(t)
put mGoNext(t)
put mAddRecord(t)
put mAddRecord(t)
put mSetField(t, "Name", "Carol")
put mSetField(t, "Age", "41 years")
put mSetField(t, "Score", "7.25")
put mSetField(t, "Born", "12/25/1995")
put mSetField(t, "Born", "12/32/1995")
put mSetField(t, "Flag", 1)
put mSetField(t, "Name", "a name of twenty-one!")
put mSetField(t, "Nothing", 1)
put mUpdateRecord(t)
put mUpdateRecord(t)
put mGetField(t, "Born", "Long")
forget(t)
)" ADD_PEOPLE R"(put mSelectCount(t)
put mUpdateRecord(t)
)" PUT_RECORD R"(put mGoNext(t)
)" PUT_RECORD R"(put mGoLast(t)
)" PUT_RECORD R"(put mGoNext(t)
put mStatus(t)
put mError(t, -1228)
put mStatus(t)
put mGo(t, 0)
put mGo(t, 99)
put mGo(t, 1)
put mGetPosition(t)
put mGetField(t, "Nothing")
put mGetField(t, "Flag")
put mGetFieldType(t, "Flag")
put mSetIndex(t, "1st")
put mSetIndex(t, "byNothing")
put mSetIndex(t, "byName")
put mSelect(t)
)" PUT_RECORD R"(put mSetCriteria(t, "Age", "<", 40)
put mSetCriteria(t, "or", "Born", "=", "12/25/1995")
put mSetCriteria(t, "nor", "Age", "=", 1)
put mSetCriteria(t, "Age", "between", 1)
put mStatus(t)
put mSetCriteria(t, "Age", "=")
put mSetCriteria(t, "Name", "=", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx")
put mSetCriteria(t, "Photo", "=", 1)
put mOrderBy(t, "Name", "Descending")
put mSelect(t)
put mSelectCount(t)
)" PUT_RECORD R"(put mGoNext(t)
)" PUT_RECORD R"(put mEditRecord(t)
put mEditRecord(t)
put mSetField(t, "Score", 1.5)
put mUpdateRecord(t)
)" PUT_RECORD R"(put mAddRecord(t)
put mSetField(t, "Name", "ALICE")
put mUpdateRecord(t)
put mSelect(t)
put mDeleteRecord(t)
put mSelectCount(t)
)" PUT_RECORD R"(put mSetCriteria(t, "Age", ">", 99)
put mSelect(t)
put mSelectCount(t)
put mDeleteRecord(t)
put mEditRecord(t)
forget(t)
forget(db)
set db = new(xtra "QuorBase", "t.db", "ReadOnly", "pw")
set t = new(xtra "QuorTable", mGetRef(db), "People")
put mSelectCount(t)
)" PUT_RECORD R"(put mAddRecord(t)
put mSetField(t, "Name", "Dave")
put mUpdateRecord(t)
put mEditRecord(t)
put mDeleteRecord(t)
forget(t)
forget(db)
)",
     "-- 0\n"
     "-- 4\n-- 0\n-- 4\n-- 0\n-- -1219\n"
     "-- 0\n-- 0\n-- 0\n-- 0\n-- 1\n-- -1216\n-- -1234\n-- -1210\n-- 0\n-- -1219\n"
     "-- \"December 25, 1995\"\n"
     "-- 3\n-- -1219\n"
     "-- \"Alice 30 9.5000 01/05/1990\"\n-- 0\n-- \"bob 30 2.0000 02/29/2000\"\n"
     "-- 0\n-- \"Carol 41 7.2500 12/25/1995\"\n-- -1228\n-- -1228\n"
     "-- \"QUORERR_ON_LAST_RECORD\"\n-- 0\n-- -1230\n-- -1229\n-- 0\n-- 1\n-- -1210\n-- -1\n"
     "-- \"Byte\"\n-- -1237\n-- -1209\n-- 0\n-- 0\n"
     "-- \"Alice 30 9.5000 01/05/1990\"\n"
     "-- 0\n-- 0\n-- -10000\n-- -100000\n-- 31072\n-- -1218\n-- -5000\n-- -1216\n-- 0\n-- 0\n"
     "-- 3\n-- \"Carol 41 7.2500 12/25/1995\"\n-- 0\n-- \"bob 30 2.0000 02/29/2000\"\n"
     "-- 0\n-- -1219\n-- 0\n-- 0\n-- \"bob 30 1.5000 02/29/2000\"\n"
     "-- 0\n-- 0\n-- -49\n-- 0\n-- 0\n-- 2\n-- \"bob 30 1.5000 02/29/2000\"\n"
     "-- 0\n-- 0\n-- 0\n-- -1217\n-- -1221\n"
     "-- 2\n-- \"Alice 30 9.5000 01/05/1990\"\n-- 0\n-- -1224\n-- -1224\n-- -1224\n"
     "-- -1224\n"},

    {"TwoObjectsOnOneTableAndOnTwoTables",
     MAKE_DATABASE ADD_PEOPLE R"(set u = new(xtra "QuorTable", mGetRef(db), "People")
set p = new(xtra "QuorTable", mGetRef(db), "Pets")
put mStatus(p)
mGoLast(u)
put mGetField(t, "Name") && mGetField(u, "Name")
mGoNext(t)
put mGetField(t, "Name") && mGetField(u, "Name")
mAddRecord(p)
mSetField(p, "Kind", "cat")
mSetField(p, "Legs", 4)
put mUpdateRecord(p)
mAddRecord(u)
mSetField(u, "Name", "Dave")
mSetField(u, "Age", 50)
put mUpdateRecord(u)
put mSelectCount(t) && mSelectCount(u) && mSelectCount(p)
put mGetField(t, "Name") && mGetField(u, "Name") && mGetField(p, "Kind")
put mEditRecord(t)
put mSetField(t, "Age", 31)
put mGoNext(u)
put mUpdateRecord(t)
put mGetField(t, "Name") && mGetField(t, "Age")
put mSetCriteria(u, "Age", ">", 40)
put mSelect(u)
put mSelectCount(u) && mSelectCount(t)
forget(p)
forget(u)
forget(t)
forget(db)
)",
     "-- 0\n-- 4\n-- \"Alice Carol\"\n-- \"bob Carol\"\n-- 0\n-- 0\n-- \"4 4 1\"\n"
     "-- \"bob Dave cat\"\n-- 0\n-- 0\n-- -1228\n-- 0\n-- \"bob 31\"\n-- 0\n-- 0\n"
     "-- \"2 4\"\n"},

    {"AfterTheDatabaseObjectWasForgotten",
     MAKE_DATABASE ADD_PEOPLE R"(setv(t, "kept")
set ref = mGetRef(db)
forget(db)
put mStatus(t)
put mGoFirst(t)
put mGetField(t, "Name")
put mSetField(t, "Name", "x")
put mAddRecord(t)
put mSelect(t)
put mSelectCount(t)
put mError(t, 0)
put mGetMedia(t, "Photo", 1, 1)
put mCustom(t)
put getv(t)
put new(xtra "QuorTable", ref, "People")
put new(xtra "QuorTable", 4, "People")
forget(t)
forget(t)
put mStatus(t)
)",
     "-- 0\n-- -1232\n-- -1232\n-- -1232\n-- -1232\n-- -1232\n-- -1232\n-- -1232\n-- -1232\n"
     "-- -1232\n-- \"Reserve for custom feature. Call Norvane for further details.\"\n"
     "-- \"kept\"\n-- -1232\n-- -1232\n-- -1205\n"},

    {"MediaThroughMembersOfBothCasts",
     MAKE_DATABASE R"(set t = new(xtra "QuorTable", mGetRef(db), "People")
set one = hostNewMember(1, "first", #bitmap, "0123456789abcdef")
set two = hostNewMember("Second", "second", #sound, "FEDCBA9876543210")
set big = hostNewMember(2, "big", #bitmap, "0123456789abcdefg")
hostNewMember(2, "empty", #bitmap, "")
put one && two && big
mAddRecord(t)
mSetField(t, "Name", "One")
put mSetMedia(t, "Photo", 1, one)
put mUpdateRecord(t)
mAddRecord(t)
mSetField(t, "Name", "Two")
mSetField(t, "Age", 1)
put mSetMedia(t, "Photo", "SECOND", "second")
put mUpdateRecord(t)
mGoFirst(t)
put mGetField(t, "Name")
put mGetMedia(t, "Photo", 2, 20)
put hostMemberBytes(2, 20)
mGoNext(t)
put mGetField(t, "Name")
put mGetMedia(t, "Photo", "internal", "first")
put hostMemberBytes(1, one)
put mGetMedia(t, "Photo", 3, 1)
put mGetMedia(t, "Photo", "Third", 1)
put mGetMedia(t, "Photo", 1, "nobody")
put mGetMedia(t, "Photo", 1, 0)
put mEditRecord(t)
put mSetMedia(t, "Photo", 2, big)
put mSetMedia(t, "Photo", 2, 500)
put mSetMedia(t, "Photo", 2, "empty")
put mSetMedia(t, "Photo", 2, "nobody")
put mSetMedia(t, "Photo", 9, 1)
put mUpdateRecord(t)
put mGetMedia(t, "Photo", 1, 30)
put hostMemberBytes(1, 30)
put hostMemberBytes(2, big)
forget(t)
forget(db)
)",
     "-- 0\n-- \"1 1 2\"\n-- 0\n-- 0\n-- 0\n-- 0\n-- \"One\"\n-- 0\n-- \"0123456789abcdef\"\n"
     "-- \"Two\"\n-- 0\n-- \"FEDCBA9876543210\"\n-- -1250\n-- -1250\n-- -1251\n-- -1251\n"
     "-- 0\n-- -1234\n-- -1252\n-- -1252\n-- -1251\n-- -1250\n-- 0\n-- 0\n"
     "-- \"FEDCBA9876543210\"\n-- \"0123456789abcdefg\"\n"},
};

// Takes ScriptCase directly, without an open mode beside it, since these scripts open the database
// themselves and can change the mode midway. Their table objects depend on db through mGetRef(db):
// once db is forgotten, calls such as mStatus and mGoFirst answer -1232, while mCustom and getv
// still work. After forget(t) the answer of mStatus becomes -1205.
class TableSession : public ::testing::TestWithParam<ScriptCase> {};

// The answer of a call and the last error can differ. In WholeSession mSetCriteria with the
// operator "between" answers -100000, and the mStatus after it prints 31072: the last error shows
// the low 16 bits, and 131072 - 100000 = 31072. Codes such as -1228 fit in 16 bits and come back
// unchanged. A successful mError sets the last error to 0, so moving an mError line changes what a
// later mStatus prints.
TEST_P(TableSession, WindowAsExpected) {
    // Nothing has to be held open around the script, so the helper takes the whole case. Selection
    // order decides which record a script deletes: in WholeSession the criteria Age < 40 or Born =
    // 12/25/1995 select all three people, Carol through her birth date, and descending name order
    // puts her first. The mSelect before mDeleteRecord returns to that first record, so Carol
    // goes, bob becomes current and 2 are left.
    xtra_test::expectScript("quortable_", GetParam());
}

// caseName supplies the last part of each test name, where GoogleTest allows letters, digits and
// underscores and no duplicates within the suite.
INSTANTIATE_TEST_SUITE_P(Scripts, TableSession, ::testing::ValuesIn(kCases),
                         xtra_test::caseName);

}  // namespace

namespace {

// Bytes of every kind (none is 0, which a text cannot hold) go from a member of cast 1 into
// the field and back out to a member of cast 2, and through a Lingo media value, unchanged.
TEST(TableSessionMedia, BytesRoundTripUnchanged) {
    // Made before the file is written, because binary.bin is a relative name here and again in the
    // script's hostReadFile, and both must mean the same place. The name is given by hand since
    // this test has no parameter to take it from.
    xtra_test::ScriptFolder folder("quortable_", "MediaBytes");
    // Sixteen bytes, the size of the Photo field in MAKE_DATABASE; a seventeenth would be refused
    // with -1234, as the 17-byte member big is in the media case above. A string built from a
    // literal stops at the first zero byte. A hex escape takes in every hex digit that follows it,
    // so the character after \x10 has to be something like this space, not a digit or a letter
    // from a to f.
    const std::string bytes = "\x01\xFF\x80\x7F\r\n\t\x1B\xC3\xA9\xFE\x02\x10 \xEE\x99";
    {
        // Binary mode matters because the bytes contain \n: text mode on Windows writes it as
        // \r\n, which would turn 16 bytes into 17, too long for the field.
        std::FILE* f = std::fopen("binary.bin", "wb");
        // Without the file the test ends here, as writing through a null stream is undefined.
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        // fwrite may leave the bytes in the stream's buffer, so the file has to be closed before
        // the script reads it.
        std::fclose(f);
    }
    // The window is not compared through this case: the expected text contains the bytes, so it is
    // put together further down. The script sends the data two ways. First it goes from a member
    // of cast 1 through mSetMedia into the record, and through mGetMedia into member 1 of cast 2.
    // Then mGetField returns it as a value, mSetField puts that value back during an edit, and
    // member 2 of cast 2 receives it.
    const ScriptCase c{"MediaBytes",
                       MAKE_DATABASE R"(set t = new(xtra "QuorTable", mGetRef(db), "People")
set m = hostNewMember(1, "bytes", #bitmap, hostReadFile("binary.bin"))
mAddRecord(t)
mSetField(t, "Name", "Bytes")
put mSetMedia(t, "Photo", 1, m)
put mUpdateRecord(t)
put mGetMedia(t, "Photo", 2, 1)
put hostMemberBytes(2, 1)
set v = mGetField(t, "Photo")
put v
put mEditRecord(t)
put mSetField(t, "Photo", v)
put mUpdateRecord(t)
put mGetMedia(t, "Photo", 2, 2)
put hostMemberBytes(2, 2)
forget(t)
forget(db)
)",
                       ""};
    const xtra_test::ScriptRun run = xtra_test::runScript(c);
    EXPECT_EQ(run.status, 0) << run.error;
    // Four zeros come first, from mBuild, mSetMedia, mUpdateRecord and mGetMedia, and four more
    // after the media line, from mEditRecord, mSetField, mUpdateRecord and mGetMedia. The bytes
    // stand between the quotes as they are, including their own \r\n, so the window cannot be
    // checked by splitting it into lines.
    EXPECT_EQ(run.window, "-- 0\n-- 0\n-- 0\n-- 0\n-- \"" + bytes + "\"\n-- <Media 16 bytes>\n" +
                              "-- 0\n-- 0\n-- 0\n-- 0\n-- \"" + bytes + "\"\n");
    // The script forgets t and db but not the media value v, so anything v holds must be given
    // back with the run as well.
    EXPECT_EQ(run.handlesLeft, 0);
}

}  // namespace
