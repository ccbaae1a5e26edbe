// The fixture of the record operations' tests: a record file of five user indexes over a
// table of five fields, with adds, walks and finds by row. Each test program includes it once;
// its names stay in that program's unnamed namespace.
#pragma once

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
#include "guarded_key_operations.h"
#include "key_codec.h"
#include "key_maintenance.h"
#include "key_operations.h"
#include "locked_array.h"
#include "message_box_recorder.h"
#include "record_file.h"
#include "record_file_create.h"
#include "record_file_open.h"
#include "record_operations.h"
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

inline std::unique_ptr<TestTable> makeTable() {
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

inline bool operator==(const DateValue& a, const DateValue& b) {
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

}  // namespace
}  // namespace tundril
