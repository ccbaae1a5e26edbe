// Failed allocations, locks and writes in every operation: nothing committed is lost.
#include <gtest/gtest.h>

#include "records_fixture.h"

namespace tundril {
namespace {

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

}  // namespace
}  // namespace tundril
