// Where a table cursor in index order stands after it added or rewrote a record: on the written
// record's own entry at its logical position, however long the run of entries of its key. Two
// references: the walk from the first entry of the key to the record one step at a time (what
// the file and the index's cursor hold after it must be what the write left), and a model of
// the index's order by key and record number. A damaged chain of leaves gives a bounded answer.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cursor_table.h"
#include "index_cursor.h"

namespace quor_test {
namespace {

using namespace tundril;
using namespace quordb;

constexpr int16_t kIdIndex = 9;
constexpr int16_t kGroupIndex = 10;

std::vector<CursorField> groupFields() {
    return {{"id", kTypeLong, 4}, {"group", kTypeLong, 4}, {"note", kTypeText, 21}};
}

std::vector<CursorIndex> groupIndexes() {
    return {{kIdIndex, kUniqueKeys, {{0, kAscending}}},
            {kGroupIndex, kDuplicateKeys, {{1, kAscending}}}};
}

// What the file and the index's cursor hold once the cursor is seated.
struct Seat {
    StatusCode status = kOk;
    int32_t position = -1;
    int32_t currentRecord = -1;
    int32_t lastRecordFound = -1;
    int32_t lastDataDelivered = 0;
    int32_t lastDataLength = 0;
    int32_t cursorRecord = -1;
    int32_t cursorPosition = -1;
    int32_t cursorNode = -1;
    int16_t cursorSlot = -1;
    std::vector<uint8_t> cursorKey;
    bool operator==(const Seat&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seat& s) {
    return out << "status " << s.status << ", position " << s.position << ", current "
               << s.currentRecord << ", found " << s.lastRecordFound << ", data "
               << s.lastDataDelivered << "/" << s.lastDataLength << ", index cursor on "
               << s.cursorRecord << " at " << s.cursorPosition << " (node " << s.cursorNode
               << " slot " << s.cursorSlot << ", key of " << s.cursorKey.size() << " bytes)";
}

Seat seatOf(RecordFile* file, int16_t index, StatusCode status, int32_t position) {
    Seat seat;
    seat.status = status;
    seat.position = position;
    seat.currentRecord = file->currentRecord;
    seat.lastRecordFound = file->lastRecordFound;
    seat.lastDataDelivered = file->lastDataDelivered;
    seat.lastDataLength = file->lastDataLength;
    if (IndexCursor* cursor = derefCursor(file, index)) {
        seat.cursorRecord = cursor->recordNumber;
        seat.cursorPosition = cursor->position;
        seat.cursorNode = cursor->node;
        seat.cursorSlot = cursor->slot;
        endDerefCursor(file, index);
    }
    std::vector<uint8_t> key(kMaxKeyLength + 8);
    int32_t length = 0;
    if (getCursorKey(file, index, key.data(), static_cast<int32_t>(key.size()), &length) == kOk) {
        key.resize(static_cast<size_t>(length));
        seat.cursorKey = key;
    }
    return seat;
}

// The seat the cursor's write left.
Seat writtenSeat(TestCursor& c, StatusCode status) {
    return seatOf(c.work().file, c.state().indexNumber, status, c.state().logicalPosition);
}

// The seat reached as the cursor once reached it: the first entry of the written key, then
// steps until the written record, at most as many as the file can hold entries.
Seat walkedSeat(TestCursor& c, uint32_t written) {
    const CursorWork w = c.work();
    const int16_t index = c.state().indexNumber;
    StatusCode status = findRecordByKey(w.file, index, w.def, kFindEqual, w.context);
    const int64_t limit = indexStepLimit(w.file);
    for (int64_t steps = 0; status == kOk; ++steps) {
        uint32_t reached = 0;
        if (getCurrentRecord(w.file, &reached) == kOk && reached == written) break;
        status =
            steps < limit ? positionRecord(w.file, index, kStepNext, w.context) : kCorruptedNode;
    }
    uint32_t position = 0;
    if (status == kOk) status = getLogicalRecordNumber(w.file, index, &position);
    setCurrentRecord(w.file, written);
    return seatOf(w.file, index, status, status == kOk ? static_cast<int32_t>(position) : -1);
}

// How the values of the cursor's key are drawn.
enum class Keys {
    kOneLongRun,  // nine in ten records share one group, the rest spread below and above it
    kShortRuns,   // groups of about five records
    kUnique,      // the cursor on the unique id index
};

struct SeatCase {
    const char* name;
    Keys keys;
    bool counted;  // the cursor's index keeps record counts
    int records;   // added before the mixed operations
    int operations;
    uint32_t seed;
};

class SeatModel {
public:
    SeatModel(const SeatCase& c, CursorTable& table) : case_(c), cursor_(table), random_(c.seed) {}

    TestCursor& cursor() { return cursor_; }
    int16_t index() const { return case_.keys == Keys::kUnique ? kIdIndex : kGroupIndex; }

    void add() {
        const int32_t id = freshId();
        const int32_t group = drawGroup();
        ASSERT_EQ(cursor_.add(), kOk);
        ASSERT_EQ(cursor_.setLong("id", id), kOk);
        ASSERT_EQ(cursor_.setLong("group", group), kOk);
        ASSERT_EQ(cursor_.setText("note", std::string("n").append(std::to_string(id))), kOk);
        const StatusCode status = cursor_.update();
        ASSERT_EQ(status, kOk);
        const int32_t written = cursor_.state().currentRecord;
        for (const auto& [other, entry] : records_) ASSERT_NE(entry.second, written) << other;
        records_[id] = {group, written};
        expectSeated(id, status);
    }

    // Rewrites the record at a random position: its note only (its entry stays where it is),
    // or the value of the cursor's key (its entry moves, mostly into another run).
    void edit(bool moveKey) {
        const int32_t id = pickRecord();
        ASSERT_EQ(cursor_.edit(), kOk);
        auto& [group, number] = records_[id];
        int32_t newId = id;
        if (moveKey && case_.keys == Keys::kUnique) {
            newId = freshId();
            ASSERT_EQ(cursor_.setLong("id", newId), kOk);
        } else if (moveKey) {
            group = drawGroup();
            ASSERT_EQ(cursor_.setLong("group", group), kOk);
        } else {
            ASSERT_EQ(
                cursor_.setText("note", std::string("e").append(std::to_string(random_() % 1000))),
                kOk);
        }
        const StatusCode status = cursor_.update();
        ASSERT_EQ(status, kOk);
        ASSERT_EQ(cursor_.state().currentRecord, number);
        if (newId != id) {
            records_[newId] = records_[id];
            records_.erase(id);
        }
        expectSeated(newId, status);
    }

    // A delete gives the record number back for a later add, whose entry then lands inside its
    // run rather than at its end.
    void remove() {
        const int32_t id = pickRecord();
        ASSERT_EQ(cursor_.remove(), kOk);
        records_.erase(id);
    }

    void run() {
        for (int i = 0; i < case_.records; ++i) {
            ASSERT_NO_FATAL_FAILURE(add());
        }
        for (int i = 0; i < case_.operations; ++i) {
            const uint32_t pick = random_() % 20;
            if (pick < 8 || records_.empty()) {
                ASSERT_NO_FATAL_FAILURE(add());
            } else if (pick < 12) {
                ASSERT_NO_FATAL_FAILURE(edit(false));
            } else if (pick < 17) {
                ASSERT_NO_FATAL_FAILURE(edit(true));
            } else if (case_.counted) {
                // The cursor's delete seats itself by logical number, which needs counts.
                ASSERT_NO_FATAL_FAILURE(remove());
            }
        }
    }

private:
    int32_t freshId() {
        for (;;) {
            const auto id = static_cast<int32_t>(random_() % 1000000);
            if (!records_.count(id)) return id;
        }
    }

    int32_t drawGroup() {
        switch (case_.keys) {
            case Keys::kOneLongRun:
                return random_() % 10 != 0 ? 500 : static_cast<int32_t>(random_() % 1001);
            case Keys::kShortRuns:
                return static_cast<int32_t>(random_() % (case_.records / 5 + 1));
            case Keys::kUnique:
                return static_cast<int32_t>(random_() % 7);
        }
        return 0;
    }

    // Goes to a random position and answers the id of the record there. The cursor's moves
    // need counts; without them the record is the one written last.
    int32_t pickRecord() {
        const auto position = static_cast<int32_t>(random_() % records_.size()) + 1;
        if (case_.counted) {
            EXPECT_EQ(cursor_.goTo(position), kOk);
        }
        return cursor_.getLong("id");
    }

    // The place of (key, record number) in the model's order, counted from 1.
    int32_t modelPosition(int32_t id) const {
        std::set<std::pair<int32_t, int32_t>> order;
        for (const auto& [other, entry] : records_)
            order.insert({case_.keys == Keys::kUnique ? other : entry.first, entry.second});
        const auto& entry = records_.at(id);
        const auto at = order.find({case_.keys == Keys::kUnique ? id : entry.first, entry.second});
        return static_cast<int32_t>(std::distance(order.begin(), at)) + 1;
    }

    void expectSeated(int32_t id, StatusCode status) {
        const int32_t written = records_.at(id).second;
        const Seat seat = writtenSeat(cursor_, status);
        EXPECT_EQ(cursor_.state().recordCount, static_cast<int32_t>(records_.size()));
        EXPECT_EQ(cursor_.state().currentRecord, written);
        EXPECT_EQ(seat.cursorRecord, written);
        if (case_.counted) {
            EXPECT_EQ(seat.position, modelPosition(id)) << "id " << id;
        }
        EXPECT_EQ(seat, walkedSeat(cursor_, static_cast<uint32_t>(written))) << "id " << id;
        EXPECT_EQ(cursor_.getLong("id"), id);
    }

    const SeatCase& case_;
    TestCursor cursor_;
    std::mt19937 random_;
    std::map<int32_t, std::pair<int32_t, int32_t>> records_;  // id -> group, record number
};

class CursorSeat : public ::testing::TestWithParam<SeatCase> {};

TEST_P(CursorSeat, EveryWriteSeatsTheCursorOnItsRecordAsTheWalkWould) {
    const SeatCase& c = GetParam();
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    CursorTable table(groupFields(), groupIndexes());
    ASSERT_TRUE(table.ok());
    if (!c.counted) {
        ASSERT_EQ(setIndexOptions(table.file(), kIdIndex, 0), kOk);
        ASSERT_EQ(setIndexOptions(table.file(), kGroupIndex, 0), kOk);
    }
    SeatModel model(c, table);
    model.cursor().setIndex(model.index());
    ASSERT_EQ(model.cursor().select(), kNotFound);
    model.run();
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CursorSeat,
    ::testing::Values(SeatCase{"OneLongRun", Keys::kOneLongRun, true, 2000, 1000, 20270101},
                      SeatCase{"ShortRuns", Keys::kShortRuns, true, 2000, 1500, 20270102},
                      SeatCase{"UniqueKeys", Keys::kUnique, true, 2000, 1500, 20270103},
                      SeatCase{"OneLongRunUncounted", Keys::kOneLongRun, false, 1000, 500,
                               20270104}),
    [](const auto& info) { return std::string(info.param.name); });

// --- A damaged chain of leaves ------------------------------------------------------------------

// One run of 600 records whose chain of leaves leads from the last leaf but one back to the
// first: a walk from the run's start never reaches the last leaf's records.
class DamagedRun : public ::testing::Test {
protected:
    void fill(bool counted) {
        ASSERT_TRUE(table.ok());
        if (!counted) {
            ASSERT_EQ(setIndexOptions(table.file(), kGroupIndex, 0), kOk);
        }
        c.setIndex(kGroupIndex);
        for (int32_t id = 1; id <= 600; ++id) {
            ASSERT_EQ(c.add(), kOk);
            ASSERT_EQ(c.setLong("id", id), kOk);
            ASSERT_EQ(c.setLong("group", 7), kOk);
            ASSERT_EQ(c.update(), kOk);
        }
        const std::vector<int32_t> leaves = indexLeaves(table.file(), kGroupIndex, table.context());
        ASSERT_GE(leaves.size(), 4u);
        linkLeaves(table.file(), table.context(), leaves[leaves.size() - 2], leaves.front());
    }

    CursorTable table{groupFields(), groupIndexes()};
    TestCursor c{table};
};

TEST_F(DamagedRun, ACountedIndexSeatsTheLastRecordByItsKeyAndNumber) {
    ASSERT_NO_FATAL_FAILURE(fill(true));
    ASSERT_EQ(c.goTo(600), kOk);
    const int32_t last = c.state().currentRecord;
    ASSERT_EQ(c.edit(), kOk);
    ASSERT_EQ(c.setText("note", "edited"), kOk);
    EXPECT_EQ(c.update(), kOk);
    EXPECT_EQ(c.position(), 600);
    EXPECT_EQ(c.state().currentRecord, last);
    EXPECT_EQ(c.getText("note"), "edited");
    // The walk from the run's first entry goes round the damaged chain until its bound.
    EXPECT_EQ(walkedSeat(c, static_cast<uint32_t>(last)).status, kCorruptedNode);
}

TEST_F(DamagedRun, AnIndexWithoutCountsWalksAndAnswersCorruptedNodeWithinItsBound) {
    ASSERT_NO_FATAL_FAILURE(fill(false));
    ASSERT_EQ(c.move(kStepLast), kOk);
    const int32_t last = c.state().currentRecord;
    ASSERT_EQ(c.edit(), kOk);
    ASSERT_EQ(c.setText("note", "edited"), kOk);
    EXPECT_EQ(c.update(), kCorruptedNode);
    EXPECT_EQ(c.state().lastError, kCorruptedNode);
    EXPECT_EQ(c.state().logicalPosition, -1);
    EXPECT_EQ(c.state().currentRecord, last);
    EXPECT_EQ(c.state().editMode, kEditOnRecord);
    EXPECT_EQ(table.file()->currentRecord, last);
}

}  // namespace
}  // namespace quor_test
