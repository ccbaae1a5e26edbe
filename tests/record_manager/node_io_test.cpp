/*
 * Exercises node and extent I/O on a scratch file that SetUp marks in use, plus the packing of
 * node headers and the copying of in-memory nodes. The extent tests write a block through the
 * fixture and read its data or header back, using the context's block buffer in both directions. A
 * node is 1024 bytes with a 26-byte header, so one node holds 998 data bytes and a 2-node extent
 * holds 2022. Data follows a counting pattern, so the value expected at an offset comes from the
 * seed and that offset alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "byte_order.h"
#include "engine_context_layout.h"
#include "file_header.h"
#include "file_io_counter.h"
#include "node_cache.h"
#include "record_file_io.h"
#include "scratch_record_file.h"

namespace {

using namespace tundril;
using quor_test::FileIoCounter;
using quor_test::ScratchContext;
using quor_test::ScratchRecordFile;

// Fills the first used bytes with seed + i, wrapping at 256, and leaves the node unlocked again.
// The data pointer is used only between the lock and unlock calls. Since used also goes into the
// header, it must not exceed the 998 data bytes of a node.
void fillNode(Node* node, int16_t level, int32_t used, uint8_t seed) {
    initNode(7, node);
    node->header.level = level;
    node->header.usedBytes = used;
    uint8_t* data = lockNodeData(node);
    ASSERT_NE(data, nullptr);
    for (int32_t i = 0; i < used; ++i) data[i] = static_cast<uint8_t>(seed + i);
    unlockNodeData(node);
}

class NodeIoTest : public ::testing::Test {
protected:
    NodeIoTest() : context(2), file(context) {}
    void SetUp() override {
        ASSERT_TRUE(file.ok());
        ASSERT_EQ(markInUse(file.get()), kOk);
    }

    // Writes an extent of `nodes` nodes at node `at` whose data bytes count up from seed.
    void writeTestExtent(int32_t at, int32_t nodes, int32_t used, uint8_t seed) {
        // The buffer always covers the whole block, whatever used says, so a test can store a
        // header whose used count is negative or too large while the data behind it stays
        // complete. Two nodes give 2 * 1024 - 26 = 2022 bytes.
        data.assign(static_cast<size_t>(nodes * kNodeSize - kNodeHeaderSize), 0);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(seed + i);
        Node extent{};
        extent.header.level = kOverflowLevel;
        extent.header.next = -1;
        extent.header.previous = -1;
        extent.header.entryCount = 1;
        extent.header.usedBytes = used;
        extent.header.blockSize = nodes * kNodeSize;
        extent.header.firstChild = 99;
        extent.data = data.data();
        ASSERT_EQ(writeExtent(file.get(), at, &extent, context.get()->blockBuffer), kOk);
    }

    // Declared before file because file is constructed from it, and members are initialized in
    // declaration order.
    ScratchContext context;
    ScratchRecordFile file;
    std::vector<uint8_t> data;
};

TEST_F(NodeIoTest, AnExtentIsWrittenWholeAndItsUsedBytesReadBack) {
    FileIoCounter io;
    writeTestExtent(3, 2, 2022, 5);
    EXPECT_EQ(io.writes(), 2);
    EXPECT_EQ(file->modified, 1);
    // One 1024-byte block precedes node 0, and the extent occupies nodes 3 and 4, so the file ends
    // after five nodes.
    EXPECT_EQ(file.bytes().size(), size_t{1024 + 5 * 1024});
    std::vector<uint8_t> room(3000, 0);
    uint8_t* running = room.data();
    // Starting at 10 instead of 0 shows that the read adds to the running total and does not
    // overwrite it.
    int32_t total = 10;
    NodeHeader header{};
    ASSERT_EQ(readExtentData(file.get(), 3, &header, &running, &total, room.data() + room.size(),
                             context.get()->blockBuffer),
              kOk);
    EXPECT_EQ(header.blockSize, 2048);
    EXPECT_EQ(header.firstChild, 99);
    EXPECT_EQ(total, 10 + 2022);
    EXPECT_EQ(running, room.data() + 2022);
    EXPECT_EQ(room[2021], static_cast<uint8_t>(5 + 2021));
    // The first byte after the used data keeps its initial zero, so the copy stops at usedBytes.
    EXPECT_EQ(room[2022], 0);
}

TEST_F(NodeIoTest, ReadExtentDataNeverPassesTheBlockOrTheRoom) {
    struct Case {
        const char* name;
        int32_t used;
        size_t room;
        StatusCode expected;
    };
    // The limits are tried from both sides: 2022 bytes fill the block exactly, 2023 exceed it even
    // with ample room, and 2022 into a room of 2021 fail although the block itself is valid.
    const Case cases[] = {
        {"all of the block", 2022, 2022, kOk},
        {"part of the block", 100, 2022, kOk},
        {"more than the room", 2022, 2021, kCorruptedData},
        {"beyond the block", 2023, 4000, kCorruptedData},
        {"negative", -1, 4000, kCorruptedData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeTestExtent(0, 2, c.used, 1);
        // One guard byte lies beyond the end passed to the read; it must still be 0xCC afterwards,
        // on success and on refusal alike.
        std::vector<uint8_t> room(c.room + 1, 0xCC);
        uint8_t* running = room.data();
        int32_t total = 0;
        NodeHeader header{};
        EXPECT_EQ(readExtentData(file.get(), 0, &header, &running, &total, room.data() + c.room,
                                 context.get()->blockBuffer),
                  c.expected);
        EXPECT_EQ(room[c.room], 0xCC);
        // A refused read leaves the caller's total and write position where they were, so neither
        // counts data that was not accepted.
        if (c.expected != kOk) {
            EXPECT_EQ(total, 0);
            EXPECT_EQ(running, room.data());
        }
    }
}

TEST_F(NodeIoTest, BlockHeadersGoStraightToTheFile) {
    NodeHeader h{};
    h.level = kOverflowLevel;
    h.previous = 12;
    h.blockSize = 5120;
    h.usedBytes = 5094;
    FileIoCounter io;
    ASSERT_EQ(writeBlockHeader(file.get(), 4, h, context.get()->blockBuffer), kOk);
    EXPECT_EQ(io.nodeWrites(4), 1);
    NodeHeader back{};
    ASSERT_EQ(readBlockHeader(file.get(), 4, &back, context.get()->blockBuffer), kOk);
    EXPECT_EQ(back.previous, 12);
    EXPECT_EQ(back.blockSize, 5120);
    EXPECT_EQ(io.nodeReads(4), 1);
    // A block header is not tested for validity.
    h.usedBytes = 9000;
    ASSERT_EQ(writeBlockHeader(file.get(), 4, h, context.get()->blockBuffer), kOk);
    EXPECT_EQ(readBlockHeader(file.get(), 4, &back, context.get()->blockBuffer), kOk);
    // 9000 is more than the 5120 - 26 = 5094 bytes the block can hold, yet it comes back
    // unchanged. Callers of readBlockHeader therefore have to check the range themselves.
    EXPECT_EQ(back.usedBytes, 9000);
    // Past the end of the file the read is short.
    EXPECT_EQ(readBlockHeader(file.get(), 40, &back, context.get()->blockBuffer),
              kDiskErrorReadingNode);
}

TEST_F(NodeIoTest, AnExtentReachingPastTwoGigabytesIsRefused) {
    data.assign(2048, 0);
    Node extent{};
    // The extent starts below the limit, at 1024 + 2097100 * 1024 = 2147431424, but its 102400
    // bytes would end at 2147533824, above 2147483647. The buffer holds just 2048 of those bytes,
    // so the refusal has to come before the data is used.
    extent.header.blockSize = 100 * kNodeSize;
    extent.data = data.data();
    FileIoCounter io;
    EXPECT_EQ(writeExtent(file.get(), 2097100, &extent, context.get()->blockBuffer),
              kDiskErrorWritingNode);
    EXPECT_EQ(io.writes(), 0);
}

// The input values make most bytes distinct, so swapped fields or a wrong byte order show up in
// the comparison. The negative values check two's complement at both widths: -1 packs to FF FF and
// -2 to FF FF FF FE.
TEST(NodeHeaderCodec, PacksEveryFieldBigEndianAndRefusesShortInput) {
    NodeHeader h{};
    h.indexNumber = 0x0102;
    h.level = -1;
    h.next = 0x03040506;
    h.previous = -2;
    h.entryCount = 0x0708;
    h.usedBytes = 0x090A0B0C;
    h.blockSize = 2048;
    h.firstChild = 0x11223344;
    uint8_t bytes[26];
    packNodeHeader(h, bytes);
    const uint8_t expected[26] = {0x01, 0x02, 0xFF, 0xFF, 0x03, 0x04, 0x05, 0x06, 0xFF,
                                  0xFF, 0xFF, 0xFE, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C,
                                  0x00, 0x00, 0x08, 0x00, 0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(std::memcmp(bytes, expected, 26), 0);
    NodeHeader back{};
    ASSERT_TRUE(unpackNodeHeader(bytes, bytes + 26, &back));
    EXPECT_EQ(back.indexNumber, h.indexNumber);
    EXPECT_EQ(back.level, h.level);
    EXPECT_EQ(back.next, h.next);
    EXPECT_EQ(back.previous, h.previous);
    EXPECT_EQ(back.entryCount, h.entryCount);
    EXPECT_EQ(back.usedBytes, h.usedBytes);
    EXPECT_EQ(back.blockSize, h.blockSize);
    EXPECT_EQ(back.firstChild, h.firstChild);
    // With 25 of the 26 bytes, unpacking must fail, and usedBytes must keep its zero.
    NodeHeader untouched{};
    EXPECT_FALSE(unpackNodeHeader(bytes, bytes + 25, &untouched));
    EXPECT_EQ(untouched.usedBytes, 0);
}

TEST_F(NodeIoTest, InitAndCopyWorkThroughTheBuffers) {
    Node* a = &context.get()->workNode2;
    Node* b = &context.get()->workNode3;
    fillNode(a, 1, 998, 0x21);
    a->header.firstChild = 44;
    copyNode(b, a);
    EXPECT_EQ(b->header.firstChild, 44);
    EXPECT_EQ(b->header.usedBytes, 998);
    uint8_t* data = lockNodeData(b);
    // The last used byte shows that the data was copied as well as the header: 0x21 + 997 = 1030,
    // which wraps to 6.
    EXPECT_EQ(data[997], static_cast<uint8_t>(0x21 + 997));
    unlockNodeData(b);
    initLeafNode(12, b);
    EXPECT_EQ(b->header.indexNumber, 12);
    EXPECT_EQ(b->header.level, 0);
    EXPECT_EQ(b->header.firstChild, -1);
    EXPECT_EQ(b->header.next, -1);
    EXPECT_EQ(b->header.previous, -1);
    EXPECT_EQ(b->header.entryCount, 0);
    EXPECT_EQ(b->header.usedBytes, 0);
    data = lockNodeData(b);
    // The copy had filled these 998 bytes with the pattern, so zeros here prove that initLeafNode
    // clears the data and does not merely reset usedBytes.
    for (int i = 0; i < 998; ++i) ASSERT_EQ(data[i], 0) << i;
    unlockNodeData(b);
}

}  // namespace
