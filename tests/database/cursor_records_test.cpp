// Adding, editing, writing and deleting records through a table cursor, as transitions of its
// edit mode, and the fields it reads and writes by type.
#include <gtest/gtest.h>

#include "cursor_table.h"

namespace quor_test {
namespace {

using namespace tundril;
using namespace quordb;

// The table starts empty, and each test adds the people it needs. That allows tests of a table
// without records.
class CursorRecords : public ::testing::Test {
protected:
    CursorRecords() : table(peopleFields(), peopleIndexes()) {}

    // Adds people with ids and names through a cursor of their own.
    void addPeople(const std::vector<std::pair<int32_t, std::string>>& people) {
        // This cursor is gone when the helper returns, so a cursor the test opens afterwards
        // starts on the finished table. The helper has to return void for the ASSERT macros, and a
        // failure in it ends the helper but not the calling test.
        TestCursor c(table);
        for (const auto& [id, name] : people) {
            ASSERT_EQ(c.add(), kOk);
            ASSERT_EQ(c.setLong("id", id), kOk);
            ASSERT_EQ(c.setText("name", name), kOk);
            ASSERT_EQ(c.setDouble("value", id * 1.5), kOk);
            ASSERT_EQ(c.update(), kOk);
        }
    }

    CursorTable table;
};

TEST_F(CursorRecords, AnEmptyTableOpensOnNoRecord) {
    ASSERT_TRUE(table.ok());
    TestCursor c(table);
    // Opening reports that there is no first record, yet the edit mode is the one of a cursor on a
    // record. Only the position of -1 and the count of 0 tell that nothing is there.
    EXPECT_EQ(c.openStatus(), kNotFound);
    EXPECT_EQ(c.state().recordCount, 0);
    EXPECT_EQ(c.state().editMode, kEditOnRecord);
    EXPECT_EQ(c.state().selectionState, kIndexOrder);
    EXPECT_EQ(c.position(), -1);
}

TEST_F(CursorRecords, AnAddedRecordBecomesCurrentAndCounted) {
    // The ids are added out of order, so finding 2 at position 1 shows that the index decides and
    // not the order of adding.
    addPeople({{5, "eve"}, {2, "bob"}, {9, "zed"}});
    TestCursor c(table);
    EXPECT_EQ(c.openStatus(), kOk);
    EXPECT_EQ(c.position(), 1);
    EXPECT_EQ(c.count(), 3);
    EXPECT_EQ(c.getLong("id"), 2);

    ASSERT_EQ(c.add(), kOk);
    ASSERT_EQ(c.setLong("id", 7), kOk);
    ASSERT_EQ(c.setText("name", "kim"), kOk);
    ASSERT_EQ(c.update(), kOk);
    EXPECT_EQ(c.state().editMode, kEditOnRecord);
    EXPECT_EQ(c.state().recordCount, 4);
    EXPECT_EQ(c.position(), 3);  // 2, 5, 7, 9
    EXPECT_EQ(c.getLong("id"), 7);
    EXPECT_EQ(c.getText("name"), "kim");
    EXPECT_EQ(c.walkLongs("id"), (std::vector<int32_t>{2, 5, 7, 9}));
}

// Each row: the mode the cursor is in, the operation, its answer and the mode after it.
struct Transition {
    // This becomes the last part of the test's name, so it has to be unique among the rows and
    // made of letters and digits.
    const char* name;
    EditMode from;
    char operation;  // a add, e edit, u update, d delete, s set field
    StatusCode answer;
    EditMode to;
};

// Deriving from both gives the parameterized tests the table and addPeople of the plain fixture.
class EditTransitions : public CursorRecords, public ::testing::WithParamInterface<Transition> {};

TEST_P(EditTransitions, AnswerAndNextMode) {
    const Transition& t = GetParam();
    addPeople({{1, "ann"}, {2, "bob"}});
    TestCursor c(table);
    ASSERT_EQ(c.state().editMode, kEditOnRecord);
    // Brings the cursor from the mode it opens in to the one the row starts from.
    switch (t.from) {
        // Ids 1 and 2 are taken in the unique index, so the new record gets 3. Otherwise the row
        // that updates while adding could end in kDuplicateKey.
        case kEditAdding: ASSERT_EQ(c.add(), kOk); ASSERT_EQ(c.setLong("id", 3), kOk); break;
        case kEditEditing: ASSERT_EQ(c.edit(), kOk); break;
        // This mode is set by hand, since a cursor reaches it by a failed write or by losing its
        // last record. Here both records stay, which is why an edit from this mode can succeed.
        case kEditNone: c.state().editMode = kEditNone; break;
        default: break;
    }
    StatusCode answer = 0;
    switch (t.operation) {
        case 'a': answer = c.add(); break;
        case 'e': answer = c.edit(); break;
        case 'u': answer = c.update(); break;
        // Two records exist, so a delete leaves a neighbour to stand on and the mode ends as
        // kEditOnRecord. Deleting the only record would end in kEditNone.
        case 'd': answer = c.remove(); break;
        case 's': answer = c.setText("name", "new"); break;
    }
    EXPECT_EQ(answer, t.answer);
    EXPECT_EQ(c.state().editMode, t.to);
}

// An add in progress refuses another add, an edit and a delete, and it ends by its update. An edit
// is weaker: an add or a delete replaces it, though a second edit is refused. Fields can be set
// while adding or editing, not while just standing on a record. A refused operation leaves the
// mode as it was.
INSTANTIATE_TEST_SUITE_P(
    Table, EditTransitions,
    ::testing::Values(Transition{"AddOnRecord", kEditOnRecord, 'a', kOk, kEditAdding},
                      Transition{"AddWhileAdding", kEditAdding, 'a', kInvalidEditMode, kEditAdding},
                      Transition{"AddWhileEditing", kEditEditing, 'a', kOk, kEditAdding},
                      Transition{"EditOnRecord", kEditOnRecord, 'e', kOk, kEditEditing},
                      Transition{"EditWhileAdding", kEditAdding, 'e', kInvalidEditMode,
                                 kEditAdding},
                      Transition{"EditWhileEditing", kEditEditing, 'e', kInvalidEditMode,
                                 kEditEditing},
                      Transition{"EditInModeNone", kEditNone, 'e', kOk, kEditEditing},
                      Transition{"UpdateOnRecord", kEditOnRecord, 'u', kInvalidEditMode,
                                 kEditOnRecord},
                      Transition{"UpdateWhileAdding", kEditAdding, 'u', kOk, kEditOnRecord},
                      Transition{"UpdateWhileEditing", kEditEditing, 'u', kOk, kEditOnRecord},
                      Transition{"DeleteOnRecord", kEditOnRecord, 'd', kOk, kEditOnRecord},
                      Transition{"DeleteWhileEditing", kEditEditing, 'd', kOk, kEditOnRecord},
                      Transition{"DeleteWhileAdding", kEditAdding, 'd', kInvalidEditMode,
                                 kEditAdding},
                      Transition{"DeleteInModeNone", kEditNone, 'd', kInvalidEditMode, kEditNone},
                      Transition{"SetOnRecord", kEditOnRecord, 's', kInvalidEditMode,
                                 kEditOnRecord},
                      Transition{"SetWhileAdding", kEditAdding, 's', kOk, kEditAdding},
                      Transition{"SetWhileEditing", kEditEditing, 's', kOk, kEditEditing}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CursorRecords, AnEditRewritesTheRecordItRead) {
    addPeople({{1, "ann"}, {2, "bob"}, {3, "cy"}});
    TestCursor c(table);
    ASSERT_EQ(c.goTo(2), kOk);
    ASSERT_EQ(c.edit(), kOk);
    EXPECT_EQ(c.getText("name"), "bob");  // the buffer holds the record read for the edit
    ASSERT_EQ(c.setText("name", "bobby"), kOk);
    ASSERT_EQ(c.update(), kOk);
    // The id did not change, so the entry keeps its place, and a rewrite does not raise the count.
    EXPECT_EQ(c.position(), 2);
    EXPECT_EQ(c.state().recordCount, 3);
    EXPECT_EQ(c.walkTexts("name"), (std::vector<std::string>{"ann", "bobby", "cy"}));
}

TEST_F(CursorRecords, AnEditOfAKeyFollowsTheRecordToItsNewPlace) {
    addPeople({{1, "ann"}, {2, "bob"}, {3, "cy"}});
    TestCursor c(table);
    ASSERT_EQ(c.edit(), kOk);
    // Changing id 1 to 10 turns the order into 2, 3, 10, so the record moves from position 1 to
    // position 3.
    ASSERT_EQ(c.setLong("id", 10), kOk);
    ASSERT_EQ(c.update(), kOk);
    EXPECT_EQ(c.position(), 3);
    EXPECT_EQ(c.getText("name"), "ann");
    // The step back reaches id 3, so the place in the index moved along with the reported
    // position.
    EXPECT_EQ(c.move(kStepPrevious), kOk);
    EXPECT_EQ(c.getLong("id"), 3);
}

TEST_F(CursorRecords, AMoveWhileEditingEndsTheEdit) {
    addPeople({{1, "ann"}, {2, "bob"}});
    TestCursor c(table);
    ASSERT_EQ(c.edit(), kOk);
    ASSERT_EQ(c.setText("name", "changed"), kOk);
    // The move succeeds without a warning, and the name set before it is dropped.
    ASSERT_EQ(c.move(kStepNext), kOk);
    EXPECT_EQ(c.state().editMode, kEditOnRecord);
    // With the edit ended there is nothing to update. The refusal keeps the changed name from
    // being written to the record moved to.
    EXPECT_EQ(c.update(), kInvalidEditMode);
    ASSERT_EQ(c.edit(), kOk);
    ASSERT_EQ(c.setText("name", "changed"), kOk);
    // The same holds for a go-to, this time from record 2 back to record 1.
    ASSERT_EQ(c.goTo(1), kOk);
    EXPECT_EQ(c.update(), kInvalidEditMode);
    EXPECT_EQ(c.walkTexts("name"), (std::vector<std::string>{"ann", "bob"}));
}

TEST_F(CursorRecords, AFailedWriteEndsTheAddAndKeepsTheValues) {
    addPeople({{1, "ann"}});
    TestCursor c(table);
    ASSERT_EQ(c.add(), kOk);
    ASSERT_EQ(c.setLong("id", 1), kOk);  // the unique index holds 1 already
    ASSERT_EQ(c.setText("name", "dup"), kOk);
    EXPECT_EQ(c.update(), kDuplicateKey);
    // A write that succeeds ends in kEditOnRecord. After a failed one the mode is kEditNone, so
    // the add has to be started again and a repeated update is no way to retry.
    EXPECT_EQ(c.state().editMode, kEditNone);
    EXPECT_EQ(c.state().recordLoaded, 0);
    EXPECT_EQ(c.state().lastError, kDuplicateKey);
    // A fresh cursor counts only the first record, so the duplicate left none behind.
    TestCursor other(table);
    EXPECT_EQ(other.count(), 1);
}

TEST_F(CursorRecords, ReadOnlyRefusesEveryWriteButStartsAnAdd) {
    addPeople({{1, "ann"}});
    // Switched on after the record was added and before the cursor opens, because addPeople has to
    // write.
    table.readOnly = true;
    TestCursor c(table);
    // Without the read-only mode this call answers kInvalidEditMode, as the row SetOnRecord shows.
    // The open mode is therefore checked before the edit mode.
    EXPECT_EQ(c.setText("name", "x"), kBadOpenMode);
    EXPECT_EQ(c.edit(), kBadOpenMode);
    EXPECT_EQ(c.remove(), kBadOpenMode);
    // Starting an add only changes the cursor's own state. The refusals come with setting a field
    // and with the update, which would reach the table.
    EXPECT_EQ(c.add(), kOk);
    EXPECT_EQ(c.state().editMode, kEditAdding);
    EXPECT_EQ(c.setText("name", "x"), kBadOpenMode);
    EXPECT_EQ(c.update(), kBadOpenMode);
    table.readOnly = false;
    // The count is still 1, so the add that was started stored nothing.
    EXPECT_EQ(TestCursor(table).count(), 1);
}

TEST_F(CursorRecords, DeletingMakesTheNeighbourCurrent) {
    addPeople({{1, "ann"}, {2, "bob"}, {3, "cy"}});
    TestCursor c(table);
    ASSERT_EQ(c.goTo(2), kOk);
    // The record after the deleted one moves up: id 3 is now at position 2.
    ASSERT_EQ(c.remove(), kOk);
    EXPECT_EQ(c.position(), 2);
    EXPECT_EQ(c.getLong("id"), 3);
    ASSERT_EQ(c.remove(), kOk);  // the last: the one before becomes current
    EXPECT_EQ(c.position(), 1);
    EXPECT_EQ(c.getLong("id"), 1);
    ASSERT_EQ(c.remove(), kOk);
    EXPECT_EQ(c.state().recordCount, 0);
    EXPECT_EQ(c.state().logicalPosition, -1);
    EXPECT_EQ(c.state().editMode, kEditNone);
    // The mode is kEditNone here as in the row DeleteInModeNone, but the answer differs: without
    // any record left, that is reported ahead of the unsuitable mode.
    EXPECT_EQ(c.remove(), kNoCursorRecord);
}

TEST_F(CursorRecords, ADeleteWithoutACurrentRecordDeletesNothing) {
    addPeople({{1, "ann"}, {2, "bob"}});
    TestCursor c(table);
    // Only the current record is taken away. Mode and count still look like those of a cursor that
    // could delete, so the refusal has to come from the missing record number.
    c.state().currentRecord = -1;
    EXPECT_EQ(c.remove(), kNoCurrentRecord);
    EXPECT_EQ(c.state().recordCount, 2);
    EXPECT_EQ(TestCursor(table).count(), 2);
}

TEST_F(CursorRecords, AFailedReadFailsTheEdit) {
    addPeople({{1, "ann"}});
    TestCursor c(table);
    // With the record marked as not loaded, the edit has to read it first, and the number set next
    // makes that read fail.
    c.state().recordLoaded = 0;
    c.state().currentRecord = 4711;  // no such record
    const StatusCode status = c.edit();
    EXPECT_EQ(status, kNotFound);
    // The edit did not begin: the mode is the one from before the call, and the status of the
    // failed read is recorded.
    EXPECT_EQ(c.state().editMode, kEditOnRecord);
    EXPECT_EQ(c.state().lastError, kNotFound);
}

TEST_F(CursorRecords, EditWithoutRecordsIsRefused) {
    TestCursor c(table);
    // An empty table opens in kEditOnRecord, a mode that permits an edit, so the refusal comes
    // from having no record to edit.
    EXPECT_EQ(c.edit(), kInvalidEditBuffer);
}

}  // namespace
}  // namespace quor_test
