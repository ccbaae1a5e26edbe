/*
 * Checks how chooseAndBindIndex turns criterion rows into the start of an index walk: which index
 * is taken, how many of its leading segments are bound, and the seek mode and direction. The tests
 * write criteria as short rules, rowsOf makes rows of them, and the fixture's choose clears the
 * shared SelectionContext, marks the rows and then binds. Marking comes first because binding
 * depends on where the last '|' stands. Afterwards the tests read further results from that
 * context and from the segmentPosition written back into the rows.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "byte_order.h"
#include "message_box_recorder.h"
#include "platform.h"
#include "selection_internal.h"
#include "stored_values.h"
#include "test_definition.h"

namespace {

using namespace tundril;
using namespace quor_test;

// A rule with a text is compared through a pointer and its value is ignored; without a text the
// long value is used.
struct Rule {
    int16_t field;
    CriterionOperator op;
    int32_t value = 0;
    CriterionConnector connector = '&';
    const char* text = nullptr;
};

// The list must not be empty, because the last row is changed at the end. Texts are passed on by
// address, so they have to outlive the rows; the tests use string literals for this.
std::vector<CriterionRow> rowsOf(const std::vector<Rule>& rules) {
    std::vector<CriterionRow> rows;
    for (const Rule& rule : rules) {
        CriterionRow row;
        row.fieldNumber = rule.field;
        row.op = rule.op;
        row.connector = rule.connector;
        if (rule.text != nullptr) {
            row.referenceKind = kRefPointer;
            row.value = addressSlot(rule.text);
        } else {
            row.value = slotLong(rule.value);
        }
        rows.push_back(row);
    }
    // Overrides whatever connector the last rule had, so that the marking finds its end.
    rows.back().connector = kConnectLast;
    return rows;
}

struct Choice {
    int16_t keyPosition;
    int16_t bound;
    uint16_t mode;
    int16_t direction;
    bool sentinel;
};

class ChooseIndex : public ::testing::Test {
protected:
    // Starts from a cleared context, so a test can call this repeatedly without bound segments or
    // seek rows left from the previous call.
    Choice choose(TestDefinition& def, std::vector<CriterionRow>& rows) {
        EXPECT_TRUE(def.ok());
        selection_ = SelectionContext{};
        markCriteriaRows(&selection_, rows.data());
        EXPECT_EQ(chooseAndBindIndex(&selection_, def.get(), rows.data()), kOk);
        // The row just behind the bound segments shows how the seek key ends: a high sentinel
        // there places the key behind all entries that share the bound values.
        const SegmentDef& behind = selection_.seekRows[selection_.boundSegments];
        return {selection_.keyPosition, selection_.boundSegments, selection_.seekMode,
                selection_.direction, behind.keyType == kTypeHighSentinel};
    }
    void expectChoice(const Choice& got, const Choice& want) {
        EXPECT_EQ(got.keyPosition, want.keyPosition);
        EXPECT_EQ(got.bound, want.bound);
        EXPECT_EQ(got.mode, want.mode);
        EXPECT_EQ(got.direction, want.direction);
        EXPECT_EQ(got.sentinel, want.sentinel);
    }
    SelectionContext selection_{};
    MessageBoxRecorder boxes_;
};

constexpr int16_t kNext = kStepNext;
constexpr int16_t kPrevious = kStepPrevious;

// Seek mode and direction of each operator on an ascending and a descending first segment.
TEST_F(ChooseIndex, EachOperatorSeeksByTheKeyOrder) {
    struct Case {
        CriterionOperator op;
        uint8_t order;
        Choice want;
    };
    // The direction follows from where the matches lie. For 'G' 30 on a descending segment the
    // larger values come first, so the seek goes behind the last 30 and walks back to the start;
    // the same operator on an ascending segment starts at the first 30 and walks forward.
    const std::vector<Case> cases = {
        {'=', kAscending, {0, 1, kFindGreaterOrEqual, kNext, false}},
        {'G', kAscending, {0, 1, kFindGreaterOrEqual, kNext, false}},
        {'S', kAscending, {0, 1, kFindGreaterOrEqual, kNext, false}},
        {'>', kAscending, {0, 1, kFindGreater, kNext, true}},
        {'<', kAscending, {0, 1, kFindLess, kPrevious, false}},
        {'L', kAscending, {0, 1, kFindLessOrEqual, kPrevious, true}},
        {'=', kDescending, {0, 1, kFindGreaterOrEqual, kNext, false}},
        {'G', kDescending, {0, 1, kFindLessOrEqual, kPrevious, true}},
        {'>', kDescending, {0, 1, kFindLess, kPrevious, false}},
        {'<', kDescending, {0, 1, kFindGreater, kNext, true}},
        {'L', kDescending, {0, 1, kFindGreaterOrEqual, kNext, false}},
        {'S', kDescending, {0, 1, kFindLessOrEqual, kPrevious, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, static_cast<char>(c.op)) + (c.order ? " descending" : ""));
        TestDefinition def({kTypeLong}, {{5, {{0, c.order}}}});
        auto rows = rowsOf({{0, c.op, 30}});
        expectChoice(choose(def, rows), c.want);
        EXPECT_EQ(rows[0].segmentPosition, 0);
        // The walked index is given by its key number, 5, whereas keyPosition is its place in the
        // definition, 0.
        EXPECT_EQ(selection_.walkedIndex, 5);
    }
}

TEST_F(ChooseIndex, TheIndexCoveringMostLeadingSegmentsWins) {
    TestDefinition def({kTypeLong, kTypeLong, kTypeLong},
                       {{4, {{2}}}, {5, {{0}}}, {6, {{0}, {1}}}, {7, {{0}, {1}}}});
    auto rows = rowsOf({{0, '=', 1}, {1, '=', 2}});
    // Indexes 6 and 7 both cover two leading segments, and the earlier one is kept. Index 4 has no
    // criterion on its segment and index 5 covers just one.
    expectChoice(choose(def, rows), {2, 2, kFindGreaterOrEqual, kNext, false});
    EXPECT_EQ(selection_.walkedIndex, 6);
    EXPECT_EQ(rows[1].segmentPosition, 1);
}

TEST_F(ChooseIndex, LaterSegmentsBindOnlyAfterACompatibleBound) {
    struct Case {
        const char* name;
        std::vector<Rule> rules;
        uint8_t secondOrder;
        int16_t bound;
        bool sentinel;
    };
    // A second segment binds if it needs the same walk as the first. "= then G" starts forward at
    // (1, 2), so both bind; "= then <" would need a backward walk, so the seek stays at the first
    // 1. After '>' the walk starts behind all entries with 1, where a second value could not
    // narrow the start.
    const std::vector<Case> cases = {
        {"= then G", {{0, '=', 1}, {1, 'G', 2}}, kAscending, 2, false},
        {"= then >", {{0, '=', 1}, {1, '>', 2}}, kAscending, 2, true},
        {"= then <", {{0, '=', 1}, {1, '<', 2}}, kAscending, 1, false},
        {"G then G", {{0, 'G', 1}, {1, 'G', 2}}, kAscending, 2, false},
        {"> then =", {{0, '>', 1}, {1, '=', 2}}, kAscending, 1, true},
        {"L then <", {{0, 'L', 1}, {1, '<', 2}}, kAscending, 2, false},
        {"L then L", {{0, 'L', 1}, {1, 'L', 2}}, kAscending, 2, true},
        {"L then =", {{0, 'L', 1}, {1, '=', 2}}, kAscending, 1, true},
        {"S then =", {{0, 'S', 1}, {1, '=', 2}}, kAscending, 1, false},
        {"= then G on a descending segment", {{0, '=', 1}, {1, 'G', 2}}, kDescending, 1, false},
        {"= then L on a descending segment", {{0, '=', 1}, {1, 'L', 2}}, kDescending, 2, false},
        {"N then =", {{0, 'N', 1}, {1, '=', 2}}, kAscending, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDefinition def({kTypeLong, kTypeLong}, {{5, {{0}, {1, c.secondOrder}}}});
        auto rows = rowsOf(c.rules);
        const Choice got = choose(def, rows);
        EXPECT_EQ(got.bound, c.bound);
        EXPECT_EQ(got.sentinel, c.sentinel);
        // The second row gets its segment even when it is not bound, because it can still be
        // tested on the key during the walk.
        EXPECT_EQ(rows[1].segmentPosition, 1);
    }
}

// Rows before the last '|' need not hold for every match, so they bind nothing.
TEST_F(ChooseIndex, OnlyRowsBehindTheLastOrBind) {
    TestDefinition def({kTypeLong, kTypeLong, kTypeLong}, {{4, {{0}}}, {5, {{1}}}, {6, {{2}}}});
    auto rows = rowsOf({{0, '=', 1, '|'}, {1, '=', 2, '&'}, {2, '=', 3}});
    markCriteriaRows(&selection_, rows.data());
    // The index of the row after the '|', which is the right operand of the or. It may fail as
    // well, so binding starts one row later, here with field 2 and index 6.
    EXPECT_EQ(selection_.lastOrRow, 1);
    const Choice got = choose(def, rows);
    expectChoice(got, {2, 1, kFindGreaterOrEqual, kNext, false});

    // With the '|' one row later, a record with only field 2 equal to 3 matches. No row is left to
    // bind, and the first index is walked from its start.
    auto orLast = rowsOf({{0, '=', 1, '&'}, {1, '=', 2, '|'}, {2, '=', 3}});
    const Choice none = choose(def, orLast);
    EXPECT_EQ(none.keyPosition, 0);
    EXPECT_EQ(none.bound, 0);
    EXPECT_EQ(orLast[0].segmentPosition, 0);
}

TEST_F(ChooseIndex, WithoutASeekableIndexTheFirstHoldingACriterionFieldIsWalked) {
    TestDefinition def({kTypeLong, kTypeLong}, {{4, {{0}}}, {5, {{0}, {1}}}});
    auto rows = rowsOf({{1, 'N', 3}});
    expectChoice(choose(def, rows), {1, 0, kFindGreaterOrEqual, kNext, false});
    // An end marker in the first seek row means that the seek key is empty.
    EXPECT_EQ(selection_.seekRows[0].keyType, kTypeEnd);

    // Field 3 lies beyond the two fields defined. Choosing an index does not refuse it but falls
    // back to the first one; the range is checked when a selection runs.
    auto elsewhere = rowsOf({{3, '=', 3}});
    expectChoice(choose(def, elsewhere), {0, 0, kFindGreaterOrEqual, kNext, false});
}

TEST_F(ChooseIndex, ContainsSeeksPastEmptyTextsOnlyWhenEveryMatchMustContain) {
    TestDefinition def({kTypeText, kTypeCountedText, kTypeLong}, {{4, {{0}}}, {5, {{1}}}});
    auto rows = rowsOf({{0, 'C', 0, '&', "ab"}});
    choose(def, rows);
    EXPECT_EQ(selection_.seekRows[0].keyType, kTypeText);
    // A text holding "ab" cannot be empty, so the walk may start at a single space. This start
    // value does not count as a bound segment, hence the 0 below.
    EXPECT_STREQ(static_cast<const char*>(slotAddress(selection_.seekRows[0].value)), " ");
    EXPECT_EQ(selection_.seekRows[1].keyType, kTypeEnd);
    EXPECT_EQ(selection_.boundSegments, 0);

    // Counted text has its length in the first byte, so the row is filled by hand instead of
    // through a rule. The space to seek takes the same form: length 1, then ' '.
    const uint8_t counted[] = {2, 'a', 'b'};
    auto countedRows = rowsOf({{1, 'C', 0}});
    countedRows[0].referenceKind = kRefPointer;
    countedRows[0].value = addressSlot(counted);
    choose(def, countedRows);
    EXPECT_EQ(selection_.keyPosition, 1);
    const auto* space = static_cast<const uint8_t*>(slotAddress(selection_.seekRows[0].value));
    EXPECT_EQ(space[0], 1);
    EXPECT_EQ(space[1], ' ');

    for (auto other : {rowsOf({{2, '=', 1, '|'}, {0, 'C', 0, '&', "ab"}}),  // may be passed by
                       rowsOf({{0, 'C', 0, '&', ""}}),                      // empty pattern
                       rowsOf({{0, 'C', 0, '&', "-"}})}) {  // sorts below a space itself
        choose(def, other);
        EXPECT_EQ(selection_.seekRows[0].keyType, kTypeEnd);
    }

    // On a descending segment the texts above a space come first.
    TestDefinition descending({kTypeText}, {{4, {{0, kDescending}}}});
    auto down = rowsOf({{0, 'C', 0, '&', "ab"}});
    choose(descending, down);
    EXPECT_EQ(selection_.seekRows[0].keyType, kTypeEnd);
}

TEST_F(ChooseIndex, ByteStringSegmentsAreTestedOnTheRecord) {
    TestDefinition def({kTypeShortBytes, kTypeLong}, {{4, {{0}, {1}}}});
    const uint8_t bytes[] = {1, 2};
    auto rows = rowsOf({{0, '=', 0}, {1, '=', 3}});
    rows[0].referenceKind = kRefPointer;
    rows[0].value = addressSlot(bytes);
    rows[0].valueLength = 2;
    const Choice got = choose(def, rows);
    EXPECT_EQ(got.bound, 0);
    // -1 means that no key segment serves this row. The second row does get its segment, but
    // cannot bind because the one before it is unbound.
    EXPECT_EQ(rows[0].segmentPosition, -1);
    EXPECT_EQ(rows[1].segmentPosition, 1);
}

// Fixed arrays hold their counts: 56 key definitions against 42 candidates, a key of 60
// segments against 50 key rows.
TEST_F(ChooseIndex, MoreKeysAndSegmentsThanTheContextHolds) {
    std::vector<IndexSpec> indexes;
    // Key numbers run from 4 to 33 and then repeat.
    for (int i = 0; i < 56; ++i) indexes.push_back({static_cast<int16_t>(4 + i % 30), {{0}}});
    // The one index that could bind field 1 stands at position 50, beyond the 42 candidates, so it
    // is not considered and nothing is bound.
    indexes[50].segments = {{1}};
    TestDefinition many({kTypeLong, kTypeLong}, indexes);
    auto rows = rowsOf({{1, '=', 1}});
    const Choice got = choose(many, rows);
    EXPECT_LT(got.keyPosition, kIndexCount);
    EXPECT_EQ(got.bound, 0);

    std::vector<FieldType> types(60, kTypeLong);
    IndexSpec wide{4, {}};
    std::vector<Rule> rules;
    for (int16_t f = 0; f < 60; ++f) {
        wide.segments.push_back({f});
        rules.push_back({f, '=', f});
    }
    TestDefinition def(types, {wide});
    auto all = rowsOf(rules);
    const Choice full = choose(def, all);
    EXPECT_EQ(full.bound, kSelectionKeyRows);
    EXPECT_EQ(selection_.segmentCount, kSelectionKeyRows);
    // The end marker needs a slot of its own behind the 50 key rows.
    EXPECT_EQ(selection_.seekRows[kSelectionKeyRows].keyType, kTypeEnd);
    EXPECT_EQ(all[49].segmentPosition, 49);
    EXPECT_EQ(all[50].segmentPosition, -1);  // tested on the record
}

TEST_F(ChooseIndex, RowsAreCountedUpToTheLastOrAHundred) {
    std::vector<CriterionRow> rows(120);
    // No row ends the criteria, so the count has to stop at the maximum instead of running on
    // through the 120 rows.
    for (auto& row : rows) row.connector = '&';
    rows[7].connector = '|';
    markCriteriaRows(&selection_, rows.data());
    EXPECT_EQ(selection_.rowCount, kMaxCriterionRows);
    EXPECT_EQ(selection_.lastOrRow, 8);
    // The ending row itself counts: index 20 gives 21 rows.
    rows[20].connector = ';';
    markCriteriaRows(&selection_, rows.data());
    EXPECT_EQ(selection_.rowCount, 21);
}

TEST_F(ChooseIndex, ADefinitionWithoutIndexesIsRefused) {
    TestDefinition def({kTypeLong}, {});
    auto rows = rowsOf({{0, '=', 1}});
    // Marks and binds directly, because choose expects kOk.
    markCriteriaRows(&selection_, rows.data());
    EXPECT_EQ(chooseAndBindIndex(&selection_, def.get(), rows.data()), kInvalidKeyNumber);
}

}  // namespace
