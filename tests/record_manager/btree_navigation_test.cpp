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

// Keys 1 to 600 over several levels, each with its own record number.
class BtreeNavigationTest : public ::testing::Test {
protected:
    void SetUp() override {
        t_.setCounted(kIndex, true);
        for (int32_t k = 600; k >= 1; --k) {
            ASSERT_EQ(t_.insert(kIndex, TestKey::integer(k), 1000 + k), kOk);
        }
        ASSERT_GE(t_.height(kIndex), 2);
        ASSERT_EQ(t_.check(), "");
    }
    BtreeFixture t_{10};
};

TEST_F(BtreeNavigationTest, NextWithoutACurrentEntryStartsAtTheFirstAndPreviousFindsNothing) {
    resetCursor(t_.file(), kIndex);
    EXPECT_EQ(t_.step(kIndex, kStepNext).record, 1001u);
    resetCursor(t_.file(), kIndex);
    EXPECT_EQ(t_.step(kIndex, kStepPrevious).result, kNotFound);
    EXPECT_EQ(t_.file()->lastRecordFound, -1);
}

TEST_F(BtreeNavigationTest, MovesRunBothWaysAndStopAtTheEnds) {
    EXPECT_EQ(t_.step(kIndex, kStepLast).record, 1600u);
    EXPECT_EQ(getCursorPosition(t_.file(), kIndex), 600);
    EXPECT_EQ(t_.step(kIndex, kStepNext).result, kNotFound);
    EXPECT_EQ(getCursorRecord(t_.file(), kIndex), -1);
    EXPECT_EQ(t_.step(kIndex, kStepFirst).record, 1001u);
    EXPECT_EQ(getCursorPosition(t_.file(), kIndex), 1);
    EXPECT_EQ(t_.step(kIndex, kStepPrevious).result, kNotFound);
    for (int32_t k = 1; k <= 600; ++k) {
        const Found found = t_.step(kIndex, k == 1 ? kStepFirst : kStepNext);
        ASSERT_EQ(found.record, static_cast<uint32_t>(1000 + k));
        // The cursor's position is the entry's logical number.
        ASSERT_EQ(getCursorPosition(t_.file(), kIndex), k);
    }
}

TEST_F(BtreeNavigationTest, NextAfterADeleteGivesTheEntryThatFollowedIt) {
    ASSERT_EQ(t_.search(kIndex, TestKey::integer(300), 1300).result, kOk);
    ASSERT_EQ(t_.erase(kIndex, TestKey::integer(300), 1300), kOk);
    EXPECT_EQ(t_.step(kIndex, kStepNext).record, 1301u);
    ASSERT_EQ(t_.erase(kIndex, TestKey::integer(301), 1301), kOk);
    EXPECT_EQ(t_.step(kIndex, kStepPrevious).record, 1299u);
}

TEST_F(BtreeNavigationTest, EmptyLeavesArePassedByMovesInBothDirections) {
    for (int32_t k = 100; k <= 400; ++k)
        ASSERT_EQ(t_.erase(kIndex, TestKey::integer(k), 1000 + k), kOk);
    ASSERT_EQ(t_.check(), "");
    ASSERT_EQ(t_.search(kIndex, TestKey::integer(99), 1099).result, kOk);
    EXPECT_EQ(t_.step(kIndex, kStepNext).record, 1401u);
    EXPECT_EQ(t_.step(kIndex, kStepPrevious).record, 1099u);
    EXPECT_EQ(t_.search(kIndex, TestKey::integer(250), 0).record, 1401u);
}

TEST_F(BtreeNavigationTest, LogicalPositionsReachEveryEntryAndNothingBeyond) {
    EXPECT_EQ(t_.logical(kIndex, 0).result, kNotFound);
    EXPECT_EQ(t_.logical(kIndex, -5).result, kNotFound);
    EXPECT_EQ(t_.logical(kIndex, 601).result, kNotFound);
    for (int32_t n = 1; n <= 600; ++n) {
        const Found found = t_.logical(kIndex, n);
        ASSERT_EQ(found.result, kOk) << n;
        ASSERT_EQ(found.record, static_cast<uint32_t>(1000 + n)) << n;
    }
    for (int32_t k = 2; k <= 600; k += 2)
        ASSERT_EQ(t_.erase(kIndex, TestKey::integer(k), 1000 + k), kOk);
    EXPECT_EQ(t_.logical(kIndex, 301).result, kNotFound);
    for (int32_t n = 1; n <= 300; ++n) {
        ASSERT_EQ(t_.logical(kIndex, n).record, static_cast<uint32_t>(1000 + 2 * n - 1)) << n;
    }
}

TEST(BtreeNavigation, AnInvalidDirectionIsRefused) {
    BtreeFixture t;
    ASSERT_EQ(t.insert(kIndex, TestKey::integer(1), 1), kOk);
    DataSpec spec;
    EXPECT_EQ(stepIndex(t.file(), kIndex, &spec, 5, t.context()), kInvalidSequentialType);
    EXPECT_EQ(stepIndex(t.file(), kIndex, &spec, 0, t.context()), kInvalidSequentialType);
}

TEST(BtreeNavigation, WithoutKeptCursorsMovesFindTheirPlaceByKey) {
    BtreeFixture t;
    for (int32_t k = 1; k <= 50; ++k) ASSERT_EQ(t.insert(kIndex, TestKey::integer(k), k), kOk);
    resetCursor(t.file(), kIndex);
    t.file()->options.option[kOptKeepCursors] = 0;
    // The cursor keeps nothing, so every next move starts over at the first entry.
    EXPECT_EQ(t.step(kIndex, kStepFirst).record, 1u);
    const Found next = t.step(kIndex, kStepNext);
    EXPECT_EQ(next.result, kOk);
    EXPECT_EQ(next.record, 1u);
}

// What a move leaves in the index's cursor, and what it answered.
struct CursorState {
    StatusCode result = 0;
    int32_t lastFound = 0;
    int32_t dataLength = 0;
    int32_t record = 0;
    int32_t position = 0;
    int32_t node = 0;
    int16_t slot = 0;
    StatusCode keyStatus = 0;
    Bytes key;

    bool operator==(const CursorState&) const = default;
};

// Logical positions are kept only by counted indexes; elsewhere they are not compared.
CursorState cursorState(BtreeFixture& t, int16_t index, StatusCode result) {
    CursorState state;
    state.result = result;
    state.lastFound = t.file()->lastRecordFound;
    state.dataLength = t.file()->lastDataLength;
    IndexCursor* cursor = lockCursor(t.file(), index);
    EXPECT_NE(cursor, nullptr);
    if (!cursor) return state;
    state.record = cursor->recordNumber;
    state.position = isCountedIndex(t.file(), index) ? cursor->position : 0;
    state.node = cursor->node;
    state.slot = cursor->slot;
    unlockCursor(t.file(), index);
    uint8_t key[kKeyScratchSize];
    int32_t length = 0;
    state.keyStatus = getCursorKey(t.file(), index, key, sizeof key, &length);
    if (state.keyStatus == kOk) state.key.assign(key, key + length);
    return state;
}

std::string describeState(const CursorState& s) {
    return "result " + std::to_string(s.result) + " found " + std::to_string(s.lastFound) +
           " record " + std::to_string(s.record) + " position " + std::to_string(s.position) +
           " node " + std::to_string(s.node) + " slot " + std::to_string(s.slot) + " key " +
           std::to_string(s.keyStatus) + "/" + std::to_string(s.key.size());
}

// A step from the cursor's place against the same step from its key alone (the cursor's node
// forgotten, so that the move finds its place by a descent), on random trees of text keys of
// many lengths, with entries added and removed between the walks and a cache so small that the
// leaf of one step is often gone at the next. The place's step also hands over its key, which
// must be the cursor's.
TEST(BtreeNavigationWalk, StepsFromThePlaceMatchStepsFromTheKey) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        BtreeFixture t{seed % 3 == 0 ? 4 : 12};
        t.setCounted(kIndex, seed % 2 == 0);
        std::vector<std::pair<std::string, uint32_t>> entries;
        uint32_t nextRecord = 1;
        auto word = [&] {
            std::string s(1 + random() % 40, 'a');
            for (char& c : s) c = static_cast<char>('a' + random() % 4);
            return s;
        };
        for (int round = 0; round < 8; ++round) {
            const int adds = round == 0 ? 700 : 60;
            for (int i = 0; i < adds; ++i) {
                const std::string s = word();
                const uint32_t record = nextRecord++;
                // Now and then data long enough to be cut across leaves and chained beyond.
                const auto length = static_cast<int32_t>(random() % 16 == 0 ? 900 + random() % 1200
                                                                            : random() % 30);
                ASSERT_EQ(t.insert(kIndex, TestKey::word(s), record, patternData(record, length)),
                          kOk);
                entries.emplace_back(s, record);
            }
            for (int i = 0; i < 50 && !entries.empty(); ++i) {
                const size_t at = random() % entries.size();
                ASSERT_EQ(t.erase(kIndex, TestKey::word(entries[at].first), entries[at].second),
                          kOk);
                entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(at));
            }
            ASSERT_EQ(t.check(), "");
            const auto& start = entries[random() % entries.size()];
            ASSERT_EQ(t.search(kIndex, TestKey::word(start.first), start.second).result, kOk);
            for (int step = 0; step < 400; ++step) {
                SCOPED_TRACE("round " + std::to_string(round) + " step " + std::to_string(step));
                const bool forward = random() % 4 != 0;
                const CursorState before = cursorState(t, kIndex, kOk);
                ASSERT_EQ(before.keyStatus, kOk);
                DataSpec spec;
                ReachedKey reached;
                uint8_t handed[kKeyScratchSize];
                reached.buffer = handed;
                reached.capacity = sizeof handed;
                const StatusCode fast =
                    forward ? stepNext(t.file(), kIndex, &spec, t.context(), &reached)
                            : stepPrevious(t.file(), kIndex, &spec, t.context(), &reached);
                const CursorState placed = cursorState(t, kIndex, fast);
                ASSERT_EQ(reached.taken, fast == kOk);
                if (fast == kOk) {
                    ASSERT_EQ(reached.status, placed.keyStatus);
                    ASSERT_EQ(Bytes(handed, handed + reached.length), placed.key);
                }
                // Back to the entry the step started from, known by its key only.
                uint8_t search[kMaxEntryBytes + 16] = {};
                Bytes packed(before.key.size() + 2);
                packed[0] = static_cast<uint8_t>(packed.size() >> 8);
                packed[1] = static_cast<uint8_t>(packed.size());
                std::copy(before.key.begin(), before.key.end(), packed.begin() + 2);
                buildSearchEntry(search, packed.data(), static_cast<uint32_t>(before.record));
                LeafPosition position;
                ASSERT_EQ(descendToEntry(t.file(), kIndex, search, &position, t.context()), kOk);
                ASSERT_EQ(settleOnEntry(t.file(), kIndex, &position, nullptr, t.context()), kOk);
                ASSERT_EQ(cursorState(t, kIndex, kOk), before) << describeState(before);
                forgetCursorNodes(t.file());
                // The whole data delivered here, so that its length is found the long way.
                DataSpec again;
                again.kind = kDataIntoPointer;
                const StatusCode slow = forward
                                            ? stepNext(t.file(), kIndex, &again, t.context())
                                            : stepPrevious(t.file(), kIndex, &again, t.context());
                if (again.address) freeGlobalPtr(again.address);
                CursorState byKey = cursorState(t, kIndex, slow);
                // The descent's answer names the node and slot it reached; the walk from the
                // forgotten place does too.
                ASSERT_EQ(placed, byKey) << describeState(placed) << " / " << describeState(byKey);
                if (fast != kOk) break;
            }
        }
    }
}

// A step from the place onto a leaf damaged in the file answers as the step from the key: the
// node's code, and a reset cursor.
TEST(BtreeNavigationWalk, AStepOntoADamagedLeafAnswersAsTheStepFromTheKey) {
    BtreeFixture t{4};
    for (int32_t k = 1; k <= 300; ++k) ASSERT_EQ(t.insert(kIndex, TestKey::integer(k), k), kOk);
    // The last entry of a leaf, and the leaf after it.
    ASSERT_EQ(t.step(kIndex, kStepFirst).result, kOk);
    int32_t lastKey = 1;
    int32_t nextLeaf = -1;
    for (int32_t k = 2; k <= 300 && nextLeaf < 0; ++k) {
        const int32_t before = cursorState(t, kIndex, kOk).node;
        ASSERT_EQ(t.step(kIndex, kStepNext).record, static_cast<uint32_t>(k));
        const int32_t now = cursorState(t, kIndex, kOk).node;
        if (now != before)
            nextLeaf = now;
        else
            lastKey = k;
    }
    ASSERT_GE(nextLeaf, 0);
    t.reopen();
    t.scratch().patch(nodeOffset(nextLeaf) + kNodeHeaderSize, Bytes(40, 0xFF));
    CursorState answers[2];
    for (int way = 0; way < 2; ++way) {
        ASSERT_EQ(
            t.search(kIndex, TestKey::integer(lastKey), static_cast<uint32_t>(lastKey)).result,
            kOk);
        if (way == 1) forgetCursorNodes(t.file());
        DataSpec spec;
        answers[way] = cursorState(t, kIndex, stepNext(t.file(), kIndex, &spec, t.context()));
    }
    EXPECT_EQ(answers[0].result, kCorruptedNode);
    EXPECT_EQ(answers[0].record, -1);
    EXPECT_EQ(answers[0], answers[1])
        << describeState(answers[0]) << " / " << describeState(answers[1]);
}

}  // namespace
}  // namespace quor_test
