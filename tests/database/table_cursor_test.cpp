// The TB operations over a database opened through the database layer: tables and fields found
// by name without case, the guards on the descriptor, read-only refusals, indexes by name, and
// two table objects on one database.
#include <gtest/gtest.h>

#include <cstring>

#include "cursor_table.h"
#include "database.h"
#include "test_database.h"

namespace quor_test {
namespace {

using namespace tundril;
using namespace quordb;

// Lengths are the unique key and titles may repeat, so songs added to one file need different
// lengths. Index 11 belongs to Other and gives the tests an index that exists but is not of Songs.
CatalogueSpec songCatalogue() {
    CatalogueSpec spec;
    spec.password = "";
    spec.fields = {{"Songs", "title", kTypeTextNoCase, 11, 0}, {"Songs", "length", kTypeLong, 4, 1},
                   {"Songs", "cover", kTypeMedia, 16, 2},      {"Other", "x", kTypeLong, 4, 0}};
    spec.segments = {{9, 0, "Songs", "byLength", 'U', "length", 0, 0},
                     {10, 1, "Songs", "byTitle", 'D', "title", 0, 0},
                     {11, 0, "Other", "byX", 'U', "x", 0, 0}};
    return spec;
}

ValueSlot longSlot(int32_t v) { return slotHolding(v); }

class TableCursorTest : public ::testing::Test {
protected:
    // The file must be finished before a test calls open(), because keepRecordCounts opens it
    // exclusively.
    TableCursorTest() : path("cursor-db") {
        EXPECT_EQ(writeDatabase(path.c_str(), songCatalogue()), kOk);
        EXPECT_EQ(keepRecordCounts(path.c_str()), kOk);
    }

    // The ASSERT returns from this helper only; after a failure the test body still runs on.
    void open(DatabaseOpenMode mode = kOpenModeReadWrite) {
        ASSERT_EQ(openDatabase(db.get(), path.c_str(), mode, ""), kOk);
    }

    // The table list is locked just for the call and unlocked whatever the status, so no test
    // holds the lock between operations.
    StatusCode openTable(TableCursor* cursor, const char* name) {
        void* tables = lockGlobalHandle(db->tables);
        const StatusCode status = TBOpenTable(cursor, db.get(), name, tables);
        unlockGlobalHandle(db->tables);
        return status;
    }

    StatusCode select(TableCursor* cursor) {
        void* tables = lockGlobalHandle(db->tables);
        const StatusCode status = TBSelect(cursor, db.get(), tables);
        unlockGlobalHandle(db->tables);
        return status;
    }

    // Each step runs only if the one before it succeeded, and the first failing code comes back.
    // The capitals in TITLE also exercise the lookup without case. The title goes in by address,
    // the length by value.
    StatusCode addSong(TableCursor* cursor, const char* title, int32_t length) {
        StatusCode status = TBAddRecord(cursor, db.get());
        if (status == kOk) status = TBSetField(cursor, db.get(), "TITLE", addressSlot(title), 0);
        if (status == kOk) status = TBSetField(cursor, db.get(), "length", longSlot(length), 0);
        if (status == kOk) status = TBUpdateRecord(cursor, db.get());
        return status;
    }

    // A failed read returns its status code in place of a length, so a failing comparison shows
    // that code.
    int32_t length(TableCursor* cursor) {
        ValueSlot value;
        const StatusCode status = TBGetField(cursor, db.get(), "length", &value);
        if (status != kOk) return status;
        int32_t v;
        std::memcpy(&v, value.bytes, sizeof v);
        return v;
    }

    int32_t count(TableCursor* cursor) {
        ContextLock lock(db->context);
        return TBSelectCount(cursor, db.get(), lock.context());
    }

    // Declared before db, so it is destroyed after it: the database is closed before the path's
    // destructor runs.
    TempPath path;
    Descriptor db;
};

TEST_F(TableCursorTest, AnEmptyTableOpensInAnyCase) {
    open();
    TableCursor cursor;
    ASSERT_EQ(openTable(&cursor, "sONGS"), kOk);
    EXPECT_EQ(cursor.tableNumber, 1);  // Other, Songs
    EXPECT_EQ(cursor.indexNumber, 9);  // the table's first index
    EXPECT_EQ(cursor.recordCount, 0);
    EXPECT_EQ(cursor.editMode, kEditOnRecord);
    // The open itself returns kOk; the cursor only remembers that there was no record to stand on.
    EXPECT_EQ(cursor.lastError, kNotFound);
    EXPECT_EQ(TBCloseTable(&cursor), kOk);
}

TEST_F(TableCursorTest, AnUnknownTableLeavesTheCursorUnopened) {
    open();
    TableCursor cursor;
    EXPECT_EQ(openTable(&cursor, "Nothing"), kTableDoesNotExist);
    // The mark is -1 because 0 is a real table number: Other has it here.
    EXPECT_EQ(cursor.tableNumber, -1);
    EXPECT_EQ(cursor.recordBuffer, nullptr);
}

TEST_F(TableCursorTest, RecordsAndFieldsByName) {
    open();
    TableCursor cursor;
    ASSERT_EQ(openTable(&cursor, "Songs"), kOk);
    ASSERT_EQ(addSong(&cursor, "Blue", 300), kOk);
    ASSERT_EQ(addSong(&cursor, "Azure", 200), kOk);
    EXPECT_EQ(cursor.recordCount, 2);
    // Index 9 orders by length, so Azure with 200 stands before Blue with 300, though it was added
    // later.
    EXPECT_EQ(TBGetPosition(&cursor), 1);
    EXPECT_EQ(length(&cursor), 200);
    EXPECT_EQ(TBGetFieldType(&cursor, db.get(), "Cover"), kTypeMedia);
    EXPECT_EQ(TBGetFieldSize(&cursor, db.get(), "title"), 11);
    EXPECT_EQ(TBGetFieldLength(&cursor, db.get(), "cover"), 0);
    // An unknown field gives type 0, and the reason is found only through TBGetLastError. The next
    // lookup that succeeds sets that back to kOk.
    EXPECT_EQ(TBGetFieldType(&cursor, db.get(), "none"), 0);
    EXPECT_EQ(TBGetLastError(&cursor), kFieldDoesNotExist);
    EXPECT_EQ(TBGetFieldSize(&cursor, db.get(), "length"), 4);
    EXPECT_EQ(TBGetLastError(&cursor), kOk);
    // Fields can be set only between an add or edit and its update.
    EXPECT_EQ(TBSetField(&cursor, db.get(), "length", longSlot(1), 0), kInvalidEditMode);
    ASSERT_EQ(TBEditRecord(&cursor, db.get()), kOk);
    EXPECT_EQ(TBSetField(&cursor, db.get(), "none", longSlot(1), 0), kFieldDoesNotExist);
    EXPECT_EQ(TBSetFieldByNumber(&cursor, db.get(), -1, longSlot(1), 0), kFieldDoesNotExist);
    // Field 1 is length. Going from 200 to 400 moves the record behind Blue's 300, and the cursor
    // follows it from position 1 to 2.
    ASSERT_EQ(TBSetFieldByNumber(&cursor, db.get(), 1, longSlot(400), 0), kOk);
    ASSERT_EQ(TBUpdateRecord(&cursor, db.get()), kOk);
    EXPECT_EQ(TBGetPosition(&cursor), 2);
    ASSERT_EQ(TBMove(&cursor, db.get(), kStepFirst), kOk);
    EXPECT_EQ(length(&cursor), 300);
    // Removing the record with 300 leaves the cursor on the one that followed it, with 400.
    ASSERT_EQ(TBDeleteRecord(&cursor, db.get()), kOk);
    EXPECT_EQ(length(&cursor), 400);
    TBCloseTable(&cursor);
}

TEST_F(TableCursorTest, ReadOnlyRefusesFirst) {
    open();
    TableCursor writer;
    ASSERT_EQ(openTable(&writer, "Songs"), kOk);
    ASSERT_EQ(addSong(&writer, "Blue", 300), kOk);
    // The writer's cursor is closed before its database, which is then reopened on the same
    // descriptor.
    TBCloseTable(&writer);
    closeDatabase(db.get());
    open(kOpenModeReadOnly);
    TableCursor cursor;
    ASSERT_EQ(openTable(&cursor, "Songs"), kOk);
    EXPECT_EQ(TBSetField(&cursor, db.get(), "length", longSlot(1), 0), kBadOpenMode);
    EXPECT_EQ(TBEditRecord(&cursor, db.get()), kBadOpenMode);
    EXPECT_EQ(TBDeleteRecord(&cursor, db.get()), kBadOpenMode);
    // An add only prepares the buffer, so it is allowed here; the refusal comes when the update
    // would write it.
    EXPECT_EQ(TBAddRecord(&cursor, db.get()), kOk);
    EXPECT_EQ(TBUpdateRecord(&cursor, db.get()), kBadOpenMode);
    EXPECT_EQ(length(&cursor), 0);  // the pending add's buffer
    TBCloseTable(&cursor);
}

TEST_F(TableCursorTest, IndexesByName) {
    open();
    TableCursor cursor;
    ASSERT_EQ(openTable(&cursor, "Songs"), kOk);
    ASSERT_EQ(addSong(&cursor, "b", 1), kOk);
    ASSERT_EQ(addSong(&cursor, "a", 2), kOk);
    EXPECT_EQ(TBSetIndex(&cursor, db.get(), "nothing"), kIndexDoesNotExist);
    EXPECT_EQ(cursor.indexNumber, 9);
    // Setting an index takes effect at the next selection. By title, a comes before b, so the
    // first record is then the one with length 2.
    ASSERT_EQ(TBSetIndex(&cursor, db.get(), "BYTITLE"), kOk);
    ASSERT_EQ(select(&cursor), kOk);
    EXPECT_EQ(length(&cursor), 2);
    // Another table's index is taken, and the next selection finds it missing from this table.
    ASSERT_EQ(TBSetIndex(&cursor, db.get(), "byX"), kOk);
    EXPECT_EQ(select(&cursor), kInvalidIndexNumber);
    EXPECT_EQ(cursor.selectionState, kNotSelected);
    TBCloseTable(&cursor);
}

TEST_F(TableCursorTest, CriteriaAndOrderByName) {
    open();
    TableCursor cursor;
    ASSERT_EQ(openTable(&cursor, "Songs"), kOk);
    ASSERT_EQ(addSong(&cursor, "c", 10), kOk);
    ASSERT_EQ(addSong(&cursor, "a", 20), kOk);
    ASSERT_EQ(addSong(&cursor, "b", 30), kOk);
    // The refused criterion, like the refused order below, must leave nothing behind, or the
    // selection that follows would differ.
    EXPECT_EQ(TBAddCriterion(&cursor, db.get(), ';', "none", '>', longSlot(0)), kFieldDoesNotExist);
    ASSERT_EQ(TBAddCriterion(&cursor, db.get(), ';', "Length", '>', longSlot(10)), kOk);
    EXPECT_EQ(TBOrderBy(&cursor, db.get(), "none", 0), kFieldDoesNotExist);
    // Direction 1 is descending. Length above 10 keeps a (20) and b (30), so the walk gives b
    // first and then a.
    ASSERT_EQ(TBOrderBy(&cursor, db.get(), "title", 1), kOk);
    ASSERT_EQ(select(&cursor), kOk);
    EXPECT_EQ(count(&cursor), 2);
    EXPECT_EQ(length(&cursor), 30);
    ASSERT_EQ(TBMove(&cursor, db.get(), kStepNext), kOk);
    EXPECT_EQ(length(&cursor), 20);
    // A move past the end is refused, and the cursor can still be sent back to position 1
    // afterwards.
    EXPECT_EQ(TBMove(&cursor, db.get(), kStepNext), kOnLastRecord);
    EXPECT_EQ(TBGoTo(&cursor, db.get(), 1), kOk);
    EXPECT_EQ(length(&cursor), 30);
    TBCloseTable(&cursor);
}

TEST_F(TableCursorTest, TwoTableObjectsOnOneDatabase) {
    open();
    TableCursor a;
    TableCursor b;
    ASSERT_EQ(openTable(&a, "Songs"), kOk);
    ASSERT_EQ(openTable(&b, "Songs"), kOk);
    for (int32_t i = 1; i <= 4; ++i) ASSERT_EQ(addSong(&a, "t", i * 10), kOk);
    EXPECT_EQ(count(&b), 4);
    // Both cursors are placed before either moves, so a position shared between them would show: b
    // goes from 3 to 4 and reads 40, a goes from 1 to 2 and reads 20.
    ASSERT_EQ(TBGoTo(&b, db.get(), 3), kOk);
    ASSERT_EQ(TBGoTo(&a, db.get(), 1), kOk);
    ASSERT_EQ(TBMove(&b, db.get(), kStepNext), kOk);
    ASSERT_EQ(TBMove(&a, db.get(), kStepNext), kOk);
    EXPECT_EQ(length(&a), 20);
    EXPECT_EQ(length(&b), 40);
    const uint8_t bytes[3] = {1, 2, 3};
    ASSERT_EQ(TBEditRecord(&b, db.get()), kOk);
    ASSERT_EQ(TBSetField(&b, db.get(), "cover", addressSlot(bytes), 3), kOk);
    ASSERT_EQ(TBUpdateRecord(&b, db.get()), kOk);
    EXPECT_EQ(TBGetFieldLength(&b, db.get(), "cover"), 3);
    // Cursor a stands on another record, the one with length 20, whose cover was never set.
    EXPECT_EQ(TBGetFieldLength(&a, db.get(), "cover"), 0);
    TBCloseTable(&a);
    TBCloseTable(&b);
}

TEST_F(TableCursorTest, ADamagedContextAnswersCorruptedGlobalArea) {
    open();
    TableCursor cursor;
    ASSERT_EQ(openTable(&cursor, "Songs"), kOk);
    // The handle is kept aside and put back before the close, since closing the table and
    // releasing the descriptor both come after it. The checks between are EXPECTs, which do not
    // return early, so the restore is always reached.
    GlobalHandle context = db->context;
    db->context = nullptr;
    EXPECT_EQ(TBAddRecord(&cursor, db.get()), kCorruptedGlobalArea);
    EXPECT_EQ(TBMove(&cursor, db.get(), kStepNext), kCorruptedGlobalArea);
    db->context = context;
    TBCloseTable(&cursor);
}

TEST_F(TableCursorTest, CloseFreesWhatTheCursorHeld) {
    open();
    int64_t before = 0;
    for (int round = 0; round < 2; ++round) {
        // The first round leaves the engine context's kept blocks behind it; the second adds
        // nothing to them.
        if (round == 1) before = liveGlobalBlocks();
        TableCursor cursor;
        ASSERT_EQ(openTable(&cursor, "Songs"), kOk);
        // The record of the first round stays in the file and length is a unique key, so the
        // rounds add 1 and 2.
        ASSERT_EQ(addSong(&cursor, "a", round + 1), kOk);
        ASSERT_EQ(TBAddCriterion(&cursor, db.get(), ';', "length", '>', longSlot(0)), kOk);
        ASSERT_EQ(TBOrderBy(&cursor, db.get(), "title", 0), kOk);
        ASSERT_EQ(select(&cursor), kOk);
        TBCloseTable(&cursor);
    }
    // The baseline was taken with the database open and no table open, which is the state here
    // again, so any difference is a block that the cursor kept.
    EXPECT_EQ(liveGlobalBlocks(), before);
}

}  // namespace
}  // namespace quor_test
