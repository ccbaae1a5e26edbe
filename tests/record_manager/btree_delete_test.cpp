/*
 * Deletes entries from B-tree indexes and checks the answers, the stored counts, the free lists
 * and what is left in the tree. A test fills a BtreeFixture, deletes by key and record number or
 * through the index's cursor, then looks again by search, step or logical position. Entries sort
 * by key and then by record number, so a delete has to name both. A search leaves the index's
 * cursor on what it found, and eraseCurrent and replaceCurrentData act on that entry, so the order
 * of calls matters. The last test replaces the current entry's data instead of deleting it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "btree_fixture.h"
#include "btree_support.h"
#include "index_cursor.h"
#include "node_cache.h"

namespace quor_test {
namespace {

using namespace tundril;

constexpr int16_t kIndex = 9;

int32_t freeCount(const BtreeFixture& t, int list) {
    return t.file()->freeLists[list].count;
}

TEST(BtreeDelete, AbsentKeysAnswerAsASearchWouldAndChangeNothing) {
    BtreeFixture t;
    for (int32_t k = 1; k <= 5; ++k) ASSERT_EQ(t.insert(kIndex, TestKey::integer(10 * k), k), kOk);
    EXPECT_EQ(t.erase(kIndex, TestKey::integer(20), 99), kPositionedOnGreater);  // 20/2 < 20/99
    // 20/1 sorts just before 20/2, so the descent stops on an entry with the same key and another
    // record number. For 20/99 above, the stop is already 30/3, hence the different answer.
    EXPECT_EQ(t.erase(kIndex, TestKey::integer(20), 1), kFoundOtherRecord);
    EXPECT_EQ(t.erase(kIndex, TestKey::integer(25), 1), kPositionedOnGreater);
    EXPECT_EQ(t.erase(kIndex, TestKey::integer(60), 1), kNotFound);
    for (int32_t k = 1; k <= 5; ++k)
        EXPECT_EQ(t.search(kIndex, TestKey::integer(10 * k), k).result, kOk);
    BtreeFixture empty;
    // Without a single entry there is nothing greater to stop on, so the answer is kNotFound. The
    // delete through the cursor fails earlier, because no search has given it a current entry.
    EXPECT_EQ(empty.erase(kIndex, TestKey::integer(1), 1), kNotFound);
    EXPECT_EQ(empty.eraseCurrent(kIndex), kNoCurrentRecord);
}

// The delete of an entry that a search has just read takes it from the leaf where the search
// left the index's cursor, when the entry is still there; wherever the cursor stands, the file
// ends as the delete by a descent leaves it.
struct ReadEntryCase {
    const char* name;
    bool counted;
    uint32_t readFirst;  // 0: no search before the delete
    // Inserts after the read move entries between leaves, so the place held in the cursor may no
    // longer be that of the entry.
    bool splitAfterRead;
};

TEST(BtreeDelete, AReadEntryGoesAsADeleteByADescentTakesIt) {
    constexpr uint32_t kGone = 400;
    const ReadEntryCase cases[] = {
        {"the entry read", false, kGone, false},
        {"another entry read", false, 8, false},
        {"the entry read, then its leaf split", false, kGone, true},
        {"nothing read", false, 0, false},
        {"a counted index", true, kGone, false},
    };
    for (const ReadEntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        BtreeFixture read(50, "read");
        BtreeFixture descent(50, "descent");
        // Both files get the same calls in the same order, so a difference in their bytes at the
        // end can only come from the way of deleting.
        for (BtreeFixture* t : {&read, &descent}) {
            t->setCounted(kIndex, c.counted);
            for (uint32_t r = 2; r <= 800; r += 2)
                ASSERT_EQ(t->insert(kIndex, TestKey::none(), r, patternData(r, 100)), kOk);
            if (c.readFirst != 0) {
                ASSERT_EQ(t->search(kIndex, TestKey::none(), c.readFirst).result, kOk);
            }
            if (c.splitAfterRead) {
                // The odd numbers 301 to 499 fall between the even ones on both sides of 400.
                // These 100 entries of 100 data bytes need far more room than the leaves there
                // have left, so the leaf that was read must split.
                for (uint32_t r = 301; r <= 499; r += 2)
                    ASSERT_EQ(t->insert(kIndex, TestKey::none(), r, patternData(r, 100)), kOk);
            }
        }
        ASSERT_EQ(deleteReadEntry(read.file(), kIndex, kGone, read.context()), kOk);
        ASSERT_EQ(descent.erase(kIndex, TestKey::none(), kGone), kOk);
        // The keys are empty and the record number alone orders the entries, so the search for 400
        // now stops on a greater one.
        EXPECT_EQ(read.search(kIndex, TestKey::none(), kGone).tie, kCompareGreater);
        // A record number never stored is refused as the descent refuses it.
        EXPECT_EQ(deleteReadEntry(read.file(), kIndex, kGone + 1000, read.context()),
                  descent.erase(kIndex, TestKey::none(), kGone + 1000));
        EXPECT_EQ(read.check(), "");
        read.reopen();
        descent.reopen();
        EXPECT_TRUE(read.scratch().bytes() == descent.scratch().bytes());
    }
}

TEST(BtreeDelete, EmptiedLeavesStayLinkedAndSeparatorsStay) {
    BtreeFixture t;
    for (int32_t k = 1; k <= 500; ++k) ASSERT_EQ(t.insert(kIndex, TestKey::integer(k), k), kOk);
    const int32_t highWater = t.file()->highWater;
    // At about 15 bytes an entry, 500 entries take some eight leaves of 998 bytes. Deleting 1 to
    // 499 empties all but the last of them.
    for (int32_t k = 1; k <= 499; ++k) ASSERT_EQ(t.erase(kIndex, TestKey::integer(k), k), kOk);
    EXPECT_EQ(t.check(), "");
    EXPECT_EQ(t.file()->highWater, highWater);  // nothing merged, nothing freed
    // The first entry is now in the last leaf, so the step has to pass through the emptied leaves
    // by their links. The step back from it must run through them again and report the end, not an
    // error.
    EXPECT_EQ(t.step(kIndex, kStepFirst).record, 500u);
    EXPECT_EQ(t.step(kIndex, kStepPrevious).result, kNotFound);
    EXPECT_EQ(t.step(kIndex, kStepLast).record, 500u);
    ASSERT_EQ(t.erase(kIndex, TestKey::integer(500), 500), kOk);
    EXPECT_EQ(t.step(kIndex, kStepFirst).result, kNotFound);
    EXPECT_EQ(t.step(kIndex, kStepLast).result, kNotFound);
    // The empty tree takes entries again.
    ASSERT_EQ(t.insert(kIndex, TestKey::integer(250), 1), kOk);
    EXPECT_EQ(t.step(kIndex, kStepFirst).record, 1u);
    EXPECT_EQ(t.check(), "");
}

TEST(BtreeDelete, AnEntryCutAcrossTwoLeavesLeavesBothAndItsChainGoesBack) {
    BtreeFixture t;
    t.fillWithCutEntries(kIndex, 12);
    const uint32_t cut = t.findEntryCutAcrossLeaves(kIndex, 12).record;
    // Record 0 means that no cut entry was found. Without this stop the test could pass without
    // deleting one.
    ASSERT_NE(cut, 0u);
    const int32_t freeBefore = freeCount(t, 0);
    ASSERT_EQ(t.erase(kIndex, TestKey::integer(static_cast<int32_t>(cut)), cut), kOk);
    EXPECT_EQ(freeCount(t, 0), freeBefore + 1);  // 1,500 bytes: one overflow node of 998
    EXPECT_EQ(t.check(), "");
    for (uint32_t r = 1; r <= 12; ++r) {
        const Found found = t.search(kIndex, TestKey::integer(static_cast<int32_t>(r)), r);
        if (r == cut) {
            // Only an exact match is ruled out, since the answer depends on whether a greater
            // entry follows the deleted one.
            EXPECT_NE(found.tie == 0 && found.result == kOk, true);
        } else {
            EXPECT_EQ(found.data, patternData(r, 1500)) << r;
        }
    }
}

TEST(BtreeDelete, EveryBlockOfAChainGoesToTheListOfItsSize) {
    BtreeFixture t;
    // 163 x 998 bytes in the chain: extents of 100, 50, 5 and 2 nodes, then three single
    // nodes (998, 998 and 14 bytes).
    const int32_t length = 163 * 998 + 5;
    const Bytes data = patternData(1, length);
    ASSERT_EQ(t.insert(kIndex, TestKey::integer(1), 1, data), kOk);
    ASSERT_EQ(t.check(), "");
    ASSERT_EQ(t.search(kIndex, TestKey::integer(1), 1).data, data);
    int32_t before[7];
    for (int list = 0; list < 7; ++list) before[list] = freeCount(t, list);
    ASSERT_EQ(t.erase(kIndex, TestKey::integer(1), 1), kOk);
    // Indexed by free list: list 0 takes the three single nodes, lists 1 and 2 the extents of 2
    // and 5 nodes, lists 5 and 6 those of 50 and 100.
    const int32_t expected[7] = {3, 1, 1, 0, 0, 1, 1};
    for (int list = 0; list < 7; ++list) {
        EXPECT_EQ(freeCount(t, list) - before[list], expected[list]) << "list " << list;
    }
    EXPECT_EQ(t.check(), "");
    // The same chain again reuses the freed blocks: the file does not grow.
    const int32_t highWater = t.file()->highWater;
    ASSERT_EQ(t.insert(kIndex, TestKey::integer(2), 2, data), kOk);
    EXPECT_EQ(t.file()->highWater, highWater);
    EXPECT_EQ(t.search(kIndex, TestKey::integer(2), 2).data, data);
    EXPECT_EQ(t.check(), "");
}

TEST(BtreeDelete, TheCursorKeepsTheDeletedEntrysKeyWithoutAPlace) {
    BtreeFixture t;
    for (int32_t k = 1; k <= 3; ++k) ASSERT_EQ(t.insert(kIndex, TestKey::integer(k), k), kOk);
    ASSERT_EQ(t.search(kIndex, TestKey::integer(2), 2).result, kOk);
    ASSERT_EQ(t.eraseCurrent(kIndex), kOk);
    IndexCursor* cursor = derefCursor(t.file(), kIndex);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->recordNumber, 2);
    // The cursor still knows which entry it stood on, but -1 for node and slot says that it has no
    // place in the tree.
    EXPECT_EQ(cursor->node, -1);
    EXPECT_EQ(cursor->slot, -1);
    endDerefCursor(t.file(), kIndex);
    // The key and record number kept in the cursor are looked up again, and the search for 2/2
    // stops on 3/3.
    EXPECT_EQ(t.eraseCurrent(kIndex), kPositionedOnGreater);  // already gone
}

TEST(BtreeDelete, CountedIndexesKeepTheirCountsThroughDeletes) {
    BtreeFixture t;
    t.setCounted(kIndex, true);
    for (int32_t k = 1; k <= 800; ++k)
        ASSERT_EQ(t.insert(kIndex, TestKey::integer(k % 97), k), kOk);
    for (int32_t k = 1; k <= 800; k += 3)
        ASSERT_EQ(t.erase(kIndex, TestKey::integer(k % 97), k), kOk);
    EXPECT_EQ(t.check(), "");
    int32_t n = 0;
    for (Found f = t.step(kIndex, kStepFirst); f.result == kOk; f = t.step(kIndex, kStepNext)) {
        ++n;
        EXPECT_EQ(t.logical(kIndex, n).record, f.record);
        // Puts the cursor back on f, so the next step goes on from there whatever the logical
        // lookup did to it. The key is recomputed from the record number, as in the fill.
        ASSERT_EQ(t.search(kIndex, TestKey::integer(static_cast<int32_t>(f.record % 97)), f.record)
                      .result,
                  kOk);
    }
    // The deletes took 1, 4, 7 and so on up to 799, which is 267 entries.
    EXPECT_EQ(n, 800 - 267);
}

// Deletes of every kind (pieces in the same leaf and in the next, overflow chains, leaves
// emptied) among inserts, in a counted index of duplicate keys: the stored counts stay those
// the entries give and every logical position names the model's entry.
TEST(BtreeDelete, RandomDeletesKeepCountsAndPositionsOfASortedModel) {
    for (uint32_t seed : {7u, 20261226u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        BtreeFixture t(12);
        t.setCounted(kIndex, true);
        std::mt19937 random(seed);
        std::vector<std::pair<int32_t, uint32_t>> model;  // (key, record), sorted
        uint32_t nextRecord = 1;
        for (int op = 0; op < 1200; ++op) {
            // Two in five operations delete at first, then four in five. The model grows to about
            // 120 entries by operation 600, then shrinks and stays near empty, so leaves are
            // emptied and filled again. The test for an empty model must come first, as the modulo
            // below would divide by zero.
            const bool remove = !model.empty() && random() % 5 < (op < 600 ? 2u : 4u);
            if (remove) {
                const size_t at = random() % model.size();
                const auto [key, record] = model[at];
                ASSERT_EQ(t.erase(kIndex, TestKey::integer(key), record), kOk) << op;
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
            } else {
                const auto key = static_cast<int32_t>(random() % 60);
                const uint32_t record = nextRecord++;
                const uint32_t pick = random() % 10;
                const int32_t length = pick < 2 ? 1500 : pick < 6 ? 200 : 0;
                ASSERT_EQ(t.insert(kIndex, TestKey::integer(key), record,
                                   patternData(record, length)),
                          kOk)
                    << op;
                const std::pair<int32_t, uint32_t> entry{key, record};
                // Pairs compare by key and then by record number, which is the order of the index,
                // so model[n] is the entry at logical position n + 1.
                model.insert(std::lower_bound(model.begin(), model.end(), entry), entry);
            }
            if (op % 50 != 49) continue;
            ASSERT_EQ(t.check(), "") << op;
            for (size_t n = 0; n < model.size(); n += 1 + random() % 7) {
                ASSERT_EQ(t.logical(kIndex, static_cast<int32_t>(n + 1)).record, model[n].second)
                    << op << " at " << n + 1;
            }
            EXPECT_EQ(t.logical(kIndex, static_cast<int32_t>(model.size() + 1)).result,
                      kNotFound);
        }
    }
}

TEST(BtreeDelete, ADeleteWhoseLockFailsNeverAnswersSuccessWithTheTreeDamaged) {
    // The loop has no limit of its own: it ends once nth exceeds the number of locks the delete
    // takes and none is struck. A new fixture in each round keeps the effects of one failure out
    // of the next.
    for (int nth = 1;; ++nth) {
        SCOPED_TRACE(nth);
        BtreeFixture t(4);
        ASSERT_NO_FATAL_FAILURE(t.fillMixed(kIndex, 60));
        bool struck = false;
        const StatusCode got = t.withNthLockFailing(
            nth, [&] { return t.erase(kIndex, TestKey::integer(20), 10); }, &struck);
        if (!struck) {
            EXPECT_EQ(got, kOk);  // no lock failed: the delete ran whole
            break;
        }
        if (got != kOk) {
            EXPECT_LT(got, 0);
            continue;
        }
        // The delete answered success although a lock failed, so it must be complete: 20/10 is
        // gone, the search stops on 22/11, and the other 59 entries are still there.
        EXPECT_EQ(t.search(kIndex, TestKey::integer(20), 10).result, kPositionedOnGreater);
        for (int32_t k = 1; k <= 60; ++k) {
            if (k == 10) continue;
            EXPECT_EQ(t.search(kIndex, TestKey::integer(2 * k), k).result, kOk) << k;
        }
        EXPECT_EQ(t.logical(kIndex, 59).result, kOk);
        EXPECT_EQ(t.logical(kIndex, 60).result, kNotFound);
        EXPECT_EQ(t.checkTrees(), "");
        // EXPECT failures do not leave the function, so without this return the same fault could
        // be reported again for many values of nth.
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace
}  // namespace quor_test

namespace quor_test {
namespace {

using namespace tundril;

TEST(BtreeReplaceCurrent, TheCursorsEntryGetsNewDataInItsPlace) {
    BtreeFixture t;
    for (int32_t k = 1; k <= 30; ++k) {
        ASSERT_EQ(t.insert(9, TestKey::integer(k), k, patternData(k, 900)), kOk);
    }
    ASSERT_EQ(t.search(9, TestKey::integer(12), 12).result, kOk);
    // 4,000 bytes do not fit in one node, so the entry has to gain an overflow chain while its
    // neighbours stay as they are.
    const Bytes data = patternData(99, 4000);
    ASSERT_EQ(replaceCurrentData(t.file(), 9, data.data(), 4000, t.context()), kOk);
    EXPECT_EQ(t.search(9, TestKey::integer(12), 12).data, data);
    EXPECT_EQ(t.step(9, kStepNext).record, 13u);
    EXPECT_EQ(t.check(), "");
    resetCursor(t.file(), 9);
    EXPECT_EQ(replaceCurrentData(t.file(), 9, data.data(), 4000, t.context()), kNoCurrentRecord);
    ASSERT_EQ(t.search(9, TestKey::integer(13), 13).result, kOk);
    ASSERT_EQ(t.erase(9, TestKey::integer(13), 13), kOk);
    // The current entry has been deleted. The answer is kNotFound although 14 follows, unlike
    // eraseCurrent, which reports the greater entry.
    EXPECT_EQ(replaceCurrentData(t.file(), 9, data.data(), 4000, t.context()), kNotFound);
}

}  // namespace
}  // namespace quor_test
