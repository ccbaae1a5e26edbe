// The invariant checker itself: each kind of damage it exists to find is found.
#include "btree_checker.h"

#include <gtest/gtest.h>

#include "btree_fixture.h"
#include "engine_context_layout.h"
#include "free_lists.h"
#include "node_cache.h"

namespace quor_test {
namespace {

using namespace tundril;

constexpr int16_t kIndex = 9;

// Highest byte first, the order of the numbers in the file: 151 becomes 0, 0, 0, 151.
Bytes be32(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}
int64_t nodeAt(int32_t node) {
    // The nodes follow a 1024-byte header, so node 0 starts at 1024 and node 2 at 3072. The
    // product is formed in 64 bits and cannot overflow.
    return 1024 + 1024 * int64_t{node};
}

class BtreeCheckerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Counting makes the root hold record counts for its children, which the wrong-count test
        // damages. Record 150 gets 3,000 bytes so that the index also has an overflow chain.
        t_.setCounted(kIndex, true);
        for (int32_t k = 1; k <= 300; ++k) {
            ASSERT_EQ(t_.insert(kIndex, TestKey::integer(k), k,
                                k == 150 ? patternData(k, 3000) : Bytes{}),
                      kOk);
        }
        ASSERT_EQ(t_.check(), "");
        Node node{};
        ASSERT_EQ(readTreeNode(t_.file(), kIndex, t_.root(kIndex), &node, t_.context()), kOk);
        // Level 1 means that the root's children are leaves, so firstChild is the first leaf and
        // its next link the second.
        ASSERT_EQ(node.header.level, 1);
        rootNode_ = t_.root(kIndex);
        firstLeaf_ = node.header.firstChild;
        ASSERT_EQ(readTreeNode(t_.file(), kIndex, firstLeaf_, &node, t_.context()), kOk);
        secondLeaf_ = node.header.next;
        // Reopening empties the cache, so the bytes patched into the file are the ones the checker
        // reads.
        t_.reopen();
    }
    bool reports(const std::string& words) {
        // An empty text means no damage. Looking for a part of it allows for further reports
        // caused by the same damage.
        const std::string found = t_.check();
        return found.find(words) != std::string::npos;
    }

    BtreeFixture t_;
    int32_t rootNode_ = -1;
    int32_t firstLeaf_ = -1;
    int32_t secondLeaf_ = -1;
};

TEST_F(BtreeCheckerTest, ANodeThatNothingOwnsIsReported) {
    StatusCode status = kOk;
    // The node has left the free space but is linked into no index.
    const int32_t lost = allocNode(t_.file(), &status, t_.context());
    ASSERT_EQ(status, kOk);
    EXPECT_TRUE(reports("node " + std::to_string(lost) + " is neither"));
}

TEST_F(BtreeCheckerTest, AWrongRecordCountIsReported) {
    t_.scratch().patch(nodeAt(rootNode_) + 8, be32(1));  // the first child's count
    EXPECT_TRUE(reports("counts 1 under child"));
}

TEST_F(BtreeCheckerTest, AFreeListCountThatDoesNotMatchIsReported) {
    // Changed in the open file's memory, not on disk.
    t_.file()->freeLists[kSingleNodeList].count = 3;
    EXPECT_TRUE(reports("free list 0 counts 3"));
}

TEST_F(BtreeCheckerTest, ABrokenBackLinkIsReported) {
    t_.scratch().patch(nodeAt(secondLeaf_) + 8, be32(static_cast<uint32_t>(secondLeaf_ + 1)));
    EXPECT_TRUE(reports("links back"));
}

TEST_F(BtreeCheckerTest, KeysOutOfOrderOrOutsideTheirBoundsAreReported) {
    // The first entry of the second leaf: key bytes at 7 + 3 of its entry, value 4 bytes.
    t_.scratch().patch(nodeAt(secondLeaf_) + 26 + 10, be32(0));
    // Key 0 is below all the inserted keys, 1 to 300, so a single patch breaks both rules.
    const std::string found = t_.check();
    EXPECT_NE(found.find("outside its bounds"), std::string::npos) << found;
    EXPECT_NE(found.find("not above its predecessor"), std::string::npos) << found;
}

TEST_F(BtreeCheckerTest, AChainWithAnotherOwnerIsReported) {
    const Found found = t_.search(kIndex, TestKey::integer(150), 150);
    ASSERT_EQ(found.result, kOk);
    // 3,000 bytes: 6 in the entry, a 2-node extent and a single node; the extent comes first.
    int32_t first = -1;
    // Stops at the lowest match, which is the extent's first node; 2048 is two nodes of 1024
    // bytes.
    for (int32_t n = 0; n < t_.file()->highWater && first < 0; ++n) {
        NodeHeader header{};
        ASSERT_EQ(readBlockHeader(t_.file(), n, &header, t_.context()->blockBuffer), kOk);
        if (header.level == kOverflowLevel && header.blockSize == 2048) first = n;
    }
    ASSERT_GE(first, 0);
    // Bytes 22 to 25 of the block header name the owning record, here 151 in place of 150.
    t_.scratch().patch(nodeAt(first) + 22, be32(151));
    EXPECT_TRUE(reports("chain block " + std::to_string(first) + " has a wrong header"));
}

}  // namespace
}  // namespace quor_test
