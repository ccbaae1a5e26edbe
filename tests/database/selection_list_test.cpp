// Upkeep of a selection list: appends grow it ten entries at a time, removals close the gap,
// refuse positions outside the list and never leave a block of no bytes.
#include <gtest/gtest.h>

#include "cursor_work.h"
#include "database_status.h"
#include "test_table.h"

namespace quor_test {
namespace {

using namespace tundril;
using namespace quordb;

// Each test gets a new fixture, so it starts with an empty set bound to a table of one long field
// and no index. The destructor frees the list handle the appends allocated.
class SelectionList : public ::testing::Test {
protected:
    SelectionList() : table({{kTypeLong}}, {}) {
        initSelection(&set, kSelectRecords, table.def());
    }
    ~SelectionList() override { freeSelection(&set); }

    // Reads the list back through the public call, from position 0 up to the stored count. A
    // failed read is recorded as a test failure and leaves 0 in its place, so the result keeps its
    // length.
    std::vector<uint32_t> entries() {
        std::vector<uint32_t> out;
        for (int32_t i = 0; i < getSelectionStoredCount(&set); ++i) {
            uint32_t n = 0;
            EXPECT_EQ(getSelectedRecordNumber(&set, &n, i), kOk);
            out.push_back(n);
        }
        return out;
    }

    TestTable table;
    SelectionSet set;
};

TEST_F(SelectionList, AppendsGrowTheListTenAtATime) {
    for (uint32_t n = 1; n <= 10; ++n) ASSERT_EQ(appendSelectionEntry(&set, table.def(), n, ""), kOk);
    EXPECT_EQ(set.capacity, 10);
    ASSERT_EQ(appendSelectionEntry(&set, table.def(), 11, ""), kOk);
    // The eleventh entry no longer fits, and this growth ends at 21, not at 20.
    EXPECT_EQ(set.capacity, 21);
    EXPECT_EQ(getSelectionStoredCount(&set), 11);
    EXPECT_EQ(getSelectionCount(&set), 11);
    EXPECT_EQ(entries().back(), 11u);
}

TEST_F(SelectionList, AFailedAppendCountsNothing) {
    failNthGlobalAlloc(1);
    EXPECT_EQ(appendSelectionEntry(&set, table.def(), 1, ""), kMemoryAllocationError);
    failNthGlobalAlloc(0);
    EXPECT_EQ(getSelectionStoredCount(&set), 0);
    EXPECT_EQ(getSelectionCount(&set), 0);
    for (uint32_t n = 1; n <= 10; ++n) ASSERT_EQ(appendSelectionEntry(&set, table.def(), n, ""), kOk);
    // Ten entries fill the list, so this failure strikes the growth of an existing block, while
    // the first one struck the first allocation. The ten stored entries must survive it.
    failNthGlobalAlloc(1);
    EXPECT_EQ(appendSelectionEntry(&set, table.def(), 11, ""), kMemoryAllocationError);
    failNthGlobalAlloc(0);
    EXPECT_EQ(getSelectionStoredCount(&set), 10);
    uint32_t n = 0;
    EXPECT_EQ(getSelectedRecordNumber(&set, &n, 10), kOutOfSelection);
}

TEST_F(SelectionList, RemovalsCloseTheGapAndRefuseOutsideTheList) {
    for (uint32_t n = 1; n <= 5; ++n) ASSERT_EQ(appendSelectionEntry(&set, table.def(), n, ""), kOk);
    // With five entries the valid positions are 0 to 4, so 5 is the first one past the end.
    EXPECT_EQ(removeSelectionEntry(&set, table.def(), 5), kOutOfSelection);
    EXPECT_EQ(removeSelectionEntry(&set, table.def(), -1), kOutOfSelection);
    // Positions count from 0: position 1 holds record 2, and 3, 4 and 5 move down one place.
    ASSERT_EQ(removeSelectionEntry(&set, table.def(), 1), kOk);
    EXPECT_EQ(entries(), (std::vector<uint32_t>{1, 3, 4, 5}));
    // Position 3 is now the last of four, the case where nothing has to move.
    ASSERT_EQ(removeSelectionEntry(&set, table.def(), 3), kOk);
    EXPECT_EQ(entries(), (std::vector<uint32_t>{1, 3, 4}));
    EXPECT_EQ(getSelectionCount(&set), 3);
}

TEST_F(SelectionList, ARemovalNeverLeavesABlockOfNoBytes) {
    // Twenty-five entries take the list through more than one growth. Removing position 0 each
    // time then shrinks it to nothing the longest way, with all the remaining entries moving.
    for (uint32_t n = 1; n <= 25; ++n) ASSERT_EQ(appendSelectionEntry(&set, table.def(), n, ""), kOk);
    while (getSelectionStoredCount(&set) > 0) ASSERT_EQ(removeSelectionEntry(&set, table.def(), 0), kOk);
    EXPECT_GE(set.capacity, 1);
    ASSERT_NE(set.list, nullptr);
    EXPECT_GE(globalHandleSize(set.list), sizeof(uint32_t));
    // The emptied list must still take an entry, which shows that the kept block is usable.
    ASSERT_EQ(appendSelectionEntry(&set, table.def(), 99, ""), kOk);
    EXPECT_EQ(entries(), (std::vector<uint32_t>{99}));
}

TEST_F(SelectionList, ASetWithoutAListRefuses) {
    set.appended = 1;  // counts that promise a list the set does not hold
    // Position 0 lies within the counts set above, so the refusal has to come from the missing
    // list and not from the range.
    EXPECT_EQ(removeSelectionEntry(&set, table.def(), 0), kNoSelectionList);
    set.appended = 0;
}

}  // namespace
}  // namespace quor_test
