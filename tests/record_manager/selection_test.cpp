/*
 * Runs selections over small tables and checks which records are found, in what order, and how
 * many index entries were scanned to find them. The Selection helper initializes a set, runs it
 * and frees it, while the SelectionRun fixture fills a table and copies each result into an
 * Outcome before the set is gone. A set is initialized for one type and has to be run with that
 * type. The scanned counts show where a walk started and what ended it, which the record lists
 * alone would not reveal. Later tests cover failed allocations, older record images and text
 * order.
 */
#include "selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "message_box_recorder.h"
#include "platform.h"
#include "record_operations.h"
#include "selection_table.h"
#include "stored_values.h"

namespace {

using namespace tundril;
using namespace quor_test;

// The default connector ends the criteria, so a row that is followed by another must be given '&'
// or '|'.
CriterionRow longRow(int16_t field, CriterionOperator op, int32_t value,
                     CriterionConnector connector = ';') {
    CriterionRow row;
    row.fieldNumber = field;
    row.op = op;
    row.value = slotLong(value);
    row.connector = connector;
    return row;
}

// Holds copies, so it stays usable after the selection set is freed.
struct Outcome {
    StatusCode status;
    std::vector<uint32_t> records;
    int32_t scanned;
    int32_t matched;
};

// A selection set over a table with its criteria, freed when the helper ends.
class Selection {
public:
    // The criteria point into the rows kept by this object, which is why it takes them over and
    // cannot be copied.
    Selection(SelectionTable& table, std::vector<CriterionRow> rows,
              SelectionType type = kSelectRecords)
        : table_(table), rows_(std::move(rows)) {
        spec_.rows = rows_.data();
        EXPECT_EQ(initSelection(&set_, type, table_.def().get()), kOk);
    }
    // Also runs after a test has freed the set itself, so a second free must return kOk.
    ~Selection() { EXPECT_EQ(freeSelection(&set_), kOk); }
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;

    // A maximum of 0 sets no limit. The type is passed separately from the one given at
    // initialization, so that a test can make them differ.
    StatusCode run(SelectionType type = kSelectRecords, SelectionProgress progress = nullptr,
                   int32_t period = 1, int32_t maxScanned = 0, int32_t maxMatched = 0) {
        return runSelection(table_.file(), table_.def().get(), type, &spec_, &set_, maxScanned,
                            maxMatched, period, progress, table_.context());
    }
    // Reads by position up to the stored count. This works for record and hit sets, but not for a
    // count-only set, which reports a count without a list.
    std::vector<uint32_t> records() const {
        std::vector<uint32_t> numbers;
        for (int32_t i = 0; i < getSelectionStoredCount(&set_); ++i) {
            uint32_t number = 0;
            EXPECT_EQ(getSelectedRecordNumber(&set_, &number, i), kOk);
            numbers.push_back(number);
        }
        return numbers;
    }
    SelectionSet& set() { return set_; }
    CriteriaSpec& spec() { return spec_; }

private:
    SelectionTable& table_;
    std::vector<CriterionRow> rows_;
    CriteriaSpec spec_;
    SelectionSet set_;
};

// Fields: 0 age (long), 1 name (text), 2 score (long, in no index).
class SelectionRun : public ::testing::Test {
protected:
    // Index 4 is keyed by age and index 5 by name, then age. A criterion on score is therefore
    // tested on the record itself.
    SelectionRun() : table_({kTypeLong, kTypeText, kTypeLong}, {{4, {{0}}}, {5, {{1}, {0}}}}) {}

    uint32_t add(int32_t age, const std::string& name, int32_t score = 0) {
        table_.def().setLong(0, age);
        table_.def().setText(1, name);
        table_.def().setLong(2, score);
        return table_.add();
    }

    Outcome run(std::vector<CriterionRow> rows, SelectionType type = kSelectRecords,
                SelectionProgress progress = nullptr, int32_t period = 1, int32_t maxScanned = 0,
                int32_t maxMatched = 0) {
        Selection selection(table_, std::move(rows), type);
        Outcome result;
        result.status = selection.run(type, progress, period, maxScanned, maxMatched);
        result.records = selection.records();
        result.scanned = getSelectionScannedCount(&selection.set());
        result.matched = getSelectionCount(&selection.set());
        // Has to be read before the helper goes out of scope, since freeing the set ends the use
        // of its context.
        walked_ = selection.set().context->walkedIndex;
        return result;
    }

    // Ages 10, 20, ..., 50, three records each.
    std::vector<std::vector<uint32_t>> addAges() {
        std::vector<std::vector<uint32_t>> byAge;
        for (int32_t age = 10; age <= 50; age += 10) {
            byAge.push_back({add(age, "a"), add(age, "b"), add(age, "c")});
        }
        return byAge;
    }

    MessageBoxRecorder boxes_;
    SelectionTable table_;
    int16_t walked_ = 0;
};

TEST_F(SelectionRun, EqualSeeksTheFirstAndEndsAtTheFirstAbove) {
    const auto byAge = addAges();
    const Outcome r = run({longRow(0, '=', 30)});
    EXPECT_EQ(r.status, kOk);
    EXPECT_EQ(r.records, byAge[2]);
    // Three entries at 30 and the first at 40, which fails the test and ends the walk.
    EXPECT_EQ(r.scanned, 4);
    EXPECT_EQ(walked_, 4);
}

TEST_F(SelectionRun, GreaterLandsBehindEveryEqualKey) {
    const auto byAge = addAges();
    const Outcome r = run({longRow(0, '>', 30)});
    std::vector<uint32_t> want = byAge[3];
    want.insert(want.end(), byAge[4].begin(), byAge[4].end());
    EXPECT_EQ(r.records, want);
    // Three entries at 40 and three at 50. The entries at 30 are not even scanned, and the walk
    // ends with the index.
    EXPECT_EQ(r.scanned, 6);
}

TEST_F(SelectionRun, LessWalksBackwardFromTheLastKeyBelow) {
    const auto byAge = addAges();
    const Outcome r = run({longRow(0, '<', 30)});
    // The walk goes backward, so records with equal ages also come out in reverse order of
    // insertion.
    const std::vector<uint32_t> want = {byAge[1][2], byAge[1][1], byAge[1][0],
                                        byAge[0][2], byAge[0][1], byAge[0][0]};
    EXPECT_EQ(r.records, want);
    EXPECT_EQ(r.scanned, 7);  // the first entry at 30 is seen and refused
    const Outcome all = run({longRow(0, '<', 99)});
    EXPECT_EQ(all.matched, 15);
    // No age reaches 99, so no entry is refused and both counts agree.
    EXPECT_EQ(all.scanned, 15);
}

// Less-or-equal starts behind every equal entry, so none of them is missed.
TEST_F(SelectionRun, LessOrEqualKeepsEveryEqualEntry) {
    const auto byAge = addAges();
    const Outcome r = run({longRow(0, 'L', 20)});
    const std::vector<uint32_t> want = {byAge[1][2], byAge[1][1], byAge[1][0],
                                        byAge[0][2], byAge[0][1], byAge[0][0]};
    EXPECT_EQ(r.records, want);
    // Six matches and one entry that does not match.
    EXPECT_EQ(r.scanned, 7);
}

TEST_F(SelectionRun, WithoutACoveringIndexTheFirstIndexIsWalkedWhole) {
    const auto byAge = addAges();
    const Outcome r = run({longRow(2, '=', 0)});
    // The ages are added with the default score of 0, so the criterion holds for all 15 records.
    EXPECT_EQ(r.matched, 15);
    EXPECT_EQ(r.scanned, 15);
    EXPECT_EQ(walked_, 4);
}

// ((a = 1 or b = 2) and c = 3), left to right; only c can bind a segment.
TEST_F(SelectionRun, OrAndAreTakenLeftToRight) {
    SelectionTable t({kTypeLong, kTypeLong, kTypeLong}, {{4, {{0}}}, {5, {{2}}}});
    std::vector<uint32_t> want;
    for (int32_t a = 0; a < 3; ++a) {
        for (int32_t b = 0; b < 3; ++b) {
            for (int32_t c = 2; c < 5; ++c) {
                t.def().setLong(0, a);
                t.def().setLong(1, b);
                t.def().setLong(2, c);
                const uint32_t number = t.add();
                // Five of the nine pairs of a and b pass the or: (0, 2), the three with a = 1, and
                // (2, 2).
                if ((a == 1 || b == 2) && c == 3) want.push_back(number);
            }
        }
    }
    Selection s(t, {longRow(0, '=', 1, '|'), longRow(1, '=', 2, '&'), longRow(2, '=', 3)});
    ASSERT_EQ(s.run(), kOk);
    EXPECT_EQ(s.set().context->walkedIndex, 5);
    // The nine c = 3 entries, then c = 4 entries until the first whose a or b lets the test
    // reach the row of c, which ends the walk.
    EXPECT_EQ(getSelectionScannedCount(&s.set()), 12);
    EXPECT_EQ(s.records(), want);
}

// Returning 0 stops the run. The entry at hand is already included in the scanned count when this
// is called.
uint8_t abortAtTenth(SelectionSet* set, SelectionHit*, uint32_t, uint8_t*) {
    return getSelectionScannedCount(set) == 10 ? 0 : 1;
}
// Clearing the flag leaves the match counted but out of the list.
uint8_t keepNothing(SelectionSet*, SelectionHit*, uint32_t, uint8_t* append) {
    *append = 0;
    return 1;
}
// The callback has no parameter for user data, so the count is global and must be reset before
// each run.
int gCalls = 0;
uint8_t countCalls(SelectionSet*, SelectionHit*, uint32_t, uint8_t*) {
    ++gCalls;
    return 1;
}

TEST_F(SelectionRun, ProgressCanStopTheRunAndKeepMatchesOutOfTheList) {
    addAges();
    const Outcome stopped = run({longRow(0, 'G', 0)}, kSelectRecords, abortAtTenth);
    EXPECT_EQ(stopped.status, kUserAborted);
    EXPECT_EQ(stopped.scanned, 10);
    EXPECT_EQ(stopped.records.size(), 9u);  // the tenth was stopped before its entry

    const Outcome kept = run({longRow(0, 'G', 0)}, kSelectRecords, keepNothing);
    EXPECT_EQ(kept.status, kOk);
    EXPECT_EQ(kept.matched, 15);
    EXPECT_TRUE(kept.records.empty());

    // A period of zero or below acts like 1, with a call for each entry.
    for (int32_t period : {0, -3, 1}) {
        gCalls = 0;
        run({longRow(0, 'G', 0)}, kSelectRecords, countCalls, period);
        EXPECT_EQ(gCalls, 15) << period;
    }
    gCalls = 0;
    run({longRow(0, 'G', 0)}, kSelectRecords, countCalls, 4);
    // 15 entries with a period of 4 give three calls, so the run makes no extra one at its end.
    EXPECT_EQ(gCalls, 3);
}

TEST_F(SelectionRun, MaximaEndTheRun) {
    addAges();
    EXPECT_EQ(run({longRow(0, 'G', 0)}, kSelectRecords, nullptr, 1, 4).scanned, 4);
    // Twelve records have an age of 20 or more; the limit of five ends the run before the rest are
    // read.
    const Outcome r = run({longRow(0, 'G', 20)}, kSelectRecords, nullptr, 1, 0, 5);
    EXPECT_EQ(r.matched, 5);
    EXPECT_EQ(r.records.size(), 5u);
}

TEST_F(SelectionRun, CountOnlyRunsHoldNoList) {
    addAges();
    Selection s(table_, {longRow(0, '=', 20)}, kSelectCount);
    // Set to a different type on purpose: the run overwrites it with the type it was called with.
    s.spec().type = kSelectHits;
    ASSERT_EQ(s.run(kSelectCount), kOk);
    EXPECT_EQ(s.spec().type, kSelectCount);
    EXPECT_EQ(getSelectionCount(&s.set()), 3);
    // The stored count equals the matches although nothing is stored, so a position below it can
    // still be refused.
    EXPECT_EQ(getSelectionStoredCount(&s.set()), 3);
    uint32_t number = 0;
    EXPECT_EQ(getSelectedRecordNumber(&s.set(), &number, 0), kOutOfSelection);
    EXPECT_EQ(s.set().list, nullptr);
}

TEST_F(SelectionRun, WrongTypesAndPositionsAreRefused) {
    addAges();
    {
        Selection s(table_, {longRow(0, '=', 20)});
        // The mismatch is refused without spoiling the set, which then runs normally.
        EXPECT_EQ(s.run(kSelectHits), kDifferentSelectionTypes);
        ASSERT_EQ(s.run(), kOk);
        uint32_t number = 0;
        // Valid positions are 0 to 2 for three records, so the values on both sides of the range
        // are tried.
        EXPECT_EQ(getSelectedRecordNumber(&s.set(), &number, -1), kOutOfSelection);
        EXPECT_EQ(getSelectedRecordNumber(&s.set(), &number, 3), kOutOfSelection);
        EXPECT_EQ(getSelectedRecordNumber(&s.set(), &number, 2), kOk);
        // A second run starts a new list.
        ASSERT_EQ(s.run(), kOk);
        EXPECT_EQ(s.records().size(), 3u);
        EXPECT_EQ(freeSelection(&s.set()), kOk);
    }
    // Initialization accepts the unknown type 7; the run is what refuses it.
    Selection bad(table_, {longRow(0, '=', 20)}, 7);
    EXPECT_EQ(bad.run(7), kInvalidSelectionId);
}

TEST_F(SelectionRun, HitsCarryTheChosenFields) {
    const uint32_t first = add(30, "Ann", 7);
    add(40, "Bob", 8);
    // The field numbers give the order of the hit text and end with -1. The criteria keep only a
    // pointer, so the array has to live until the run is over.
    const int16_t fields[] = {1, 0, 2, -1};
    Selection s(table_, {longRow(0, '=', 30)}, kSelectHits);
    s.spec().hitFields = fields;
    s.spec().separator = '/';
    ASSERT_EQ(s.run(kSelectHits), kOk);
    SelectionHit hit;
    ASSERT_EQ(getSelectionHit(&s.set(), &hit, 0), kOk);
    EXPECT_EQ(hit.recordNumber, first);
    EXPECT_STREQ(hit.text, "Ann/30/7");
    EXPECT_EQ(getSelectionHit(&s.set(), &hit, 1), kOutOfSelection);
    // A hit set also answers requests for plain record numbers.
    EXPECT_EQ(s.records(), std::vector<uint32_t>{first});
}

// The caller's field values are never touched by a run: records are mapped onto a copy.
TEST_F(SelectionRun, TheCallersFieldsKeepTheirValues) {
    addAges();
    // The stored records all have score 0, so mapping one onto the caller's definition would
    // replace this value visibly.
    table_.def().setLong(2, 12345);
    run({longRow(2, 'G', 0)});
    FieldDef field;
    ASSERT_EQ(getFieldDefEntry(table_.def().get(), 2, &field), kOk);
    EXPECT_EQ(getLong(slotAddress(field.value), 0), 12345);
}

TEST_F(SelectionRun, TheListGrowsGeometrically) {
    for (int i = 0; i < 700; ++i) add(i % 7, "x");
    Selection s(table_, {longRow(0, 'G', 0)});
    ASSERT_EQ(s.run(), kOk);
    EXPECT_EQ(getSelectionStoredCount(&s.set()), 700);
    // The list starts with room for ten, as the failed growth test relies on. Seven doublings give
    // 10 * 128 = 1280, since 640 would not hold 700 records.
    EXPECT_EQ(s.set().capacity, 1280);
}

uint8_t failGrowthAtEleventh(SelectionSet* set, SelectionHit*, uint32_t matched, uint8_t*) {
    // Called after the eleventh match is counted but before it is stored. Ten entries fill the
    // first list, so the next allocation is the one that enlarges it.
    if (matched != 0 && getSelectionStoredCount(set) == 10) failNthGlobalAlloc(1);
    return 1;
}

TEST_F(SelectionRun, AFailedGrowthKeepsTheCountMatchingTheList) {
    addAges();
    const Outcome r = run({longRow(0, 'G', 0)}, kSelectRecords, failGrowthAtEleventh);
    // Switches the failure off before a later allocation can run into it.
    failNthGlobalAlloc(0);
    EXPECT_EQ(r.status, kMemoryAllocationError);
    EXPECT_EQ(r.records.size(), 10u);
    // The match that could not be stored is still counted, so only the stored count tells how far
    // the list may be read.
    EXPECT_EQ(r.matched, 11);
}

TEST_F(SelectionRun, InitFailsCleanlyWithoutMemory) {
    SelectionSet set;
    failNthGlobalAlloc(1);
    EXPECT_EQ(initSelection(&set, kSelectRecords, table_.def().get()), kMemoryAllocationError);
    EXPECT_EQ(set.context, nullptr);
    // Here the first allocation succeeds and the second fails, and the context must be null again
    // all the same.
    failNthGlobalAlloc(2);
    EXPECT_EQ(initSelection(&set, kSelectRecords, table_.def().get()), kMemoryAllocationError);
    EXPECT_EQ(set.context, nullptr);
    failNthGlobalAlloc(0);
    // A set whose initialization failed can be freed like any other.
    EXPECT_EQ(freeSelection(&set), kOk);
    boxes_.clear();
}

// An index that covers every criterion answers from its keys: a record whose image is gone
// is still found, while a criterion outside the key needs the image.
TEST_F(SelectionRun, ACoveredSelectionReadsNoRecord) {
    const auto byAge = addAges();
    // Takes away the image of the second of the three records aged 30 but leaves its index
    // entries.
    ASSERT_EQ(table_.dropImage(byAge[2][1]), kOk);
    const Outcome covered = run({longRow(0, '=', 30)});
    EXPECT_EQ(covered.status, kOk);
    EXPECT_EQ(covered.records, byAge[2]);
    // Score is in no key, so this run has to read the missing image and fails.
    const Outcome needsRecord = run({longRow(0, '=', 30, '&'), longRow(2, '=', 0)});
    EXPECT_NE(needsRecord.status, kOk);
}

// A prefix seek lands behind a long run of equal first segments without walking it.
TEST_F(SelectionRun, APrefixSeekSkipsEqualKeys) {
    SelectionTable t({kTypeLong, kTypeLong}, {{4, {{0}, {1}}}});
    for (int i = 0; i < 600; ++i) {
        // The entries 0 to 589 share the value 5 and the last ten have 6.
        t.def().setLong(0, i < 590 ? 5 : 6);
        t.def().setLong(1, i);
        t.add();
    }
    for (const CriterionRow& row : {longRow(0, '>', 5), longRow(0, 'L', 4)}) {
        Selection s(t, {row});
        ASSERT_EQ(s.run(), kOk);
        // '>' 5 should scan just the ten entries with 6, and 'L' 4 finds nothing to keep. Walking
        // through the equal keys would take 590 steps, far above the limit.
        EXPECT_LE(getSelectionScannedCount(&s.set()), 11);
    }
}

TEST_F(SelectionRun, FieldNumbersOutsideTheDefinitionAreRefused) {
    addAges();
    EXPECT_EQ(run({longRow(9, '=', 1)}).status, kFieldNumberOutOfRange);
}

// Stores the address of the text, which must therefore stay alive until the run has ended.
CriterionRow textRow(int16_t field, CriterionOperator op, const char* text) {
    CriterionRow row;
    row.fieldNumber = field;
    row.op = op;
    row.referenceKind = kRefPointer;
    row.value = addressSlot(text);
    return row;
}

// A contains criterion may skip the texts below a space, never a text that holds its pattern.
TEST(SelectionContains, FindsEveryTextHoldingThePattern) {
    MessageBoxRecorder boxes;
    for (uint8_t order : {kAscending, kDescending}) {
        SelectionTable t({kTypeText}, {{4, {{0, order}}}});
        std::vector<uint32_t> dash;
        std::vector<uint32_t> ab;
        // "-" sorts below a space, so a walk started at the space would miss it. That shortcut
        // must not be taken for the pattern "-", but it may be for "ab".
        for (const char* text : {"", "-", "a-b", "ab", "--", "zab", " "}) {
            t.def().setText(0, text);
            const uint32_t number = t.add();
            if (std::strchr(text, '-') != nullptr) dash.push_back(number);
            if (std::strstr(text, "ab") != nullptr) ab.push_back(number);
        }
        for (const auto& [pattern, want] : {std::pair{"-", dash}, std::pair{"ab", ab}}) {
            Selection s(t, {textRow(0, 'C', pattern)});
            ASSERT_EQ(s.run(), kOk);
            std::vector<uint32_t> got = s.records();
            // The walk gives the records in key order, while the expected numbers were gathered in
            // insertion order.
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, want) << pattern << " order " << int{order};
        }
    }
}

// Records stored before a field was added lack it: it compares as its empty value, on the
// record (no index holds it) and in a hit text.
TEST(SelectionOlderImages, AFieldTheImageLacksIsEmpty) {
    MessageBoxRecorder boxes;
    SelectionTable t({kTypeLong, kTypeLong, kTypeText}, {{4, {{0}}}});
    // Has the same index 4 but no third field, so its records go into the same table and index
    // with shorter images.
    TestDefinition older({kTypeLong, kTypeLong}, {{4, {{0}}}});
    std::vector<uint32_t> numbers;
    for (int32_t i = 0; i < 4; ++i) {
        older.setLong(0, i);
        older.setLong(1, 7);
        ASSERT_EQ(addRecord(t.file(), older.get(), t.context()), kOk);
        numbers.push_back(static_cast<uint32_t>(t.file()->currentRecord));
    }
    t.def().setLong(0, 9);
    t.def().setText(2, "new");
    const uint32_t newer = t.add();

    Selection empty(t, {textRow(2, '=', "")});
    ASSERT_EQ(empty.run(), kOk);
    EXPECT_EQ(empty.records(), numbers);

    const int16_t fields[] = {0, 2, 1, -1};
    Selection hits(t, {longRow(0, 'G', 3)}, kSelectHits);
    hits.spec().hitFields = fields;
    hits.spec().separator = ',';
    ASSERT_EQ(hits.run(kSelectHits), kOk);
    SelectionHit hit;
    ASSERT_EQ(getSelectionHit(&hits.set(), &hit, 0), kOk);
    EXPECT_EQ(hit.recordNumber, numbers[3]);
    // The missing text leaves nothing between its two separators.
    EXPECT_STREQ(hit.text, "3,,7");
    ASSERT_EQ(getSelectionHit(&hits.set(), &hit, 1), kOk);
    EXPECT_EQ(hit.recordNumber, newer);
}

// A failed row of a later segment ends the walk only behind segments held to one value.
TEST(SelectionEarlyEnd, OnlyBehindSegmentsHeldToOneValue) {
    MessageBoxRecorder boxes;
    SelectionTable t({kTypeLong, kTypeLong}, {{4, {{0}, {1}}}});
    const int32_t pairs[][2] = {{1, 1}, {1, 3}, {2, 2}, {2, 5}, {3, 2}};
    std::vector<uint32_t> numbers;
    for (const auto& pair : pairs) {
        t.def().setLong(0, pair[0]);
        t.def().setLong(1, pair[1]);
        numbers.push_back(t.add());
    }
    // (1, 1) and (1, 3) fail on the second segment, yet (2, 2) and (3, 2) still follow. Ending at
    // (1, 3) because 3 is above 2 would lose both.
    Selection atLeast(t, {longRow(0, 'G', 1, '&'), longRow(1, '=', 2)});
    ASSERT_EQ(atLeast.run(), kOk);
    EXPECT_EQ(atLeast.records(), (std::vector<uint32_t>{numbers[2], numbers[4]}));

    // The seek is bound by the first row; the walk reaches the value of the second later.
    Selection notYet(t, {longRow(0, 'G', 1, '&'), longRow(0, '=', 2)});
    ASSERT_EQ(notYet.run(), kOk);
    EXPECT_EQ(notYet.records(), (std::vector<uint32_t>{numbers[2], numbers[3]}));
    // The walk starts at (1, 1), where the second row does not hold yet, so that failure must not
    // end it. All five entries are scanned.
    EXPECT_EQ(getSelectionScannedCount(&notYet.set()), 5);

    Selection held(t, {longRow(0, '=', 2, '&'), longRow(1, '=', 2)});
    ASSERT_EQ(held.run(), kOk);
    EXPECT_EQ(held.records(), std::vector<uint32_t>{numbers[2]});
    // The first segment is held to 2, so the second one only rises: (2, 2) matches and (2, 5) ends
    // the walk.
    EXPECT_EQ(getSelectionScannedCount(&held.set()), 2);
}

// Texts that start alike need not lie together in the locale's order: "a-bc" sorts between
// "ab" and "abd", so a failed starts-with goes on walking.
TEST(SelectionStartsWith, AMismatchDoesNotEndTheWalk) {
    MessageBoxRecorder boxes;
    SelectionTable t({kTypeText}, {{4, {{0}}}});
    std::vector<uint32_t> want;
    for (const char* text : {"ab", "a-bc", "abd", "b"}) {
        t.def().setText(0, text);
        const uint32_t number = t.add();
        // Expects "ab" and "abd", with the mismatch "a-bc" lying between them in the index.
        if (text[0] == 'a' && text[1] == 'b') want.push_back(number);
    }
    Selection s(t, {textRow(0, 'S', "ab")});
    ASSERT_EQ(s.run(), kOk);
    EXPECT_EQ(s.records(), want);
}

}  // namespace

namespace {

// A rewrite that the index's comparison calls no change (a soft hyphen added) still leaves the
// new text in the key, where the criteria on that field are tested.
TEST_F(SelectionRun, ARewrittenTextIsSelectedByItsNewBytes) {
    const uint32_t record = add(30, "ab");
    add(30, "ac");
    table_.def().setLong(0, 30);
    // The octal escape ends after three digits. Written as \xAD, the escape would take the
    // following b as another hex digit.
    table_.def().setText(1, "a\255b");
    // Makes the first record current, since the record added last would otherwise be the one
    // rewritten.
    ASSERT_EQ(setCurrentRecord(table_.file(), record), kOk);
    ASSERT_EQ(rewriteRecord(table_.file(), table_.def().get(), table_.context()), kOk);
    // Only the new bytes contain the hyphen, so a key still holding "ab" would give no match.
    const Outcome hyphen = run({textRow(1, 'C', "\xAD")});
    EXPECT_EQ(hyphen.status, kOk);
    EXPECT_EQ(hyphen.records, std::vector<uint32_t>{record});
    EXPECT_EQ(walked_, 5);
}

}  // namespace
