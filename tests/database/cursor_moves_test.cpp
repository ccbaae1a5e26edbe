// Moves of a table cursor at both ends of its index and of a selection list, go-to bounds,
// counts, and two cursors sharing one table and one index.
#include <gtest/gtest.h>

#include "cursor_table.h"

namespace quor_test {
namespace {

using namespace tundril;
using namespace quordb;

// Five people with ids 10 to 50. In id order their names run eve, bob, ann, dan, cy, which is not
// alphabetical, so a walk shows which index it follows.
class CursorMoves : public ::testing::Test {
protected:
    CursorMoves() : table(peopleFields(), peopleIndexes()) {
        TestCursor c(table);
        const char* names[] = {"eve", "bob", "ann", "dan", "cy"};
        for (int32_t id = 1; id <= 5; ++id) {
            c.add();
            c.setLong("id", id * 10);
            c.setText("name", names[id - 1]);
            c.update();
        }
    }
    CursorTable table;
};

TEST_F(CursorMoves, IndexOrderStopsAtBothEnds) {
    TestCursor c(table);
    // Positions count from 1, and a new cursor stands on the first.
    EXPECT_EQ(c.position(), 1);
    // A step past an end is refused with a status of its own and the cursor keeps its record, so
    // reading id 10 still works.
    EXPECT_EQ(c.move(kStepPrevious), kOnFirstRecord);
    EXPECT_EQ(c.getLong("id"), 10);
    EXPECT_EQ(c.move(kStepLast), kOk);
    EXPECT_EQ(c.position(), 5);
    EXPECT_EQ(c.move(kStepNext), kOnLastRecord);
    EXPECT_EQ(c.state().lastError, kOnLastRecord);
    EXPECT_EQ(c.getLong("id"), 50);
    EXPECT_EQ(c.move(kStepPrevious), kOk);
    EXPECT_EQ(c.getLong("id"), 40);
    EXPECT_EQ(c.move(kStepFirst), kOk);
    EXPECT_EQ(c.getLong("id"), 10);
}

TEST_F(CursorMoves, GoToBounds) {
    TestCursor c(table);
    ASSERT_EQ(c.goTo(3), kOk);
    // 77 is planted as a marker: a refusal that recorded its status would overwrite it.
    c.state().lastError = 77;
    EXPECT_EQ(c.goTo(0), kPositionInvalid);
    // With five records, 6 is the first position out of range.
    EXPECT_EQ(c.goTo(6), kPositionBeyondCount);
    EXPECT_EQ(c.state().lastError, 77);  // neither is recorded
    EXPECT_EQ(c.position(), 3);
    EXPECT_EQ(c.goTo(5), kOk);
    EXPECT_EQ(c.getLong("id"), 50);
}

TEST_F(CursorMoves, AFailedGoToLeavesThePlace) {
    TestCursor c(table);
    ASSERT_EQ(c.goTo(2), kOk);
    c.state().recordCount = 9;  // the count promises more than the index holds
    // Position 8 passes the check against the raised count of 9, so the search of the index itself
    // fails. That gives kNotFound, where a position above the count gives kPositionBeyondCount.
    EXPECT_EQ(c.goTo(8), kNotFound);
    EXPECT_EQ(c.position(), 2);
    EXPECT_EQ(c.getLong("id"), 20);
    // The step leads from id 20 to id 30, so the place in the index survived the failed search as
    // well as the reported position.
    EXPECT_EQ(c.move(kStepNext), kOk);
    EXPECT_EQ(c.getLong("id"), 30);
}

TEST_F(CursorMoves, AnotherIndexOrdersTheNextSelection) {
    TestCursor c(table);
    c.setIndex(10);
    // The chosen index orders the records through this selection, so the walk below follows the
    // names.
    ASSERT_EQ(c.select(), kOk);
    EXPECT_EQ(c.walkTexts("name"),
              (std::vector<std::string>{"ann", "bob", "cy", "dan", "eve"}));
}

TEST_F(CursorMoves, ASelectionListStopsAtBothEnds) {
    TestCursor c(table);
    ASSERT_EQ(c.criterionLong(';', "id", 'G', 20), kOk);
    // 'G' lets its bound in and '<' leaves its bound out. Of 10 to 50 the ids 20, 30 and 40
    // remain, which makes the count of 3.
    ASSERT_EQ(c.criterionLong('&', "id", '<', 50), kOk);
    EXPECT_EQ(c.move(kStepNext), kNoCursorRecord);  // not selected yet
    EXPECT_EQ(c.position(), -1);
    ASSERT_EQ(c.select(), kOk);
    EXPECT_EQ(c.count(), 3);
    EXPECT_EQ(c.position(), 1);
    EXPECT_EQ(c.move(kStepPrevious), kOnFirstRecord);
    EXPECT_EQ(c.getLong("id"), 20);
    EXPECT_EQ(c.move(kStepLast), kOk);
    EXPECT_EQ(c.move(kStepNext), kOnLastRecord);
    EXPECT_EQ(c.getLong("id"), 40);
    // Positions now count places in the list: 2 is id 30, which is third in the index.
    EXPECT_EQ(c.goTo(2), kOk);
    EXPECT_EQ(c.getLong("id"), 30);
    // The bound is the list's three entries, not the table's five records.
    EXPECT_EQ(c.goTo(4), kPositionBeyondCount);
}

TEST_F(CursorMoves, AnEmptySelection) {
    TestCursor c(table);
    ASSERT_EQ(c.criterionLong(';', "id", '>', 1000), kOk);
    // Finding nothing is not an error of the selection. The caller learns it from the count of 0
    // and the missing current record.
    EXPECT_EQ(c.select(), kOk);
    EXPECT_EQ(c.state().recordCount, 0);
    EXPECT_EQ(c.state().editMode, kEditNone);
    EXPECT_EQ(c.state().currentRecord, -1);
    EXPECT_EQ(c.move(kStepFirst), kNoCursorRecord);
    EXPECT_EQ(c.position(), -1);
}

TEST_F(CursorMoves, TwoCursorsOnOneIndexMoveApart) {
    TestCursor a(table);
    TestCursor b(table);
    ASSERT_EQ(a.goTo(2), kOk);
    ASSERT_EQ(b.goTo(4), kOk);
    // b went to position 4 in between. If a stepped from there it would reach id 50, so 30 proves
    // that it continues from its own place.
    ASSERT_EQ(a.move(kStepNext), kOk);
    EXPECT_EQ(a.getLong("id"), 30);
    ASSERT_EQ(b.move(kStepPrevious), kOk);
    EXPECT_EQ(b.getLong("id"), 30);
    // The same check the other way round: b has just moved back to 30, and a still advances from
    // 30 to 40.
    ASSERT_EQ(a.move(kStepNext), kOk);
    EXPECT_EQ(a.getLong("id"), 40);
    EXPECT_EQ(b.getLong("id"), 30);
    EXPECT_EQ(a.position(), 4);
    EXPECT_EQ(b.position(), 3);
}

TEST_F(CursorMoves, ACountSeesRecordsAnotherCursorAdded) {
    TestCursor a(table);
    TestCursor b(table);
    ASSERT_EQ(b.add(), kOk);
    // Id 5 sorts before all others, so it shifts every position in the index by one.
    ASSERT_EQ(b.setLong("id", 5), kOk);
    ASSERT_EQ(b.update(), kOk);
    // Five records were there when a opened, and the count takes in the sixth without a being
    // moved.
    EXPECT_EQ(a.count(), 6);
    EXPECT_EQ(a.getLong("id"), 10);  // a keeps its record
    EXPECT_EQ(b.getLong("id"), 5);
}

TEST_F(CursorMoves, TwoCursorsKeepTheirOwnValues) {
    TestCursor a(table);
    TestCursor b(table);
    ASSERT_EQ(b.move(kStepLast), kOk);
    EXPECT_EQ(a.getText("name"), "eve");
    EXPECT_EQ(b.getText("name"), "cy");
    ASSERT_EQ(a.edit(), kOk);
    ASSERT_EQ(a.setText("name", "eva"), kOk);
    EXPECT_EQ(b.getText("name"), "cy");
    // Both edits are open at once, each with a changed name. Were the buffer shared, the two
    // updates below would write the same name or the wrong record.
    ASSERT_EQ(b.edit(), kOk);
    ASSERT_EQ(b.setText("name", "cyd"), kOk);
    ASSERT_EQ(a.update(), kOk);
    ASSERT_EQ(b.update(), kOk);
    TestCursor check(table);
    EXPECT_EQ(check.walkTexts("name"),
              (std::vector<std::string>{"eva", "bob", "ann", "dan", "cyd"}));
}

TEST_F(CursorMoves, AnAddJoinsTheListAtItsEnd) {
    TestCursor c(table);
    ASSERT_EQ(c.criterionLong(';', "id", '<', 30), kOk);
    ASSERT_EQ(c.select(), kOk);
    ASSERT_EQ(c.add(), kOk);
    ASSERT_EQ(c.setLong("id", 99), kOk);  // outside the criteria
    ASSERT_EQ(c.update(), kOk);
    // The criteria select ids 10 and 20, and the added record makes three.
    EXPECT_EQ(c.state().recordCount, 3);
    EXPECT_EQ(c.position(), 3);
    // A selection of less than walks its index down from the bound.
    EXPECT_EQ(c.walkLongs("id"), (std::vector<int32_t>{20, 10, 99}));
}

TEST_F(CursorMoves, DeletesInAList) {
    TestCursor c(table);
    ASSERT_EQ(c.criterionLong(';', "id", '<', 40), kOk);
    ASSERT_EQ(c.select(), kOk);
    // The list runs down from its bound as 30, 20, 10, so its last entry is id 10.
    ASSERT_EQ(c.move(kStepLast), kOk);
    ASSERT_EQ(c.remove(), kOk);  // the last entry: the new last becomes current
    EXPECT_EQ(c.position(), 2);
    EXPECT_EQ(c.getLong("id"), 20);
    ASSERT_EQ(c.move(kStepFirst), kOk);
    // Removing 30 from the front brings the entry behind it, 20, into its place.
    ASSERT_EQ(c.remove(), kOk);
    EXPECT_EQ(c.getLong("id"), 20);
    // This was the only entry left, so the list has no position and no record any more.
    ASSERT_EQ(c.remove(), kOk);
    EXPECT_EQ(c.state().listPosition, -1);
    EXPECT_EQ(c.state().listedRecord, -1);
    EXPECT_EQ(c.state().editMode, kEditNone);
    // Three of five records are gone. Ids 40 and 50 were outside the list and remain.
    EXPECT_EQ(TestCursor(table).count(), 2);
}

TEST_F(CursorMoves, AnAddAfterCriteriaCountsTheWholeIndex) {
    TestCursor c(table);
    ASSERT_EQ(c.criterionLong(';', "id", '<', 30), kOk);
    // The criterion was given but never selected. Adding now leaves the cursor in index order, as
    // the state after the update shows.
    ASSERT_EQ(c.add(), kOk);
    ASSERT_EQ(c.setLong("id", 15), kOk);
    ASSERT_EQ(c.update(), kOk);
    EXPECT_EQ(c.state().selectionState, kIndexOrder);
    EXPECT_EQ(c.state().recordCount, 6);  // every record of the index, not 1
    // 15 falls between 10 and 20, so the new record is second and the next step reaches 20.
    EXPECT_EQ(c.position(), 2);
    EXPECT_EQ(c.move(kStepNext), kOk);
    EXPECT_EQ(c.getLong("id"), 20);
}

}  // namespace
}  // namespace quor_test
