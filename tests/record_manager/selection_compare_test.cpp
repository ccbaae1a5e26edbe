/*
 * Runs compareFieldValue, startsWithPassedBy and compareDateValues through tables of worked
 * examples. For a Case, expectCase turns the stored bytes into a field, rowFor turns the criterion
 * into a row, and both the returned 1 or 0 and the three range flags are checked. The Case owns
 * the criterion's bytes while the row holds just their address, so the Case has to outlive the
 * comparison. Fields without an address, values behind handles and criteria that cannot be read
 * are built by hand inside their own tests. The flags matter as much as the result, because they
 * tell on which side of the criterion a rejected field lies.
 */
#include "selection_compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "message_box_recorder.h"
#include "platform.h"
#include "stored_values.h"

namespace {

using namespace tundril;
using namespace quor_test;

// The expected range flags. In the tables a match leaves all three clear; a failed ordering
// operator sets below or above for the side the field lies on, and a failed '=' sets unequal, for
// numbers and texts together with the side.
struct Flags {
    int below, above, unequal;
};
// Also expected for failures that say nothing about order, such as a failed 'N' or 'C'.
constexpr Flags kNone{0, 0, 0};
constexpr Flags kBelow{1, 0, 0};
constexpr Flags kAbove{0, 1, 0};
constexpr Flags kUnequal{0, 0, 1};
// The initialisers follow the member order below, above, unequal, so {0, 1, 1} is what 8 = 7
// leaves behind: not equal, and too high.
constexpr Flags kUnequalAbove{0, 1, 1};
constexpr Flags kUnequalBelow{1, 0, 1};

// The criterion either sits in the slot (numbers, dates) or is reached through an address.
struct Criterion {
    ValueSlot slot;
    Bytes bytes;
    // Tells rowFor which member counts: bytes when true, slot when false.
    bool byAddress = false;
    // Filled by bytesValue alone. Texts and counted texts keep 0 here and are still expected to
    // match, so their extent has to come from their own bytes.
    int32_t valueLength = 0;
    uint8_t noCase = 0;
};

Criterion inlineValue(ValueSlot slot) {
    return {slot, {}, false};
}
// Sets the first byte of the slot, which is where a one-byte criterion is read from.
Criterion byteValue(uint8_t b) {
    ValueSlot slot;
    slot.bytes[0] = b;
    return inlineValue(slot);
}
Criterion textValue(const std::string& t) {
    return {{}, storedText(t), true};
}
Criterion countedValue(const std::string& t) {
    return {{}, storedCounted(t), true};
}
Criterion bytesValue(Bytes b, uint8_t noCase = 0) {
    // Taken before the return because std::move(b) comes earlier in the braced list, which is
    // evaluated left to right; a size read after it would be that of a moved-from object.
    const auto length = static_cast<int32_t>(b.size());
    return {{}, std::move(b), true, length, noCase};
}

// One comparison and its outcome: field is the record's side in stored form, criterion the side it
// is held against, and expected the returned 1 or 0.
struct Case {
    const char* name;
    FieldType type;
    Bytes field;
    CriterionOperator op;
    Criterion criterion;
    int expected;
    Flags flags;
};

// The row borrows from c: in the address branch it points into c.criterion.bytes, so c must stay
// alive and unchanged until the comparison is done. In the other branch referenceKind keeps the
// row's default.
CriterionRow rowFor(const Case& c) {
    CriterionRow row;
    row.op = c.op;
    if (c.criterion.byAddress) {
        row.referenceKind = kRefPointer;
        row.value = addressSlot(c.criterion.bytes.data());
    } else {
        row.value = c.criterion.slot;
    }
    row.valueLength = c.criterion.valueLength;
    row.noCase = c.criterion.noCase;
    return row;
}

// Only the two byte-string types need a length from outside: {1, 2, 3, 4, 5} as kTypeShortBytes
// gives 5. The other types pass 0, their extent being fixed by the type or marked in the data.
uint32_t lengthOf(const Case& c) {
    return (c.type == kTypeShortBytes || c.type == kTypeMedia)
               ? static_cast<uint32_t>(c.field.size())
               : 0;
}

void expectCase(const Case& c) {
    // All cases of a table fail at the same source line, so the name is what tells them apart in
    // the output.
    SCOPED_TRACE(c.name);
    const FieldDef field = storedField(c.type, c.field, lengthOf(c));
    RangeFlags flags;
    // 9 is a value no case expects, so a flag that the comparison forgot to write fails the checks
    // below even where 0 is expected.
    flags.below = flags.above = flags.unequal = 9;  // cleared by every comparison
    EXPECT_EQ(compareFieldValue(field, rowFor(c), &flags), c.expected);
    EXPECT_EQ(flags.below, c.flags.below);
    EXPECT_EQ(flags.above, c.flags.above);
    EXPECT_EQ(flags.unequal, c.flags.unequal);
}

Bytes storedByte(uint8_t b) {
    return {b};
}
// Keeps the 16 bits and changes only their reading: 40000 is passed on as -25536. The field type
// alone then decides that the bytes are unsigned.
Bytes storedUShort(uint16_t v) {
    return storedShort(static_cast<int16_t>(v));
}
// The same for 32 bits: 4000000000 is passed on as -294967296.
Bytes storedULong(uint32_t v) {
    return storedLong(static_cast<int32_t>(v));
}
// Copies the eight bytes of the double as they are, with no conversion of the value.
ValueSlot slotRaw8(double v) {
    ValueSlot s;
    std::memcpy(s.bytes, &v, 8);
    return s;
}
// NaN is neither below nor above anything, itself included, so '=' fails with unequal alone and
// 'N' matches.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The pairs sit where a careless comparison breaks. 2000000000 minus -2000000000 does not fit 32
// signed bits and would wrap to a negative number, so subtracting is no way to order longs. 40000
// read as signed would fall below 30000, and 31/12/1999 would beat 1/1/2000 if the day were
// compared first. 'G' means at least, 'L' at most and 'N' not equal; 'C', 'S' and an unknown
// operator give 0 on a number and leave the flags clear.
TEST(CompareFieldValue, NumbersAndDatesByEveryOperator) {
    const std::vector<Case> cases = {
        {"long 2e9 > -2e9", kTypeLong, storedLong(2000000000), '>',
         inlineValue(slotLong(-2000000000)), 1, kNone},
        {"long 2e9 < -2e9", kTypeLong, storedLong(2000000000), '<',
         inlineValue(slotLong(-2000000000)), 0, kAbove},
        {"long -2e9 G 2e9", kTypeLong, storedLong(-2000000000), 'G',
         inlineValue(slotLong(2000000000)), 0, kBelow},
        {"long 7 L 7", kTypeLong, storedLong(7), 'L', inlineValue(slotLong(7)), 1, kNone},
        {"long 8 L 7", kTypeLong, storedLong(8), 'L', inlineValue(slotLong(7)), 0, kAbove},
        {"long 8 = 7", kTypeLong, storedLong(8), '=', inlineValue(slotLong(7)), 0, kUnequalAbove},
        {"long 6 = 7", kTypeLong, storedLong(6), '=', inlineValue(slotLong(7)), 0, kUnequalBelow},
        {"long 7 N 7", kTypeLong, storedLong(7), 'N', inlineValue(slotLong(7)), 0, kNone},
        {"long 6 N 7", kTypeLong, storedLong(6), 'N', inlineValue(slotLong(7)), 1, kNone},
        {"long C", kTypeLong, storedLong(7), 'C', inlineValue(slotLong(7)), 0, kNone},
        {"long S", kTypeLong, storedLong(7), 'S', inlineValue(slotLong(7)), 0, kNone},
        {"long unknown operator", kTypeLong, storedLong(7), 'X', inlineValue(slotLong(7)), 0,
         kNone},
        {"ushort 40000 G 30000", kTypeUShort, storedUShort(40000), 'G',
         inlineValue(slotShort(30000)), 1, kNone},
        {"ushort 65535 > 1", kTypeUShort, storedUShort(65535), '>', inlineValue(slotShort(1)), 1,
         kNone},
        {"short -5 < 3", kTypeShort, storedShort(-5), '<', inlineValue(slotShort(3)), 1, kNone},
        {"short -32768 < 32767", kTypeShort, storedShort(-32768), '<',
         inlineValue(slotShort(32767)), 1, kNone},
        {"ulong 4e9 > 1", kTypeULong, storedULong(4000000000u), '>', inlineValue(slotLong(1)), 1,
         kNone},
        {"ulong 1 > 4e9", kTypeULong, storedULong(1), '>',
         inlineValue(slotLong(static_cast<int32_t>(4000000000u))), 0, kBelow},
        {"byte 200 = 200", kTypeByte, storedByte(200), '=', byteValue(200), 1, kNone},
        {"byte 200 > 100", kTypeByte, storedByte(200), '>', byteValue(100), 1, kNone},
        {"byte 100 > 200", kTypeByte, storedByte(100), '>', byteValue(200), 0, kBelow},
        {"float 1.5 L 1.5", kTypeFloat, storedFloat(1.5f), 'L', inlineValue(slotFloat(1.5f)), 1,
         kNone},
        {"float 2.5 L 1.5", kTypeFloat, storedFloat(2.5f), 'L', inlineValue(slotFloat(1.5f)), 0,
         kAbove},
        {"float -0.5 < 0.25", kTypeFloat, storedFloat(-0.5f), '<', inlineValue(slotFloat(0.25f)), 1,
         kNone},
        {"double -1e300 < 0", kTypeDouble, storedDouble(-1e300), '<', inlineValue(slotDouble(0)), 1,
         kNone},
        {"double 1e300 G 1e299", kTypeDouble, storedDouble(1e300), 'G',
         inlineValue(slotDouble(1e299)), 1, kNone},
        {"double NaN = NaN", kTypeDouble, storedDouble(kNaN), '=', inlineValue(slotDouble(kNaN)), 0,
         kUnequal},
        {"double NaN N 1", kTypeDouble, storedDouble(kNaN), 'N', inlineValue(slotDouble(1)), 1,
         kNone},
        {"raw8 3 = 3", kTypeRaw8, storedRaw8(3.0), '=', inlineValue(slotRaw8(3.0)), 1, kNone},
        {"raw8 3 > 2", kTypeRaw8, storedRaw8(3.0), '>', inlineValue(slotRaw8(2.0)), 1, kNone},
        {"raw8 -3 > 2", kTypeRaw8, storedRaw8(-3.0), '>', inlineValue(slotRaw8(2.0)), 0, kBelow},
        {"date 31/12/1999 > 1/1/2000", kTypeDate, storedDate(31, 12, 1999), '>',
         inlineValue(slotDate(1, 1, 2000)), 0, kBelow},
        {"date 31/12/1999 < 1/1/2000", kTypeDate, storedDate(31, 12, 1999), '<',
         inlineValue(slotDate(1, 1, 2000)), 1, kNone},
        {"date 2/3/2000 = 2/3/2000", kTypeDate, storedDate(2, 3, 2000), '=',
         inlineValue(slotDate(2, 3, 2000)), 1, kNone},
        {"date 3/3/2000 G 2/3/2000", kTypeDate, storedDate(3, 3, 2000), 'G',
         inlineValue(slotDate(2, 3, 2000)), 1, kNone},
        {"date 1/4/2000 L 2/3/2000", kTypeDate, storedDate(1, 4, 2000), 'L',
         inlineValue(slotDate(2, 3, 2000)), 0, kAbove},
        {"date negative year", kTypeDate, storedDate(1, 1, -5), '<', inlineValue(slotDate(1, 1, 0)),
         1, kNone},
    };
    for (const Case& c : cases) expectCase(c);
}

// Names start with 9 for kTypeText and 10 for kTypeTextNoCase. The order is not that of the bytes:
// "Name" is expected below "NAME", although 'a' (0x61) is a higher byte than 'A' (0x41). A failed
// 'S' sets unequal without a side, and a failed 'C' sets nothing. For the type without case an
// empty pattern is found in "abc" but not in an empty field.
TEST(CompareFieldValue, TextsWithAndWithoutCase) {
    const std::vector<Case> cases = {
        {"9 Name = NAME", kTypeText, storedText("Name"), '=', textValue("NAME"), 0, kUnequalBelow},
        {"10 Name = NAME", kTypeTextNoCase, storedText("Name"), '=', textValue("NAME"), 1, kNone},
        {"9 apple < banana", kTypeText, storedText("apple"), '<', textValue("banana"), 1, kNone},
        {"9 pear < banana", kTypeText, storedText("pear"), '<', textValue("banana"), 0, kAbove},
        {"10 pear G BANANA", kTypeTextNoCase, storedText("pear"), 'G', textValue("BANANA"), 1,
         kNone},
        {"10 Apple > banana", kTypeTextNoCase, storedText("Apple"), '>', textValue("banana"), 0,
         kBelow},
        {"10 x N X", kTypeTextNoCase, storedText("x"), 'N', textValue("X"), 0, kNone},
        {"9 x N X", kTypeText, storedText("x"), 'N', textValue("X"), 1, kNone},
        {"9 ab L ab", kTypeText, storedText("ab"), 'L', textValue("ab"), 1, kNone},
        {"10 S ABC ab", kTypeTextNoCase, storedText("ABC"), 'S', textValue("ab"), 1, kNone},
        {"10 S A ab", kTypeTextNoCase, storedText("A"), 'S', textValue("ab"), 0, kUnequal},
        {"10 S ABC b", kTypeTextNoCase, storedText("ABC"), 'S', textValue("b"), 0, kUnequal},
        {"9 S abc ab", kTypeText, storedText("abc"), 'S', textValue("ab"), 1, kNone},
        {"9 S ABC ab", kTypeText, storedText("ABC"), 'S', textValue("ab"), 0, kUnequal},
        {"9 S a ab", kTypeText, storedText("a"), 'S', textValue("ab"), 0, kUnequal},
        {"9 C hello world, o w", kTypeText, storedText("hello world"), 'C', textValue("o w"), 1,
         kNone},
        {"9 C hello, LL", kTypeText, storedText("hello"), 'C', textValue("LL"), 0, kNone},
        {"9 C hi, high", kTypeText, storedText("hi"), 'C', textValue("high"), 0, kNone},
        {"10 C Hello, LL", kTypeTextNoCase, storedText("Hello"), 'C', textValue("LL"), 1, kNone},
        {"10 C Hello, lo at the end", kTypeTextNoCase, storedText("Hello"), 'C', textValue("LO"), 1,
         kNone},
        {"10 C ab, abc", kTypeTextNoCase, storedText("ab"), 'C', textValue("abc"), 0, kNone},
        {"10 C empty field, empty pattern", kTypeTextNoCase, storedText(""), 'C', textValue(""), 0,
         kNone},
        {"10 C abc, empty pattern", kTypeTextNoCase, storedText("abc"), 'C', textValue(""), 1,
         kNone},
    };
    for (const Case& c : cases) expectCase(c);
}

// Counted texts ignore case throughout: "abc" equals "ABC". A field shorter than the prefix fails
// 'S' with no flag at all ("ab" against "abc"), while one that is long enough but differs sets
// unequal ("abc" against "b"). The texts above set unequal in both situations.
TEST(CompareFieldValue, CountedTexts) {
    const std::vector<Case> cases = {
        {"abc = ABC", kTypeCountedText, storedCounted("abc"), '=', countedValue("ABC"), 1, kNone},
        {"ab < abc", kTypeCountedText, storedCounted("ab"), '<', countedValue("abc"), 1, kNone},
        {"abd > abc", kTypeCountedText, storedCounted("abd"), '>', countedValue("abc"), 1, kNone},
        {"abc N ABC", kTypeCountedText, storedCounted("abc"), 'N', countedValue("ABC"), 0, kNone},
        {"C hello LL", kTypeCountedText, storedCounted("hello"), 'C', countedValue("LL"), 1, kNone},
        {"C hello LO at the end", kTypeCountedText, storedCounted("hello"), 'C', countedValue("LO"),
         1, kNone},
        {"C ab abc", kTypeCountedText, storedCounted("ab"), 'C', countedValue("abc"), 0, kNone},
        {"S ab abc", kTypeCountedText, storedCounted("ab"), 'S', countedValue("abc"), 0, kNone},
        {"S abc AB", kTypeCountedText, storedCounted("abc"), 'S', countedValue("AB"), 1, kNone},
        {"S abc b", kTypeCountedText, storedCounted("abc"), 'S', countedValue("b"), 0, kUnequal},
    };
    for (const Case& c : cases) expectCase(c);
}

// Order is decided by the first differing byte and only then by length: {1, 3} is above {1, 2, 9}
// although it is shorter, and {1, 2} is below {1, 2, 3}. A failed '=' sets unequal with no side,
// unlike numbers and texts. Case is ignored only when the criterion's noCase is 1.
TEST(CompareFieldValue, ByteStrings) {
    const std::vector<Case> cases = {
        {"C at the very end",
         kTypeShortBytes,
         {1, 2, 3, 4, 5},
         'C',
         bytesValue({3, 4, 5}),
         1,
         kNone},
        {"C absent", kTypeShortBytes, {1, 2, 3, 4, 5}, 'C', bytesValue({4, 5, 6}), 0, kNone},
        {"C longer than the value", kTypeMedia, {1, 2}, 'C', bytesValue({1, 2, 3}), 0, kNone},
        {"= shorter", kTypeShortBytes, {1, 2}, '=', bytesValue({1, 2, 3}), 0, kUnequal},
        {"= longer, same start", kTypeMedia, {1, 2, 3}, '=', bytesValue({1, 2}), 0, kUnequal},
        {"= same", kTypeShortBytes, {1, 2}, '=', bytesValue({1, 2}), 1, kNone},
        {"= same length, other bytes",
         kTypeShortBytes,
         {1, 3},
         '=',
         bytesValue({1, 2}),
         0,
         kUnequal},
        {"< shorter with the same start",
         kTypeShortBytes,
         {1, 2},
         '<',
         bytesValue({1, 2, 3}),
         1,
         kNone},
        {"> by a byte", kTypeShortBytes, {1, 3}, '>', bytesValue({1, 2, 9}), 1, kNone},
        {"G same", kTypeMedia, {7}, 'G', bytesValue({7}), 1, kNone},
        {"L longer", kTypeMedia, {7, 0}, 'L', bytesValue({7}), 0, kAbove},
        {"N other length", kTypeShortBytes, {1, 2}, 'N', bytesValue({1, 2, 3}), 1, kNone},
        {"N same", kTypeShortBytes, {1, 2}, 'N', bytesValue({1, 2}), 0, kNone},
        {"S shorter value", kTypeShortBytes, {1, 2}, 'S', bytesValue({1, 2, 3}), 0, kNone},
        {"S starts", kTypeShortBytes, {1, 2, 3}, 'S', bytesValue({1, 2}), 1, kNone},
        {"S differs", kTypeShortBytes, {1, 3, 3}, 'S', bytesValue({1, 2}), 0, kUnequal},
        {"= without case",
         kTypeMedia,
         {'A', 'b', 'C'},
         '=',
         bytesValue({'a', 'B', 'c'}, 1),
         1,
         kNone},
        {"= with case",
         kTypeMedia,
         {'A', 'b', 'C'},
         '=',
         bytesValue({'a', 'B', 'c'}, 0),
         0,
         kUnequal},
        {"C without case", kTypeMedia, {'x', 'A', 'B'}, 'C', bytesValue({'a', 'b'}, 1), 1, kNone},
    };
    for (const Case& c : cases) expectCase(c);
}

TEST(CompareFieldValue, NegativeValueLengthCountsAsNoBytes) {
    const Bytes field{1};
    Case c{"= with length -5", kTypeShortBytes, field, '=', bytesValue({1}), 0, kUnequal};
    // Overrides the length 1 that bytesValue stored, while the byte itself stays in place. Read as
    // zero bytes, the criterion differs from the one-byte field, so '=' fails; an empty pattern is
    // found in the field, so 'C' then returns 1.
    c.criterion.valueLength = -5;
    expectCase(c);
    c.op = 'C';
    c.expected = 1;
    c.flags = kNone;
    expectCase(c);
}

// A field that a mapped image lacks reaches no address: it is the empty value of its type.
TEST(CompareFieldValue, FieldWithoutAddressComparesAsEmpty) {
    // Has no flags member, because this test checks the returned value alone.
    struct Missing {
        FieldType type;
        CriterionOperator op;
        Criterion criterion;
        int expected;
    };
    // Each result follows from putting the empty value on the field's side: 0 = 0, 0 < 0.5, "" =
    // "", and no bytes below {1}. The text "a" is not contained in an empty text, so that case
    // returns 0.
    const std::vector<Missing> cases = {
        {kTypeLong, '=', inlineValue(slotLong(0)), 1},
        {kTypeDouble, '<', inlineValue(slotDouble(0.5)), 1},
        {kTypeDate, '=', inlineValue(slotDate(0, 0, 0)), 1},
        {kTypeText, '=', textValue(""), 1},
        {kTypeTextNoCase, 'C', textValue("a"), 0},
        {kTypeCountedText, '<', countedValue("a"), 1},
        {kTypeShortBytes, '<', bytesValue({1}), 1},
        {kTypeMedia, '=', bytesValue({1}), 0},
    };
    for (const Missing& m : cases) {
        SCOPED_TRACE(static_cast<int>(m.type));
        FieldDef field;
        field.type = m.type;
        // field.value is never set, so the reference has nothing to lead to.
        field.referenceKind = kRefPointer;
        field.dataLength = 99;  // a stale length is not trusted without an address
        // Serves only to carry the operator and criterion to rowFor; its name and flags are not
        // looked at.
        Case c{"", m.type, {}, m.op, m.criterion, m.expected, kNone};
        RangeFlags flags;
        EXPECT_EQ(compareFieldValue(field, rowFor(c), &flags), m.expected);
        // The same unset value read as a handle must give the same answer as the null pointer.
        field.referenceKind = kRefHandle;
        EXPECT_EQ(compareFieldValue(field, rowFor(c), &flags), m.expected);
    }
}

TEST(CompareFieldValue, TextCriterionWithoutAddressNeverMatches) {
    const Bytes text = storedText("abc");
    const FieldDef field = storedField(kTypeText, text);
    RangeFlags flags;
    CriterionRow row;
    // 'N' is the telling operator: code that took an unreadable criterion for merely a different
    // text would return 1 here.
    row.op = 'N';
    row.referenceKind = kRefPointer;  // null address
    EXPECT_EQ(compareFieldValue(field, row, &flags), 0);
    row.referenceKind = kRefInline;  // eight bytes that need not hold a terminator
    std::memset(row.value.bytes, 'x', 8);
    EXPECT_EQ(compareFieldValue(field, row, &flags), 0);
    // Flags of 0 or 1 can add up to 0 only if all three are clear, so an unreadable criterion does
    // not place the field on either side.
    EXPECT_EQ(flags.below + flags.above + flags.unequal, 0);
}

TEST(CompareFieldValue, TypesOutsideOneToFourteenNeverMatch) {
    const Bytes value = storedLong(0);
    for (FieldType type : {FieldType{0}, kTypeUser, FieldType{16}, kTypeEnd}) {
        const FieldDef field = storedField(type, value);
        CriterionRow row;
        // 'N' again, so that treating an unsupported type as simply unequal would show up as 1.
        row.op = 'N';
        RangeFlags flags;
        EXPECT_EQ(compareFieldValue(field, row, &flags), 0) << static_cast<int>(type);
    }
}

TEST(CompareFieldValue, BothSidesThroughHandles) {
    // Declared before the handles are touched, so that it covers every call up to the check at the
    // end that no message box was raised.
    MessageBoxRecorder boxes;
    const GlobalHandle stored = allocGlobalHandle(4);
    // "needle" takes six characters and a terminator, so 8 bytes hold it.
    const GlobalHandle text = allocGlobalHandle(8);
    ASSERT_NE(stored, nullptr);
    ASSERT_NE(text, nullptr);
    putLong(lockGlobalHandle(stored), 41, 1);
    // Both blocks are unlocked again before the comparisons, which have to get from handle to data
    // by themselves.
    unlockGlobalHandle(stored);
    copyText(static_cast<char*>(lockGlobalHandle(text)), "needle");
    unlockGlobalHandle(text);

    FieldDef number;
    number.type = kTypeLong;
    number.referenceKind = kRefHandle;
    number.value = addressSlot(stored);
    CriterionRow row;
    row.op = '<';
    row.value = slotLong(42);
    RangeFlags flags;
    // 41 < 42 holds only if the field's value is read from the block and not from the slot, which
    // contains the handle.
    EXPECT_EQ(compareFieldValue(number, row, &flags), 1);

    const Bytes hay = storedText("haystack with a needle");
    const FieldDef field = storedField(kTypeText, hay);
    // The row is reused: operator, reference kind and value are all replaced, since the first
    // comparison left it with an inline long.
    row.op = 'C';
    row.referenceKind = kRefHandle;
    row.value = addressSlot(text);
    EXPECT_EQ(compareFieldValue(field, row, &flags), 1);

    // Freed only after the last comparison; number and row still refer to the handles and must not
    // be used from here on.
    freeGlobalHandle(stored);
    freeGlobalHandle(text);
    EXPECT_TRUE(boxes.boxes().empty());
}

// key is the field's value in the record, prefix the criterion's, and passed the expected answer
// of startsWithPassedBy.
struct PassCase {
    const char* name;
    FieldType type;
    const char* key;
    CriterionOperator op;
    const char* prefix;
    bool passed;
};

// A key has passed a prefix when its leading primary weights are above the prefix's; a key
// whose weights only begin as the prefix's, or run out first, may still precede matches.
TEST(StartsWithPassedBy, LeadingPrimaryWeightsDecide) {
    // Hyphens, soft hyphens and apostrophes have no primary weight. "a-bx" therefore starts as
    // "ab" and is not past it, "a-" counts as "a" and is passed by "b", and "-'" has no weights
    // that a key could exceed. One character may weigh as two: \xE6 counts as a, e and so is past
    // "ad" but not "ae", and \xDF counts as s, s, which "st" has passed. Literals are split after
    // a hex escape wherever the next letter is itself a hex digit and would be read as part of the
    // escape.
    const std::vector<PassCase> cases = {
        {"next letter", kTypeText, "ac", 'S', "ab", true},
        {"first letter", kTypeTextNoCase, "b", 'S', "ab", true},
        {"a match", kTypeText, "abz", 'S', "ab", false},
        {"a hyphen between", kTypeTextNoCase, "a-bx", 'S', "ab", false},
        {"the prefix itself", kTypeText, "ab", 'S', "ab", false},
        {"shorter, below", kTypeText, "a", 'S', "ab", false},
        {"below", kTypeText, "aa", 'S', "ab", false},
        {"empty key", kTypeText, "", 'S', "ab", false},
        {"case only", kTypeText, "AB", 'S', "ab", false},
        {"upper next letter", kTypeText, "AC", 'S', "ab", true},
        {"accent only", kTypeText, "\xE9z", 'S', "e", false},
        {"accented next letter", kTypeText, "\xE9", 'S', "d", true},
        {"accented prefix", kTypeTextNoCase, "f", 'S', "\xC9", true},
        {"ligature as a and e", kTypeText, "\xE6", 'S', "ad", true},
        {"ligature within", kTypeText, "\xE6", 'S', "ae", false},
        {"ligature prefix", kTypeText, "af", 'S', "\xE6", true},
        {"sharp s as two", kTypeText, "st", 'S', "\xDF", true},
        {"soft hyphen weighs nothing", kTypeText,
         "a\xAD"
         "c",
         'S', "ab", true},
        {"hyphen prefix", kTypeText, "b", 'S', "a-", true},
        {"prefix of hyphens only", kTypeText, "zzz", 'S', "-'", false},
        {"empty prefix", kTypeText, "zzz", 'S', "", false},
        {"digit after space", kTypeText, "a1", 'S', "a ", true},
        {"other operator", kTypeText, "ac", '=', "ab", false},
        {"counted texts are left alone", kTypeCountedText,
         "\x02"
         "ac",
         'S',
         "\x02"
         "ab",
         false},
    };
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A counted literal is a count byte of 2 and two letters, three bytes in all. They are
        // copied as they stand, since the count is already in front.
        const Bytes key = c.type == kTypeCountedText ? Bytes(c.key, c.key + 3) : storedText(c.key);
        const Bytes prefix =
            c.type == kTypeCountedText ? Bytes(c.prefix, c.prefix + 3) : storedText(c.prefix);
        const FieldDef field = storedField(c.type, key);
        CriterionRow row;
        row.op = c.op;
        row.referenceKind = kRefPointer;
        row.value = addressSlot(prefix.data());
        EXPECT_EQ(startsWithPassedBy(field, row), c.passed);
    }
    // "zzz" would be past nearly any prefix, so false here comes from the missing address and not
    // from the order of the texts.
    CriterionRow noAddress;
    noAddress.op = 'S';
    noAddress.referenceKind = kRefPointer;
    const Bytes key = storedText("zzz");
    EXPECT_FALSE(startsWithPassedBy(storedField(kTypeText, key), noAddress));
}

// The arguments are day, month, year. Each pair lets a lower-ranking part pull the other way:
// 31/12/1999 has the larger day and month yet comes before 1/1/2000, and 1/2/2000 comes after
// 31/1/2000. Only the sign of the result is relied on.
TEST(CompareDateValues, YearThenMonthThenDay) {
    EXPECT_LT(compareDateValues({31, 12, 1999}, {1, 1, 2000}), 0);
    EXPECT_GT(compareDateValues({1, 2, 2000}, {31, 1, 2000}), 0);
    EXPECT_LT(compareDateValues({1, 2, 2000}, {2, 2, 2000}), 0);
    EXPECT_EQ(compareDateValues({2, 2, 2000}, {2, 2, 2000}), 0);
    // The year is signed: read as unsigned, -1 would land far above 0.
    EXPECT_LT(compareDateValues({1, 1, -1}, {1, 1, 0}), 0);
}

}  // namespace
