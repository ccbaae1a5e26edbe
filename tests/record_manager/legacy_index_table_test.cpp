/*
 * Builds index tables by hand as nodes of index 0 and checks which roots and attributes a record
 * file has after it was opened with such a table. A test allocates nodes, fills them with entries,
 * stores the number of the table's root node in the header, then closes and opens the file; the
 * table is read during that open, so its status is the first result. The allocation has to come
 * first, because links beyond the high-water mark are refused. The damage cases patch single
 * fields on disk between writing and opening.
 */
#include "legacy_index_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "byte_order.h"
#include "engine_context_layout.h"
#include "file_header.h"
#include "free_lists.h"
#include "node_cache.h"
#include "record_file_io.h"
#include "scratch_record_file.h"

namespace {

using namespace tundril;
using quor_test::ScratchContext;
using quor_test::ScratchRecordFile;

// One row of the table. first and index are the two key segments, root and attributes the data;
// the row sets the root of index number index if first is 1.
struct TableEntry {
    int32_t first;
    int32_t index;
    int32_t root;
    uint8_t attributes;
    uint8_t secondType = 4;  // the key type of the second segment
};

// A leaf entry keyed by two 32-bit segments carrying 5 data bytes: root and attribute.
std::vector<uint8_t> leafEntry(const TableEntry& t) {
    std::vector<uint8_t> e(27, 0);
    e[0] = 0x59;
    // The length of the whole entry, 27 bytes, stands at offset 1. One of the damage cases
    // overwrites this field.
    putUShort(e.data() + 1, 27, 1);
    putLong(e.data() + 3, 100, 1);
    putUShort(e.data() + 7, 13, 1);
    // The key: a type byte and 4 value bytes for each of the two segments, closed by 127 at offset
    // 19.
    e[9] = 4;
    putLong(e.data() + 10, t.first, 1);
    e[14] = t.secondType;
    putLong(e.data() + 15, t.index, 1);
    e[19] = 127;
    // Length of the data, then the data itself: 4 bytes of root and 1 byte of attributes, which
    // fill the entry up to offset 26.
    putUShort(e.data() + 20, 5, 1);
    putLong(e.data() + 22, t.root, 1);
    e[26] = t.attributes;
    return e;
}

// Writes a node of index 0 with the given entries and links.
void writeTableNode(ScratchContext& context, ScratchRecordFile& file, int32_t node, int16_t level,
                    const std::vector<TableEntry>& entries, int32_t next = -1,
                    int32_t firstChild = -1) {
    // Builds the node in the context's second work node, so whatever was in there is lost. A
    // failed ASSERT only leaves this helper; the calling test runs on.
    Node* work = &context.get()->workNode2;
    initNode(0, work);
    work->header.level = level;
    work->header.next = next;
    work->header.firstChild = firstChild;
    uint8_t* data = lockNodeData(work);
    ASSERT_NE(data, nullptr);
    int32_t used = 0;
    for (const TableEntry& t : entries) {
        const std::vector<uint8_t> e = leafEntry(t);
        std::copy(e.begin(), e.end(), data + used);
        used += static_cast<int32_t>(e.size());
    }
    unlockNodeData(work);
    // The header must agree with the data just copied: seven entries give 7 * 27 = 189 used bytes.
    work->header.usedBytes = used;
    work->header.entryCount = static_cast<uint16_t>(entries.size());
    ASSERT_EQ(writeNode(file.get(), node, work, context.cache()), kOk);
}

void allocNodes(ScratchContext& context, ScratchRecordFile& file, int n) {
    StatusCode status = kOk;
    // Moves the high-water mark, so that node numbers 0 to n - 1 are valid as links and as the
    // table's root.
    for (int i = 0; i < n; ++i) ASSERT_GE(allocNode(file.get(), &status, context.get()), 0);
}

// Stores the table's root and opens the file again.
StatusCode reopenWithRoot(ScratchRecordFile& file, int32_t root) {
    // The root must be in the saved header before the close, as the open finds the table through
    // it. EXPECT is used since ASSERT cannot stand in a function that returns a value.
    setIndexRoot(file.get(), kLegacyIndexTable, root);
    EXPECT_EQ(saveHeader(file.get(), 1), kOk);
    EXPECT_EQ(file.close(), kOk);
    return file.open();
}

class LegacyIndexTableTest : public ::testing::Test {
protected:
    LegacyIndexTableTest() : context(4), file(context) {}
    void SetUp() override { ASSERT_TRUE(file.ok()); }
    // These members hide the free functions of the same names, so their bodies need the :: prefix;
    // without it, name lookup would stop at the member.
    void writeTableNode(int32_t node, int16_t level, const std::vector<TableEntry>& entries,
                        int32_t next = -1, int32_t firstChild = -1) {
        ::writeTableNode(context, file, node, level, entries, next, firstChild);
    }
    void allocNodes(int n) { ::allocNodes(context, file, n); }
    StatusCode reopenWithRoot(int32_t root) { return ::reopenWithRoot(file, root); }

    ScratchContext context;
    ScratchRecordFile file;
};

// The row keyed 0 is passed over, and the index numbers 50 and -2 are ignored without ending the
// walk, since 7 behind them is still set. The row keyed 2 ends it, so 8 stays without a root
// although its own row is keyed 1.
TEST_F(LegacyIndexTableTest, EntriesKeyedOneSetRootsAndAttributesUntilAGreaterKey) {
    allocNodes(1);
    writeTableNode(0, 0,
                   {{0, 5, 55, 1},
                    {1, 3, 77, 1},
                    {1, 50, 66, 1},
                    {1, -2, 66, 1},
                    {1, 7, 88, 0},
                    {2, 9, 99, 1},
                    {1, 8, 11, 1}});
    ASSERT_EQ(reopenWithRoot(0), kOk);
    EXPECT_EQ(getIndexRoot(file.get(), 3), 77);
    EXPECT_EQ(getIndexAttributes(file.get(), 3), 1);
    EXPECT_EQ(getIndexRoot(file.get(), 7), 88);
    EXPECT_EQ(getIndexAttributes(file.get(), 7), 0);
    // -1 means that the index has no root.
    EXPECT_EQ(getIndexRoot(file.get(), 5), -1);
    EXPECT_EQ(getIndexRoot(file.get(), 9), -1);
    EXPECT_EQ(getIndexRoot(file.get(), 8), -1);
}

// Type 5 in the second segment is accepted like type 4; type 9 ends the walk. The row for index 7
// is well formed but comes later, so it is not read, and the open still succeeds.
TEST_F(LegacyIndexTableTest, AnEntryOfAnotherKeyShapeEndsTheWalk) {
    allocNodes(1);
    writeTableNode(0, 0, {{1, 3, 77, 1}, {1, 5, 55, 1, 5}, {1, 6, 66, 1, 9}, {1, 7, 88, 1}});
    ASSERT_EQ(reopenWithRoot(0), kOk);
    EXPECT_EQ(getIndexRoot(file.get(), 3), 77);
    EXPECT_EQ(getIndexRoot(file.get(), 5), 55);  // unsigned 32-bit segments count as well
    EXPECT_EQ(getIndexRoot(file.get(), 6), -1);
    EXPECT_EQ(getIndexRoot(file.get(), 7), -1);
}

// The root, node 2, has no entries, just a first child: leaf 0. That leaf links to leaf 1, so
// index 4 is set from the first leaf and index 6 from the second.
TEST_F(LegacyIndexTableTest, TheWalkDescendsToTheFirstLeafAndFollowsTheChain) {
    allocNodes(3);
    writeTableNode(0, 0, {{0, 1, 1, 1}, {1, 4, 40, 1}}, 1);
    writeTableNode(1, 0, {{1, 6, 60, 0}}, -1);
    writeTableNode(2, 1, {}, -1, 0);
    ASSERT_EQ(reopenWithRoot(2), kOk);
    EXPECT_EQ(getIndexRoot(file.get(), 4), 40);
    EXPECT_EQ(getIndexRoot(file.get(), 6), 60);
}

// Leaf 0 links to 1 and 1 back to 0. Both rows are keyed 0, so no greater key ends the walk early
// and the cycle itself has to be noticed.
TEST_F(LegacyIndexTableTest, ACycleInTheLeafChainIsRefused) {
    allocNodes(2);
    writeTableNode(0, 0, {{0, 1, 1, 1}}, 1);
    writeTableNode(1, 0, {{0, 2, 1, 1}}, 0);
    EXPECT_EQ(reopenWithRoot(0), kCorruptedNode);
}

TEST(LegacyIndexTableDamage, DamagedNodesAndEntriesAreRefusedAtOpen) {
    struct Case {
        const char* name;
        bool inInner;
        // Offset from the start of the node, whose header takes 26 bytes: 26 + 1 is the length
        // field of the first entry.
        int64_t offset;
        int32_t value;  // written as 4 bytes, or 2 at an entry length
        StatusCode expected;
    };
    const Case cases[] = {
        {"used bytes beyond a node", false, 14, 999, kCorruptedNode},
        {"an entry longer than the used bytes", false, 26 + 1, 200, kCorruptedData},
        {"a first child that is the node itself", true, 22, 1, kCorruptedNode},
        {"a next leaf beyond the high-water mark", false, 4, 1000, kCorruptedNode},
        {"an internal node named as the next leaf", false, 4, 1, kCorruptedNode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A context and file of its own for each case, so that no damage carries over to the next
        // one.
        ScratchContext context(4);
        ScratchRecordFile file(context, "legacy");
        ASSERT_TRUE(file.ok());
        allocNodes(context, file, 2);
        writeTableNode(context, file, 0, 0, {{0, 1, 1, 1}});
        writeTableNode(context, file, 1, 1, {}, -1, 0);
        // The nodes must be on disk before the patch; a later write-back of a dirty slot would
        // cover the damage.
        ASSERT_EQ(flushFileNodes(file.get(), context.cache()), kOk);
        // 27 is 26 + 1, the entry length, which has 2 bytes; the other fields patched here have 4.
        std::vector<uint8_t> bytes(c.offset == 27 ? 2 : 4);
        if (bytes.size() == 2) {
            putUShort(bytes.data(), static_cast<uint16_t>(c.value), 1);
        } else {
            putLong(bytes.data(), c.value, 1);
        }
        file.patch(nodeOffset(c.inInner ? 1 : 0) + c.offset, bytes);
        // Without the drop the open could take the undamaged nodes from the cache.
        dropFileNodes(file.get(), context.cache());
        EXPECT_EQ(reopenWithRoot(file, 1), c.expected);
    }
}

}  // namespace
