// Walks along links read from a damaged file end within what the file can hold: a header that
// claims a huge high-water mark does not let a cycle run on for that many hops. Each case is
// refused with the code of the honest header, reading no more nodes than the file has.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "btree_fixture.h"
#include "byte_order.h"
#include "engine_context.h"
#include "file_io_counter.h"
#include "free_lists.h"
#include "node_cache.h"
#include "overflow.h"
#include "record_file_open.h"
#include "selection.h"
#include "selection_table.h"
#include "stored_values.h"

namespace quor_test {
namespace {

using namespace tundril;

constexpr int16_t kIndex = 9;
constexpr int kHighWaterOffset = 18;
constexpr int kFreeListsOffset = 33;
constexpr int kNextOffset = 4;
constexpr int kPreviousOffset = 8;

int64_t nodeAt(int32_t node) {
    return 1024 + 1024 * int64_t{node};
}

Bytes be32(int32_t v) {
    Bytes bytes(4);
    putLong(bytes.data(), v, 1);
    return bytes;
}

// The nodes whose header lies inside the file.
int32_t nodesHeld(const Bytes& file) {
    return static_cast<int32_t>((file.size() - 1024 - kNodeHeaderSize) / 1024 + 1);
}

// Reads of node bytes (anything behind the header area).
int nodeReads(const FileIoCounter& counter) {
    int n = 0;
    for (const FileTransfer& t : counter.transfers())
        if (t.kind == FileIoKind::kRead && t.offset >= 1024) ++n;
    return n;
}

// The high-water mark that the header claims in each case: the file's own (unchanged), the one
// met in a damaged file, and the greatest a header can hold.
std::vector<int32_t> claimedHighWaters(int32_t own) {
    return {own, 26935374, 0x7FFFFFFF};
}

// The file is closed with everything on disk, damaged by patch, and opened again with the
// claimed high-water mark; answers the open's code.
template <typename Patch>
StatusCode reopenDamaged(BtreeFixture& t, int32_t highWater, Patch patch) {
    t.reopen();
    patch();
    t.scratch().patch(kHighWaterOffset, be32(highWater));
    EXPECT_EQ(t.scratch().close(), kOk);
    return t.scratch().open();
}

TEST(WalkBounds, ACyclingFreeListIsRefusedAtOpenWithinTheFilesNodes) {
    for (int32_t claimed : claimedHighWaters(0)) {
        SCOPED_TRACE(claimed);
        BtreeFixture t{6};
        for (int32_t k = 1; k <= 200; ++k) {
            ASSERT_EQ(t.insert(kIndex, TestKey::integer(k), k, patternData(k, 20)), kOk);
        }
        const int32_t own = t.file()->highWater;
        ASSERT_GT(own, 6);
        const int32_t highWater = claimed == 0 ? own : claimed;
        // List 1 runs 6 -> 0 -> 0 -> ...
        const StatusCode opened = reopenDamaged(t, highWater, [&] {
            t.scratch().patch(kFreeListsOffset + 8, be32(6));
            t.scratch().patch(kFreeListsOffset + 12, be32(1));
            t.scratch().patch(nodeAt(6) + kPreviousOffset, be32(0));
            t.scratch().patch(nodeAt(0) + kPreviousOffset, be32(0));
        });
        EXPECT_EQ(opened, kCorruptedNode);
        ASSERT_FALSE(t.scratch().isOpen());
        const Bytes bytes = readWholeFile(t.scratch().path().str());
        // The open of the deliverables answers it as a header it cannot read.
        ScratchContext context(4);
        RecordFile file{};
        FileIoCounter counter;
        EXPECT_EQ(openRecordFile(&file, t.scratch().path().c_str(), kOpenExclusive, context.get()),
                  kDiskErrorReadingHeader);
        EXPECT_LE(nodeReads(counter), nodesHeld(bytes));
        EXPECT_EQ(t.scratch().open(), kCorruptedNode);
    }
}

TEST(WalkBounds, ACyclingLeafChainIsRefusedWithinTheFilesNodes) {
    for (int32_t claimed : claimedHighWaters(0)) {
        SCOPED_TRACE(claimed);
        BtreeFixture t{6};
        for (int32_t k = 1; k <= 200; ++k) ASSERT_EQ(t.insert(kIndex, TestKey::integer(k), k), kOk);
        for (int32_t k = 1; k <= 200; ++k) ASSERT_EQ(t.erase(kIndex, TestKey::integer(k), k), kOk);
        Node node{};
        ASSERT_EQ(readTreeNode(t.file(), kIndex, t.root(kIndex), &node, t.context()), kOk);
        const int32_t a = node.header.firstChild;
        ASSERT_EQ(readTreeNode(t.file(), kIndex, a, &node, t.context()), kOk);
        const int32_t b = node.header.next;
        ASSERT_NE(b, kNoNode);
        const int32_t highWater = claimed == 0 ? t.file()->highWater : claimed;
        // Two empty leaves that name each other both ways: every link agrees, only the count of
        // hops ends the walk.
        ASSERT_EQ(reopenDamaged(t, highWater,
                                [&] {
                                    t.scratch().patch(nodeAt(a) + kPreviousOffset, be32(b));
                                    t.scratch().patch(nodeAt(b) + kNextOffset, be32(a));
                                }),
                  kOk);
        const int32_t held = nodesHeld(t.scratch().bytes());
        FileIoCounter counter;
        EXPECT_EQ(t.step(kIndex, kStepFirst).result, kCorruptedNode);
        EXPECT_EQ(t.step(kIndex, kStepLast).result, kCorruptedNode);
        EXPECT_EQ(t.search(kIndex, TestKey::integer(7), 0).result, kCorruptedNode);
        EXPECT_LE(nodeReads(counter), 3 * held);
    }
}

TEST(WalkBounds, ACyclingOverflowChainIsRefusedWithinTheFilesNodes) {
    for (int32_t claimed : claimedHighWaters(0)) {
        SCOPED_TRACE(claimed);
        BtreeFixture t{6};
        // Two 2-node extents, the second made to name the first as its next block.
        const Bytes data = patternData(1, 2 * 2022);
        ASSERT_EQ(writeOverflow(t.file(), data.data(), 2 * 2022, kIndex, 1, t.context()), kOk);
        const int32_t first = t.context()->lastOverflowStart;
        NodeHeader header{};
        ASSERT_EQ(readBlockHeader(t.file(), first, &header, t.context()->blockBuffer), kOk);
        const int32_t second = header.next;
        ASSERT_NE(second, kNoNode);
        const int32_t highWater = claimed == 0 ? t.file()->highWater : claimed;
        ASSERT_EQ(reopenDamaged(t, highWater,
                                [&] { t.scratch().patch(nodeAt(second) + kNextOffset, be32(first)); }),
                  kOk);
        const int32_t held = nodesHeld(t.scratch().bytes());
        FileIoCounter counter;
        EXPECT_EQ(freeOverflow(t.file(), first, t.context()), kCorruptedData);
        EXPECT_LE(nodeReads(counter), held + 1);
        EXPECT_EQ(t.file()->freeLists[1].count, 0);
        // A reader with room for far more than the file holds meets the cycle as well, instead
        // of handing out the same two blocks again and again.
        counter.clear();
        Bytes back(4 << 20);
        const auto room = static_cast<int32_t>(back.size());
        int32_t read = 0;
        EXPECT_EQ(readOverflow(t.file(), back.data(), room, room, &read, first, t.context()),
                  kCorruptedData);
        EXPECT_LE(nodeReads(counter), 3 * (held + 1));
    }
}

// Steps along an index, one call each, meet a cycle of leaves that hold entries every time they
// leave a leaf; only their count can end a walk of them.
TEST(WalkBounds, ASelectionAlongACyclingLeafChainEndsWithinTheFilesNodes) {
    constexpr int16_t kAgeIndex = 4;
    SelectionTable table({kTypeLong}, {{kAgeIndex, {{0}}}});
    ASSERT_TRUE(table.ok());
    for (int32_t age = 1; age <= 400; ++age) {
        table.def().setLong(0, age);
        ASSERT_NE(table.add(), 0xFFFFFFFFu);
    }
    RecordFile* file = table.file();
    EngineContext* context = table.context();
    const std::vector<int32_t> leaves = indexLeaves(file, kAgeIndex, context);
    ASSERT_GE(leaves.size(), 3u);
    // The last leaf leads back to the first, which names it as its previous leaf.
    linkLeaves(file, context, leaves.back(), leaves.front());

    CriterionRow rows[1];
    rows[0].fieldNumber = 0;
    rows[0].op = kOpGreater;
    rows[0].value = slotLong(0);
    rows[0].connector = ';';
    CriteriaSpec spec;
    spec.rows = rows;
    SelectionSet set;
    ASSERT_EQ(initSelection(&set, kSelectCount, table.def().get()), kOk);
    EXPECT_EQ(runSelection(file, table.def().get(), kSelectCount, &spec, &set, 0, 0, 1, nullptr,
                           context),
              kCorruptedNode);
    EXPECT_LE(getSelectionScannedCount(&set), stepLimit(file));
    EXPECT_GT(getSelectionScannedCount(&set), 400);
    EXPECT_EQ(freeSelection(&set), kOk);
}

}  // namespace
}  // namespace quor_test
