// Damaged nodes on disk: each answers a status code instead of crashing, looping or writing
// past a buffer, and an operation refused on them leaves the file as it was.
#include <gtest/gtest.h>

#include <algorithm>

#include "btree_fixture.h"
#include "btree_support.h"
#include "byte_order.h"
#include "engine_context_layout.h"
#include "free_lists.h"
#include "node_cache.h"

namespace quor_test {
namespace {

using namespace tundril;

constexpr int16_t kIndex = 9;

int64_t nodeAt(int32_t node) {
    return 1024 + 1024 * int64_t{node};
}
Bytes be16(uint16_t v) {
    return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}
Bytes be32(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

// Keys 1 to 200 with 20 data bytes each, on disk, with the leaves in chain order.
class BtreeCorruptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int32_t k = 1; k <= 200; ++k) {
            ASSERT_EQ(t_.insert(kIndex, TestKey::integer(k), k, patternData(k, 20)), kOk);
        }
        ASSERT_EQ(t_.height(kIndex), 2);
        Node node{};
        ASSERT_EQ(readTreeNode(t_.file(), kIndex, t_.root(kIndex), &node, t_.context()), kOk);
        for (int32_t leaf = node.header.firstChild; leaf != kNoNode; leaf = node.header.next) {
            leaves_.push_back(leaf);
            ASSERT_EQ(readTreeNode(t_.file(), kIndex, leaf, &node, t_.context()), kOk);
        }
        ASSERT_GE(leaves_.size(), 3u);
        ASSERT_EQ(readTreeNode(t_.file(), kIndex, leaves_[1], &node, t_.context()), kOk);
        {
            NodeBytes bytes(&node);
            keyInSecondLeaf_ = static_cast<int32_t>(entryRecordNumber(bytes.data()));
        }
        t_.reopen();  // every node on disk, nothing cached
    }
    void patch(int32_t node, int offset, const Bytes& bytes) {
        t_.scratch().patch(nodeAt(node) + offset, bytes);
    }
    // A walk over the whole index, bounded so that a loop shows as a failure, not a hang.
    StatusCode walk() {
        Found found = t_.step(kIndex, kStepFirst);
        for (int i = 0; i < 1000 && found.result == kOk; ++i) found = t_.step(kIndex, kStepNext);
        return found.result;
    }
    StatusCode searchEverything() {
        for (int32_t k = 1; k <= 200; ++k) {
            const StatusCode result = t_.search(kIndex, TestKey::integer(k), k).result;
            if (result != kOk) return result;
        }
        return kOk;
    }

    BtreeFixture t_{6};
    std::vector<int32_t> leaves_;
    int32_t keyInSecondLeaf_ = 0;
};

constexpr int kNext = 4;
constexpr int kPrevious = 8;
constexpr int kCount = 12;
constexpr int kUsed = 14;
constexpr int kData = 26;

TEST_F(BtreeCorruptionTest, ACycleInTheLeafChainIsCorruptNotEndless) {
    patch(leaves_.back(), kNext, be32(static_cast<uint32_t>(leaves_.front())));
    EXPECT_EQ(walk(), kCorruptedNode);
    EXPECT_EQ(t_.search(kIndex, TestKey::integer(1000), 0).result, kCorruptedNode);
}

TEST_F(BtreeCorruptionTest, ALeafThatNamesItselfIsCorrupt) {
    patch(leaves_[1], kNext, be32(static_cast<uint32_t>(leaves_[1])));
    patch(leaves_[1], kPrevious, be32(static_cast<uint32_t>(leaves_[1])));
    EXPECT_EQ(walk(), kCorruptedNode);
}

TEST_F(BtreeCorruptionTest, ALevelThatDoesNotDescendIsCorrupt) {
    for (int16_t level : {1, 2, -1}) {
        SCOPED_TRACE(level);
        t_.reopen();
        patch(leaves_[1], 2, be16(static_cast<uint16_t>(level)));
        EXPECT_EQ(searchEverything(), kCorruptedNode);
    }
}

TEST_F(BtreeCorruptionTest, DamagedEntriesAndHeadersAnswerCodes) {
    struct Case {
        const char* what;
        int offset;
        Bytes bytes;
        StatusCode expected;
    };
    // The first entry of a leaf: flags, length, record, key 0 8 4 v v v v 127, length 0 20.
    const std::vector<Case> cases = {
        {"entry length past the used bytes", kData + 1, be16(990), kCorruptedNode},
        {"key without its terminator", kData + 14, {0x00}, kCorruptedNode},
        {"key length past its entry", kData + 7, be16(60), kCorruptedNode},
        {"data length beyond the bytes held", kData + 15, be16(21), kInvalidEntryDataLength},
        {"entry count above the entries", kCount, be16(200), kCorruptedNode},
        {"used bytes beyond the data area", kUsed, be32(999), kCorruptedNode},
        {"node of another index", 0, be16(kIndex + 1), kCorruptedNode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        t_.reopen();
        const Bytes before = t_.scratch().bytes();
        Bytes restore(before.begin() + nodeAt(leaves_[1]) + c.offset,
                      before.begin() + nodeAt(leaves_[1]) + c.offset + c.bytes.size());
        patch(leaves_[1], c.offset, c.bytes);
        EXPECT_EQ(searchEverything(), c.expected);
        EXPECT_EQ(walk(), c.expected);
        // An insert into the damaged leaf is refused and writes nothing.
        const Bytes damaged = t_.scratch().bytes();
        EXPECT_EQ(t_.insert(kIndex, TestKey::integer(keyInSecondLeaf_), 5000), c.expected);
        EXPECT_EQ(t_.scratch().bytes(), damaged);
        patch(leaves_[1], c.offset, restore);
        t_.reopen();
        EXPECT_EQ(searchEverything(), kOk);
        EXPECT_EQ(t_.check(), "");
    }
}

// A node's entries pass once and are not walked again while it stays unchanged in the cache;
// a store into the cache, or a load from the file, has them checked anew.
TEST_F(BtreeCorruptionTest, ANodeCheckedOnceIsCheckedAgainAfterItChanges) {
    struct Case {
        const char* what;
        int offset;  // in the data area
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"entry length past the used bytes", 1, be16(990)},
        {"key without its terminator", 14, {0x00}},
        {"key length past its entry", 7, be16(60)},
    };
    Node* work = &t_.context()->workNode2;
    NodeCache* cache = &t_.context()->nodeCache;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        t_.reopen();
        ASSERT_EQ(searchEverything(), kOk);
        ASSERT_EQ(walk(), kNotFound);

        ASSERT_EQ(readIntoWorkNode(t_.file(), leaves_[1], work, cache), kOk);
        uint8_t* data = lockNodeData(work);
        ASSERT_NE(data, nullptr);
        const Bytes kept(data + c.offset, data + c.offset + c.bytes.size());
        std::copy(c.bytes.begin(), c.bytes.end(), data + c.offset);
        unlockNodeData(work);
        ASSERT_EQ(writeNode(t_.file(), leaves_[1], work, cache), kOk);
        EXPECT_EQ(walk(), kCorruptedNode);
        EXPECT_EQ(searchEverything(), kCorruptedNode);

        data = lockNodeData(work);
        ASSERT_NE(data, nullptr);
        std::copy(kept.begin(), kept.end(), data + c.offset);
        unlockNodeData(work);
        ASSERT_EQ(writeNode(t_.file(), leaves_[1], work, cache), kOk);
        EXPECT_EQ(searchEverything(), kOk);

        dropFileNodes(t_.file(), cache);
        patch(leaves_[1], kData + c.offset, c.bytes);
        EXPECT_EQ(walk(), kCorruptedNode);
        EXPECT_EQ(searchEverything(), kCorruptedNode);
        dropFileNodes(t_.file(), cache);
        patch(leaves_[1], kData + c.offset, kept);
    }
}

TEST_F(BtreeCorruptionTest, AHugeDataLengthIsAnInvalidDataLength) {
    // A 4-byte data length with its flag: far more bytes than the file could hold.
    patch(leaves_[1], kData, {0xDD});
    patch(leaves_[1], kData + 15, be32(0x7FFFFFF0u));
    EXPECT_EQ(searchEverything(), kInvalidEntryDataLength);
    EXPECT_TRUE(t_.boxes().boxes().empty());
}

TEST(BtreeCorruption, RootLevelsOutsideTheDescentPathAreCorrupt) {
    BtreeFixture t;
    ASSERT_EQ(t.insert(kIndex, TestKey::integer(1), 1), kOk);
    ASSERT_EQ(t.erase(kIndex, TestKey::integer(1), 1), kOk);  // an empty root leaf
    const int32_t root = t.root(kIndex);
    t.reopen();
    for (int16_t level : {99, 100, 0x7FFF}) {
        t.scratch().patch(nodeAt(root) + 2, be16(static_cast<uint16_t>(level)));
        t.reopen();
        EXPECT_EQ(t.search(kIndex, TestKey::integer(1), 1).result, kCorruptedNode) << level;
        EXPECT_EQ(t.insert(kIndex, TestKey::integer(1), 1), kCorruptedNode) << level;
        EXPECT_EQ(t.logical(kIndex, 1).result, kCorruptedNode) << level;
    }
}

TEST(BtreeCorruption, ACutEntryWhosePieceLeafIsGoneCannotBeReadOrDeleted) {
    BtreeFixture t;
    t.fillWithCutEntries(kIndex, 12);
    const auto [cut, leaf] = t.findEntryCutAcrossLeaves(kIndex, 12);
    ASSERT_NE(cut, 0u);
    t.reopen();
    t.scratch().patch(nodeAt(leaf) + kNext, be32(0xFFFFFFFFu));
    const TestKey key = TestKey::integer(static_cast<int32_t>(cut));
    EXPECT_EQ(t.search(kIndex, key, cut).result, kCouldNotRetrieveData);
    EXPECT_EQ(t.erase(kIndex, key, cut), kCorruptedData);
}

// An entry whose data runs on into an overflow chain, but whose chain number is none: the
// bytes in the node are not the whole data, so the read fails instead of coming up short.
TEST(BtreeCorruption, AnOverflowEntryWithoutAChainCannotBeRead) {
    BtreeFixture t;
    // 7 + 8 + 4 + 502 bytes, then the chain's first block: 998 bytes in one node.
    ASSERT_EQ(t.insert(kIndex, TestKey::integer(1), 1, patternData(1, 1500)), kOk);
    const int32_t leaf = t.root(kIndex);
    t.reopen();
    t.scratch().patch(nodeAt(leaf) + kData + 521, be32(0xFFFFFFFFu));
    const TestKey key = TestKey::integer(1);
    EXPECT_EQ(t.search(kIndex, key, 1).result, kCorruptedData);
    EXPECT_EQ(t.search(kIndex, key, 1, 1000).result, kCorruptedData);
    // What the node itself holds is still delivered.
    const Found part = t.search(kIndex, key, 1, 502);
    EXPECT_EQ(part.result, kOk);
    EXPECT_EQ(part.data, Bytes(patternData(1, 502)));
}

// A chain of 99 levels with one leaf at the bottom: searches work, but no split may grow it.
TEST(BtreeCorruption, ASplitThatCouldMakeTheHeightOneHundredIsRefused) {
    BtreeFixture t;
    ASSERT_EQ(t.insert(kIndex, TestKey::integer(0), 0), kOk);
    int32_t below = t.root(kIndex);
    Node* work = &t.context()->workNode4;
    for (int16_t level = 1; level <= kMaxRootLevel; ++level) {
        StatusCode status = kOk;
        const int32_t node = allocNode(t.file(), &status, t.context());
        ASSERT_EQ(status, kOk);
        initNode(kIndex, work);
        work->header.level = level;
        work->header.firstChild = below;
        ASSERT_EQ(writeNode(t.file(), node, work, &t.context()->nodeCache), kOk);
        below = node;
    }
    setIndexRoot(t.file(), kIndex, below);
    t.reopen();
    EXPECT_EQ(t.search(kIndex, TestKey::integer(0), 0).result, kOk);
    EXPECT_EQ(t.height(kIndex), kMaxRootLevel + 1);
    int32_t k = 1;
    StatusCode status = kOk;
    const int32_t highWater = t.file()->highWater;
    for (; k < 200 && status == kOk; ++k) {
        status = t.insert(kIndex, TestKey::integer(k), k, patternData(k, 100));
    }
    EXPECT_EQ(status, kInternalError);
    EXPECT_EQ(t.file()->highWater, highWater);
    EXPECT_EQ(t.search(kIndex, TestKey::integer(k - 1), k - 1).result, kNotFound);
    EXPECT_EQ(t.check(), "");
    for (int32_t i = 0; i < k - 1; ++i)
        EXPECT_EQ(t.search(kIndex, TestKey::integer(i), i).result, kOk);
}

// A counted index of even keys on disk, for the damage below.
class KeptMarkTest : public ::testing::Test {
protected:
    static constexpr int32_t kKeys = 900;

    void SetUp() override {
        t_.setCounted(kIndex, true);
        for (int32_t k = 1; k <= kKeys; ++k) {
            ASSERT_EQ(t_.insert(kIndex, TestKey::integer(2 * k), k), kOk);
        }
        ASSERT_EQ(t_.height(kIndex), 2);
        t_.reopen();
        root_ = t_.root(kIndex);
    }
    StatusCode searchEverything() {
        for (int32_t k = 1; k <= kKeys; ++k) {
            const StatusCode result = t_.search(kIndex, TestKey::integer(2 * k), k).result;
            if (result != kOk) return result;
        }
        return kOk;
    }
    // Inserts and deletes of odd keys, which the searches do not meet; each stores new counts
    // in the root last, and the root keeps its check mark across those stores.
    void changeCounts() {
        ASSERT_EQ(t_.insert(kIndex, TestKey::integer(odd_), 5000), kOk);
        ASSERT_EQ(t_.erase(kIndex, TestKey::integer(odd_), 5000), kOk);
        ASSERT_EQ(t_.insert(kIndex, TestKey::integer(odd_), 5000 + odd_), kOk);
        odd_ += 2;
        ASSERT_EQ(CachedNode(t_.file(), root_, cache()).checkMark().valid, 1);
    }
    NodeCache* cache() { return &t_.context()->nodeCache; }

    BtreeFixture t_{8};
    int32_t root_ = kNoNode;
    int32_t odd_ = 1;
};

struct RootDamage {
    const char* what;
    int offset;  // in the root's data area: flags, length, record, key 0 8 4 v v v v 127, child,
                 // count
    Bytes bytes;
};
const RootDamage kRootDamage[] = {
    {"key without its terminator", 14, {0x00}},
    {"entry length past the used bytes", 1, be16(990)},
    {"flags of a leaf entry", 0, {0x31}},
    {"a negative count", 19, be32(0xFFFFFFFFu)},
};

// A store of a copy that changes a count and damages bytes loses the mark, and the node is
// refused as a fresh load of the same bytes refuses it.
TEST_F(KeptMarkTest, ADamagingStoreAmongCountUpdatesIsRefused) {
    for (const RootDamage& c : kRootDamage) {
        SCOPED_TRACE(c.what);
        // The root put back by the last round reaches the file before the cache forgets it.
        ASSERT_EQ(flushFileNodes(t_.file(), cache()), kOk);
        dropFileNodes(t_.file(), cache());
        ASSERT_EQ(searchEverything(), kOk);
        ASSERT_NO_FATAL_FAILURE(changeCounts());
        Node* work = &t_.context()->workNode2;
        ASSERT_EQ(readIntoWorkNode(t_.file(), root_, work, cache()), kOk);
        uint8_t* data = lockNodeData(work);
        ASSERT_NE(data, nullptr);
        const Bytes kept(data + c.offset, data + c.offset + c.bytes.size());
        uint8_t* last = data + entryOffset(data, work->header.entryCount - 1);
        setEntryChildCount(last, entryChildCount(last) + 1);
        std::copy(c.bytes.begin(), c.bytes.end(), data + c.offset);
        unlockNodeData(work);
        ASSERT_EQ(writeNode(t_.file(), root_, work, cache()), kOk);
        EXPECT_EQ(CachedNode(t_.file(), root_, cache()).checkMark().valid, 0);
        EXPECT_EQ(searchEverything(), kCorruptedNode);
        EXPECT_EQ(t_.insert(kIndex, TestKey::integer(odd_), 6000), kCorruptedNode);
        ASSERT_EQ(flushFileNodes(t_.file(), cache()), kOk);
        dropFileNodes(t_.file(), cache());
        EXPECT_EQ(searchEverything(), kCorruptedNode);

        // The bytes put back (and the count with them), the index is whole again.
        data = lockNodeData(work);
        ASSERT_NE(data, nullptr);
        std::copy(kept.begin(), kept.end(), data + c.offset);
        last = data + entryOffset(data, work->header.entryCount - 1);
        setEntryChildCount(last, entryChildCount(last) - 1);
        unlockNodeData(work);
        ASSERT_EQ(writeNode(t_.file(), root_, work, cache()), kOk);
        EXPECT_EQ(searchEverything(), kOk);
        EXPECT_EQ(t_.check(), "");
    }
}

// Damage on disk to a node whose cached image kept its mark across count updates: the cached
// image serves until the node is loaded again, and the load checks it anew.
TEST_F(KeptMarkTest, DamageOnDiskIsRefusedWhenTheNodeIsLoadedAgain) {
    for (const RootDamage& c : kRootDamage) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(searchEverything(), kOk);
        ASSERT_NO_FATAL_FAILURE(changeCounts());
        ASSERT_EQ(flushFileNodes(t_.file(), cache()), kOk);
        const Bytes sound = t_.scratch().bytes();
        const Bytes kept(sound.begin() + nodeAt(root_) + kData + c.offset,
                         sound.begin() + nodeAt(root_) + kData + c.offset + c.bytes.size());
        t_.scratch().patch(nodeAt(root_) + kData + c.offset, c.bytes);
        EXPECT_EQ(searchEverything(), kOk);
        dropFileNodes(t_.file(), cache());
        EXPECT_EQ(searchEverything(), kCorruptedNode);
        const Bytes damaged = t_.scratch().bytes();
        EXPECT_EQ(t_.insert(kIndex, TestKey::integer(odd_), 6000), kCorruptedNode);
        EXPECT_EQ(t_.erase(kIndex, TestKey::integer(odd_ - 2), 5000 + odd_ - 2), kCorruptedNode);
        EXPECT_EQ(t_.scratch().bytes(), damaged);
        dropFileNodes(t_.file(), cache());
        t_.scratch().patch(nodeAt(root_) + kData + c.offset, kept);
        EXPECT_EQ(searchEverything(), kOk);
    }
    EXPECT_EQ(t_.check(), "");
}

}  // namespace
}  // namespace quor_test
