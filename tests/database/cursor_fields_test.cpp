// Fields of the cursor's record by type: the widths written and read, texts and media at and
// beyond their capacity, and media lengths that stay with the cursor that read or set them.
#include <gtest/gtest.h>

#include <cstring>

#include "cursor_table.h"

namespace quor_test {
namespace {

using namespace tundril;
using namespace quordb;

// Each row gives a field's name, its type and its width in bytes. For "t", "tn" and "m" the width
// is a capacity. The tests address fields by these names, while the index names its field by place
// in this list, so "key" has to stay first.
std::vector<CursorField> everyType() {
    return {{"key", kTypeLong, 4},  {"b", kTypeByte, 1},    {"f", kTypeFloat, 4},
            {"d", kTypeDouble, 8},  {"raw", kTypeRaw8, 8},  {"t", kTypeText, 6},
            {"tn", kTypeTextNoCase, 6}, {"m", kTypeMedia, 5}, {"day", kTypeDate, 4},
            {"s", kTypeShort, 4}};
}

class CursorFields : public ::testing::Test {
protected:
    // Index 9 is unique and ascending over field 0, "key", so each record a test stores needs a
    // key of its own.
    CursorFields() : table(everyType(), {{9, kUniqueKeys, {{0, kAscending}}}}) {}
    CursorTable table;
};

TEST_F(CursorFields, EveryTypeComesBackAsWritten) {
    ASSERT_TRUE(table.ok());
    {
        // The writing cursor ends with this block. What is compared afterwards is read by a second
        // cursor that never held these values in its buffer.
        TestCursor c(table);
        ASSERT_EQ(c.add(), kOk);
        ASSERT_EQ(c.setLong("key", -7), kOk);
        // 200 does not fit a signed byte, so a signed reading would come back as -56.
        ASSERT_EQ(c.setByte("b", 200), kOk);
        ASSERT_EQ(c.setFloat("f", 1.25f), kOk);
        // This value lies far beyond the range of a float, so a detour through four bytes could
        // not return it.
        ASSERT_EQ(c.setDouble("d", -2.5e300), kOk);
        ValueSlot raw;
        // The eight bytes run from 0xA0 to 0xA7 and all differ, so a shortened or reordered copy
        // shows.
        for (int i = 0; i < 8; ++i) raw.bytes[i] = static_cast<uint8_t>(0xA0 + i);
        ASSERT_EQ(c.setRaw("raw", raw, 0), kOk);
        ASSERT_EQ(c.setText("t", "Hello"), kOk);
        ASSERT_EQ(c.setText("tn", "abcde"), kOk);
        ASSERT_EQ(c.setMedia("m", {1, 2, 3}), kOk);
        ASSERT_EQ(c.setDate("day", 29, 2, 2024), kOk);
        ASSERT_EQ(c.update(), kOk);
    }
    // A new cursor opens on the first record of its index, here the only one, so no move is needed
    // before reading.
    TestCursor c(table);
    EXPECT_EQ(c.getLong("key"), -7);
    ValueSlot v;
    ASSERT_EQ(c.get("b", &v), kOk);
    EXPECT_EQ(v.bytes[0], 200);
    ASSERT_EQ(c.get("f", &v), kOk);
    // The slot hands out plain bytes. Copying them into a float avoids reading the array through a
    // pointer of another type.
    float f;
    std::memcpy(&f, v.bytes, 4);
    // 1.25 has an exact binary form, so comparing for equality is sound.
    EXPECT_EQ(f, 1.25f);
    EXPECT_EQ(c.getDouble("d"), -2.5e300);
    ASSERT_EQ(c.get("raw", &v), kOk);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(v.bytes[i], 0xA0 + i);
    EXPECT_EQ(c.getText("t"), "Hello");
    EXPECT_EQ(c.getText("tn"), "abcde");
    EXPECT_EQ(c.getMedia("m"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(c.length("m"), 3);
    ASSERT_EQ(c.get("day", &v), kOk);
    DateValue date;
    std::memcpy(&date, v.bytes, 4);
    EXPECT_EQ(date.day, 29);
    EXPECT_EQ(date.month, 2);
    EXPECT_EQ(date.year, 2024);
}

TEST_F(CursorFields, TextsAndMediaAtAndBeyondTheirCapacity) {
    TestCursor c(table);
    ASSERT_EQ(c.add(), kOk);
    EXPECT_EQ(c.setText("t", "12345"), kOk);  // capacity 6: five characters and a terminator
    EXPECT_EQ(c.setText("t", "123456"), kValueTooLong);
    // The refused text changed nothing: the buffer still answers the five characters set before
    // it.
    EXPECT_EQ(c.getText("t"), "12345");
    EXPECT_EQ(c.setText("t", ""), kOk);
    EXPECT_EQ(c.getText("t"), "");
    EXPECT_EQ(c.setMedia("m", {1, 2, 3, 4, 5}), kOk);
    EXPECT_EQ(c.setMedia("m", {1, 2, 3, 4, 5, 6}), kValueTooLong);
    EXPECT_EQ(c.state().lastError, kValueTooLong);
    EXPECT_EQ(c.getMedia("m"), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    // A negative length gets the same answer as one beyond the capacity.
    EXPECT_EQ(c.setRaw("m", ValueSlot{}, -1), kValueTooLong);
    EXPECT_EQ(c.setRaw("m", ValueSlot{}, 2), kValueTooLong);  // two bytes from no address
    ASSERT_EQ(c.setLong("key", 1), kOk);
    // The text was emptied above, so it is set again to store one that fills its capacity.
    ASSERT_EQ(c.setText("t", "12345"), kOk);
    ASSERT_EQ(c.update(), kOk);
    // A second cursor reads the table, which shows that the last accepted values were stored and
    // the refused six bytes were not.
    TestCursor other(table);
    EXPECT_EQ(other.getText("t"), "12345");
    EXPECT_EQ(other.getMedia("m"), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
}

TEST_F(CursorFields, AFieldOfAnotherTypeIsRefused) {
    TestCursor c(table);
    ASSERT_EQ(c.add(), kOk);
    // "s" is as wide as a long in this table, yet setLong refuses it: the type decides, not the
    // width.
    EXPECT_EQ(c.setLong("s", 5), kFieldTypeInvalid);
    EXPECT_EQ(c.state().lastError, kFieldTypeInvalid);
    EXPECT_EQ(c.setLong("nothing", 5), kFieldDoesNotExist);
    ValueSlot v;
    EXPECT_EQ(c.get("nothing", &v), kFieldDoesNotExist);
    EXPECT_EQ(c.state().lastError, kFieldDoesNotExist);
}

TEST_F(CursorFields, WhileAddingFieldsAnswerTheBuffer) {
    TestCursor c(table);
    ASSERT_EQ(c.add(), kOk);
    ASSERT_EQ(c.setLong("key", 42), kOk);
    EXPECT_EQ(c.getLong("key"), 42);
    // The table is still empty, so the move finds no record to go to.
    ASSERT_EQ(c.move(kStepFirst), kNotFound);  // a move keeps the add
    EXPECT_EQ(c.getLong("key"), 42);
}

TEST_F(CursorFields, MediaLengthsBelongToEachCursor) {
    for (int32_t key = 1; key <= 2; ++key) {
        TestCursor c(table);
        ASSERT_EQ(c.add(), kOk);
        ASSERT_EQ(c.setLong("key", key), kOk);
        // Key 1 gets two bytes and key 2 gets four, so a length taken from the wrong record or
        // cursor is visible.
        ASSERT_EQ(c.setMedia("m", std::vector<uint8_t>(static_cast<size_t>(key * 2), 9)), kOk);
        ASSERT_EQ(c.update(), kOk);
    }
    TestCursor a(table);
    TestCursor b(table);
    ASSERT_EQ(b.goTo(2), kOk);
    // The order of these two reads matters: b reads its four bytes after a read its two, and only
    // then is a asked for its length.
    EXPECT_EQ(a.getMedia("m").size(), 2u);
    EXPECT_EQ(b.getMedia("m").size(), 4u);
    EXPECT_EQ(a.length("m"), 2);  // not the 4 that b read last through the shared definition
    // An edit of a writes a's own length, not b's.
    ASSERT_EQ(a.edit(), kOk);
    // Only the text changes, so the media goes back with the length a holds. With b's length,
    // record 1 would come back with four bytes instead of two.
    ASSERT_EQ(a.setText("t", "x"), kOk);
    ASSERT_EQ(a.update(), kOk);
    TestCursor check(table);
    EXPECT_EQ(check.getMedia("m").size(), 2u);
    // A move keeps the length of what was read last until the next read.
    ASSERT_EQ(a.move(kStepNext), kOk);
    EXPECT_EQ(a.length("m"), 2);
    // This read fetches the media of record 2, and with it the length changes from 2 to 4.
    EXPECT_EQ(a.getMedia("m").size(), 4u);
    EXPECT_EQ(a.length("m"), 4);
}

}  // namespace
}  // namespace quor_test
