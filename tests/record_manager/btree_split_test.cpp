/*
 * Splits overfull B-tree nodes, both directly in memory and through whole inserts, and compares
 * what comes out with what went in. PlanSplitTest builds a leaf with fill, then splitAndCheck runs
 * planSplit on it and has collect join the parts again, so a case adds just the sizes it expects.
 * The two BtreeSplit tests reach splits through a fixture's inserts and read the records back
 * afterwards. SeparatorTest fills work nodes by hand and looks at what makeSeparators hands to the
 * level above and to the next parts. The work nodes live in a ScratchContext, so a test has to
 * initialise the ones it uses.
 */
#include "btree_split.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "btree.h"
#include "btree_fixture.h"
#include "btree_support.h"
#include "engine_context_layout.h"
#include "key_rows.h"

namespace quor_test {
namespace {

using namespace tundril;

constexpr int16_t kIndex = 9;

// Fills the first work node with leaf entries of the given data lengths (key i for entry i)
// and splits it into the second and third.
class PlanSplitTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so the context has to stay above the node
    // pointers taken from it.
    ScratchContext context_{2};
    Node* full_ = &context_.get()->workNode1;
    Node* middle_ = &context_.get()->workNode2;
    Node* right_ = &context_.get()->workNode3;
    std::vector<Bytes> entries_;

    // keyLengths[i]: 0 no key, 5 a 32-bit integer, more a text of that many characters.
    void fill(const std::vector<int32_t>& lengths, bool hasNext,
              const std::vector<int32_t>& keyLengths = {}) {
        entries_.clear();
        initLeafNode(kIndex, full_);
        initLeafNode(kIndex, middle_);
        initLeafNode(kIndex, right_);
        // With kNoNode the leaf counts as the rightmost one, which changes where the split falls.
        // planSplit gets no file, so node 77 need not exist.
        full_->header.next = hasNext ? 77 : kNoNode;
        uint8_t entry[kMaxEntryBytes];
        // Long enough for the longest length the random test draws, 2,999.
        const Bytes data(3000, 0x3C);
        int32_t offset = 0;
        for (size_t i = 0; i < lengths.size(); ++i) {
            const int32_t key = static_cast<int32_t>(i);
            // A keyLengths vector shorter than lengths gives the remaining entries an integer key.
            // A value from 1 to 4 builds no row and so means no key, like 0.
            const int32_t keyLength = i < keyLengths.size() ? keyLengths[i] : 5;
            // Declared outside the branches because the text row is built from its address, and it
            // must still be alive when buildEntry reads the rows.
            const std::string text(static_cast<size_t>(keyLength > 5 ? keyLength : 0), 't');
            std::vector<SegmentDef> rows;
            if (keyLength == 5) rows = {inlineRow(kTypeLong, &key, 4), endRow()};
            if (keyLength > 5) rows = {pointerRow(kTypeText, text.c_str()), endRow()};
            const int32_t overflow = buildEntry(entry, rows.empty() ? nullptr : rows.data(), 1,
                                                data.data(), lengths[i], context_.get());
            // The number goes in before the entry is copied to entries_ and into the node, so that
            // both copies hold the same bytes and can be compared after the split.
            if (overflow > 0) setOverflowNumber(entry, 99);
            entries_.emplace_back(entry, entry + entryLength(entry));
            // Appends at the running offset without regard to kNodeDataSize: the thirds test puts
            // 2,207 bytes into this one work node.
            insertBytes(offset, entry, static_cast<int16_t>(entryLength(entry)), full_);
            offset += entryLength(entry);
        }
    }

    // The entries of a part, each piece joined back to the entry it continues.
    static void collect(Node* node, std::vector<Bytes>* out) {
        // Steps from entry to entry by their stored lengths and appends to out. The parts must be
        // passed from left to right with the same vector, since a part may begin with a piece
        // whose start was the last entry of the part before.
        NodeBytes bytes(node);
        int32_t offset = 0;
        for (int i = 0; i < node->header.entryCount; ++i) {
            const uint8_t* e = bytes.data() + offset;
            const int32_t length = entryLength(e);
            if (isContinuationPiece(e)) {
                // A piece has a 3-byte header, its flags and a two-byte length. Leaving that out,
                // appending the rest, clearing the continued flag and storing the new total length
                // rebuilds the original entry. An entry cut twice passes here twice. There must
                // already be an entry in out for the piece to continue.
                Bytes& first = out->back();
                first.insert(first.end(), e + 3, e + length);
                first[0] = static_cast<uint8_t>(first[0] & ~kEntryContinued);
                putUShortBE(first.data() + 1, static_cast<uint16_t>(first.size()));
            } else {
                out->emplace_back(e, e + length);
            }
            offset += length;
        }
        // Equality shows that the entry lengths fill the used bytes exactly, with no gap and no
        // overhang.
        EXPECT_EQ(offset, node->header.usedBytes);
    }
    static void putUShortBE(uint8_t* p, uint16_t v) {
        p[0] = static_cast<uint8_t>(v >> 8);
        p[1] = static_cast<uint8_t>(v);
    }

    // Returns a value, so it can use only EXPECT checks: the fatal ASSERT macros need a void
    // function. The caller goes on after a failed check, while a failed plan is returned before
    // the parts are looked at.
    int16_t splitAndCheck() {
        const int32_t used = full_->header.usedBytes;
        const int16_t parts = planSplit(full_, middle_, right_);
        if (parts == kSplitFailed) return parts;
        std::vector<Bytes> joined;
        collect(full_, &joined);
        collect(middle_, &joined);
        // The right node counts as a part only in a three-way split; its size is checked below in
        // both cases.
        if (parts == 3) collect(right_, &joined);
        EXPECT_EQ(joined, entries_) << "the parts hold the entries in order, nothing lost";
        EXPECT_GT(full_->header.usedBytes, 0);
        for (Node* part : {full_, middle_, right_})
            EXPECT_LE(part->header.usedBytes, kNodeDataSize);
        EXPECT_EQ(middle_->header.level, 0);
        EXPECT_LE(full_->header.usedBytes, used);
        return parts;
    }
};

TEST_F(PlanSplitTest, ANodeWithANeighbourSplitsInHalves) {
    fill(std::vector<int32_t>(24, 30), true);  // 24 x 49 = 1,176 bytes
    ASSERT_EQ(splitAndCheck(), 2);
    EXPECT_NEAR(full_->header.usedBytes, 1176 / 2, 49);
}

TEST_F(PlanSplitTest, TheRightmostLeafIsKeptFull) {
    fill(std::vector<int32_t>(24, 30), false);
    ASSERT_EQ(splitAndCheck(), 2);
    EXPECT_GT(full_->header.usedBytes, kNodeDataSize - 49);
}

TEST_F(PlanSplitTest, AnEntryCrossingTheTargetIsCutIntoTwoPieces) {
    fill({400, 400, 400}, true);  // 419 each, target 628: the second entry is cut
    ASSERT_EQ(splitAndCheck(), 2);
    // The three entries take 1,257 bytes. The second covers bytes 419 to 837, so a cut at 628
    // keeps 209 of its bytes on the left, and the other 210 open the middle part behind a piece
    // header.
    EXPECT_EQ(full_->header.usedBytes, 1257 / 2);
    NodeBytes bytes(middle_);
    EXPECT_TRUE(isContinuationPiece(bytes.data()));
}

TEST_F(PlanSplitTest, MoreThanTwoNodesOfBytesSplitInThirds) {
    fill({900, 950, 300}, true);  // 2,207 bytes: targets of a third
    // Two nodes of 998 bytes hold 1,996, so 2,207 bytes cannot fit without a third.
    ASSERT_EQ(splitAndCheck(), 3);
    EXPECT_GT(right_->header.usedBytes, 0);
}

TEST_F(PlanSplitTest, APlanWhoseCutWouldOverfillTheRightPartSplitsWithoutIt) {
    // 7 + 994 + 989 bytes: cutting the second entry 9 bytes short would leave 1,001 bytes
    // for the right part, so the entries go whole into the middle and right parts.
    fill({0, 983, 978}, true, {0, 0, 0});
    // Pins the sizes the case depends on: 7 for an entry with neither key nor data, 7 + 4 + 983 =
    // 994 and 7 + 4 + 978 = 989. The sum is below 1,996, yet three parts are needed.
    ASSERT_EQ(full_->header.usedBytes, 1990);
    ASSERT_EQ(splitAndCheck(), 3);
    EXPECT_EQ(full_->header.usedBytes, 7);
    EXPECT_EQ(middle_->header.usedBytes, 994);
    EXPECT_EQ(right_->header.usedBytes, 989);
}

TEST_F(PlanSplitTest, RandomNodesAlwaysSplitIntoSoundPartsHoldingEveryByte) {
    for (uint32_t seed = 1; seed <= 3000; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        std::vector<int32_t> lengths;
        std::vector<int32_t> keys;
        int32_t used = 0;
        // A node of up to 998 bytes plus one more entry, as an insert leaves it.
        while (used <= kNodeDataSize - static_cast<int32_t>(random() % 400)) {
            // Lengths vary from none, through small and nearly node-sized ones, to those whose
            // data only partly stays in the node.
            const int32_t kind = static_cast<int32_t>(random() % 5);
            const int32_t length = kind == 0   ? 0
                                   : kind == 1 ? static_cast<int32_t>(random() % 100)
                                   : kind == 2 ? 900 + static_cast<int32_t>(random() % 99)
                                               : static_cast<int32_t>(random() % 3000);
            const int32_t keyKind = static_cast<int32_t>(random() % 4);
            const int32_t key =
                keyKind == 0 ? 0 : (keyKind == 1 ? 5 : 6 + static_cast<int32_t>(random() % 246));
            lengths.push_back(length);
            keys.push_back(key);
            // Mirrors the entry layout so that used follows what fill will build. An integer key
            // with 400 bytes of data gives 7 + 8 + 4 + 400 = 419; data that does not all stay in
            // the node adds 4 bytes for the overflow number.
            const int32_t keyBytes = key == 0 ? 0 : (key == 5 ? 8 : key + 5);
            used += 7 + keyBytes + (length > 0 ? (length > 255 ? 4 : 2) : 0) +
                    inNodeDataSize(length) + (inNodeDataSize(length) < length ? 4 : 0);
        }
        fill(lengths, random() % 2 == 0, keys);
        ASSERT_NE(splitAndCheck(), kSplitFailed);
        // The checks in splitAndCheck do not stop the test, so this ends it at the first bad seed.
        if (HasFailure()) return;
    }
}

TEST(BtreeSplit, LongEntriesInAMiddleLeafForceThreeWaySplitsAndKeepCounts) {
    BtreeFixture t;
    t.setCounted(kIndex, true);
    // Long text keys and in-node parts of 997 bytes make entries of about 1,260 bytes.
    auto key = [](int32_t i) {
        // The six-digit start makes text order equal number order. With plain numbers \"10\" would
        // sort before \"2\", and position i + 1 would no longer be record i.
        std::string s = std::to_string(100000 + i);
        s.resize(240, 'k');
        return TestKey::word(s);
    };
    // The even keys go in first, so the odd ones that follow land between existing entries and not
    // at the right end.
    for (int32_t i = 0; i < 40; i += 2)
        ASSERT_EQ(t.insert(kIndex, key(i), i, patternData(i, 400)), kOk);
    // Such an entry takes 7 + 245 + 4 + 997 + 4 = 1,257 bytes, more than a whole node, so it has
    // to be cut.
    for (int32_t i = 1; i < 40; i += 2)
        ASSERT_EQ(t.insert(kIndex, key(i), i, patternData(i, 1995)), kOk);
    ASSERT_EQ(t.check(), "");
    for (int32_t i = 0; i < 40; ++i) {
        // Positions start at 1 and are found through the record counts, so a count lost in a split
        // would lead to the wrong record.
        const Found found = t.logical(kIndex, i + 1);
        ASSERT_EQ(found.record, static_cast<uint32_t>(i));
        ASSERT_EQ(found.data, patternData(i, i % 2 ? 1995 : 400));
    }
}

TEST(BtreeSplit, ARootSplitGrowsTheTreeByOneLevelOverTheOldRoot) {
    BtreeFixture t;
    ASSERT_EQ(t.insert(kIndex, TestKey::integer(0), 0), kOk);
    const int32_t oldRoot = t.root(kIndex);
    int32_t k = 0;
    // Stops at the first insert that changes the root. k is then the key that caused the split,
    // and the search at the end looks for that one.
    while (t.root(kIndex) == oldRoot) {
        ++k;
        ASSERT_EQ(t.insert(kIndex, TestKey::integer(k), k), kOk);
    }
    EXPECT_EQ(t.height(kIndex), 2);
    Node root{};
    ASSERT_EQ(readTreeNode(t.file(), kIndex, t.root(kIndex), &root, t.context()), kOk);
    EXPECT_EQ(root.header.level, 1);
    // The old root keeps its node number and becomes the first child; the single entry leads to
    // the new node beside it.
    EXPECT_EQ(root.header.firstChild, oldRoot);
    EXPECT_EQ(root.header.entryCount, 1);
    // The new root is in the header on disk at once.
    t.reopen();
    EXPECT_EQ(t.root(kIndex), getIndexRoot(t.file(), kIndex));
    EXPECT_EQ(t.search(kIndex, TestKey::integer(k), k).result, kOk);
    EXPECT_EQ(t.check(), "");
}

}  // namespace
}  // namespace quor_test

namespace quor_test {
namespace {

using namespace tundril;

class SeparatorTest : public ::testing::Test {
protected:
    // The order matters here too: c_ comes from the context, and the node pointers come from c_.
    ScratchContext context_{2};
    EngineContext* c_ = context_.get();
    Node* left_ = &c_->workNode1;
    Node* middle_ = &c_->workNode2;
    Node* right_ = &c_->workNode3;

    void put(Node* node, const Bytes& entry) {
        // Appends at the end of the used bytes, so the node must have been initialised before.
        insertBytes(node->header.usedBytes, entry.data(), static_cast<int16_t>(entry.size()), node);
    }
};

TEST_F(SeparatorTest, ALeftPartHoldingOnlyAPieceSendsNoSeparator) {
    initLeafNode(9, left_);
    initLeafNode(9, middle_);
    Bytes piece = {kEntryContinued | kEntryLeaf | kEntryData, 0, 8, 1, 2, 3, 4, 5};
    put(left_, piece);
    // Starts at a value no length can have, so the zeros below must have been written by
    // makeSeparators.
    int32_t length1 = -5;
    int32_t length2 = -5;
    int32_t child1 = 0;
    int32_t child2 = 0;
    makeSeparators(c_->entryScratch1, c_->entryScratch2, left_, middle_, right_, 7, 8, 2, &length1,
                   &length2, &child1, &child2, kIndexCountsRecords);
    EXPECT_EQ(length1, 0);
    EXPECT_EQ(length2, 0);
    EXPECT_EQ(child1, kNoNode);
    EXPECT_EQ(child2, kNoNode);
}

TEST_F(SeparatorTest, AnInternalPartHandsItsLastChildAndCountToTheNextPart) {
    initNode(9, left_);
    initNode(9, middle_);
    initNode(9, right_);
    for (Node* n : {left_, middle_, right_}) n->header.level = 1;
    // Separators: key k, record k, child 100 + k, count 10 * k.
    auto separator = [&](int32_t k) {
        const Bytes key = TestKey::integer(k).packed();
        // 7 header bytes, the 8-byte packed key, 4 for the child and 4 for the count make 23, the
        // 15 + 8 expected below.
        Bytes e(11 + key.size() + 4);
        putEntryHeader(e.data(), static_cast<uint16_t>(e.size()), static_cast<uint32_t>(k),
                       kEntryKey | kEntryHasKey);
        std::copy(key.begin(), key.end(), e.begin() + 7);
        setEntryChild(e.data(), static_cast<uint32_t>(100 + k));
        setEntryChildCount(e.data(), 10 * k);
        return e;
    };
    put(left_, separator(1));
    put(left_, separator(2));
    put(middle_, separator(3));
    put(middle_, separator(4));
    int32_t length1 = 0;
    int32_t length2 = 0;
    int32_t child1 = 0;
    int32_t child2 = 0;
    makeSeparators(c_->entryScratch1, c_->entryScratch2, left_, middle_, right_, 7, 8, 3, &length1,
                   &length2, &child1, &child2, kIndexCountsRecords);
    EXPECT_EQ(length1, 15 + 8);
    EXPECT_EQ(entryRecordNumber(c_->entryScratch1), 2u);
    EXPECT_EQ(entryChild(c_->entryScratch1), 7u);
    EXPECT_EQ(child1, 102);
    // In an internal node this header field holds the count of the first child. Separator 2 of the
    // left part gives up child 102 and count 20 to the middle part, and its copy going up points
    // to node 7 instead. Separator 4 does the same for the right part with 104, 40 and node 8.
    EXPECT_EQ(middle_->header.previous, 20);
    EXPECT_EQ(length2, 15 + 8);
    EXPECT_EQ(entryRecordNumber(c_->entryScratch2), 4u);
    EXPECT_EQ(entryChild(c_->entryScratch2), 8u);
    EXPECT_EQ(child2, 104);
    EXPECT_EQ(right_->header.previous, 40);
    // The last entry stays in the left part as its high key.
    EXPECT_EQ(left_->header.entryCount, 2);
}

}  // namespace
}  // namespace quor_test
