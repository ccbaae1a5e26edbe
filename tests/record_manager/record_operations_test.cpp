/*
 * Drives adding, reading, rewriting and deleting of records on a fixture that supplies an open
 * file, a table and a context, and checks the record count, the reuse of record numbers and the
 * flag byte with them. Rows travel both ways through the table's field buffer, so a test
 * overwrites it before a read that has to prove the data came from the file. Reads, rewrites and
 * deletes act on the file's current record, which has to be chosen first by number, by a find or
 * by an add. Failure cases then look at what was left behind: index order, count, next number and
 * nesting levels.
 */
#include "record_operations.h"

#include <gtest/gtest.h>

#include "records_fixture.h"

namespace tundril {
namespace {

TEST_F(Records, AddedRecordReadsBack) {
    const Row row{42, "Smith", 2.5, DateValue{24, 12, 1999}};
    ASSERT_EQ(add(row), kOk);
    EXPECT_EQ(current(), 1u);
    // Overwrites the field buffer, so the values compared below can only come from the stored
    // image.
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
    // The row buffer was just filled by a read of record 1, yet this add creates record 2 and
    // makes that one current.
    ASSERT_EQ(add(43), kOk);
    EXPECT_EQ(current(), 2u);
    expectSound();
}

TEST_F(Records, NextRecordNumberCanBeTakenAndSet) {
    uint32_t n = 0;
    // Taking a number uses it up even though no record is stored under it, so the add below gets 2
    // and not 1.
    ASSERT_EQ(takeNextRecordNumber(&file_, &n, context_.get()), kOk);
    EXPECT_EQ(n, 1u);
    ASSERT_EQ(add(1), kOk);
    EXPECT_EQ(current(), 2u);
    // The next number jumps from 3 to 100, and the following add takes exactly 100.
    ASSERT_EQ(setNextRecordNumber(&file_, 100, context_.get()), kOk);
    ASSERT_EQ(add(2), kOk);
    EXPECT_EQ(current(), 100u);
    // Starts at a value other than the expected one, so the 2 below must have been written by the
    // call.
    int16_t state = -1;
    ASSERT_EQ(getCurrentRecordLockState(&file_, &state, context_.get()), kOk);
    EXPECT_EQ(state, 2);  // nothing is locked outside mode 'S'
    EXPECT_EQ(unlockCurrentRecord(&file_, context_.get()), kOk);
    // Stepping past the last record leaves nothing current, and the lock state then has no record
    // to report on. The failed calls must also leave the write nesting at 0.
    ASSERT_EQ(positionRecord(&file_, kIdIndex, kStepLast, context_.get()), kOk);
    EXPECT_EQ(positionRecord(&file_, kIdIndex, kStepNext, context_.get()), kNotFound);
    EXPECT_EQ(getCurrentRecordLockState(&file_, &state, context_.get()), kNoCurrentRecord);
    EXPECT_EQ(file_.writeNesting, 0);
}

TEST_F(Records, RecordFlagTravelsWithTheImage) {
    uint8_t flag = 0;
    EXPECT_EQ(getRecordFlag(&file_, &flag, context_.get()), kNoCurrentRecord);
    // The refused read must close its read bracket too, or the nesting level would stay above 0.
    EXPECT_EQ(file_.readNesting, 0);
    // The flag set on the file goes into the images written after it: record 1 is stored with 5.
    // Setting the file's flag back to 0 before the read shows that the 5 comes from the image.
    ASSERT_EQ(setRecordFlag(&file_, 5), kOk);
    ASSERT_EQ(add(1), kOk);
    ASSERT_EQ(setRecordFlag(&file_, 0), kOk);
    ASSERT_EQ(getRecordFlag(&file_, &flag, context_.get()), kOk);
    EXPECT_EQ(flag, 5);
    // Reading the record also brings its flag into the file structure, which replaces the 0 set
    // above.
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
    // Puts the three bytes straight into the data index under record number 40, because an add
    // would write a complete image.
    ASSERT_EQ(insertKeyChecked(&file_, static_cast<int16_t>(file_.dataIndexNo), nullptr, 40,
                               damaged, sizeof damaged, kDuplicateKeys, context_.get()),
              kOk);
    ASSERT_EQ(setCurrentRecord(&file_, 40), kOk);
    // A marker value: if it is still 77 after the refused read, the call did not write to its
    // output.
    uint8_t flag = 77;
    EXPECT_EQ(getRecordFlag(&file_, &flag, context_.get()), kBufferOverflow);
    EXPECT_EQ(flag, 77);
    EXPECT_EQ(file_.readNesting, 0);
    EXPECT_EQ(readCurrentRecord(&file_, table_->def(), context_.get()), kBufferOverflow);
}

// The record count and the next record number survive a close after every kind of change,
// also changes that touch no more than one leaf.
TEST_F(Records, CountsSurviveCloseAndReopen) {
    // A close and an open in a row, so whatever is checked next was read back from the file. A
    // failed ASSERT in here leaves only the lambda, not the test.
    auto reopen = [&] {
        ASSERT_EQ(closeRecordFile(&file_, context_.get()), kOk);
        ASSERT_EQ(openRecordFile(&file_, path_.c_str(), kOpenExclusive, context_.get()), kOk);
    };
    auto count = [&] {
        uint32_t n = 0;
        // EXPECT and not ASSERT, because a fatal gtest check can only stand in a function that
        // returns void, and this lambda returns the count.
        EXPECT_EQ(getRecordCount(&file_, &n), kOk);
        return n;
    };
    for (int id = 1; id <= 4; ++id) ASSERT_EQ(add(id), kOk);
    reopen();
    EXPECT_EQ(count(), 4u);
    // Records 1 and 2 go in turn, so the number of the record just deleted equals the deletions so
    // far: 4 - 1 = 3 are left, then 4 - 2 = 2.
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
    // Record 1 now carries id 9, so in id order it comes after records 3 and 4.
    EXPECT_EQ(walk(kIdIndex), (std::vector<uint32_t>{3, 4, 1}));
    ASSERT_EQ(setCurrentRecord(&file_, 3), kOk);
    set(Row{3, "renamed", 0, {1, 1, 2000}});
    ASSERT_EQ(rewriteRecord(&file_, table_->def(), context_.get()), kOk);
    reopen();
    EXPECT_EQ(count(), 3u);
    ASSERT_EQ(add(10), kOk);  // takes number 2 again
    EXPECT_EQ(current(), 2u);
    // No freed number is left at this point, so the add goes beyond the highest one in use, 4, and
    // gets 5.
    ASSERT_EQ(add(11), kOk);
    EXPECT_EQ(current(), 5u);
    reopen();
    EXPECT_EQ(count(), 5u);
    uint32_t next = 0;
    // Records 1 to 5 are all in use after the reopen, so the next fresh number has to be 6.
    ASSERT_EQ(takeNextRecordNumber(&file_, &next, context_.get()), kOk);
    EXPECT_EQ(next, 6u);
    expectSound();
}

TEST_F(Records, RecordNumbersAreReusedSmallestFirst) {
    for (int id = 1; id <= 10; ++id) ASSERT_EQ(add(id), kOk);
    ASSERT_EQ(setCurrentRecord(&file_, 7), kOk);
    ASSERT_EQ(deleteRecord(&file_, table_->def(), context_.get()), kOk);
    // A delete leaves nothing current. The null output asks for the status alone.
    EXPECT_EQ(getCurrentRecord(&file_, nullptr), kNoCurrentRecord);
    ASSERT_EQ(add(11), kOk);
    EXPECT_EQ(current(), 7u);
    // Frees 5 before 3, while the adds below get 3 before 5: the smallest number wins, not the one
    // freed first or last.
    for (uint32_t n : {5u, 3u}) {
        ASSERT_EQ(setCurrentRecord(&file_, n), kOk);
        ASSERT_EQ(deleteRecord(&file_, table_->def(), context_.get()), kOk);
    }
    ASSERT_EQ(add(12), kOk);
    EXPECT_EQ(current(), 3u);
    ASSERT_EQ(add(13), kOk);
    EXPECT_EQ(current(), 5u);
    // Both freed numbers are used up, so the number after the highest one, 10, comes next.
    ASSERT_EQ(add(14), kOk);
    EXPECT_EQ(current(), 11u);
    expectSound();
}

TEST_F(Records, FailedAddChangesNothing) {
    for (int id = 1; id <= 5; ++id) ASSERT_EQ(add(id, "name" + std::to_string(id)), kOk);
    // Frees number 2, so the refused add below has a reused number to give back and not just a
    // fresh one.
    ASSERT_EQ(setCurrentRecord(&file_, 2), kOk);
    ASSERT_EQ(deleteRecord(&file_, table_->def(), context_.get()), kOk);
    // Keeps the order of all five indexes as it is before the refused add, for comparison
    // afterwards.
    std::map<int16_t, std::vector<uint32_t>> before;
    for (int16_t index : {kIdIndex, kNameIndex, kValueIndex, kDateIndex, kRatioIndex})
        before[index] = walk(index);
    const int32_t next = file_.nextRecordNumber;

    // Three indexes take the new record's keys before the unique one refuses it: nothing of it
    // may stay behind.
    EXPECT_EQ(add(3, "other"), kDuplicateKey);
    // An entry left behind in any index would show up as one more record number in its walk.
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

TEST_F(Records, RewriteAndDeleteNeedACurrentRecord) {
    EXPECT_EQ(rewriteRecord(&file_, table_->def(), context_.get()), kNoCurrentRecord);
    EXPECT_EQ(deleteRecord(&file_, table_->def(), context_.get()), kNoCurrentRecord);
    EXPECT_EQ(file_.writeNesting, 0);
    // Making a number current does not look the record up: 9 is accepted in an empty file, and
    // only the read answers that it is not there. That answer differs from the one for no current
    // record.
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
    // The new name "c" sorts after "b", so record 1 moves behind record 2.
    EXPECT_EQ(walk(kNameIndex), (std::vector<uint32_t>{2, 1}));
    uint32_t count = 0;
    getRecordCount(&file_, &count);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(setCurrentRecord(&file_, 1), kOk);
    // Clears the buffer, which still holds "c" from the rewrite, so the name has to come from the
    // file.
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
    // The value index runs downwards, so 2.0 in record 2 comes before 1.0 in record 1.
    EXPECT_EQ(walk(kValueIndex), (std::vector<uint32_t>{2, 1}));
    EXPECT_EQ(walk(kDateIndex), (std::vector<uint32_t>{1, 2}));
    // The read that follows needs a current record, and the refused rewrite and the walks are not
    // relied on to leave record 2 as that one.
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
    // The first row holds the old values, and a find by each must reach record 2. The second holds
    // the refused values, and a find by those must reach nothing, which current reports as 0.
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
    // The soft hyphen is written in octal because an octal escape ends after three digits, while a
    // hex escape would take the following b as another digit. In the first pair hex works, since m
    // is not a hex digit.
    for (const auto& [before, after] : {Texts{"\xE9mile", "\xC9mile"}, Texts{"ab", "a\255b"}}) {
        SCOPED_TRACE(after);
        ASSERT_EQ(add(Row{1, before, 0, {1, 1, 2000}}), kOk);
        const uint32_t record = current();
        set(Row{1, after, 0, {1, 1, 2000}});
        ASSERT_EQ(rewriteRecord(&file_, table_->def(), context_.get()), kOk);
        ASSERT_EQ(positionRecord(&file_, kNameIndex, kStepFirst, context_.get()), kOk);
        EXPECT_EQ(current(), record);
        SegmentDef rows[3];
        // Reads the key as the index holds it, not the text in the record's image, which would be
        // new even if the index had kept the old key.
        ASSERT_EQ(currentKeyRows(&file_, kNameIndex, rows, 2, 0, context_.get()), kOk);
        // Compares as std::string, byte by byte, so it sees the difference that the index's own
        // comparison passes over.
        EXPECT_EQ(std::string(static_cast<const char*>(slotAddress(rows[0].value))), after);
        // The record's keys still go with it.
        ASSERT_EQ(setCurrentRecord(&file_, record), kOk);
        ASSERT_EQ(deleteRecord(&file_, table_->def(), context_.get()), kOk);
        // The delete has to take out the entry with the new text; an old entry left over from the
        // rewrite would still show in this walk.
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
    // The table still holds 5.0 and 0.5 from the rewrite, and each find takes its key from there.
    for (int16_t index : {kValueIndex, kRatioIndex}) {
        EXPECT_EQ(find(index, kFindEqual), kOk) << index;
        EXPECT_EQ(current(), record) << index;
    }
    // The finds above moved the position, so the record is made current again before it is
    // rewritten.
    ASSERT_EQ(setCurrentRecord(&file_, record), kOk);
    set(Row{1, "a", nan, {1, 1, 2000}, nanf});
    ASSERT_EQ(rewriteRecord(&file_, table_->def(), context_.get()), kOk);
    set(Row{1, "a", 5.0, {1, 1, 2000}, 0.5f});
    // The buffer is back at 5.0 and 0.5, the keys the record had before its second rewrite, and
    // neither may still be found.
    for (int16_t index : {kValueIndex, kRatioIndex}) EXPECT_EQ(find(index, kFindEqual), kNotFound);
    ASSERT_EQ(setCurrentRecord(&file_, record), kOk);
    // The stored keys are NaN at this point, so the delete must reach entries whose values do not
    // compare equal even to themselves. The empty walks show that it did.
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
    // The key rows used for the deletion below must describe the stored entry, so the table gets
    // the record's values first and the segment definitions are refreshed from it.
    ASSERT_EQ(refreshSegmentDefs(table_->def()), kOk);
    {
        // The inner block ends both locked arrays before the rewrite works on the same table
        // definition.
        LockedArray<KeyDef> keys(table_->def()->keys);
        ASSERT_EQ(keys[1].indexNumber, kValueIndex);
        LockedArray<SegmentDef> rows(keys[1].segments);
        // Takes the entry out of the value index alone. The image and the other indexes still know
        // the record, so the rewrite meets the gap only there.
        ASSERT_EQ(deleteKeyChecked(&file_, kValueIndex, rows.get(), record, context_.get()), kOk);
    }
    ASSERT_EQ(setCurrentRecord(&file_, record), kOk);
    set(Row{1, "b", 2.0, {1, 1, 2000}});
    EXPECT_EQ(rewriteRecord(&file_, table_->def(), context_.get()), kNotFound);
    // Both indexes are searched for the old key, which must be there, and for the new one, which
    // must not. For the value index this means that the entry removed above exists again.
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

// A mix of adds, rewrites and deletes against a model, on indexes of four types; every index
// is walked and the trees checked as it goes.
TEST_F(Records, RandomMixAgainstAModel) {
    for (uint32_t seed : {11u, 12u, 13u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        std::map<uint32_t, Row> model;  // by record number
        // Holds the ids now in the model. The id index is unique, so this set tells whether an add
        // or rewrite has to be refused.
        std::set<int32_t> ids;
        auto randomRow = [&](int32_t id) {
            // Small ranges make duplicate names, values and dates common: names are one to three
            // copies of a letter from a to d, 12 in all. The casts to int come before the
            // subtraction because rng() is unsigned. Values and ratios are exact in binary, so the
            // checks at the end can compare with ==.
            return Row{id, std::string(1 + rng() % 3, static_cast<char>('a' + rng() % 4)),
                       static_cast<double>(static_cast<int>(rng() % 7)) - 3.0,
                       DateValue{static_cast<uint8_t>(1 + rng() % 3), 1,
                                 static_cast<int16_t>(1999 + rng() % 3)},
                       static_cast<float>(static_cast<int>(rng() % 9) - 4) * 0.25f};
        };
        for (int step = 0; step < 300; ++step) {
            const int action = static_cast<int>(rng() % 10);
            // Of ten actions 0 to 4 add, 5 to 7 rewrite, and 8 and 9 delete. An empty model forces
            // an add, which also keeps the modulo by its size below from dividing by zero.
            if (action < 5 || model.empty()) {
                const int32_t id = static_cast<int32_t>(rng() % 200);
                const Row row = randomRow(id);
                const StatusCode status = add(row);
                if (ids.count(id)) {
                    EXPECT_EQ(status, kDuplicateKey);
                } else {
                    ASSERT_EQ(status, kOk);
                    // The record number comes from the file, not from the model, since an add may
                    // reuse a number freed earlier.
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
                    // A rewrite that keeps its own id is no collision, although that id is in the
                    // set.
                    if (id != it->second.id && ids.count(id)) {
                        EXPECT_EQ(status, kDuplicateKey);
                    } else {
                        ASSERT_EQ(status, kOk);
                        ids.erase(it->second.id);
                        ids.insert(id);
                        // A rewrite keeps the record number, so only the row under the same map
                        // key changes.
                        it->second = row;
                    }
                } else {
                    ASSERT_EQ(deleteRecord(&file_, table_->def(), context_.get()), kOk);
                    ids.erase(it->second.id);
                    model.erase(it);
                }
            }
            // Compares everything after steps 49, 99 and so on up to 299, six times for each seed.
            if (step % 50 == 49) {
                std::vector<std::pair<int32_t, uint32_t>> byId;
                std::vector<std::tuple<std::string, uint32_t>> byName;
                std::vector<std::tuple<double, uint32_t>> byValue;
                std::vector<std::tuple<int16_t, uint8_t, uint8_t, int32_t, uint32_t>> byDate;
                std::vector<std::tuple<float, uint32_t>> byRatio;
                for (const auto& [n, r] : model) {
                    byId.emplace_back(r.id, n);
                    byName.emplace_back(r.name, n);
                    // Negated, so the ascending sort below gives the descending order of this
                    // index. The record number is last in every tuple and orders equal keys.
                    byValue.emplace_back(-r.value, n);
                    // The date key compares year, month and day, and then the id.
                    byDate.emplace_back(r.date.year, r.date.month, r.date.day, r.id, n);
                    byRatio.emplace_back(r.ratio, n);
                }
                // Sorts whole keys and keeps the last element of each, the record number: (7, 3)
                // and (5, 9) give 9, 3. Works for pairs and tuples alike.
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
        // Reads every remaining record back and deletes it. All seeds share one file, so the next
        // one has to start with no records.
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

// Mode 'S', which neither Xtra uses, carries records all the same.
TEST(SharedRecords, OpenAddReadClose) {
    quor_test::ScratchContext context(8);
    quor_test::TempPath path("sharedrecords");
    RecordFile file{};
    ASSERT_EQ(createRecordFile(&file, path.c_str(), kOpenShared, context.get()), kOk);
    EXPECT_EQ(file.openMode, kOpenShared);
    // A long and a text field, with one unique index, number 9, on the long.
    TestTable table({{kTypeLong}, {kTypeText, 20}}, {{9, kUniqueKeys, {{0, 0}}}});
    table.setLong(0, 5);
    table.setText(1, "five");
    ASSERT_EQ(addRecord(&file, table.def(), context.get()), kOk);
    ASSERT_EQ(closeRecordFile(&file, context.get()), kOk);
    ASSERT_EQ(openRecordFile(&file, path.c_str(), kOpenShared, context.get()), kOk);
    // Both fields are wiped and only the key is set again, so "five" can only come from the stored
    // record.
    table.scribble(0);
    table.setLong(0, 5);
    ASSERT_EQ(findRecordByKey(&file, 9, table.def(), kFindEqual, context.get()), kOk);
    ASSERT_EQ(readCurrentRecord(&file, table.def(), context.get()), kOk);
    EXPECT_EQ(table.getText(1), "five");
    ASSERT_EQ(deleteRecord(&file, table.def(), context.get()), kOk);
    ASSERT_EQ(closeRecordFile(&file, context.get()), kOk);
    // Opens the same file in the other mode; the count of 0 shows that the delete made in shared
    // mode reached the file.
    ASSERT_EQ(openRecordFile(&file, path.c_str(), kOpenExclusive, context.get()), kOk);
    EXPECT_EQ(file.recordCount, 0);
    ASSERT_EQ(closeRecordFile(&file, context.get()), kOk);
}

}  // namespace
}  // namespace tundril
