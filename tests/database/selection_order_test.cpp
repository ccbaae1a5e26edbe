// Ordering a cursor's selection list by text, number and date, both ways, and the order's
// fixed places for ties, NaN and records that cannot be read.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cursor_table.h"

namespace quor_test {
namespace {

using namespace tundril;
using namespace quordb;

// The name is a borrowed pointer, so the text behind it must live until addAll has returned. The
// members stand in the order in which the tests' brace lists fill them.
struct Person {
    int32_t id;
    const char* name;
    double value;
    int day, month, year;
};

class SelectionOrder : public ::testing::Test {
protected:
    SelectionOrder() : table(peopleFields(), peopleIndexes()) {}

    // Takes each person through add, the field setters and update, in list order. Ties are
    // therefore expected in the order of the list given here. A failed ASSERT leaves only this
    // helper; the calling test goes on.
    void addAll(const std::vector<Person>& people) {
        TestCursor c(table);
        for (const Person& p : people) {
            ASSERT_EQ(c.add(), kOk);
            ASSERT_EQ(c.setLong("id", p.id), kOk);
            ASSERT_EQ(c.setText("name", p.name), kOk);
            ASSERT_EQ(c.setDouble("value", p.value), kOk);
            ASSERT_EQ(c.setDate("born", p.day, p.month, p.year), kOk);
            ASSERT_EQ(c.update(), kOk);
        }
    }

    // The ids of every record with id above 0, ordered by the field.
    std::vector<int32_t> ordered(const std::string& field, uint8_t direction) {
        // A new cursor for each call keeps the criterion and ordering of one query out of the
        // next.
        TestCursor c(table);
        EXPECT_EQ(c.criterionLong(';', "id", '>', 0), kOk);
        EXPECT_EQ(c.orderBy(field, direction), kOk);
        EXPECT_EQ(c.select(), kOk);
        // Select must leave the cursor on the first record of the ordered list, so an empty result
        // fails here before the walk.
        EXPECT_EQ(c.position(), 1);
        return c.walkLongs("id");
    }

    CursorTable table;
};

TEST_F(SelectionOrder, ByTextNumberAndDateBothWays) {
    addAll({{1, "delta", 3.5, 1, 1, 2001},
            {2, "Alpha", -1.0, 31, 12, 1999},
            {3, "charlie", 10.0, 2, 1, 2001},
            {4, "bravo", 0.0, 1, 2, 2000}});
    EXPECT_EQ(ordered("name", 0), (std::vector<int32_t>{2, 4, 3, 1}));
    EXPECT_EQ(ordered("name", 1), (std::vector<int32_t>{1, 3, 4, 2}));
    EXPECT_EQ(ordered("value", 0), (std::vector<int32_t>{2, 4, 1, 3}));
    // Any direction other than 0 is expected to run high to low; 7 must give the same order as 1
    // would.
    EXPECT_EQ(ordered("value", 7), (std::vector<int32_t>{3, 1, 4, 2}));
    // The year decides first: 31.12.1999 leads although its day is the highest, then 1.2.2000, and
    // only the day separates 1.1.2001 from 2.1.2001.
    EXPECT_EQ(ordered("born", 0), (std::vector<int32_t>{2, 4, 1, 3}));  // year, month, day
    EXPECT_EQ(ordered("born", 1), (std::vector<int32_t>{3, 1, 4, 2}));
    EXPECT_EQ(ordered("id", 1), (std::vector<int32_t>{4, 3, 2, 1}));
}

TEST_F(SelectionOrder, TextsThatDifferInCaseAreEqualAndTiesKeepRecordOrder) {
    addAll({{1, "b", 0, 1, 1, 2000}, {2, "A", 0, 1, 1, 2000}, {3, "a", 0, 1, 1, 2000},
            {4, "B", 0, 1, 1, 2000}});
    EXPECT_EQ(ordered("name", 0), (std::vector<int32_t>{2, 3, 1, 4}));
    // Only the groups change places when the direction turns. Within a group the record order
    // stays, so 1 still precedes 4 and 2 still precedes 3; simply reversing the ascending list
    // would give 4, 1, 3, 2.
    EXPECT_EQ(ordered("name", 1), (std::vector<int32_t>{1, 4, 2, 3}));
}

TEST_F(SelectionOrder, NaNLiesAboveEveryNumber) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    addAll({{1, "a", nan, 1, 1, 2000}, {2, "b", 5, 1, 1, 2000}, {3, "c", nan, 1, 1, 2000},
            {4, "d", inf, 1, 1, 2000}, {5, "e", -inf, 1, 1, 2000}});
    // NaN compares false with every number, so it needs a place of its own for the order to be
    // consistent. It goes above infinity, and the two NaN records count as equal and keep record
    // order in both directions.
    EXPECT_EQ(ordered("value", 0), (std::vector<int32_t>{5, 2, 4, 1, 3}));
    EXPECT_EQ(ordered("value", 1), (std::vector<int32_t>{1, 3, 4, 2, 5}));
}

TEST_F(SelectionOrder, ManyRecordsInEveryOrder) {
    std::vector<Person> people;
    std::vector<std::string> names;
    // All names are built before a pointer to one is taken, because a growing vector moves its
    // strings and would leave earlier c_str pointers dangling.
    for (int32_t i = 1; i <= 500; ++i) names.push_back(std::string("n").append(std::to_string((i * 7919) % 1000)));
    for (int32_t i = 1; i <= 500; ++i) {
        // The value repeats after 101 ids, so 500 records give every value four or five times. Ids
        // 1 and 102, for instance, both have 37.
        people.push_back({i, names[static_cast<size_t>(i - 1)].c_str(),
                          static_cast<double>((i * 37) % 101), i % 28 + 1, i % 12 + 1,
                          1990 + i % 20});
    }
    addAll(people);
    const std::vector<int32_t> byValue = ordered("value", 0);
    ASSERT_EQ(byValue.size(), 500u);
    for (size_t i = 1; i < byValue.size(); ++i) {
        const double a = (byValue[i - 1] * 37) % 101;
        const double b = (byValue[i] * 37) % 101;
        // Each neighbour pair must rise in value or, on equal values, in id. The values are worked
        // out again from the ids, so no stored number is relied on.
        ASSERT_TRUE(a < b || (a == b && byValue[i - 1] < byValue[i])) << i;
    }
}

TEST_F(SelectionOrder, UnreadableRecordsGoLastEitherWay) {
    addAll({{1, "c", 1, 1, 1, 2000}, {2, "a", 2, 1, 1, 2000}, {3, "b", 3, 1, 1, 2000}});
    for (uint8_t direction : {uint8_t{0}, uint8_t{1}}) {
        TestCursor c(table);
        ASSERT_EQ(c.criterionLong(';', "id", '>', 0), kOk);
        ASSERT_EQ(c.select(), kOk);
        // A number that names no record stands in the list, as after a damaged file.
        ASSERT_EQ(appendSelectionEntry(&c.state().selection, table.def(), 4711, ""), kOk);
        // The count is raised by hand to take in the extra entry. The ordering is then called
        // directly, since another select would build the list anew without it.
        c.state().recordCount = 4;
        CursorWork work = c.work();
        // Field 1 is the name, whose order differs from the record order, so the three readable
        // records really have to move.
        ASSERT_EQ(orderSelection(&c.state(), work, 1, direction), kOk);
        std::vector<uint32_t> list;
        for (int32_t i = 0; i < 4; ++i) {
            uint32_t n = 0;
            ASSERT_EQ(getSelectedRecordNumber(&c.state().selection, &n, i), kOk);
            list.push_back(n);
        }
        // The unreadable entry must be last both ways; its place does not turn with the direction.
        EXPECT_EQ(list.back(), 4711u);
    }
}

TEST_F(SelectionOrder, RefusedOrderings) {
    addAll({{1, "a", 1, 1, 1, 2000}});
    TestCursor c(table);
    EXPECT_EQ(c.orderBy("nothing", 0), kFieldDoesNotExist);
    ASSERT_EQ(c.add(), kOk);
    // The open add puts the cursor in an edit mode in which no ordering is accepted, and the
    // refusal must leave no request behind for a later select.
    EXPECT_EQ(c.orderBy("name", 0), kInvalidEditMode);
    EXPECT_EQ(c.state().orderingRequested, 0);
    CursorWork work = c.work();
    c.state().recordCount = 0;
    EXPECT_EQ(orderSelection(&c.state(), work, 1, 0), kNoCursorRecord);
    // A count above zero gets the call past the empty-selection answer, so that the field number
    // is what it refuses.
    c.state().recordCount = 2;
    EXPECT_EQ(orderSelection(&c.state(), work, -1, 0), kFieldDoesNotExist);
}

TEST(SelectionMedia, AMediaFieldHasNoOrder) {
    CursorTable table({{"id", kTypeLong, 4}, {"m", kTypeMedia, 10}},
                      {{9, kUniqueKeys, {{0, kAscending}}}});
    TestCursor c(table);
    EXPECT_EQ(c.orderBy("m", 0), kFieldTypeInvalid);
}

}  // namespace
}  // namespace quor_test
