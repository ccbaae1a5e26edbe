/*
 * Checks searches in an index whose leaves are not nodes but a run of records laid one after
 * another in the file. SetUp writes a root at level 1 whose child is the byte offset of that run;
 * each test then lays its records there and searches. The descent picks the offset and the search
 * walks the records from it until it meets an entry not below the one asked for, a body length of
 * 0 or an error.
 */
#include <gtest/gtest.h>

#include "btree_fixture.h"
#include "engine_context_layout.h"
#include "free_lists.h"
#include "key_entry.h"
#include "node_cache.h"

namespace quor_test {
namespace {

using namespace tundril;

constexpr int16_t kIndex = 9;

// Appended as a whole run, not byte by byte: GCC 12 at -O3 misreads the growth of an empty
// vector by single bytes as a read of nothing.
void appendBytes(Bytes* b, const Bytes& bytes) {
    b->insert(b->end(), bytes.begin(), bytes.end());
}
// The high byte goes first: 3000 becomes 0x0B, 0xB8.
void append16(Bytes* b, uint32_t v) {
    appendBytes(b, {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
}
void append32(Bytes* b, uint32_t v) {
    append16(b, v >> 16);
    append16(b, v & 0xFFFF);
}

// An index whose level 1 names a run of sequential records at a byte offset of the file.
class SequentialBlocksTest : public ::testing::Test {
protected:
    void SetUp() override {
        StatusCode status = kOk;
        const int32_t root = allocNode(t_.file(), &status, t_.context());
        ASSERT_EQ(status, kOk);
        // Computed after the root is allocated, so that its node is counted in the mark. With a
        // mark of 1 the run starts at 1024 + 1024 * 5 = 6144.
        records_ = 1024 + 1024 * int64_t{t_.file()->highWater + 4};
        Node* work = &t_.context()->workNode4;
        initNode(kIndex, work);
        work->header.level = 1;
        // A byte offset here, not a node number; the attribute set below marks the index as one
        // with sequential leaves.
        work->header.firstChild = static_cast<int32_t>(records_);
        ASSERT_EQ(writeNode(t_.file(), root, work, &t_.context()->nodeCache), kOk);
        setIndexRoot(t_.file(), kIndex, root);
        setIndexAttributes(t_.file(), kIndex, kIndexSequentialLeaves);
    }

    // One record: body length, entry image, data length and data, 4 trailing bytes.
    static Bytes record(int32_t key, uint32_t number, const Bytes& data, int entryLength = 0) {
        const Bytes packed = TestKey::integer(key).packed();
        Bytes entry = {kEntryKey | kEntryLeaf | kEntryHasKey | kEntryData};
        // The entry length covers the flag byte, these 2 length bytes, the 4-byte record number
        // and the key, but not the data. A nonzero entryLength replaces it, to build a damaged
        // record.
        append16(&entry, entryLength ? entryLength : static_cast<uint32_t>(7 + packed.size()));
        append32(&entry, number);
        entry.insert(entry.end(), packed.begin(), packed.end());
        append16(&entry, static_cast<uint32_t>(data.size()));
        entry.insert(entry.end(), data.begin(), data.end());
        Bytes out;
        // The body length does count the data and its 2-byte length, but not the 4 trailing bytes.
        append32(&out, static_cast<uint32_t>(entry.size()));
        out.insert(out.end(), entry.begin(), entry.end());
        append32(&out, 0);
        return out;
    }

    void lay(const std::vector<Bytes>& records) {
        Bytes all;
        for (const Bytes& r : records) all.insert(all.end(), r.begin(), r.end());
        append32(&all, 0);  // a body length of 0 ends the run
        t_.scratch().patch(records_, all);
    }

    BtreeFixture t_;
    int64_t records_ = 0;
};

TEST_F(SequentialBlocksTest, SearchesWalkTheRecordsFromTheOffsetTheDescentChose) {
    lay({record(10, 1, patternData(1, 30)), record(20, 2, patternData(2, 40)),
         record(30, 3, patternData(3, 50))});
    Found found = t_.search(kIndex, TestKey::integer(20), 2);
    EXPECT_EQ(found.result, kOk);
    EXPECT_EQ(found.tie, 0);
    EXPECT_EQ(found.record, 2u);
    EXPECT_EQ(found.data, patternData(2, 40));
    found = t_.search(kIndex, TestKey::integer(25), 0);
    EXPECT_EQ(found.result, kPositionedOnGreater);
    EXPECT_EQ(found.record, 3u);
    // Room for 7 bytes cuts the data delivered, while the full length still reports 50.
    found = t_.search(kIndex, TestKey::integer(30), 3, 7);
    EXPECT_EQ(found.data, patternData(3, 7));
    EXPECT_EQ(found.fullLength, 50);
    EXPECT_EQ(t_.search(kIndex, TestKey::integer(35), 0).result, kNotFound);
    EXPECT_EQ(t_.file()->lastRecordFound, -1);
}

TEST_F(SequentialBlocksTest, EntryLengthsOutsideSevenTo1999AreABufferOverflow) {
    // 6 and 2000 lie just outside the limits, and 65535 is the most that 2 bytes hold. 0 cannot be
    // tried this way, as record() takes it to mean the computed length.
    for (int length : {6, 3, 2000, 65535}) {
        lay({record(10, 1, {}, length)});
        EXPECT_EQ(t_.search(kIndex, TestKey::integer(10), 1).result, kBufferOverflow) << length;
    }
}

TEST_F(SequentialBlocksTest, OffsetsBeyondTheFileAreSeekAndReadErrors) {
    lay({record(10, 1, {})});
    Node* work = &t_.context()->workNode4;
    initNode(kIndex, work);
    work->header.level = 1;
    // The offset turns negative as a signed 32-bit number, and the search fails at the seek,
    // before any read.
    work->header.firstChild = static_cast<int32_t>(0x80000000u);  // at 2 GiB
    ASSERT_EQ(writeNode(t_.file(), t_.root(kIndex), work, &t_.context()->nodeCache), kOk);
    EXPECT_EQ(t_.search(kIndex, TestKey::integer(10), 1).result, kSeekError);
    work->header.firstChild = static_cast<int32_t>(records_ + 100000);  // past the end
    ASSERT_EQ(writeNode(t_.file(), t_.root(kIndex), work, &t_.context()->nodeCache), kOk);
    EXPECT_EQ(t_.search(kIndex, TestKey::integer(10), 1).result, kDiskErrorReadingNode);
}

TEST_F(SequentialBlocksTest, DataLongerThanItsBodyIsAnInvalidDataLength) {
    Bytes r = record(10, 1, patternData(1, 30));
    // The offset skips the 4-byte body length, the 7 fixed entry bytes and the 8-byte packed key.
    // Only the high byte changes, so 30 (0x001E) becomes 0x7F1E, or 32542.
    r[4 + 7 + 8] = 0x7F;  // the 2-byte data length now far beyond the body
    lay({r});
    EXPECT_EQ(t_.search(kIndex, TestKey::integer(10), 1).result, kInvalidEntryDataLength);
}

}  // namespace
}  // namespace quor_test
