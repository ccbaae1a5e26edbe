// Entry tables and check marks kept across stores that change only child counts or insert one
// entry into a leaf, against fresh checks of the same bytes.
#include <gtest/gtest.h>

#include "entry_table_fixture.h"

namespace quor_test {
namespace {

// --- Tables kept across stores that change only child counts --------------------------------

// The table a fresh walk builds from the bytes; its valid flag says whether it fits.
StatusCode freshTable(const uint8_t* data, const NodeHeader& header, const NodeShape& shape,
                      EngineContext* context, NodeEntryTable* table) {
    *table = NodeEntryTable{};
    const StatusCode status =
        checkNodeEntries(data, header.usedBytes, header.entryCount, shape, context, table);
    if (status == kOk) finishEntryTable(table, header.entryCount, header.usedBytes);
    return status;
}

// Every slot that holds a node of the file with a valid check mark must hold what a fresh
// walk of its image under the mark's shape gives: the node passes and the tables agree.
// Answers how many such slots there were, and through root whether the root was one.
int32_t compareMarkedSlots(BtreeFixture& t, bool* rootMarked) {
    EngineContext* context = t.context();
    const RecordFile* file = t.file();
    int32_t marked = 0;
    *rootMarked = false;
    const NodeBufferSlot* slot = context->nodeCache.headSlot;
    for (int32_t hops = 0; slot && hops < context->nodeCache.slotCount; ++hops) {
        if (slot->handle == file->identity.handle && slot->checkMark.valid) {
            SCOPED_TRACE("node " + std::to_string(slot->nodeNumber));
            ++marked;
            if (slot->nodeNumber == t.root(kIndex)) *rootMarked = true;
            NodeShape shape;
            shape.level = slot->header.level;
            shape.counted = slot->checkMark.counted != 0;
            shape.maxOverflowBytes = slot->checkMark.maxOverflowBytes;
            NodeEntryTable fresh;
            EXPECT_EQ(freshTable(slot->imageBytes + kNodeHeaderSize, slot->header, shape, context,
                                 &fresh),
                      kOk);
            expectSameEntryTable(slot->entryTable, fresh);
        }
        slot = slot->nextSlot;
    }
    return marked;
}

class KeptEntryTables : public ::testing::TestWithParam<Shape> {};

TEST_P(KeptEntryTables, AMarkKeptAcrossAStoreMatchesAFreshCheckOfTheSameBytes) {
    const Shape& shape = GetParam();
    BtreeFixture t(12);
    t.setCounted(kIndex, shape.counted);
    Trees trees(shape);
    std::vector<Entry> entries;
    uint32_t made = 0;
    int32_t rootMarkedAfterChange = 0;
    for (int32_t step = 0; step < shape.entries; ++step) {
        SCOPED_TRACE(std::string(shape.name) + ", seed " + std::to_string(shape.seed) + ", step " +
                     std::to_string(step));
        // Inserts outnumber deletes, so that the tree grows through splits while counts change.
        if (entries.empty() || trees.pick(0, 9) < 7) {
            made += static_cast<uint32_t>(trees.pick(1, 3));
            const TestKey key = trees.randomKey();
            const int32_t length = shape.maxData > 0 ? trees.pick(0, shape.maxData) : 0;
            const StatusCode status =
                t.insert(kIndex, key, made, patternData(made, length), shape.duplicates);
            if (status == kOk) {
                entries.push_back({key, made});
            } else {
                ASSERT_EQ(shape.duplicates, kUniqueKeys) << status;
            }
        } else {
            const size_t i = static_cast<size_t>(trees.pick(0, int32_t(entries.size()) - 1));
            ASSERT_EQ(t.erase(kIndex, entries[i].key, entries[i].record), kOk);
            entries[i] = entries.back();
            entries.pop_back();
        }
        bool rootMarked = false;
        compareMarkedSlots(t, &rootMarked);
        if (HasFatalFailure() || HasFailure()) return;
        if (rootMarked && t.height(kIndex) >= 2) ++rootMarkedAfterChange;
        if (step % 200 == 0) {
            ASSERT_NO_FATAL_FAILURE(compareAtEveryNode(t, trees, entries));
        }
    }
    ASSERT_GE(t.height(kIndex), 3);
    // A counted index stores the root's counts last in every change: only a mark kept across
    // that store leaves the root marked afterwards.
    if (shape.counted) {
        EXPECT_GT(rootMarkedAfterChange, shape.entries / 2);
    }
    EXPECT_EQ(t.check(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, KeptEntryTables,
    ::testing::Values(
        Shape{"ints, counted", KeyKind::kInt, true, kUniqueKeys, 8000, 0, 31},
        Shape{"ints", KeyKind::kInt, false, kUniqueKeys, 8000, 0, 32},
        Shape{"few ints, counted", KeyKind::kFewInts, true, kDuplicateKeys, 8000, 0, 33},
        Shape{"texts, counted", KeyKind::kText, true, kDuplicateKeys, 1500, 0, 34},
        Shape{"texts with data, counted", KeyKind::kText, true, kDuplicateKeys, 800, 1500, 35},
        Shape{"texts with data", KeyKind::kText, false, kDuplicateKeys, 800, 1500, 36},
        Shape{"no key, counted", KeyKind::kNone, true, kDuplicateKeys, 20000, 0, 37}),
    shapeName);

// The comparison itself, on the root of a counted index: which changed bytes keep the table.
TEST(NodeEntryTable, OnlyChangedCountsThatAreNotNegativeKeepTheTable) {
    BtreeFixture t(8);
    t.setCounted(kIndex, true);
    for (int32_t k = 1; k <= 900; ++k) ASSERT_EQ(t.insert(kIndex, TestKey::integer(k), k), kOk);
    ASSERT_GE(t.height(kIndex), 2);
    EngineContext* context = t.context();
    const int32_t root = t.root(kIndex);
    Node node{};
    ASSERT_EQ(readTreeNode(t.file(), kIndex, root, &node, context), kOk);
    ASSERT_GE(node.header.entryCount, 3);
    NodeEntryTable checked;
    {
        const NodeEntryTable* table = nodeEntryTable(&node, &context->nodeCache);
        ASSERT_NE(table, nullptr);
        checked = *table;
    }
    Bytes before;
    {
        NodeBytes bytes(&node);
        before.assign(bytes.data(), bytes.data() + node.header.usedBytes);
    }
    const int32_t last = node.header.entryCount - 1;
    const int32_t endOfFirst = checked.offset[1];
    const int32_t endOfLast = checked.offset[last + 1];
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, int32_t>> counts;  // entry, new count
        int32_t byte;                                     // -1, or a byte to flip
        bool kept;
    };
    const std::vector<Case> cases = {
        {"nothing changed", {}, -1, true},
        {"the first count", {{0, 7}}, -1, true},
        {"the last count", {{last, 123456}}, -1, true},
        {"several counts", {{0, 0}, {1, 2}, {last, 5}}, -1, true},
        {"a count at its largest", {{1, 0x7FFFFFFF}}, -1, true},
        {"a negative count", {{1, -1}}, -1, false},
        {"a count and the flags", {{0, 9}}, 0, false},
        {"the length", {}, 2, false},
        {"the record number", {}, 5, false},
        {"a key byte", {}, 12, false},
        {"the child", {}, endOfFirst - 5, false},
        {"the byte before the last count", {}, endOfLast - 5, false},
        {"the last byte", {}, endOfLast - 1, true},  // the low byte of the last count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes after = before;
        for (const auto& [entry, count] : c.counts) {
            putLong(after.data() + checked.offset[entry + 1] - 4, count, 1);
        }
        if (c.byte >= 0) after[static_cast<size_t>(c.byte)] ^= 0x01;
        NodeEntryTable table = checked;
        EXPECT_EQ(keepTableAcrossCounts(&table, before.data(), after.data()), c.kept);
        EXPECT_EQ(table.valid, c.kept ? 1 : 0);
        if (!c.kept) continue;
        NodeShape shape;
        shape.level = node.header.level;
        shape.counted = true;
        NodeEntryTable fresh;
        ASSERT_EQ(freshTable(after.data(), node.header, shape, context, &fresh), kOk);
        expectSameEntryTable(table, fresh);
    }
    // A table that is not valid, or not of a counted internal node, is never kept.
    NodeEntryTable table = checked;
    table.valid = 0;
    EXPECT_FALSE(keepTableAcrossCounts(&table, before.data(), before.data()));
    EXPECT_FALSE(keepTableAcrossCount(&table, -1, 0, 0));
    table = checked;
    table.counted = 0;
    EXPECT_FALSE(keepTableAcrossCounts(&table, before.data(), before.data()));
    EXPECT_FALSE(keepTableAcrossCount(&table, 0, 0, 1));
    // One count changed, told rather than found: the same answer and table as the comparison.
    for (int32_t entry = -1; entry <= last; ++entry) {
        const int32_t old =
            entry < 0 ? 0 : getLong(before.data() + checked.offset[entry + 1] - 4, 1);
        for (const int32_t count : {old, 0, old + 1, 0x7FFFFFFF, -1, -70000}) {
            SCOPED_TRACE("entry " + std::to_string(entry) + ", count " + std::to_string(count));
            Bytes after = before;
            if (entry >= 0) putLong(after.data() + checked.offset[entry + 1] - 4, count, 1);
            NodeEntryTable compared = checked;
            NodeEntryTable told = checked;
            EXPECT_EQ(keepTableAcrossCount(&told, entry, entry < 0 ? count : old, count),
                      keepTableAcrossCounts(&compared, before.data(), after.data()));
            ASSERT_NO_FATAL_FAILURE(expectSameEntryTable(told, compared));
        }
    }
}

// --- Tables kept across an insert into a leaf -----------------------------------------------

// Entries and pieces of a leaf, built as the tree builds them.
class LeafEntries {
public:
    explicit LeafEntries(uint32_t seed) : random_(seed) {}

    int32_t pick(int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(random_);
    }

    Bytes keyless() {
        Bytes e(kEntryHeaderBytes);
        buildSearchEntry(e.data(), nullptr, record());
        return e;
    }
    // A key entry, with data when dataLength > 0.
    Bytes keyed(int32_t dataLength) {
        const Bytes packed = pick(0, 1)
                                 ? TestKey::integer(pick(-500, 500)).packed()
                                 : TestKey::word(std::string(size_t(pick(1, 12)), 'q')).packed();
        Bytes e(kMaxEntryBytes);
        std::copy(packed.begin(), packed.end(), e.begin() + kEntryHeaderBytes);
        const Bytes data = patternData(record(), dataLength);
        buildEntryAroundKey(e.data(), int32_t(packed.size()), record(), data.data(), dataLength);
        e.resize(size_t(entryLength(e.data())));
        return e;
    }
    // An entry with data cut in two: the entry, marked continued, then its piece.
    std::pair<Bytes, Bytes> cut() {
        Bytes e = keyed(pick(30, 120));
        const int32_t length = int32_t(e.size());
        const int32_t room = length - pick(kMinSplitBytes, 20);
        Bytes whole(e.begin(), e.end());
        uint8_t pieceHeader[kPieceHeaderBytes];
        splitEntry(whole.data(), whole.data() + room, pieceHeader);
        Bytes piece(pieceHeader, pieceHeader + kPieceHeaderBytes);
        piece.insert(piece.end(), e.begin() + room, e.end());
        whole.resize(size_t(room));
        return {whole, piece};
    }

private:
    uint32_t record() { return static_cast<uint32_t>(pick(1, 100000)); }
    std::mt19937 random_;
};

// Random leaves (a piece first, entries with and without keys and data, cut entries with their
// pieces, a cut entry last) and every entry kind inserted at every slot: the table is kept
// exactly when the leaf with a key entry that continues nothing passes a fresh check, and then
// it is what that check fills; an entry that fails on its own is never offered.
TEST(NodeEntryTable, AnInsertKeepsTheLeafTableExactlyWhenTheLeafWithTheEntryPasses) {
    constexpr uint32_t kSeed = 91;
    SCOPED_TRACE("seed " + std::to_string(kSeed));
    LeafEntries make(kSeed);
    EngineContext* context = nullptr;
    BtreeFixture t(4);
    context = t.context();
    NodeShape shape;
    shape.level = 0;
    shape.maxOverflowBytes = 1 << 20;
    int32_t kept = 0;
    int32_t refused = 0;
    for (int32_t round = 0; round < 400; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<Bytes> parts;
        if (make.pick(0, 3) == 0) parts.push_back(make.cut().second);
        const int32_t wanted = make.pick(0, round % 3 == 0 ? 150 : 30);
        for (int32_t i = 0; i < wanted; ++i) {
            switch (make.pick(0, 5)) {
                case 0:
                case 1:
                    parts.push_back(make.keyless());
                    break;
                case 2:
                    parts.push_back(make.keyed(0));
                    break;
                case 3:
                    parts.push_back(make.keyed(make.pick(1, 40)));
                    break;
                default: {
                    auto [entry, piece] = make.cut();
                    parts.push_back(entry);
                    parts.push_back(piece);
                }
            }
        }
        if (make.pick(0, 3) == 0) parts.push_back(make.cut().first);
        Bytes before;
        std::vector<int32_t> offsets;
        for (const Bytes& part : parts) {
            offsets.push_back(int32_t(before.size()));
            before.insert(before.end(), part.begin(), part.end());
        }
        offsets.push_back(int32_t(before.size()));
        if (before.size() > size_t(kNodeDataSize) - 200) continue;
        NodeHeader header{};
        header.entryCount = static_cast<uint16_t>(parts.size());
        header.usedBytes = int32_t(before.size());
        NodeEntryTable checked;
        ASSERT_EQ(freshTable(before.data(), header, shape, context, &checked), kOk);
        const int32_t count = int32_t(parts.size());
        for (int32_t slot = 0; slot <= count; ++slot) {
            const auto [cutEntry, cutPiece] = make.cut();
            const std::vector<Bytes> candidates = {
                make.keyless(), make.keyed(0), make.keyed(make.pick(1, 60)), cutEntry, cutPiece};
            for (size_t c = 0; c < candidates.size(); ++c) {
                SCOPED_TRACE("slot " + std::to_string(slot) + ", entry kind " + std::to_string(c));
                const Bytes& e = candidates[c];
                const int32_t length = int32_t(e.size());
                Bytes after(before.begin(), before.begin() + offsets[size_t(slot)]);
                after.insert(after.end(), e.begin(), e.end());
                after.insert(after.end(), before.begin() + offsets[size_t(slot)], before.end());
                NodeHeader grown = header;
                grown.entryCount = static_cast<uint16_t>(count + 1);
                grown.usedBytes = int32_t(after.size());
                NodeEntryTable fresh;
                const bool passes = freshTable(after.data(), grown, shape, context, &fresh) == kOk;
                ASSERT_EQ(checkNodeEntries(e.data(), length, 1, shape, context, nullptr), kOk);
                NodeEntryTable table = checked;
                const bool keep = keepTableAcrossInsert(&table, before.data(), slot,
                                                        offsets[size_t(slot)], e[0], length);
                const bool plainKey = !(e[0] & kEntryContinued) && (e[0] & kEntryKey);
                if (plainKey) {
                    ASSERT_EQ(keep, passes);
                } else {
                    ASSERT_FALSE(keep);
                }
                if (keep) {
                    ++kept;
                    ASSERT_NO_FATAL_FAILURE(expectSameEntryTable(table, fresh));
                } else {
                    ++refused;
                    ASSERT_EQ(table.valid, 0);
                }
            }
        }
    }
    // Both answers come up often, and a leaf too long for a table keeps its check.
    EXPECT_GT(kept, 1000);
    EXPECT_GT(refused, 1000);
    // A table that is not valid, or not of a leaf, is never kept; nor one for another offset.
    NodeEntryTable table{};
    const Bytes e = make.keyless();
    EXPECT_FALSE(keepTableAcrossInsert(&table, e.data(), 0, 0, e[0], int32_t(e.size())));
    NodeHeader header{};
    header.entryCount = 1;
    header.usedBytes = int32_t(e.size());
    ASSERT_EQ(freshTable(e.data(), header, shape, context, &table), kOk);
    NodeEntryTable wrong = table;
    EXPECT_FALSE(keepTableAcrossInsert(&wrong, e.data(), 1, 3, e[0], int32_t(e.size())));
    wrong = table;
    wrong.level = 1;
    EXPECT_FALSE(keepTableAcrossInsert(&wrong, e.data(), 0, 0, e[0], int32_t(e.size())));
}

}  // namespace
}  // namespace quor_test
