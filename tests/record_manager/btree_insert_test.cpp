#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "btree_fixture.h"
#include "btree_support.h"
#include "engine_context_layout.h"
#include "free_lists.h"
#include "node_cache.h"

namespace quor_test {
namespace {

using namespace tundril;

constexpr int16_t kIndex = 9;

TEST(BtreeInsert, AnEmptyIndexGetsItsRootLeafFirst) {
    BtreeFixture t;
    EXPECT_EQ(t.root(kIndex), kNoNode);
    ASSERT_EQ(t.insert(kIndex, TestKey::integer(5), 1), kOk);
    EXPECT_NE(t.root(kIndex), kNoNode);
    const Found found = t.search(kIndex, TestKey::integer(5), 1);
    EXPECT_EQ(found.result, kOk);
    EXPECT_EQ(found.tie, 0);
    EXPECT_EQ(found.record, 1u);
    EXPECT_EQ(t.check(), "");
}

TEST(BtreeInsert, AscendingInsertsLeaveFullLeavesAndASoundTree) {
    BtreeFixture t;
    for (int32_t k = 1; k <= 3000; ++k)
        ASSERT_EQ(t.insert(kIndex, TestKey::integer(k), k), kOk) << k;
    EXPECT_EQ(t.check(), "");
    EXPECT_GE(t.height(kIndex), 2);
    for (int32_t k = 1; k <= 3000; k += 97) {
        const Found found = t.search(kIndex, TestKey::integer(k), k);
        EXPECT_EQ(found.result, kOk);
        EXPECT_EQ(found.record, static_cast<uint32_t>(k));
    }
}

}  // namespace
}  // namespace quor_test

namespace quor_test {
namespace {

using namespace tundril;

constexpr int16_t kOther = 10;

TEST(BtreeInsertRules, DuplicatesNeedDifferentRecordNumbers) {
    BtreeFixture t;
    EXPECT_EQ(t.insert(kOther, TestKey::integer(5), 1, {}, 'D'), kOk);
    EXPECT_EQ(t.insert(kOther, TestKey::integer(5), 2, {}, 'D'), kOk);
    EXPECT_EQ(t.insert(kOther, TestKey::integer(5), 2, {}, 'D'), kDuplicateKey);
    EXPECT_EQ(t.insert(kOther, TestKey::integer(5), 3, {}, 'U'), kDuplicateKey);
    EXPECT_EQ(t.insert(kOther, TestKey::integer(6), 3, {}, 'U'), kOk);
    EXPECT_EQ(t.check(), "");
}

TEST(BtreeInsertRules, AUniqueIndexSeesAnEqualKeyAtTheStartOfTheNextLeaf) {
    BtreeFixture t;
    for (int32_t k = 1; k <= 400; ++k)
        ASSERT_EQ(t.insert(kOther, TestKey::integer(k), k, {}, 'U'), kOk);
    // Every key refused again, whichever leaf it starts, and with record numbers on both
    // sides of it; also those that are negative when compared signed.
    for (int32_t k = 1; k <= 400; ++k) {
        for (uint32_t record : {0u, 1u, 999u, 0x80000001u, 0xFFFFFFFEu}) {
            ASSERT_EQ(t.insert(kOther, TestKey::integer(k), record, {}, 'U'), kDuplicateKey)
                << k << " " << record;
        }
    }
    EXPECT_EQ(t.check(), "");
}

TEST(BtreeInsertRules, NegativeRecordNumbersDoNotEscapeTheUniqueTest) {
    BtreeFixture t;
    ASSERT_EQ(t.insert(kOther, TestKey::integer(7), 0x80000005u, {}, 'U'), kOk);
    EXPECT_EQ(t.insert(kOther, TestKey::integer(7), 9, {}, 'U'), kDuplicateKey);
    EXPECT_EQ(t.insert(kOther, TestKey::integer(7), 0x80000001u, {}, 'U'), kDuplicateKey);
}

TEST(BtreeInsertRules, AReplacementKeepsOneEntryAndFreesTheOldChain) {
    BtreeFixture t;
    ASSERT_EQ(t.replace(kOther, TestKey::integer(1), 1, patternData(1, 5000)), kOk);
    const int32_t highWater = t.file()->highWater;
    ASSERT_EQ(t.replace(kOther, TestKey::integer(1), 1, patternData(2, 100)), kOk);
    EXPECT_EQ(t.search(kOther, TestKey::integer(1), 1).data, patternData(2, 100));
    EXPECT_EQ(t.step(kOther, kStepNext).result, kNotFound);
    EXPECT_EQ(t.check(), "");  // every block of the old chain is on a free list
    ASSERT_EQ(t.replace(kOther, TestKey::integer(1), 1, patternData(3, 5000)), kOk);
    EXPECT_EQ(t.file()->highWater, highWater);
    EXPECT_EQ(t.search(kOther, TestKey::integer(1), 1).data, patternData(3, 5000));
}

TEST(BtreeInsertRules, AscendingFillsLeaveFullLeavesRandomOrderAboutHalf) {
    auto fill = [](const std::vector<int32_t>& keys) {
        BtreeFixture t;
        for (int32_t k : keys) EXPECT_EQ(t.insert(kOther, TestKey::integer(k), k), kOk);
        EXPECT_EQ(t.check(), "");
        Node node{};
        EXPECT_EQ(readTreeNode(t.file(), kOther, t.root(kOther), &node, t.context()), kOk);
        while (node.header.level > 0) {
            EXPECT_EQ(readTreeNode(t.file(), kOther, node.header.firstChild, &node, t.context()),
                      kOk);
        }
        int64_t used = 0;
        int32_t leaves = 0;
        for (;;) {
            if (node.header.next == kNoNode) break;  // the last leaf is not full yet
            used += node.header.usedBytes;
            ++leaves;
            EXPECT_EQ(readTreeNode(t.file(), kOther, node.header.next, &node, t.context()), kOk);
        }
        return leaves > 0 ? static_cast<double>(used) / leaves : 0.0;
    };
    std::vector<int32_t> keys;
    for (int32_t k = 1; k <= 3000; ++k) keys.push_back(k);
    EXPECT_GT(fill(keys), 998 - 15);  // entries of 15 bytes
    std::vector<int32_t> shuffled = keys;
    uint32_t x = 7;
    for (size_t i = shuffled.size() - 1; i > 0; --i) {
        x = x * 1103515245u + 12345u;
        std::swap(shuffled[i], shuffled[(x >> 8) % (i + 1)]);
    }
    const double random = fill(shuffled);
    EXPECT_GT(random, 998 * 0.5);
    EXPECT_LT(random, 998 * 0.85);
    std::vector<int32_t> descending(keys.rbegin(), keys.rend());
    EXPECT_GT(fill(descending), 998 * 0.4);
}

// Every lock of an insert that writes an overflow chain and splits, failed in turn: the insert
// either fails or its entry is there with its data, beside all the others.
TEST(BtreeInsertRules, AnInsertWhoseLockFailsNeverAnswersSuccessWithoutItsEntry) {
    for (int nth = 1;; ++nth) {
        SCOPED_TRACE(nth);
        BtreeFixture t(4);
        ASSERT_NO_FATAL_FAILURE(t.fillMixed(kOther, 60));
        bool struck = false;
        const StatusCode got = t.withNthLockFailing(
            nth, [&] { return t.insert(kOther, TestKey::integer(61), 99, patternData(99, 2500)); },
            &struck);
        if (!struck) {
            EXPECT_EQ(got, kOk);  // no lock failed: the insert ran whole
            break;
        }
        if (got != kOk) {
            EXPECT_LT(got, 0);
            continue;
        }
        EXPECT_EQ(t.search(kOther, TestKey::integer(61), 99).data, patternData(99, 2500));
        for (int32_t k = 1; k <= 60; ++k)
            EXPECT_EQ(t.search(kOther, TestKey::integer(2 * k), k).result, kOk) << k;
        EXPECT_EQ(t.logical(kOther, 61).result, kOk);
        EXPECT_EQ(t.checkTrees(), "");
        if (::testing::Test::HasFailure()) return;
    }
}


// A unique insert against the plain way of the same work: a search for the key with the lowest
// record number (the duplicate test), then an insert that allows duplicates. Random inserts of
// unique and duplicate keys and deletes, so that separators of deleted keys stay behind in the
// internal nodes and keys come back with other record numbers: the answers and, after a
// reopen, every byte of the two files are the same, and the model's keys are all there.
struct UniqueCase {
    const char* name;
    bool counted;
    int keyDomain;
    int32_t dataBytes;
    int duplicatePercent;  // inserts that allow duplicates, so that equal keys pile up
};

class UniqueInsertDifferential : public ::testing::TestWithParam<UniqueCase> {};

TEST_P(UniqueInsertDifferential, AnswersAndFilesMatchTheSearchThenInsert) {
    const UniqueCase& c = GetParam();
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(::testing::Message() << c.name << " seed " << seed);
        BtreeFixture unique(50, "unique");
        BtreeFixture plain(50, "plain");
        unique.setCounted(kOther, c.counted);
        plain.setCounted(kOther, c.counted);
        std::mt19937 rng(seed);
        std::map<int32_t, std::set<uint32_t>> model;  // key -> record numbers
        uint32_t nextRecord = 1;
        for (int op = 0; op < 4000; ++op) {
            const int32_t k = static_cast<int32_t>(rng() % static_cast<uint32_t>(c.keyDomain));
            const TestKey key = TestKey::integer(k);
            const int roll = static_cast<int>(rng() % 100);
            if (roll < 30 && !model.empty()) {
                auto it = model.lower_bound(k);
                if (it == model.end()) it = model.begin();
                const uint32_t record = *it->second.begin();
                const TestKey gone = TestKey::integer(it->first);
                ASSERT_EQ(unique.erase(kOther, gone, record), kOk) << op;
                ASSERT_EQ(plain.erase(kOther, gone, record), kOk) << op;
                it->second.erase(record);
                if (it->second.empty()) model.erase(it);
                continue;
            }
            // Record numbers on both sides of those deleted, some negative when signed.
            uint32_t record = nextRecord++;
            if (rng() % 4 == 0) record = rng() % nextRecord;
            if (rng() % 16 == 0) record = 0x80000000u + rng() % 64;
            const Bytes data = c.dataBytes > 0 ? patternData(record, c.dataBytes) : Bytes{};
            if (roll < 30 + c.duplicatePercent) {
                const StatusCode got = unique.insert(kOther, key, record, data, 'D');
                ASSERT_EQ(got, plain.insert(kOther, key, record, data, 'D')) << op;
                if (got == kOk) model[k].insert(record);
                continue;
            }
            const Found probe = plain.search(kOther, key, 0xFFFFFFFFu);
            ASSERT_GE(probe.result, 0) << op;
            const bool held = probe.result == kOk;
            const StatusCode expected =
                held ? kDuplicateKey : plain.insert(kOther, key, record, data, 'D');
            ASSERT_EQ(unique.insert(kOther, key, record, data, 'U'), expected) << op;
            ASSERT_EQ(held, model.count(k) > 0) << op;
            if (expected == kOk) model[k].insert(record);
            if (op % 1000 == 999) {
                unique.reopen();
                plain.reopen();
                ASSERT_EQ(unique.scratch().bytes(), plain.scratch().bytes()) << op;
            }
        }
        EXPECT_GE(unique.height(kOther), 2);
        unique.reopen();
        plain.reopen();
        EXPECT_EQ(unique.scratch().bytes(), plain.scratch().bytes());
        for (const auto& [k, records] : model) {
            for (uint32_t record : records)
                ASSERT_EQ(unique.search(kOther, TestKey::integer(k), record).result, kOk) << k;
        }
        EXPECT_EQ(unique.check(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UniqueInsertDifferential,
    ::testing::Values(UniqueCase{"narrow keys", false, 300, 0, 0},
                      UniqueCase{"counted with data", true, 600, 60, 0},
                      UniqueCase{"equal keys piled up", true, 200, 20, 25},
                      UniqueCase{"long data in pieces", false, 400, 700, 5}),
    [](const ::testing::TestParamInfo<UniqueCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

// The same comparison on a tree whose nodes are out of order on disk (a damaged file that the
// entry checks still pass): separators of the root and the keys of two leaves are shuffled, so
// that a search with the lowest record number and one with the record's own number can take
// other children or stop at other slots.
TEST(UniqueInsertOnShuffledNodes, GivesTheSameAnswersAndBytes) {
    for (bool counted : {false, true}) {
        SCOPED_TRACE(counted ? "counted" : "plain");
        BtreeFixture unique(50, "unique");
        BtreeFixture plain(50, "plain");
        for (BtreeFixture* t : {&unique, &plain}) {
            t->setCounted(kOther, counted);
            for (int32_t r = 1; r <= 300; ++r)
                ASSERT_EQ(t->insert(kOther, TestKey::integer(2 * r), r, patternData(r, 20)), kOk);
            t->reopen();
        }
        ASSERT_GE(unique.height(kOther), 2);
        // Where the key values of a node's entries lie in the file (a long key: 7 header
        // bytes, the key's length, its type byte, then the value).
        auto valueOffsets = [&](int32_t number, Node* node) {
            std::vector<int64_t> at;
            EXPECT_EQ(readTreeNode(unique.file(), kOther, number, node, unique.context()), kOk);
            NodeBytes bytes(node);
            const uint8_t* e = bytes.data();
            for (int32_t i = 0; i < node->header.entryCount; ++i, e += entryLength(e)) {
                at.push_back(1024 + 1024 * int64_t{number} + kNodeHeaderSize +
                             (e - bytes.data()) + kEntryHeaderBytes + 3);
            }
            return at;
        };
        Node node{};
        const std::vector<int64_t> root = valueOffsets(unique.root(kOther), &node);
        std::vector<int32_t> leaves = {node.header.firstChild};
        {
            NodeBytes bytes(&node);
            leaves.push_back(static_cast<int32_t>(entryChild(bytes.data())));
        }
        const Bytes current = unique.scratch().bytes();
        auto valueAt = [&](int64_t offset) {
            return Bytes(current.begin() + offset, current.begin() + offset + 4);
        };
        std::vector<std::pair<int64_t, Bytes>> patches;
        // Root separators in reverse order; the two first leaves' keys reversed.
        for (size_t i = 0; i < root.size(); ++i)
            patches.emplace_back(root[i], valueAt(root[root.size() - 1 - i]));
        for (int32_t leaf : leaves) {
            const std::vector<int64_t> keys = valueOffsets(leaf, &node);
            for (size_t i = 0; i < keys.size(); ++i)
                patches.emplace_back(keys[i], valueAt(keys[keys.size() - 1 - i]));
        }
        for (BtreeFixture* t : {&unique, &plain}) {
            for (const auto& [offset, bytes] : patches) t->scratch().patch(offset, bytes);
            t->reopen();
        }
        ASSERT_EQ(unique.scratch().bytes(), plain.scratch().bytes());
        ASSERT_NE(unique.scratch().bytes(), current);
        EXPECT_NE(unique.checkTrees(), "");  // out of order indeed
        std::mt19937 rng(5);
        int refused = 0;
        for (int op = 0; op < 1500; ++op) {
            const TestKey key = TestKey::integer(static_cast<int32_t>(rng() % 700));
            const uint32_t record = 1000 + static_cast<uint32_t>(op);
            if (rng() % 10 == 0) {
                ASSERT_EQ(unique.insert(kOther, key, record, {}, 'D'),
                          plain.insert(kOther, key, record, {}, 'D'))
                    << op;
                continue;
            }
            const Found probe = plain.search(kOther, key, 0xFFFFFFFFu);
            StatusCode expected = probe.result;
            if (probe.result >= 0)
                expected = probe.result == kOk ? kDuplicateKey
                                               : plain.insert(kOther, key, record, {}, 'D');
            const StatusCode got = unique.insert(kOther, key, record, {}, 'U');
            ASSERT_EQ(got, expected) << op;
            refused += got == kDuplicateKey;
        }
        EXPECT_GT(refused, 0);
        unique.reopen();
        plain.reopen();
        EXPECT_EQ(unique.scratch().bytes(), plain.scratch().bytes());
    }
}

// Counted indexes of every height under random inserts, some cut across leaves, and deletes:
// the record counts each insert stores up the tree (a parent's taken from its slot's table after
// its store) agree with the tree's entries, and every logical position delivers the model's
// entry there.
TEST(BtreeInsertCounts, CountsStoredUpTheTreeMatchASortedModel) {
    for (const uint32_t seed : {61u, 62u, 63u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto pick = [&](int32_t low, int32_t high) {
            return std::uniform_int_distribution<int32_t>(low, high)(random);
        };
        BtreeFixture t(seed == 63u ? 6 : 24);
        t.setCounted(kIndex, true);
        std::vector<std::pair<int32_t, uint32_t>> model;  // key, record
        uint32_t made = 0;
        for (int32_t step = 1; step <= 2500; ++step) {
            if (model.empty() || pick(0, 9) < 8) {
                const int32_t key = pick(0, seed == 62u ? 40 : 5000);
                const int32_t length = pick(0, 9) == 0 ? pick(300, 2000) : pick(0, 60);
                ++made;
                ASSERT_EQ(t.insert(kIndex, TestKey::integer(key), made, patternData(made, length)),
                          kOk);
                model.push_back({key, made});
            } else {
                const size_t i = static_cast<size_t>(pick(0, int32_t(model.size()) - 1));
                ASSERT_EQ(t.erase(kIndex, TestKey::integer(model[i].first), model[i].second),
                          kOk);
                model[i] = model.back();
                model.pop_back();
            }
            if (step % 250 != 0) continue;
            SCOPED_TRACE("step " + std::to_string(step));
            ASSERT_EQ(t.checkTrees(), "");
            std::sort(model.begin(), model.end());
            for (int32_t n = 0; n < 40; ++n) {
                const int32_t position = pick(1, int32_t(model.size()));
                const Found found = t.logical(kIndex, position);
                ASSERT_EQ(found.result, kOk) << position;
                ASSERT_EQ(found.record, model[size_t(position - 1)].second) << position;
            }
        }
        ASSERT_GE(t.height(kIndex), 3);
    }
}

}  // namespace
}  // namespace quor_test
