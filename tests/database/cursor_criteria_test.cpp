// Criteria of a table cursor: every comparison on every type a criterion holds, rows joined by
// AND and OR, the ten-row limit and its restart, and the rows that are refused.
#include <gtest/gtest.h>

#include <algorithm>

#include "cursor_table.h"

namespace quor_test {
namespace {

using namespace tundril;
using namespace quordb;

std::vector<CursorField> typedFields() {
    return {{"id", kTypeLong, 4},   {"b", kTypeByte, 1},          {"f", kTypeFloat, 4},
            {"d", kTypeDouble, 8},  {"t", kTypeText, 90},         {"tn", kTypeTextNoCase, 90},
            {"day", kTypeDate, 4},  {"raw", kTypeRaw8, 8},        {"m", kTypeMedia, 8}};
}

ValueSlot longSlot(int32_t v) { return slotHolding(v); }
ValueSlot floatSlot(float v) { return slotHolding(v); }
ValueSlot doubleSlot(double v) { return slotHolding(v); }
ValueSlot byteSlot(uint8_t v) { return slotHolding(v); }
ValueSlot textSlot(const char* text) { return addressSlot(text); }

class CursorCriteria : public ::testing::Test {
protected:
    CursorCriteria() : table(typedFields(), {{9, kUniqueKeys, {{0, kAscending}}}}) {
        // Record i (1 to 6): b = 10 i, f = i / 4, d = -i, t and tn from the table below,
        // day = i March of 2000 + i, raw = i as a double.
        const char* texts[] = {"apple", "Apricot", "banana", "Cherry", "cherry pie", "date"};
        TestCursor c(table);
        for (int32_t i = 1; i <= 6; ++i) {
            c.add();
            c.setLong("id", i);
            c.setByte("b", static_cast<uint8_t>(10 * i));
            c.setFloat("f", static_cast<float>(i) / 4);
            c.setDouble("d", -i);
            c.setText("t", texts[i - 1]);
            c.setText("tn", texts[i - 1]);
            c.setDate("day", i, 3, 2000 + i);
            c.setRaw("raw", doubleSlot(i), 0);
            c.update();
        }
    }

    std::vector<int32_t> ids(TestCursor& c) {
        EXPECT_EQ(c.select(), kOk);
        std::vector<int32_t> found = c.walkLongs("id");
        std::sort(found.begin(), found.end());
        return found;
    }

    CursorTable table;
};

struct Case {
    const char* name;
    const char* field;
    char op;
    ValueSlot value;
    std::vector<int32_t> ids;
};


class EveryComparison : public CursorCriteria, public ::testing::WithParamInterface<Case> {};

TEST_P(EveryComparison, FindsItsRecords) {
    const Case& k = GetParam();
    TestCursor c(table);
    ASSERT_EQ(c.criterion(';', k.field, k.op, k.value), kOk);
    EXPECT_EQ(ids(c), k.ids);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EveryComparison,
    ::testing::Values(
        Case{"LongLess", "id", '<', longSlot(3), {1, 2}},
        Case{"LongEqual", "id", '=', longSlot(3), {3}},
        Case{"LongGreater", "id", '>', longSlot(4), {5, 6}},
        Case{"LongAtLeast", "id", 'G', longSlot(5), {5, 6}},
        Case{"LongAtMost", "id", 'L', longSlot(2), {1, 2}},
        Case{"LongNot", "id", 'N', longSlot(2), {1, 3, 4, 5, 6}},
        Case{"ByteLess", "b", '<', byteSlot(30), {1, 2}},
        Case{"ByteAtLeast", "b", 'G', byteSlot(60), {6}},
        Case{"FloatGreater", "f", '>', floatSlot(1.0f), {5, 6}},
        Case{"FloatEqual", "f", '=', floatSlot(0.5f), {2}},
        Case{"DoubleAtMost", "d", 'L', doubleSlot(-5), {5, 6}},
        Case{"DoubleNot", "d", 'N', doubleSlot(-1), {2, 3, 4, 5, 6}},
        Case{"RawEqual", "raw", '=', doubleSlot(4), {4}},
        Case{"DateLess", "day", '<', dateSlot(1, 1, 2003), {1, 2}},
        Case{"DateAtLeast", "day", 'G', dateSlot(5, 3, 2005), {5, 6}},
        Case{"TextEqualWithCase", "t", '=', textSlot("cherry"), {}},
        Case{"TextNoCaseEqual", "tn", '=', textSlot("cherry"), {4}},
        Case{"TextStartsWith", "t", 'S', textSlot("Ap"), {2}},
        Case{"TextNoCaseStartsWith", "tn", 'S', textSlot("ap"), {1, 2}},
        Case{"TextContains", "t", 'C', textSlot("an"), {3}},
        Case{"TextNoCaseContains", "tn", 'C', textSlot("ERR"), {4, 5}},
        Case{"TextNoCaseLess", "tn", '<', textSlot("b"), {1, 2}},
        Case{"TextNoCaseAtLeast", "tn", 'G', textSlot("cherry"), {4, 5, 6}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CursorCriteria, RowsJoinedByAndAndOr) {
    TestCursor c(table);
    ASSERT_EQ(c.criterionLong(';', "id", 'G', 2), kOk);
    ASSERT_EQ(c.criterionLong('&', "id", 'L', 4), kOk);
    EXPECT_EQ(ids(c), (std::vector<int32_t>{2, 3, 4}));
    // Left to right without precedence: (id = 1 or id = 6) and tn starts with "a".
    ASSERT_EQ(c.criterionLong(';', "id", '=', 1), kOk);
    ASSERT_EQ(c.criterionLong('|', "id", '=', 6), kOk);
    ASSERT_EQ(c.criterionText('&', "tn", 'S', "a"), kOk);
    EXPECT_EQ(ids(c), (std::vector<int32_t>{1}));
    ASSERT_EQ(c.criterionText(';', "tn", 'S', "d"), kOk);
    ASSERT_EQ(c.criterion('|', "b", '<', byteSlot(20)), kOk);
    EXPECT_EQ(ids(c), (std::vector<int32_t>{1, 6}));
}

TEST_F(CursorCriteria, TheFirstConnectorIsIgnoredAndASemicolonStartsAnew) {
    TestCursor c(table);
    ASSERT_EQ(c.criterionLong('&', "id", '>', 4), kOk);
    EXPECT_EQ(ids(c), (std::vector<int32_t>{5, 6}));
    ASSERT_EQ(c.orderBy("t", 1), kOk);
    ASSERT_EQ(c.criterionLong(';', "id", '<', 2), kOk);
    EXPECT_EQ(c.state().criteriaCount, 1);
    EXPECT_EQ(c.state().orderingRequested, 0);
    EXPECT_EQ(ids(c), (std::vector<int32_t>{1}));
}

TEST_F(CursorCriteria, TenRowsAtMostAndASemicolonRestartsAFullList) {
    TestCursor c(table);
    for (int i = 0; i < kMaxCriteria; ++i) ASSERT_EQ(c.criterionLong('&', "id", 'N', 100 + i), kOk);
    c.state().lastError = 55;
    EXPECT_EQ(c.criterionLong('&', "id", '=', 3), kInvalidCriteria);
    EXPECT_EQ(c.state().lastError, 55);
    EXPECT_EQ(c.state().criteria[kMaxCriteria - 1].connector, ';');  // the last row untouched
    EXPECT_EQ(ids(c).size(), 6u);
    EXPECT_EQ(c.criterionLong(';', "id", '=', 3), kOk);
    EXPECT_EQ(ids(c), (std::vector<int32_t>{3}));
}

TEST_F(CursorCriteria, RefusedRowsChangeNothing) {
    TestCursor c(table);
    ASSERT_EQ(c.criterionLong(';', "id", '>', 4), kOk);
    ASSERT_EQ(c.select(), kOk);
    const uint8_t media[8] = {};
    EXPECT_EQ(c.criterion('&', "m", '=', addressSlot(media)), kFieldTypeInvalid);
    EXPECT_EQ(c.criterionText('&', "t", '=', std::string(81, 'x')), kInvalidCriteria);
    EXPECT_EQ(c.criterionLong('&', "nothing", '=', 1), kFieldDoesNotExist);
    EXPECT_EQ(c.state().criteriaCount, 1);
    EXPECT_EQ(c.state().criteria[0].connector, ';');
    EXPECT_EQ(c.state().selectionState, kSelectionList);
    EXPECT_EQ(c.state().recordCount, 2);
}

TEST_F(CursorCriteria, ATextOfEightyCharactersIsKeptWhole) {
    TestCursor c(table);
    const std::string text(80, 'q');
    ASSERT_EQ(c.criterionText(';', "t", '=', text), kOk);
    EXPECT_EQ(std::string(c.state().criterionTexts[0]), text);
    ASSERT_EQ(c.add(), kOk);
    ASSERT_EQ(c.setLong("id", 7), kOk);
    ASSERT_EQ(c.setText("t", text), kOk);
    ASSERT_EQ(c.update(), kOk);
    ASSERT_EQ(c.criterionText(';', "t", '=', text), kOk);
    EXPECT_EQ(ids(c), (std::vector<int32_t>{7}));
}

TEST_F(CursorCriteria, ACriterionLeavesTheCursorWithoutRecords) {
    TestCursor c(table);
    ASSERT_EQ(c.criterionLong(';', "id", '>', 4), kOk);
    EXPECT_EQ(c.state().selectionState, kNotSelected);
    EXPECT_EQ(c.state().recordCount, 0);
    EXPECT_EQ(c.count(), 0);
    EXPECT_EQ(c.position(), -1);
    EXPECT_EQ(c.move(kStepNext), kNoCursorRecord);
}

TEST_F(CursorCriteria, ASetIndexClearsTheCriteria) {
    TestCursor c(table);
    ASSERT_EQ(c.criterionLong(';', "id", '>', 4), kOk);
    c.setIndex(9);
    ASSERT_EQ(c.select(), kOk);
    EXPECT_EQ(c.state().selectionState, kIndexOrder);
    EXPECT_EQ(c.count(), 6);
}

TEST_F(CursorCriteria, AnIndexTheTableLacksLeavesTheCursorNotSelected) {
    TestCursor c(table);
    c.setIndex(20);
    EXPECT_EQ(c.select(), kInvalidIndexNumber);
    EXPECT_EQ(c.state().selectionState, kNotSelected);
    EXPECT_EQ(c.state().recordCount, 0);
}

}  // namespace
}  // namespace quor_test
