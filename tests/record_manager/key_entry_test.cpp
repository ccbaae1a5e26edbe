/*
 * Builds index entries in one byte buffer and checks their layout, the division of their data
 * between node and overflow chain, the cut of an entry in two, and the walk and validation of a
 * node full of entries. Tests call build, which fills entry_ and returns how many data bytes are
 * left for the overflow chain; the accessors then read the same bytes back. A further build
 * overwrites entry_, so bytes that must survive are copied out first, as the node checks do before
 * they damage them.
 */
#include "key_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_order.h"
#include "key_rows.h"
#include "node_cache.h"
#include "platform.h"
#include "scratch_record_file.h"

namespace quor_test {
namespace {

using namespace tundril;

using Bytes = std::vector<uint8_t>;

class KeyEntryTest : public ::testing::Test {
protected:
    ScratchContext context_{2};
    uint8_t entry_[kMaxEntryBytes] = {};
    Bytes data_ = Bytes(4000, 0x5A);

    // An empty row list is passed as a null pointer and gives an entry without a key. The result
    // is the overflow byte count, or a status such as kKeyBufferOverflow when the key is too long.
    int32_t build(int32_t dataLength, const std::vector<SegmentDef>& rows) {
        return buildEntry(entry_, rows.empty() ? nullptr : rows.data(), 77, data_.data(),
                          dataLength, context_.get());
    }
    std::vector<SegmentDef> intKey(const int32_t* value) {
        return {inlineRow(kTypeLong, value, 4), endRow()};
    }
};

TEST_F(KeyEntryTest, DataLengthsChooseFieldWidthInNodePartAndOverflow) {
    const int32_t five = 5;
    struct Case {
        int32_t length;
        uint8_t flags;
        int32_t inNode;
        int32_t overflow;
    };
    // The in-node share is the remainder after whole chain nodes of 998 bytes, except that up to
    // 998 bytes stay in the node: 999 splits into 1 + 998, 1996 into 0 + 1996. In the flags, 0x08
    // comes with data, 0x80 with a length above 255 and 0x04 with an overflow.
    const Case cases[] = {
        {0, 0x51, 0, 0},       {1, 0x59, 1, 0},       {255, 0x59, 255, 0},
        {256, 0xD9, 256, 0},   {998, 0xD9, 998, 0},   {999, 0xDD, 1, 998},
        {1996, 0xDD, 0, 1996}, {1997, 0xDD, 1, 1996}, {2994, 0xDD, 0, 2994},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(build(c.length, intKey(&five)), c.overflow);
        EXPECT_EQ(entry_[0], c.flags);
        EXPECT_EQ(inNodeDataSize(c.length), c.inNode);
        EXPECT_EQ(entryDataLength(entry_), c.length);
        EXPECT_EQ(entryDataBytes(entry_), c.inNode);
        const int32_t field = c.length == 0 ? 0 : (c.length > 255 ? 4 : 2);
        const int32_t chain = c.overflow > 0 ? 4 : 0;
        // For 999 bytes this is 7 + 8 + 4 + 1 + 4 = 24: head, key, data length, in-node data and
        // overflow number.
        EXPECT_EQ(entryLength(entry_), 7 + 8 + field + c.inNode + chain);
        EXPECT_EQ(entryDataStart(entry_) - entry_, 7 + 8 + field);
        EXPECT_EQ(entryRecordNumber(entry_), 77u);
    }
}

TEST_F(KeyEntryTest, AnEntryWithoutKeyHasItsDataLengthAtOffsetSeven) {
    EXPECT_EQ(build(10, {}), 0);
    // kEntryKey is set even though no key is stored; kEntryHasKey is the flag that tells.
    EXPECT_EQ(entry_[0], kEntryKey | kEntryLeaf | kEntryData);
    EXPECT_EQ(entryKeyLength(entry_), 0);
    EXPECT_EQ(dataLengthField(entry_) - entry_, 7);
    EXPECT_EQ(getUShort(entry_ + 7, 1), 10);
}

TEST_F(KeyEntryTest, KeysEndingAtByte256AreAcceptedOneMoreIsRefused) {
    // A text segment takes its characters + 2 bytes behind the key's 2 length bytes.
    const std::string fits(252, 'a');
    const std::string tooLong(253, 'a');
    EXPECT_EQ(build(0, {pointerRow(kTypeText, fits.c_str()), endRow()}), 0);
    // The stored length counts a closing byte as well: 2 + 252 + 2 + 1 = 257.
    EXPECT_EQ(entryKeyLength(entry_), 257);
    EXPECT_EQ(entryLength(entry_), 7 + 257);
    EXPECT_EQ(build(0, {pointerRow(kTypeText, tooLong.c_str()), endRow()}), kKeyBufferOverflow);
}

TEST_F(KeyEntryTest, SearchEntriesCarryACopyOfAPackedKey) {
    const int32_t nine = 9;
    const Bytes key = packKey({inlineRow(kTypeLong, &nine, 4)});
    buildSearchEntry(entry_, key.data(), 0xFFFFFFFFu);
    EXPECT_EQ(entry_[0], kEntryKey | kEntryLeaf | kEntryHasKey);
    EXPECT_EQ(entryLength(entry_), 7 + key.size());
    EXPECT_EQ(Bytes(entry_ + 7, entry_ + 7 + key.size()), key);
    buildSearchEntry(entry_, nullptr, 3);
    EXPECT_EQ(entry_[0], kEntryKey | kEntryLeaf);
    EXPECT_EQ(entryLength(entry_), 7);
}

TEST_F(KeyEntryTest, CuttingNeedsNineMovingBytesThatFitANodeAndTheWholeHead) {
    const int32_t five = 5;
    build(900, intKey(&five));  // head 7 + 8 + 4 = 19 bytes, length 919
    const int32_t length = entryLength(entry_);
    ASSERT_EQ(length, 919);
    // Cutting at 910 moves exactly nine bytes, one byte later only eight.
    EXPECT_TRUE(canSplitEntry(entry_, length, length - 9));
    EXPECT_FALSE(canSplitEntry(entry_, length, length - 8));
    // At 19 the first piece keeps its head and no data; at 18 the cut would fall inside the data
    // length field.
    EXPECT_TRUE(canSplitEntry(entry_, length, 19));
    EXPECT_FALSE(canSplitEntry(entry_, length, 18));
    build(1995, intKey(&five));  // 19 + 997 + 4 bytes: the piece must fit 998 bytes
    // The entry is 1020 bytes long, so a cut at 19 would move 1001, already more than the 998
    // allowed.
    EXPECT_FALSE(canSplitEntry(entry_, entryLength(entry_), 19));
    build(0, intKey(&five));  // no data: never cut
    EXPECT_FALSE(canSplitEntry(entry_, entryLength(entry_), 7));
}

TEST_F(KeyEntryTest, ACutLeavesAFirstPieceAndAPieceHeaderForTheRest) {
    const int32_t five = 5;
    const int32_t overflow = build(1500, intKey(&five));  // in-node 502, overflow 998
    ASSERT_EQ(overflow, 998);
    // The number sits at the end of the entry, so it must be set before the cut for the tail to
    // carry it.
    setOverflowNumber(entry_, 4242);
    // Taken before the cut, because splitEntry shortens the length stored in the entry from 525 to
    // 300.
    const int32_t length = entryLength(entry_);
    uint8_t header[3];
    const int16_t pieceLength = splitEntry(entry_, entry_ + 300, header);
    EXPECT_EQ(pieceLength, length - 300 + 3);
    EXPECT_EQ(entry_[0] & kEntryContinued, kEntryContinued);
    EXPECT_EQ(entryLength(entry_), 300);
    EXPECT_FALSE(holdsOverflowNumber(entry_));
    EXPECT_EQ(entryDataBytes(entry_), 300 - 19);
    // Assemble the piece as a split does and read it back.
    Bytes piece(header, header + 3);
    // The cut leaves the tail bytes in place from offset 300 on; 225 of them follow the 3-byte
    // header, 221 data bytes and the 4-byte number.
    piece.insert(piece.end(), entry_ + 300, entry_ + length);
    EXPECT_TRUE(isContinuationPiece(piece.data()));
    EXPECT_EQ(entryDataStart(piece.data()) - piece.data(), 3);
    EXPECT_TRUE(holdsOverflowNumber(piece.data()));
    EXPECT_EQ(overflowNumber(piece.data()), 4242u);
    EXPECT_EQ(entryDataBytes(entry_) + entryDataBytes(piece.data()), 502);
}

TEST_F(KeyEntryTest, EntryAtWalksTheLengthsAndAnswersNoneOutsideTheEntries) {
    Node* node = &context_.get()->workNode2;
    initLeafNode(9, node);
    const int32_t keys[] = {1, 2, 3};
    int32_t offset = 0;
    for (const int32_t& k : keys) {
        build(k * 100, intKey(&k));
        uint8_t* data = lockNodeData(node);
        copyBytes(data + offset, entry_, entryLength(entry_));
        unlockNodeData(node);
        // The entries take 117, 217 and 319 bytes, so they start at 0, 117 and 334.
        offset += entryLength(entry_);
        node->header.entryCount = static_cast<uint16_t>(node->header.entryCount + 1);
    }
    node->header.usedBytes = offset;
    uint8_t* data = lockNodeData(node);
    EXPECT_EQ(entryAt(node, -1), nullptr);
    EXPECT_EQ(entryAt(node, 3), nullptr);
    EXPECT_EQ(entryAt(node, 0), data);
    ASSERT_NE(entryAt(node, 2), nullptr);
    EXPECT_EQ(entryDataLength(entryAt(node, 2)), 300);
    EXPECT_EQ(entryDataLength(entryAt(node, 1)), 200);
    unlockNodeData(node);
    initLeafNode(9, node);
    data = lockNodeData(node);
    EXPECT_EQ(entryAt(node, -1), nullptr);
    EXPECT_EQ(entryAt(node, 0), nullptr);
    unlockNodeData(node);
}

class NodeCheckTest : public KeyEntryTest {
protected:
    Bytes node_;
    // The last value bounds the overflow length; 1 << 20 lies far above what the tests using this
    // shape build.
    NodeShape leaf_{0, false, 1 << 20};

    void add(int32_t key, int32_t dataLength) {
        const int32_t value = key;
        build(dataLength, intKey(&value));
        node_.insert(node_.end(), entry_, entry_ + entryLength(entry_));
    }
    StatusCode check(int32_t count, const NodeShape& shape) {
        return checkNodeEntries(node_.data(), static_cast<int32_t>(node_.size()), count, shape,
                                context_.get());
    }
};

TEST_F(NodeCheckTest, ASoundLeafPasses) {
    add(1, 0);
    add(2, 300);
    add(3, 1000);
    EXPECT_EQ(check(3, leaf_), kOk);
}

TEST_F(NodeCheckTest, DamagedEntriesAnswerCorruptedNodeOrInvalidDataLength) {
    struct Case {
        const char* what;
        int offset;  // into the second entry (key 2, 300 data bytes)
        std::vector<uint8_t> bytes;
        int32_t count;
        StatusCode expected;
    };
    // The second entry has 319 bytes: flags at 0, entry length at 1, key length at 7, segment
    // length at 9, key terminator at 14 and data length at 15. 0x0FFF is 4095, past the 334 used
    // bytes; 0x0200 is 512, past the entry; 0x012D claims 301 bytes where 300 are held.
    const Case cases[] = {
        {"length past the used bytes", 1, {0x0F, 0xFF}, 2, kCorruptedNode},
        {"length below a piece header", 1, {0x00, 0x02}, 2, kCorruptedNode},
        {"key length below 3", 7, {0x00, 0x02}, 2, kCorruptedNode},
        {"key length past the entry", 7, {0x02, 0x00}, 2, kCorruptedNode},
        {"key without its terminator", 14, {0x00}, 2, kCorruptedNode},
        {"segment past its key", 9, {0x09}, 2, kCorruptedNode},
        {"data length not matching the bytes held",
         15,
         {0x00, 0x00, 0x01, 0x2D},
         2,
         kInvalidEntryDataLength},
        {"huge data length", 15, {0x7F, 0xFF, 0xFF, 0xFF}, 2, kInvalidEntryDataLength},
        {"negative data length", 15, {0xFF, 0xFF, 0xFF, 0xFF}, 2, kInvalidEntryDataLength},
        {"a stray piece", 0, {0x1A}, 2, kCorruptedNode},
        {"internal entry in a leaf", 0, {0x41}, 2, kCorruptedNode},
        {"count that does not match", 0, {}, 3, kCorruptedNode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        node_.clear();
        add(1, 0);
        const size_t second = node_.size();
        add(2, 300);
        for (size_t i = 0; i < c.bytes.size(); ++i) node_[second + c.offset + i] = c.bytes[i];
        EXPECT_EQ(check(c.count, leaf_), c.expected);
    }
}

TEST_F(NodeCheckTest, AnOverflowLongerThanTheFileIsAnInvalidDataLength) {
    // One byte stays in the node and 4990 go to the chain. The limit is compared with the chain
    // alone, so 4990 passes though the data has 4991 bytes.
    add(1, 999 + 998 * 4);  // 4 * 998 + 998 bytes in a chain
    EXPECT_EQ(check(1, NodeShape{0, false, 998 * 5}), kOk);
    EXPECT_EQ(check(1, NodeShape{0, false, 998 * 5 - 1}), kInvalidEntryDataLength);
}

TEST_F(NodeCheckTest, LeafEntriesInAnInternalNodeAreRefused) {
    add(1, 0);
    EXPECT_EQ(check(1, NodeShape{1, false, 0}), kCorruptedNode);
}

}  // namespace
}  // namespace quor_test
