#include "record_operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "btree.h"
#include "btree_checker.h"
#include "engine_context_layout.h"
#include "key_codec.h"
#include "key_maintenance.h"
#include "guarded_key_operations.h"
#include "key_operations.h"
#include "locked_array.h"
#include "message_box_recorder.h"
#include "record_file.h"
#include "record_file_create.h"
#include "record_file_open.h"
#include "scratch_record_file.h"
#include "temp_path.h"
#include "test_table.h"
#include "write_saboteur.h"

namespace tundril {
namespace {

using quor_test::TestTable;

constexpr int16_t kIdIndex = 9;      // unique, on field 0; the last KeyDef
constexpr int16_t kNameIndex = 10;   // duplicates, on field 1
constexpr int16_t kValueIndex = 11;  // duplicates, on field 2 (double), descending
constexpr int16_t kDateIndex = 12;   // duplicates, on field 3 then field 0
constexpr int16_t kRatioIndex = 13;  // duplicates, on field 4 (float)

std::unique_ptr<TestTable> makeTable() {
    return std::make_unique<TestTable>(
        std::vector<quor_test::TestField>{
            {kTypeLong}, {kTypeTextNoCase, 40}, {kTypeDouble}, {kTypeDate}, {kTypeFloat}},
        std::vector<quor_test::TestIndex>{
            {kNameIndex, kDuplicateKeys, {{1, kAscending}}},
            {kValueIndex, kDuplicateKeys, {{2, kDescending}}},
            {kDateIndex, kDuplicateKeys, {{3, kAscending}, {0, kAscending}}},
            {kRatioIndex, kDuplicateKeys, {{4, kAscending}}},
            {kIdIndex, kUniqueKeys, {{0, kAscending}}}});
}

struct Row {
    int32_t id;
    std::string name;
    double value;
    DateValue date;
    float ratio = 0;
};

bool operator==(const DateValue& a, const DateValue& b) {
    return a.day == b.day && a.month == b.month && a.year == b.year;
}

class Records : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(createRecordFile(&file_, path_.c_str(), kOpenExclusive, context_.get()), kOk);
        for (int16_t index = 9; index <= 13; ++index)
            ASSERT_EQ(setIndexOptions(&file_, index, 1), kOk);
    }
    void TearDown() override {
        if (checkRecordFile(&file_) == kFileOpen) {
            EXPECT_EQ(file_.writeNesting, 0);
            EXPECT_EQ(closeRecordFile(&file_, context_.get()), kOk);
        }
    }

    void set(const Row& row) {
        table_->setLong(0, row.id);
        table_->setText(1, row.name);
        table_->setDouble(2, row.value);
        table_->setDate(3, row.date);
        table_->setFloat(4, row.ratio);
    }
    Row get() const {
        return Row{table_->getLong(0), table_->getText(1), table_->getDouble(2), table_->getDate(3),
                   table_->getFloat(4)};
    }
    StatusCode add(const Row& row) {
        set(row);
        return addRecord(&file_, table_->def(), context_.get());
    }
    StatusCode add(int32_t id, const std::string& name = "n", double value = 0) {
        return add(Row{id, name, value, DateValue{1, 1, 2000}});
    }
    uint32_t current() {
        uint32_t n = 0;
        return getCurrentRecord(&file_, &n) == kOk ? n : 0;
    }
    // The record numbers of an index in its order.
    std::vector<uint32_t> walk(int16_t index) {
        std::vector<uint32_t> numbers;
        StatusCode status = positionRecord(&file_, index, kStepFirst, context_.get());
        while (status == kOk) {
            numbers.push_back(current());
            status = positionRecord(&file_, index, kStepNext, context_.get());
        }
        EXPECT_EQ(status, kNotFound);
        return numbers;
    }
    StatusCode find(int16_t index, FindMode mode) {
        return findRecordByKey(&file_, index, table_->def(), mode, context_.get());
    }
    void expectSound() {
        const auto problems = quor_test::checkRecordFileTrees(&file_, context_.get());
        EXPECT_TRUE(problems.empty()) << quor_test::describeProblems(problems);
    }

    quor_test::ScratchContext context_{16};
    quor_test::TempPath path_{"records"};
    RecordFile file_{};
    std::unique_ptr<TestTable> table_ = makeTable();
};

TEST_F(Records, AddedRecordReadsBack) {
    const Row row{42, "Smith", 2.5, DateValue{24, 12, 1999}};
    ASSERT_EQ(add(row), kOk);
    EXPECT_EQ(current(), 1u);
    table_->scribble(0x55);
    ASSERT_EQ(readCurrentRecord(&file_, table_->def(), context_.get()), kOk);
    const Row back = get();
    EXPECT_EQ(back.id, 42);
    EXPECT_EQ(back.name, "Smith");
    EXPECT_EQ(back.value, 2.5);
    EXPECT_TRUE(back.date == row.date);
    uint32_t count = 0;
    EXPECT_EQ(getRecordCount(&file_, &count), kOk);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(add(43), kOk);
    EXPECT_EQ(current(), 2u);
    expectSound();
}

TEST_F(Records, NextRecordNumberCanBeTakenAndSet) {
    uint32_t n = 0;
    ASSERT_EQ(takeNextRecordNumber(&file_, &n, context_.get()), kOk);
    EXPECT_EQ(n, 1u);
    ASSERT_EQ(add(1), kOk);
    EXPECT_EQ(current(), 2u);
    ASSERT_EQ(setNextRecordNumber(&file_, 100, context_.get()), kOk);
    ASSERT_EQ(add(2), kOk);
    EXPECT_EQ(current(), 100u);
    int16_t state = -1;
    ASSERT_EQ(getCurrentRecordLockState(&file_, &state, context_.get()), kOk);
    EXPECT_EQ(state, 2);  // nothing is locked outside mode 'S'
    EXPECT_EQ(unlockCurrentRecord(&file_, context_.get()), kOk);
    ASSERT_EQ(positionRecord(&file_, kIdIndex, kStepLast, context_.get()), kOk);
    EXPECT_EQ(positionRecord(&file_, kIdIndex, kStepNext, context_.get()), kNotFound);
    EXPECT_EQ(getCurrentRecordLockState(&file_, &state, context_.get()), kNoCurrentRecord);
    EXPECT_EQ(file_.writeNesting, 0);
}

TEST_F(Records, RecordFlagTravelsWithTheImage) {
    uint8_t flag = 0;
    EXPECT_EQ(getRecordFlag(&file_, &flag, context_.get()), kNoCurrentRecord);
    EXPECT_EQ(file_.readNesting, 0);
    ASSERT_EQ(setRecordFlag(&file_, 5), kOk);
    ASSERT_EQ(add(1), kOk);
    ASSERT_EQ(setRecordFlag(&file_, 0), kOk);
    ASSERT_EQ(getRecordFlag(&file_, &flag, context_.get()), kOk);
    EXPECT_EQ(flag, 5);
    ASSERT_EQ(readCurrentRecord(&file_, table_->def(), context_.get()), kOk);
    EXPECT_EQ(file_.recordFlag, 5);
    // Later writes still reach their outermost bracket level.
    ASSERT_EQ(add(2), kOk);
    EXPECT_EQ(file_.writeNesting, 0);
}

// A stored image too short for its head has no flag to give: the read says so and leaves the
// caller's flag alone.
TEST_F(Records, RecordFlagOfAnImageShorterThanItsHeadIsRefused) {
    const uint8_t damaged[3] = {0, 0, 9};
    ASSERT_EQ(insertKeyChecked(&file_, static_cast<int16_t>(file_.dataIndexNo), nullptr, 40,
                               damaged, sizeof damaged, kDuplicateKeys, context_.get()),
              kOk);
    ASSERT_EQ(setCurrentRecord(&file_, 40), kOk);
    uint8_t flag = 77;
    EXPECT_EQ(getRecordFlag(&file_, &flag, context_.get()), kBufferOverflow);
    EXPECT_EQ(flag, 77);
    EXPECT_EQ(file_.readNesting, 0);
    EXPECT_EQ(readCurrentRecord(&file_, table_->def(), context_.get()), kBufferOverflow);
}

// The record count and the next record number survive a close after every kind of change,
// also changes that touch no more than one leaf.
TEST_F(Records, CountsSurviveCloseAndReopen) {
    auto reopen = [&] {
        ASSERT_EQ(closeRecordFile(&file_, context_.get()), kOk);
        ASSERT_EQ(openRecordFile(&file_, path_.c_str(), kOpenExclusive, context_.get()), kOk);
    };
    auto count = [&] {
        uint32_t n = 0;
        EXPECT_EQ(getRecordCount(&file_, &n), kOk);
        return n;
    };
    for (int id = 1; id <= 4; ++id) ASSERT_EQ(add(id), kOk);
    reopen();
    EXPECT_EQ(count(), 4u);
    for (uint32_t number : {1u, 2u}) {
        ASSERT_EQ(setCurrentRecord(&file_, number), kOk);
        ASSERT_EQ(deleteRecord(&file_, table_->def(), context_.get()), kOk);
        reopen();
        EXPECT_EQ(count(), 4u - number) << "after deleting record " << number;
    }
    ASSERT_EQ(add(9), kOk);  // takes number 1 again
    EXPECT_EQ(current(), 1u);
    reopen();
    EXPECT_EQ(count(), 3u);
    EXPECT_EQ(walk(kIdIndex), (std::vector<uint32_t>{3, 4, 1}));
    ASSERT_EQ(setCurrentRecord(&file_, 3), kOk);
    set(Row{3, "renamed", 0, {1, 1, 2000}});
    ASSERT_EQ(rewriteRecord(&file_, table_->def(), context_.get()), kOk);
    reopen();
    EXPECT_EQ(count(), 3u);
    ASSERT_EQ(add(10), kOk);  // takes number 2 again
    EXPECT_EQ(current(), 2u);
    ASSERT_EQ(add(11), kOk);
    EXPECT_EQ(current(), 5u);
    reopen();
    EXPECT_EQ(count(), 5u);
    uint32_t next = 0;
    ASSERT_EQ(takeNextRecordNumber(&file_, &next, context_.get()), kOk);
    EXPECT_EQ(next, 6u);
    expectSound();
}

TEST_F(Records, RecordNumbersAreReusedSmallestFirst) {
    for (int id = 1; id <= 10; ++id) ASSERT_EQ(add(id), kOk);
    ASSERT_EQ(setCurrentRecord(&file_, 7), kOk);
    ASSERT_EQ(deleteRecord(&file_, table_->def(), context_.get()), kOk);
    EXPECT_EQ(getCurrentRecord(&file_, nullptr), kNoCurrentRecord);
    ASSERT_EQ(add(11), kOk);
    EXPECT_EQ(current(), 7u);
    for (uint32_t n : {5u, 3u}) {
        ASSERT_EQ(setCurrentRecord(&file_, n), kOk);
        ASSERT_EQ(deleteRecord(&file_, table_->def(), context_.get()), kOk);
    }
    ASSERT_EQ(add(12), kOk);
    EXPECT_EQ(current(), 3u);
    ASSERT_EQ(add(13), kOk);
    EXPECT_EQ(current(), 5u);
    ASSERT_EQ(add(14), kOk);
    EXPECT_EQ(current(), 11u);
    expectSound();
}

TEST_F(Records, FailedAddChangesNothing) {
    for (int id = 1; id <= 5; ++id) ASSERT_EQ(add(id, "name" + std::to_string(id)), kOk);
    ASSERT_EQ(setCurrentRecord(&file_, 2), kOk);
    ASSERT_EQ(deleteRecord(&file_, table_->def(), context_.get()), kOk);
    std::map<int16_t, std::vector<uint32_t>> before;
    for (int16_t index : {kIdIndex, kNameIndex, kValueIndex, kDateIndex, kRatioIndex})
        before[index] = walk(index);
    const int32_t next = file_.nextRecordNumber;

    // Three indexes take the new record's keys before the unique one refuses it: nothing of it
    // may stay behind.
    EXPECT_EQ(add(3, "other"), kDuplicateKey);
    for (int16_t index : {kIdIndex, kNameIndex, kValueIndex, kDateIndex, kRatioIndex})
        EXPECT_EQ(walk(index), before[index]) << index;
    uint32_t count = 0;
    getRecordCount(&file_, &count);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(file_.nextRecordNumber, next);
    EXPECT_EQ(file_.writeNesting, 0);
    // The number taken went back: the next add gets it.
    ASSERT_EQ(add(6), kOk);
    EXPECT_EQ(current(), 2u);
    expectSound();
}

// Keys 10, 20, 20, 20, 30 in the id-ordered name index.
class FindModes : public Records {
protected:
    void SetUp() override {
        Records::SetUp();
        int id = 1;
        for (const char* name : {"b", "c", "c", "c", "d"}) ASSERT_EQ(add(id++, name), kOk);
    }
    std::tuple<StatusCode, uint32_t> findName(const std::string& name, FindMode mode) {
        table_->setText(1, name);
        const StatusCode status = find(kNameIndex, mode);
        return {status,
                status == kOk || status == kPositionedOnGreater || status == kPositionedOnSmaller
                    ? current()
                    : 0u};
    }
};

struct FindCase {
    const char* key;
    FindMode mode;
    StatusCode status;
    uint32_t record;  // 0: none current
};

TEST_F(FindModes, EveryModeOverDuplicates) {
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
    const std::string pad(30, 'p');
    auto nameOf = [&](int key) {
        return pad + static_cast<char>('0' + key / 10) + static_cast<char>('0' + key % 10);
    };
    // Index order: (name, record number) for the name index; (-value, record number) for the
    // descending value index.
    std::vector<std::pair<int, uint32_t>> byName;
    std::vector<std::pair<int, uint32_t>> byValue;
    int32_t id = 0;
    for (int key = 1; key < 60; key += 2) {
        const int copies = 1 + static_cast<int>(rng() % 40);
        for (int c = 0; c < copies; ++c) {
            ASSERT_EQ(add(Row{++id, nameOf(key), static_cast<double>(key), {1, 1, 2000}}), kOk);
            byName.emplace_back(key, current());
            byValue.emplace_back(-key, current());
        }
    }
    std::sort(byName.begin(), byName.end());
    std::sort(byValue.begin(), byValue.end());
    // The expected answer in index order, over ordered keys k of the model.
    auto expected = [](const std::vector<std::pair<int, uint32_t>>& model, int k, FindMode mode) {
        auto first = std::lower_bound(model.begin(), model.end(), std::pair<int, uint32_t>{k, 0});
        auto after =
            std::upper_bound(model.begin(), model.end(), std::pair<int, uint32_t>{k, UINT32_MAX});
        const bool held = first != after;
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
            default:
                return held ? std::pair{kOk, first->second} : smaller();
        }
    };
    for (int key = 0; key <= 61; ++key) {
        for (FindMode mode = kFindEqual; mode <= kFindLessOrEqual; ++mode) {
            SCOPED_TRACE(::testing::Message() << "key " << key << " mode " << mode);
            table_->setText(1, nameOf(key));
            table_->setDouble(2, key);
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
    ASSERT_EQ(add(Row{1, "a", 0, {1, 1, 2000}}), kOk);
    ASSERT_EQ(add(Row{2, "a", 0, {2, 1, 2000}}), kOk);
    ASSERT_EQ(add(Row{3, "a", 0, {2, 1, 2000}}), kOk);
    ASSERT_EQ(add(Row{4, "a", 0, {3, 1, 2000}}), kOk);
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
    EXPECT_EQ(walk(kIdIndex), (std::vector<uint32_t>{2, 3, 1}));
    EXPECT_EQ(walk(kNameIndex), (std::vector<uint32_t>{2, 1, 3}));
    EXPECT_EQ(walk(kValueIndex), (std::vector<uint32_t>{2, 3, 1}));  // descending
    EXPECT_EQ(walk(kDateIndex), (std::vector<uint32_t>{3, 2, 1}));
    // Past the end nothing is current and nothing can be read.
    EXPECT_EQ(readCurrentRecord(&file_, table_->def(), context_.get()), kNoCurrentRecord);
    EXPECT_EQ(positionRecord(&file_, kIdIndex, 7, context_.get()), kInvalidSequentialType);
    EXPECT_EQ(positionRecord(&file_, 41, kStepFirst, context_.get()), kInvalidIndexNumber);
}

TEST_F(Records, LogicalPositionsNeedCountingIndexes) {
    for (int id : {30, 10, 20}) ASSERT_EQ(add(id), kOk);
    ASSERT_EQ(gotoLogicalRecord(&file_, kIdIndex, 2, context_.get()), kOk);
    EXPECT_EQ(current(), 3u);
    EXPECT_EQ(gotoLogicalRecord(&file_, kIdIndex, 9, context_.get()), kNotFound);
    EXPECT_EQ(getCurrentRecord(&file_, nullptr), kNoCurrentRecord);
    EXPECT_EQ(gotoLogicalRecord(&file_, 14, 1, context_.get()), kNoLogicalNumberIndex);
    uint32_t position = 0;
    ASSERT_EQ(gotoLogicalRecord(&file_, kIdIndex, 3, context_.get()), kOk);
    ASSERT_EQ(getLogicalRecordNumber(&file_, kIdIndex, &position), kOk);
    EXPECT_EQ(position, 3u);
    EXPECT_EQ(current(), 1u);
}

TEST_F(Records, RewriteAndDeleteNeedACurrentRecord) {
    EXPECT_EQ(rewriteRecord(&file_, table_->def(), context_.get()), kNoCurrentRecord);
    EXPECT_EQ(deleteRecord(&file_, table_->def(), context_.get()), kNoCurrentRecord);
    EXPECT_EQ(file_.writeNesting, 0);
    ASSERT_EQ(setCurrentRecord(&file_, 9), kOk);
    EXPECT_EQ(readCurrentRecord(&file_, table_->def(), context_.get()), kNotFound);
}

TEST_F(Records, RewriteMovesOnlyChangedKeys) {
    ASSERT_EQ(add(Row{1, "a", 1.0, {1, 1, 2000}}), kOk);
    ASSERT_EQ(add(Row{2, "b", 2.0, {1, 1, 2000}}), kOk);
    ASSERT_EQ(setCurrentRecord(&file_, 1), kOk);
    set(Row{1, "c", 1.0, {1, 1, 2000}});
    ASSERT_EQ(rewriteRecord(&file_, table_->def(), context_.get()), kOk);
    EXPECT_EQ(current(), 1u);
    EXPECT_EQ(walk(kNameIndex), (std::vector<uint32_t>{2, 1}));
    uint32_t count = 0;
    getRecordCount(&file_, &count);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(setCurrentRecord(&file_, 1), kOk);
    table_->scribble(0);
    ASSERT_EQ(readCurrentRecord(&file_, table_->def(), context_.get()), kOk);
    EXPECT_EQ(get().name, "c");
    expectSound();
}

TEST_F(Records, RewriteThatCollidesKeepsTheOldRecord) {
    ASSERT_EQ(add(Row{1, "a", 1.0, {1, 1, 2000}}), kOk);
    ASSERT_EQ(add(Row{2, "b", 2.0, {2, 2, 2002}}), kOk);
    ASSERT_EQ(setCurrentRecord(&file_, 2), kOk);
    set(Row{1, "z", 9.0, {3, 3, 2003}});  // id 1 is taken
    EXPECT_EQ(rewriteRecord(&file_, table_->def(), context_.get()), kDuplicateKey);
    EXPECT_EQ(walk(kIdIndex), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(walk(kNameIndex), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(walk(kValueIndex), (std::vector<uint32_t>{2, 1}));
    EXPECT_EQ(walk(kDateIndex), (std::vector<uint32_t>{1, 2}));
    ASSERT_EQ(setCurrentRecord(&file_, 2), kOk);
    ASSERT_EQ(readCurrentRecord(&file_, table_->def(), context_.get()), kOk);
    EXPECT_EQ(get().name, "b");
    EXPECT_EQ(get().value, 2.0);
    expectSound();
}

// After a refused rewrite every index holds the record's old key values and none of the new:
// the walks alone cannot tell, since old and new values sort alike here.
TEST_F(Records, RefusedRewriteLeavesTheOldKeyValues) {
    ASSERT_EQ(add(Row{1, "a", 1.0, {1, 1, 2000}, 0.5f}), kOk);
    ASSERT_EQ(add(Row{2, "b", 2.0, {2, 2, 2002}, 1.5f}), kOk);
    ASSERT_EQ(setCurrentRecord(&file_, 2), kOk);
    set(Row{1, "z", 9.0, {3, 3, 2003}, 4.5f});  // id 1 is taken
    ASSERT_EQ(rewriteRecord(&file_, table_->def(), context_.get()), kDuplicateKey);
    for (const auto& [row, status, record] :
         {std::tuple{Row{2, "b", 2.0, {2, 2, 2002}, 1.5f}, kOk, 2u},
          std::tuple{Row{3, "z", 9.0, {3, 3, 2003}, 4.5f}, kNotFound, 0u}}) {
        set(row);
        for (int16_t index : {kNameIndex, kValueIndex, kDateIndex, kRatioIndex}) {
            SCOPED_TRACE(::testing::Message() << row.name << " index " << index);
            EXPECT_EQ(find(index, kFindEqual), status);
            EXPECT_EQ(current(), record);
        }
    }
    expectSound();
}

// A text changed only in what the index's comparison ignores (the case of a letter outside a
// to z, a soft hyphen) is still a change: the index must hold the new text, since criteria are
// tested on the key in place of the record.
TEST_F(Records, RewriteOfATextTheComparisonCallsEqualMovesTheKey) {
    using Texts = std::pair<std::string, std::string>;
    for (const auto& [before, after] : {Texts{"\xE9mile", "\xC9mile"}, Texts{"ab", "a\255b"}}) {
        SCOPED_TRACE(after);
        ASSERT_EQ(add(Row{1, before, 0, {1, 1, 2000}}), kOk);
        const uint32_t record = current();
        set(Row{1, after, 0, {1, 1, 2000}});
        ASSERT_EQ(rewriteRecord(&file_, table_->def(), context_.get()), kOk);
        ASSERT_EQ(positionRecord(&file_, kNameIndex, kStepFirst, context_.get()), kOk);
        EXPECT_EQ(current(), record);
        SegmentDef rows[3];
        ASSERT_EQ(currentKeyRows(&file_, kNameIndex, rows, 2, 0, context_.get()), kOk);
        EXPECT_EQ(std::string(static_cast<const char*>(slotAddress(rows[0].value))), after);
        // The record's keys still go with it.
        ASSERT_EQ(setCurrentRecord(&file_, record), kOk);
        ASSERT_EQ(deleteRecord(&file_, table_->def(), context_.get()), kOk);
        EXPECT_EQ(walk(kNameIndex), std::vector<uint32_t>{});
        expectSound();
    }
}

// A number rewritten from or to a NaN compares equal to nothing, which must not read as no
// change: the index takes the new value and a find by it reaches the record.
TEST_F(Records, RewriteFromOrToANaNMovesTheKey) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const float nanf = std::numeric_limits<float>::quiet_NaN();
    ASSERT_EQ(add(Row{1, "a", nan, {1, 1, 2000}, nanf}), kOk);
    const uint32_t record = current();
    set(Row{1, "a", 5.0, {1, 1, 2000}, 0.5f});
    ASSERT_EQ(rewriteRecord(&file_, table_->def(), context_.get()), kOk);
    for (int16_t index : {kValueIndex, kRatioIndex}) {
        EXPECT_EQ(find(index, kFindEqual), kOk) << index;
        EXPECT_EQ(current(), record) << index;
    }
    ASSERT_EQ(setCurrentRecord(&file_, record), kOk);
    set(Row{1, "a", nan, {1, 1, 2000}, nanf});
    ASSERT_EQ(rewriteRecord(&file_, table_->def(), context_.get()), kOk);
    set(Row{1, "a", 5.0, {1, 1, 2000}, 0.5f});
    for (int16_t index : {kValueIndex, kRatioIndex}) EXPECT_EQ(find(index, kFindEqual), kNotFound);
    ASSERT_EQ(setCurrentRecord(&file_, record), kOk);
    ASSERT_EQ(deleteRecord(&file_, table_->def(), context_.get()), kOk);
    EXPECT_EQ(walk(kValueIndex), std::vector<uint32_t>{});
    EXPECT_EQ(walk(kRatioIndex), std::vector<uint32_t>{});
    expectSound();
}

// A rewrite that finds an index without the record's entry answers 4 and moves no key: the
// index changed before it holds the old key again, and the index that lacked the entry now
// holds the old key, as the unchanged image says.
TEST_F(Records, RewriteMissingAnEntryPutsTheOldKeysBack) {
    ASSERT_EQ(add(Row{1, "a", 1.0, {1, 1, 2000}}), kOk);
    const uint32_t record = current();
    set(Row{1, "a", 1.0, {1, 1, 2000}});
    ASSERT_EQ(refreshSegmentDefs(table_->def()), kOk);
    {
        LockedArray<KeyDef> keys(table_->def()->keys);
        ASSERT_EQ(keys[1].indexNumber, kValueIndex);
        LockedArray<SegmentDef> rows(keys[1].segments);
        ASSERT_EQ(deleteKeyChecked(&file_, kValueIndex, rows.get(), record, context_.get()), kOk);
    }
    ASSERT_EQ(setCurrentRecord(&file_, record), kOk);
    set(Row{1, "b", 2.0, {1, 1, 2000}});
    EXPECT_EQ(rewriteRecord(&file_, table_->def(), context_.get()), kNotFound);
    for (const auto& [row, status] : {std::pair{Row{1, "a", 1.0, {1, 1, 2000}}, kOk},
                                      std::pair{Row{1, "b", 2.0, {1, 1, 2000}}, kNotFound}}) {
        set(row);
        for (int16_t index : {kNameIndex, kValueIndex}) {
            SCOPED_TRACE(::testing::Message() << row.name << " index " << index);
            EXPECT_EQ(find(index, kFindEqual), status);
        }
    }
    ASSERT_EQ(setCurrentRecord(&file_, record), kOk);
    table_->scribble(0);
    ASSERT_EQ(readCurrentRecord(&file_, table_->def(), context_.get()), kOk);
    EXPECT_EQ(get().name, "a");
    expectSound();
}

// Every allocation and lock of a rewrite, failed in turn: the record ends either wholly new or
// wholly as it was, image and keys alike.
TEST_F(Records, FailedRewriteLosesNothing) {
    quor_test::MessageBoxRecorder boxes;
    ASSERT_EQ(add(Row{1, "old", 1.0, {1, 1, 2000}}), kOk);
    ASSERT_EQ(add(Row{2, "other", 2.0, {2, 2, 2002}}), kOk);
    int failures = 0;
    for (auto arm : {failNthGlobalAlloc, failNthGlobalLock}) {
        bool rewritten = false;
        for (int n = 1; n <= 80 && !rewritten; ++n) {
            SCOPED_TRACE(n);
            ASSERT_EQ(setCurrentRecord(&file_, 1), kOk);
            set(Row{1, "new", 5.0, {5, 5, 2005}});
            arm(n);
            const StatusCode status = rewriteRecord(&file_, table_->def(), context_.get());
            arm(0);
            EXPECT_EQ(file_.writeNesting, 0);
            ASSERT_EQ(setCurrentRecord(&file_, 1), kOk);
            table_->scribble(0);
            ASSERT_EQ(readCurrentRecord(&file_, table_->def(), context_.get()), kOk);
            const Row now = get();
            const bool isNew = now.name == "new";
            if (status == kOk) {
                EXPECT_TRUE(isNew);
                rewritten = true;
            } else {
                ++failures;
                EXPECT_EQ(now.name, "old") << status;
            }
            table_->setText(1, isNew ? "new" : "old");
            EXPECT_EQ(find(kNameIndex, kFindEqual), kOk);
            EXPECT_EQ(current(), 1u);
            EXPECT_EQ(walk(kValueIndex),
                      isNew ? (std::vector<uint32_t>{1, 2}) : (std::vector<uint32_t>{2, 1}));
            expectSound();
            if (rewritten) {
                // Back to the old values for the other kind of failure.
                ASSERT_EQ(setCurrentRecord(&file_, 1), kOk);
                set(Row{1, "old", 1.0, {1, 1, 2000}});
                ASSERT_EQ(rewriteRecord(&file_, table_->def(), context_.get()), kOk);
            }
        }
        EXPECT_TRUE(rewritten);
    }
    EXPECT_GT(failures, 0);
}

// Every allocation and lock of an add, failed in turn: the add either succeeds whole or leaves
// every index, the data index and the record count as they were.
TEST_F(Records, FailedAddAtAnyStepLeavesNoTrace) {
    quor_test::MessageBoxRecorder boxes;
    for (int id = 1; id <= 3; ++id) ASSERT_EQ(add(id, "name" + std::to_string(id)), kOk);
    const std::vector<int16_t> indexes = {kIdIndex,   kNameIndex,  kValueIndex,
                                          kDateIndex, kRatioIndex, kDataIndex};
    int failures = 0;
    int32_t id = 10;
    for (auto arm : {failNthGlobalAlloc, failNthGlobalLock}) {
        bool added = false;
        for (int n = 1; n <= 80 && !added; ++n) {
            SCOPED_TRACE(n);
            std::map<int16_t, std::vector<uint32_t>> before;
            for (int16_t index : indexes) before[index] = walk(index);
            const int32_t count = file_.recordCount;
            set(Row{id, "new", 1.5, {9, 9, 2009}, 0.5f});
            arm(n);
            const StatusCode status = addRecord(&file_, table_->def(), context_.get());
            arm(0);
            EXPECT_EQ(file_.writeNesting, 0);
            if (status == kOk) {
                added = true;
                EXPECT_EQ(file_.recordCount, count + 1);
                ++id;
            } else {
                ++failures;
                EXPECT_EQ(file_.recordCount, count) << status;
                for (int16_t index : indexes) EXPECT_EQ(walk(index), before[index]) << index;
            }
            expectSound();
        }
        EXPECT_TRUE(added);
    }
    EXPECT_GT(failures, 0);
}

// Every allocation and lock of a delete, failed in turn: the record ends either wholly there,
// in every index and the data index, or wholly gone.
TEST_F(Records, FailedDeleteLeavesTheRecordWholeOrGone) {
    quor_test::MessageBoxRecorder boxes;
    const std::vector<int16_t> indexes = {kIdIndex,   kNameIndex,  kValueIndex,
                                          kDateIndex, kRatioIndex, kDataIndex};
    int failures = 0;
    int32_t id = 1;
    for (auto arm : {failNthGlobalAlloc, failNthGlobalLock}) {
        bool deleted = false;
        for (int n = 1; n <= 80 && !deleted; ++n) {
            SCOPED_TRACE(n);
            ASSERT_EQ(add(id++, "victim"), kOk);
            const uint32_t victim = current();
            arm(n);
            const StatusCode status = deleteRecord(&file_, table_->def(), context_.get());
            arm(0);
            EXPECT_EQ(file_.writeNesting, 0);
            int holding = 0;
            for (int16_t index : indexes) {
                const std::vector<uint32_t> numbers = walk(index);
                holding += std::count(numbers.begin(), numbers.end(), victim) > 0;
            }
            if (status == kOk) {
                deleted = true;
                EXPECT_EQ(holding, 0);
            } else {
                ++failures;
                EXPECT_TRUE(holding == 0 || holding == static_cast<int>(indexes.size()))
                    << status << " held by " << holding;
            }
            expectSound();
        }
        EXPECT_TRUE(deleted);
    }
    EXPECT_GT(failures, 0);
}

// A rewrite whose new image cannot be stored (its overflow write fails, after the old image was
// removed and the keys were moved) puts the old image and the old keys back.
TEST_F(Records, RewriteWhoseImageCannotBeStoredKeepsTheOldRecord) {
    file_.options.option[kOptWriteLeavesAtOnce] = 1;
    file_.options.option[kOptWriteInternalAtOnce] = 1;
    TestTable media({{kTypeLong}, {kTypeMedia, 6000}, {kTypeTextNoCase, 20}},
                    {{kNameIndex, kDuplicateKeys, {{2, kAscending}}},
                     {kIdIndex, kUniqueKeys, {{0, kAscending}}}});
    media.setLong(0, 1);
    media.setBytes(1, {1, 2, 3});
    media.setText(2, "old");
    ASSERT_EQ(addRecord(&file_, media.def(), context_.get()), kOk);
    media.setLong(0, 2);
    media.setText(2, "other");
    ASSERT_EQ(addRecord(&file_, media.def(), context_.get()), kOk);

    ASSERT_EQ(setCurrentRecord(&file_, 1), kOk);
    media.setLong(0, 100);
    media.setBytes(1, std::vector<uint8_t>(5000, 7));
    media.setText(2, "new");
    StatusCode status;
    {
        quor_test::WriteSaboteur saboteur(&file_, path_.c_str(),
                                          1024 + int64_t{1024} * file_.highWater);
        status = rewriteRecord(&file_, media.def(), context_.get());
        EXPECT_TRUE(saboteur.fired());
    }
    EXPECT_LT(status, 0);
    EXPECT_EQ(file_.writeNesting, 0);
    ASSERT_EQ(setCurrentRecord(&file_, 1), kOk);
    media.scribble(0);
    ASSERT_EQ(readCurrentRecord(&file_, media.def(), context_.get()), kOk);
    EXPECT_EQ(media.getLong(0), 1);
    EXPECT_EQ(media.getBytes(1), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(media.getText(2), "old");
    uint32_t count = 0;
    getRecordCount(&file_, &count);
    EXPECT_EQ(count, 2u);
    for (auto [id, expected] : {std::pair{1, kOk}, std::pair{100, kNotFound}}) {
        media.setLong(0, id);
        EXPECT_EQ(findRecordByKey(&file_, kIdIndex, media.def(), kFindEqual, context_.get()),
                  expected);
    }
    for (auto [name, expected] : {std::pair{"old", kOk}, std::pair{"new", kNotFound}}) {
        media.setText(2, name);
        EXPECT_EQ(findRecordByKey(&file_, kNameIndex, media.def(), kFindEqual, context_.get()),
                  expected);
    }
    // The nodes taken for the chain whose write failed are not given back to the free lists;
    // that alone is allowed here.
    std::vector<std::string> problems;
    for (const std::string& p : quor_test::checkRecordFileTrees(&file_, context_.get()))
        if (p.find("neither tree, overflow nor free") == std::string::npos) problems.push_back(p);
    EXPECT_TRUE(problems.empty()) << quor_test::describeProblems(problems);
}

// A mix of adds, rewrites and deletes against a model, on indexes of four types; every index
// is walked and the trees checked as it goes.
TEST_F(Records, RandomMixAgainstAModel) {
    for (uint32_t seed : {11u, 12u, 13u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        std::map<uint32_t, Row> model;  // by record number
        std::set<int32_t> ids;
        auto randomRow = [&](int32_t id) {
            return Row{id, std::string(1 + rng() % 3, static_cast<char>('a' + rng() % 4)),
                       static_cast<double>(static_cast<int>(rng() % 7)) - 3.0,
                       DateValue{static_cast<uint8_t>(1 + rng() % 3), 1,
                                 static_cast<int16_t>(1999 + rng() % 3)},
                       static_cast<float>(static_cast<int>(rng() % 9) - 4) * 0.25f};
        };
        for (int step = 0; step < 300; ++step) {
            const int action = static_cast<int>(rng() % 10);
            if (action < 5 || model.empty()) {
                const int32_t id = static_cast<int32_t>(rng() % 200);
                const Row row = randomRow(id);
                const StatusCode status = add(row);
                if (ids.count(id)) {
                    EXPECT_EQ(status, kDuplicateKey);
                } else {
                    ASSERT_EQ(status, kOk);
                    model[current()] = row;
                    ids.insert(id);
                }
            } else {
                auto it = model.begin();
                std::advance(it, static_cast<long>(rng() % model.size()));
                ASSERT_EQ(setCurrentRecord(&file_, it->first), kOk);
                if (action < 8) {
                    const int32_t id =
                        rng() % 2 ? it->second.id : static_cast<int32_t>(rng() % 200);
                    const Row row = randomRow(id);
                    set(row);
                    const StatusCode status = rewriteRecord(&file_, table_->def(), context_.get());
                    if (id != it->second.id && ids.count(id)) {
                        EXPECT_EQ(status, kDuplicateKey);
                    } else {
                        ASSERT_EQ(status, kOk);
                        ids.erase(it->second.id);
                        ids.insert(id);
                        it->second = row;
                    }
                } else {
                    ASSERT_EQ(deleteRecord(&file_, table_->def(), context_.get()), kOk);
                    ids.erase(it->second.id);
                    model.erase(it);
                }
            }
            if (step % 50 == 49) {
                std::vector<std::pair<int32_t, uint32_t>> byId;
                std::vector<std::tuple<std::string, uint32_t>> byName;
                std::vector<std::tuple<double, uint32_t>> byValue;
                std::vector<std::tuple<int16_t, uint8_t, uint8_t, int32_t, uint32_t>> byDate;
                std::vector<std::tuple<float, uint32_t>> byRatio;
                for (const auto& [n, r] : model) {
                    byId.emplace_back(r.id, n);
                    byName.emplace_back(r.name, n);
                    byValue.emplace_back(-r.value, n);
                    byDate.emplace_back(r.date.year, r.date.month, r.date.day, r.id, n);
                    byRatio.emplace_back(r.ratio, n);
                }
                auto numbers = [](auto v) {
                    std::sort(v.begin(), v.end());
                    std::vector<uint32_t> out;
                    for (const auto& e : v)
                        out.push_back(
                            std::get<std::tuple_size_v<std::decay_t<decltype(e)>> - 1>(e));
                    return out;
                };
                EXPECT_EQ(walk(kIdIndex), numbers(byId));
                EXPECT_EQ(walk(kNameIndex), numbers(byName));
                EXPECT_EQ(walk(kValueIndex), numbers(byValue));
                EXPECT_EQ(walk(kDateIndex), numbers(byDate));
                EXPECT_EQ(walk(kRatioIndex), numbers(byRatio));
                uint32_t count = 0;
                getRecordCount(&file_, &count);
                EXPECT_EQ(count, model.size());
                expectSound();
            }
        }
        for (const auto& [n, r] : model) {
            ASSERT_EQ(setCurrentRecord(&file_, n), kOk);
            table_->scribble(0);
            ASSERT_EQ(readCurrentRecord(&file_, table_->def(), context_.get()), kOk);
            EXPECT_EQ(get().id, r.id);
            EXPECT_EQ(get().name, r.name);
            EXPECT_EQ(get().value, r.value);
            EXPECT_EQ(get().ratio, r.ratio);
            ASSERT_EQ(deleteRecord(&file_, table_->def(), context_.get()), kOk);
        }
        EXPECT_EQ(walk(kIdIndex), std::vector<uint32_t>{});
    }
}

// Without an attached buffer, images are read into and packed in blocks that the engine context
// lends from one operation to the next, and key maintenance builds its address tables and image
// keys in such blocks too. The same random adds, rewrites, deletes and reads, with names of
// every length so that images grow and shrink, run once so and once with every block taken, so
// that each operation falls back to blocks of its own: every answer and every field read are
// the same, the blocks are given back after each operation, and the two files hold the same
// bytes.
class ImageBlockRun {
public:
    explicit ImageBlockRun(bool lent) : lent_(lent) {
        EXPECT_EQ(createRecordFile(&file_, path_.c_str(), kOpenExclusive, context_.get()), kOk);
        for (int16_t index = 9; index <= 13; ++index)
            EXPECT_EQ(setIndexOptions(&file_, index, 1), kOk);
    }

    template <typename Op>
    StatusCode run(Op op) {
        EngineContext* context = context_.get();
        uint8_t* busy[] = {&context->imageReadBusy, &context->imagePackBusy,
                           &context->fieldTableBusy, &context->imageKeyBusy};
        for (uint8_t* b : busy) *b = lent_ ? 0 : 1;
        const StatusCode status = op(&file_, table_.get(), context);
        for (uint8_t* b : busy) {
            EXPECT_EQ(*b, lent_ ? 0 : 1);
            *b = 0;
        }
        return status;
    }
    std::vector<char> closeAndRead() {
        EXPECT_EQ(closeRecordFile(&file_, context_.get()), kOk);
        std::ifstream in(path_.c_str(), std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    }
    bool holdsBlocks() const {
        const EngineContext* c = context_.get();
        return c->imageReadBlock && c->imagePackBlock && c->fieldTableBlock && c->imageKeyBlock;
    }

private:
    bool lent_;
    quor_test::ScratchContext context_{16};
    quor_test::TempPath path_{"imageblocks"};
    RecordFile file_{};
    std::unique_ptr<TestTable> table_ = makeTable();
};

TEST(ImageBlocks, LentBlocksGiveTheAnswersAndBytesOfBlocksOfTheirOwn) {
    ImageBlockRun lent(true);
    ImageBlockRun own(false);
    std::mt19937 rng(21);
    std::vector<uint32_t> records;
    auto fill = [](TestTable* t, int32_t id, const std::string& name, double value) {
        t->setLong(0, id);
        t->setText(1, name);
        t->setDouble(2, value);
        t->setDate(3, DateValue{1, 1, 2000});
        t->setFloat(4, 0.5f);
    };
    for (int step = 0; step < 600; ++step) {
        SCOPED_TRACE(step);
        const int action = static_cast<int>(rng() % 10);
        const int32_t id = static_cast<int32_t>(rng() % 300);
        const std::string name(rng() % 40, static_cast<char>('a' + rng() % 26));
        const double value = static_cast<double>(rng() % 1000);
        const uint32_t pick = records.empty() ? 0 : records[rng() % records.size()];
        auto both = [&](auto op) {
            uint32_t current[2] = {0, 0};
            std::string read[2];
            StatusCode status[2];
            ImageBlockRun* runs[2] = {&lent, &own};
            for (int k = 0; k < 2; ++k) {
                status[k] = runs[k]->run([&](RecordFile* f, TestTable* t, EngineContext* c) {
                    const StatusCode s = op(f, t, c);
                    getCurrentRecord(f, &current[k]);
                    t->scribble(0);
                    if (s == kOk && readCurrentRecord(f, t->def(), c) == kOk)
                        read[k] = t->getText(1) + "/" + std::to_string(t->getLong(0));
                    return s;
                });
            }
            EXPECT_EQ(status[0], status[1]);
            EXPECT_EQ(current[0], current[1]);
            EXPECT_EQ(read[0], read[1]);
            return std::make_pair(status[0], current[0]);
        };
        if (action < 4 || records.empty()) {
            const auto [status, number] = both([&](RecordFile* f, TestTable* t, EngineContext* c) {
                fill(t, id, name, value);
                return addRecord(f, t->def(), c);
            });
            if (status == kOk) records.push_back(number);
        } else if (action < 7) {
            both([&](RecordFile* f, TestTable* t, EngineContext* c) {
                StatusCode s = setCurrentRecord(f, pick);
                if (s == kOk) s = readCurrentRecord(f, t->def(), c);
                if (s != kOk) return s;
                t->setText(1, name);
                t->setDouble(2, value);
                return rewriteRecord(f, t->def(), c);
            });
        } else if (action < 9) {
            const auto [status, number] = both([&](RecordFile* f, TestTable* t, EngineContext* c) {
                const StatusCode s = setCurrentRecord(f, pick);
                return s == kOk ? deleteRecord(f, t->def(), c) : s;
            });
            if (status == kOk) records.erase(std::find(records.begin(), records.end(), pick));
        } else {
            both([&](RecordFile* f, TestTable* t, EngineContext* c) {
                const StatusCode s = setCurrentRecord(f, pick);
                return s == kOk ? readCurrentRecord(f, t->def(), c) : s;
            });
        }
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_TRUE(lent.holdsBlocks());
    EXPECT_FALSE(own.holdsBlocks());
    const std::vector<char> lentBytes = lent.closeAndRead();
    EXPECT_GT(lentBytes.size(), 0u);
    EXPECT_EQ(lentBytes, own.closeAndRead());
}

// Records packed in and read into a buffer attached at open, by address or by handle.
class AttachedBuffer : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        handle_ = allocGlobalHandle(64);
        spec_ =
            GetParam() == 1 ? RecordBufferSpec{1, bytes_, 64} : RecordBufferSpec{2, handle_, 64};
        ASSERT_EQ(createRecordFileEx(&file_, path_.c_str(), kOpenExclusive, &spec_, context_.get()),
                  kOk);
    }
    void TearDown() override {
        if (checkRecordFile(&file_) == kFileOpen) {
            EXPECT_EQ(closeRecordFile(&file_, context_.get()), kOk);
        }
        freeGlobalHandle(handle_);
    }
    StatusCode add(int32_t id, const std::string& text) {
        table_.setLong(0, id);
        table_.setText(1, text);
        return addRecord(&file_, table_.def(), context_.get());
    }

    quor_test::ScratchContext context_{8};
    quor_test::TempPath path_{"attached"};
    RecordFile file_{};
    uint8_t bytes_[64] = {};
    GlobalHandle handle_ = nullptr;
    RecordBufferSpec spec_{};
    TestTable table_{{{kTypeLong}, {kTypeText, 100}}, {{9, kUniqueKeys, {{0, 0}}}}};
};

TEST_P(AttachedBuffer, RecordsGoThroughIt) {
    ASSERT_EQ(add(1, "one"), kOk);
    ASSERT_EQ(add(2, "two"), kOk);
    ASSERT_EQ(setCurrentRecord(&file_, 1), kOk);
    table_.scribble(0);
    ASSERT_EQ(readCurrentRecord(&file_, table_.def(), context_.get()), kOk);
    EXPECT_EQ(table_.getText(1), "one");
    table_.setText(1, "uno");
    ASSERT_EQ(rewriteRecord(&file_, table_.def(), context_.get()), kOk);
    table_.scribble(0);
    ASSERT_EQ(readCurrentRecord(&file_, table_.def(), context_.get()), kOk);
    EXPECT_EQ(table_.getLong(0), 1);
    EXPECT_EQ(table_.getText(1), "uno");
    ASSERT_EQ(deleteRecord(&file_, table_.def(), context_.get()), kOk);
    ASSERT_EQ(setCurrentRecord(&file_, 2), kOk);
    ASSERT_EQ(readCurrentRecord(&file_, table_.def(), context_.get()), kOk);
    EXPECT_EQ(table_.getText(1), "two");
}

TEST_P(AttachedBuffer, ImageLargerThanTheBufferIsRefused) {
    ASSERT_EQ(add(1, "one"), kOk);
    const int32_t next = file_.nextRecordNumber;
    EXPECT_EQ(add(2, std::string(60, 'x')), kBufferOverflow);
    EXPECT_EQ(file_.recordCount, 1);
    EXPECT_EQ(file_.nextRecordNumber, next);
    table_.setLong(0, 2);
    EXPECT_EQ(findRecordByKey(&file_, 9, table_.def(), kFindEqual, context_.get()), kNotFound);
    // A rewrite to an image that does not fit leaves the record as it was.
    ASSERT_EQ(setCurrentRecord(&file_, 1), kOk);
    table_.setLong(0, 1);
    table_.setText(1, std::string(60, 'y'));
    EXPECT_EQ(rewriteRecord(&file_, table_.def(), context_.get()), kBufferOverflow);
    table_.scribble(0);
    ASSERT_EQ(readCurrentRecord(&file_, table_.def(), context_.get()), kOk);
    EXPECT_EQ(table_.getText(1), "one");
    // Opened again with a smaller buffer, the stored image no longer fits in it.
    ASSERT_EQ(closeRecordFile(&file_, context_.get()), kOk);
    RecordBufferSpec small = spec_;
    small.size = 10;
    ASSERT_EQ(openRecordFileEx(&file_, path_.c_str(), kOpenExclusive, &small, 1, context_.get()),
              kOk);
    ASSERT_EQ(setCurrentRecord(&file_, 1), kOk);
    EXPECT_EQ(readCurrentRecord(&file_, table_.def(), context_.get()), kBufferOverflow);
}

INSTANTIATE_TEST_SUITE_P(Kinds, AttachedBuffer, ::testing::Values(1u, 2u));

// Mode 'S', which neither Xtra uses, carries records all the same.
TEST(SharedRecords, OpenAddReadClose) {
    quor_test::ScratchContext context(8);
    quor_test::TempPath path("sharedrecords");
    RecordFile file{};
    ASSERT_EQ(createRecordFile(&file, path.c_str(), kOpenShared, context.get()), kOk);
    EXPECT_EQ(file.openMode, kOpenShared);
    TestTable table({{kTypeLong}, {kTypeText, 20}}, {{9, kUniqueKeys, {{0, 0}}}});
    table.setLong(0, 5);
    table.setText(1, "five");
    ASSERT_EQ(addRecord(&file, table.def(), context.get()), kOk);
    ASSERT_EQ(closeRecordFile(&file, context.get()), kOk);
    ASSERT_EQ(openRecordFile(&file, path.c_str(), kOpenShared, context.get()), kOk);
    table.scribble(0);
    table.setLong(0, 5);
    ASSERT_EQ(findRecordByKey(&file, 9, table.def(), kFindEqual, context.get()), kOk);
    ASSERT_EQ(readCurrentRecord(&file, table.def(), context.get()), kOk);
    EXPECT_EQ(table.getText(1), "five");
    ASSERT_EQ(deleteRecord(&file, table.def(), context.get()), kOk);
    ASSERT_EQ(closeRecordFile(&file, context.get()), kOk);
    ASSERT_EQ(openRecordFile(&file, path.c_str(), kOpenExclusive, context.get()), kOk);
    EXPECT_EQ(file.recordCount, 0);
    ASSERT_EQ(closeRecordFile(&file, context.get()), kOk);
}

}  // namespace
}  // namespace tundril
