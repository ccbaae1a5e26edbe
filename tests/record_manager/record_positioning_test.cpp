/*
 * Checks how finds, steps and logical positions choose the current record, looking at both the
 * status and the record number after a call. A find takes its key from the table's fields or from
 * rows the caller built, and its status tells an equal key from a stop on a greater or smaller
 * neighbour. Equal keys lie in record number order, and an equal match lands on the first of them.
 * A search that finds nothing leaves no record current. Small cases have hand-written answers,
 * while a larger one is compared with a sorted model in memory.
 */
#include <gtest/gtest.h>

#include "records_fixture.h"

namespace tundril {
namespace {

// Keys 10, 20, 20, 20, 30 in the id-ordered name index.
class FindModes : public Records {
protected:
    // The base SetUp has to run first, since the adds need its file and table. Names and record
    // numbers then pair up as b 1, c 2 to 4, d 5.
    void SetUp() override {
        Records::SetUp();
        int id = 1;
        for (const char* name : {"b", "c", "c", "c", "d"}) ASSERT_EQ(add(id++, name), kOk);
    }
    std::tuple<StatusCode, uint32_t> findName(const std::string& name, FindMode mode) {
        table_->setText(1, name);
        const StatusCode status = find(kNameIndex, mode);
        // Asks for the current record only if the status says that the find stopped on one, and
        // gives 0 otherwise, to match the table of cases.
        return {status,
                status == kOk || status == kPositionedOnGreater || status == kPositionedOnSmaller
                    ? current()
                    : 0u};
    }
};

// One find and its expected outcome. 0 can stand for no record because record numbers start at 1.
struct FindCase {
    const char* key;
    FindMode mode;
    StatusCode status;
    uint32_t record;  // 0: none current
};

TEST_F(FindModes, EveryModeOverDuplicates) {
    // Less-or-equal on a held key gives the first of its run, so "c" answers 2 and not 4. "cc"
    // lies between c and d, so going down from it reaches 4, the last c. "B" finds record 1
    // because the comparison ignores case here.
    const FindCase cases[] = {
        {"c", kFindEqual, kOk, 2},
        {"c", kFindGreater, kPositionedOnGreater, 5},
        {"c", kFindGreaterOrEqual, kOk, 2},
        {"c", kFindLess, kPositionedOnSmaller, 1},
        {"c", kFindLessOrEqual, kOk, 2},
        {"cc", kFindEqual, kNotFound, 0},
        {"cc", kFindGreater, kPositionedOnGreater, 5},
        {"cc", kFindGreaterOrEqual, kPositionedOnGreater, 5},
        {"cc", kFindLess, kPositionedOnSmaller, 4},
        {"cc", kFindLessOrEqual, kPositionedOnSmaller, 4},
        {"e", kFindGreater, kNotFound, 0},
        {"e", kFindGreaterOrEqual, kNotFound, 0},
        {"e", kFindLess, kPositionedOnSmaller, 5},
        {"e", kFindLessOrEqual, kPositionedOnSmaller, 5},
        {"a", kFindLess, kNotFound, 0},
        {"a", kFindLessOrEqual, kNotFound, 0},
        {"a", kFindGreater, kPositionedOnGreater, 1},
        {"d", kFindGreater, kNotFound, 0},
        {"B", kFindEqual, kOk, 1},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.key << " mode " << c.mode);
        const auto [status, record] = findName(c.key, c.mode);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(record, c.record);
        if (c.record == 0) {
            // A failed find must also clear the position left by the case before it, so that a
            // read cannot return that record.
            EXPECT_EQ(getCurrentRecord(&file_, nullptr), kNoCurrentRecord);
            EXPECT_EQ(readCurrentRecord(&file_, table_->def(), context_.get()), kNoCurrentRecord);
        }
    }
}

// Finds in every mode over runs of duplicates that span many leaves, against a sorted model:
// each answer and the record it makes current, for keys held and keys between and beyond them.
TEST_F(Records, EveryModeAcrossLeavesAgainstAModel) {
    const uint32_t seed = 31;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    // A long common prefix makes the keys bulky and lets them differ only in their last two
    // characters.
    const std::string pad(30, 'p');
    // Always two digits, so text order equals number order: 7 becomes "07" and sorts before "10".
    auto nameOf = [&](int key) {
        return pad + static_cast<char>('0' + key / 10) + static_cast<char>('0' + key % 10);
    };
    // Index order: (name, record number) for the name index; (-value, record number) for the
    // descending value index.
    std::vector<std::pair<int, uint32_t>> byName;
    std::vector<std::pair<int, uint32_t>> byValue;
    int32_t id = 0;
    // Stores odd keys only, from 1 to 59. The even ones, and 0, 60 and 61, are left for finds
    // between and beyond the held keys.
    for (int key = 1; key < 60; key += 2) {
        const int copies = 1 + static_cast<int>(rng() % 40);
        for (int c = 0; c < copies; ++c) {
            ASSERT_EQ(add(Row{++id, nameOf(key), static_cast<double>(key), {1, 1, 2000}}), kOk);
            byName.emplace_back(key, current());
            // Negated because this index runs downwards: the ascending model order is then the
            // index order.
            byValue.emplace_back(-key, current());
        }
    }
    std::sort(byName.begin(), byName.end());
    std::sort(byValue.begin(), byValue.end());
    // The expected answer in index order, over ordered keys k of the model.
    auto expected = [](const std::vector<std::pair<int, uint32_t>>& model, int k, FindMode mode) {
        // Record numbers start at 1, so {k, 0} sorts before every entry of key k and {k,
        // UINT32_MAX} after them. The entries from first up to after are the run of k, empty if k
        // is not held.
        auto first = std::lower_bound(model.begin(), model.end(), std::pair<int, uint32_t>{k, 0});
        auto after =
            std::upper_bound(model.begin(), model.end(), std::pair<int, uint32_t>{k, UINT32_MAX});
        const bool held = first != after;
        // The entry just before the run: the highest record number of the next smaller key, or not
        // found if the run is at the start.
        auto smaller = [&]() -> std::pair<StatusCode, uint32_t> {
            if (first == model.begin()) return {kNotFound, 0};
            return {kPositionedOnSmaller, std::prev(first)->second};
        };
        switch (mode) {
            case kFindEqual:
                return held ? std::pair{kOk, first->second} : std::pair{kNotFound, 0u};
            case kFindGreater:
                return after == model.end() ? std::pair{kNotFound, 0u}
                                            : std::pair{kPositionedOnGreater, after->second};
            case kFindGreaterOrEqual:
                if (held) return std::pair{kOk, first->second};
                return first == model.end() ? std::pair{kNotFound, 0u}
                                            : std::pair{kPositionedOnGreater, first->second};
            case kFindLess:
                return smaller();
            // Less-or-equal: a held key gives the first entry of its run, and only a missing one
            // falls back to the smaller neighbour.
            default:
                return held ? std::pair{kOk, first->second} : smaller();
        }
    };
    for (int key = 0; key <= 61; ++key) {
        for (FindMode mode = kFindEqual; mode <= kFindLessOrEqual; ++mode) {
            SCOPED_TRACE(::testing::Message() << "key " << key << " mode " << mode);
            table_->setText(1, nameOf(key));
            table_->setDouble(2, key);
            // Greater and less follow index order, not number order. In the descending index,
            // greater than 9 is looked up as greater than -9 and reaches -7, the first record with
            // value 7.
            for (const auto& [index, model, k] :
                 {std::tuple{kNameIndex, &byName, key}, std::tuple{kValueIndex, &byValue, -key}}) {
                const auto [status, record] = expected(*model, k, mode);
                EXPECT_EQ(find(index, mode), status) << "index " << index;
                EXPECT_EQ(current(), record) << "index " << index;
            }
        }
    }
}

// Rows that the caller built may name only the leading segments of an index's key; every stored
// key that agrees with them sorts after them.
TEST_F(Records, FindByLeadingSegments) {
    // Records 2 and 3 share a date and differ only in the id, the second segment of this index's
    // key.
    ASSERT_EQ(add(Row{1, "a", 0, {1, 1, 2000}}), kOk);
    ASSERT_EQ(add(Row{2, "a", 0, {2, 1, 2000}}), kOk);
    ASSERT_EQ(add(Row{3, "a", 0, {2, 1, 2000}}), kOk);
    ASSERT_EQ(add(Row{4, "a", 0, {3, 1, 2000}}), kOk);
    // Day and month take one byte each, and the year follows as a two-byte number.
    uint8_t date[4] = {2, 1, 0, 0};
    putShort(date + 2, 2000, 0);
    SegmentDef rows[3] = {};
    rows[0].keyType = kTypeDate;
    rows[0].referenceKind = kRefPointer;
    rows[0].value = addressSlot(date);
    rows[1].keyType = kTypeLong;
    rows[1].referenceKind = kRefPointer;  // no value: the key ends before it
    rows[2].fieldNumber = kEndFieldNumber;
    rows[2].keyType = kTypeEnd;
    // The key without an id sorts before records 2 and 3, so greater-or-equal stops on 2 with the
    // status for a greater key, not kOk. Greater passes over both records that agree with the date
    // and reaches 4, and less gives 1.
    for (const auto& [mode, status, record] :
         {std::tuple{kFindGreaterOrEqual, kPositionedOnGreater, 2u},
          std::tuple{kFindGreater, kPositionedOnGreater, 4u},
          std::tuple{kFindLess, kPositionedOnSmaller, 1u}}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(findRecordByRows(&file_, kDateIndex, rows, mode, context_.get()), status);
        EXPECT_EQ(current(), record);
    }
}

TEST_F(Records, EveryModeOnAnEmptyIndex) {
    // With no entries there is no neighbour to fall back on, so all modes give the same answer.
    for (FindMode mode = kFindEqual; mode <= kFindLessOrEqual; ++mode) {
        table_->setText(1, "x");
        EXPECT_EQ(find(kNameIndex, mode), kNotFound) << mode;
        EXPECT_EQ(getCurrentRecord(&file_, nullptr), kNoCurrentRecord);
    }
    EXPECT_EQ(find(8, kFindEqual), kInvalidIndexNumber);  // no KeyDef of that number
}

TEST_F(Records, PositioningWalksEachIndexInItsOrder) {
    ASSERT_EQ(add(Row{3, "b", 1.0, {5, 5, 2001}}), kOk);
    ASSERT_EQ(add(Row{1, "a", 3.0, {5, 5, 2001}}), kOk);
    ASSERT_EQ(add(Row{2, "c", 2.0, {1, 1, 1990}}), kOk);
    // Ids 3, 1 and 2 were added as records 1, 2 and 3, so id order visits records 2, 3, 1.
    EXPECT_EQ(walk(kIdIndex), (std::vector<uint32_t>{2, 3, 1}));
    EXPECT_EQ(walk(kNameIndex), (std::vector<uint32_t>{2, 1, 3}));
    EXPECT_EQ(walk(kValueIndex), (std::vector<uint32_t>{2, 3, 1}));  // descending
    // Records 1 and 2 have the same date, so the id decides: id 1 in record 2 comes before id 3 in
    // record 1.
    EXPECT_EQ(walk(kDateIndex), (std::vector<uint32_t>{3, 2, 1}));
    // Past the end nothing is current and nothing can be read.
    EXPECT_EQ(readCurrentRecord(&file_, table_->def(), context_.get()), kNoCurrentRecord);
    // 7 is no step and 41 is no index of the file, and each mistake has its own status.
    EXPECT_EQ(positionRecord(&file_, kIdIndex, 7, context_.get()), kInvalidSequentialType);
    EXPECT_EQ(positionRecord(&file_, 41, kStepFirst, context_.get()), kInvalidIndexNumber);
}

TEST_F(Records, LogicalPositionsNeedCountingIndexes) {
    for (int id : {30, 10, 20}) ASSERT_EQ(add(id), kOk);
    // Positions count from 1 in index order. The ids 30, 10, 20 became records 1, 2, 3, so
    // position 2 is id 20 in record 3.
    ASSERT_EQ(gotoLogicalRecord(&file_, kIdIndex, 2, context_.get()), kOk);
    EXPECT_EQ(current(), 3u);
    // Only three entries exist, so position 9 is past the end, and the record reached before does
    // not stay current.
    EXPECT_EQ(gotoLogicalRecord(&file_, kIdIndex, 9, context_.get()), kNotFound);
    EXPECT_EQ(getCurrentRecord(&file_, nullptr), kNoCurrentRecord);
    EXPECT_EQ(gotoLogicalRecord(&file_, 14, 1, context_.get()), kNoLogicalNumberIndex);
    uint32_t position = 0;
    ASSERT_EQ(gotoLogicalRecord(&file_, kIdIndex, 3, context_.get()), kOk);
    // The way back from the current record to its position. Position 3 is id 30, which is record
    // 1, and asking does not move the current record.
    ASSERT_EQ(getLogicalRecordNumber(&file_, kIdIndex, &position), kOk);
    EXPECT_EQ(position, 3u);
    EXPECT_EQ(current(), 1u);
}

}  // namespace
}  // namespace tundril
