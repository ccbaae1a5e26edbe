// The search inside a node through its slot's entry table against the walk from the first
// entry, on trees of every shape an index takes, before and after the tree changes.
#include <gtest/gtest.h>

#include "entry_table_fixture.h"

namespace quor_test {
namespace {

TEST(NodeEntryTable, OnlyACheckedUnchangedNodeAtTheHeadOffersItsTable) {
    BtreeFixture t(8);
    for (int32_t k = 1; k <= 400; ++k) ASSERT_EQ(t.insert(kIndex, TestKey::integer(k), k), kOk);
    ASSERT_GE(t.height(kIndex), 2);
    EngineContext* context = t.context();
    NodeCache* cache = &context->nodeCache;
    const int32_t root = t.root(kIndex);
    Node node{};
    ASSERT_EQ(readTreeNode(t.file(), kIndex, root, &node, context), kOk);
    EXPECT_TRUE(hasTable(node, context));

    // Another node at the head: the root's image is no longer the head's.
    Node child{};
    ASSERT_EQ(readTreeNode(t.file(), kIndex, node.header.firstChild, &child, context), kOk);
    EXPECT_TRUE(hasTable(child, context));
    EXPECT_FALSE(hasTable(node, context));
    ASSERT_EQ(readTreeNode(t.file(), kIndex, root, &node, context), kOk);
    EXPECT_TRUE(hasTable(node, context));  // unchanged: no new check, the table still holds

    // A store clears the mark, and with it the table, until the next read checks again.
    ASSERT_EQ(writeNode(t.file(), root, &node, cache), kOk);
    EXPECT_FALSE(hasTable(node, context));
    ASSERT_EQ(readTreeNode(t.file(), kIndex, root, &node, context), kOk);
    EXPECT_TRUE(hasTable(node, context));

    // A mark set without the walk that fills the table offers none, and the read that trusts
    // the mark walks nothing, so the node keeps the plain walk until its slot changes.
    CachedNode(t.file(), root, cache).setCheckMark(EntriesCheckMark{1, 0, 0, 0});
    EXPECT_FALSE(hasTable(node, context));
    ASSERT_EQ(readTreeNode(t.file(), kIndex, root, &node, context), kOk);
    EXPECT_FALSE(hasTable(node, context));
    ASSERT_EQ(writeNode(t.file(), root, &node, cache), kOk);
    ASSERT_EQ(readTreeNode(t.file(), kIndex, root, &node, context), kOk);
    EXPECT_TRUE(hasTable(node, context));

    // A work node owns its buffer and never reaches a slot's table.
    ASSERT_EQ(copyNode(&context->workNode1, &node), kOk);
    EXPECT_FALSE(hasTable(context->workNode1, context));
    EXPECT_TRUE(hasTable(node, context));

    // A header that no longer matches the table (a stale copy of the node) gets none either.
    Node stale = node;
    stale.header.entryCount = static_cast<uint16_t>(stale.header.entryCount - 1);
    EXPECT_FALSE(hasTable(stale, context));
}

class NodeEntryTableShapes : public ::testing::TestWithParam<Shape> {};

TEST_P(NodeEntryTableShapes, TheTableAnswersWhatTheWalkAnswers) {
    const Shape& shape = GetParam();
    SCOPED_TRACE(std::string(shape.name) + ", seed " + std::to_string(shape.seed));
    BtreeFixture t(16);
    t.setCounted(kIndex, shape.counted);
    Trees trees(shape);
    std::vector<Entry> entries;
    uint32_t made = 0;
    auto add = [&](int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            // Record numbers rise with gaps, so that searches fall between them too.
            made += static_cast<uint32_t>(trees.pick(1, 3));
            const uint32_t record = made;
            const TestKey key = trees.randomKey();
            const int32_t length = shape.maxData > 0 ? trees.pick(0, shape.maxData) : 0;
            const StatusCode status =
                t.insert(kIndex, key, record, patternData(record, length), shape.duplicates);
            if (status == kOk) {
                entries.push_back({key, record});
            } else {
                ASSERT_EQ(shape.duplicates, kUniqueKeys) << status;
            }
        }
    };
    ASSERT_NO_FATAL_FAILURE(add(shape.entries));
    ASSERT_GE(t.height(kIndex), 2);
    ASSERT_NO_FATAL_FAILURE(compareAtEveryNode(t, trees, entries));
    // Deletes leave emptier leaves and separators of keys no longer there.
    std::shuffle(entries.begin(), entries.end(), std::mt19937(shape.seed + 1));
    for (size_t i = entries.size() / 2; i < entries.size(); ++i) {
        ASSERT_EQ(t.erase(kIndex, entries[i].key, entries[i].record), kOk) << i;
    }
    entries.resize(entries.size() / 2);
    ASSERT_NO_FATAL_FAILURE(compareAtEveryNode(t, trees, entries));
    ASSERT_NO_FATAL_FAILURE(add(shape.entries / 3));
    ASSERT_NO_FATAL_FAILURE(compareAtEveryNode(t, trees, entries));
    EXPECT_EQ(t.check(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, NodeEntryTableShapes,
    ::testing::Values(
        Shape{"unique ints", KeyKind::kInt, false, kUniqueKeys, 3000, 0, 11},
        Shape{"unique ints, counted", KeyKind::kInt, true, kUniqueKeys, 3000, 0, 12},
        Shape{"few ints", KeyKind::kFewInts, false, kDuplicateKeys, 3000, 0, 13},
        Shape{"few ints, counted", KeyKind::kFewInts, true, kDuplicateKeys, 3000, 0, 14},
        Shape{"descending", KeyKind::kDescending, true, kDuplicateKeys, 2000, 0, 15},
        Shape{"texts", KeyKind::kText, false, kDuplicateKeys, 1500, 0, 16},
        Shape{"texts, counted", KeyKind::kText, true, kUniqueKeys, 1500, 0, 17},
        Shape{"few texts", KeyKind::kFewTexts, true, kDuplicateKeys, 2000, 0, 18},
        Shape{"texts with data", KeyKind::kText, true, kDuplicateKeys, 800, 1500, 19},
        Shape{"ints with data", KeyKind::kFewInts, false, kDuplicateKeys, 800, 1200, 20},
        Shape{"no key", KeyKind::kNone, true, kDuplicateKeys, 3000, 0, 21}),
    shapeName);

}  // namespace
}  // namespace quor_test
