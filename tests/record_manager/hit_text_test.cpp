/*
 * Checks how selected fields of a record are turned into one line of separated text with a fixed
 * maximum length. A small definition is built over stored values held in memory, then passed to
 * buildHitText with a list of field numbers ending in -1, or one of its fields goes straight to
 * formatFieldText. The expected strings pin down the format of the types, and the edge cases pin
 * down where the text must stop. Guard bytes behind the buffer and a randomized run check that
 * nothing is written past the end.
 */
#include "hit_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "message_box_recorder.h"
#include "stored_values.h"

namespace {

using namespace tundril;
using namespace quor_test;

// One field with its stored bytes. Empty bytes stand for a field that has no value, and the user
// word can change the display, as kCheckMarkWord does for a byte.
struct Column {
    FieldType type;
    Bytes stored;
    uint32_t userWord = 0;
};

// A definition whose fields point at stored values, as a mapped image leaves them.
class MappedDef {
public:
    // The slots point into columns_, so that vector must not change while the definition is in
    // use. The loop reads the member and not the parameter, which has been moved from.
    explicit MappedDef(std::vector<Column> columns) : columns_(std::move(columns)) {
        initDataDef(&def_);
        EXPECT_EQ(allocFieldDefs(&def_, static_cast<int16_t>(columns_.size())), kOk);
        for (size_t i = 0; i < columns_.size(); ++i) {
            const Column& c = columns_[i];
            const ValueSlot slot = addressSlot(c.stored.empty() ? nullptr : c.stored.data());
            EXPECT_EQ(setFieldDef(&def_, static_cast<int16_t>(i), c.type, 0, kRefPointer, &slot, 0,
                                  "f", c.userWord),
                      kOk);
        }
    }
    ~MappedDef() { freeDataDef(&def_); }
    const DataDef* def() const { return &def_; }

private:
    std::vector<Column> columns_;
    DataDef def_;
};

// Takes the list by value so that the closing -1 can be added without touching the caller's
// vector. The eight bytes behind the real buffer size are filled with 0x5A and must still hold it
// after the call, which exposes a write past the end even when the returned text looks right.
std::string hitText(const MappedDef& def, std::vector<int16_t> list, char separator = ',') {
    list.push_back(-1);
    CriteriaSpec spec;
    spec.hitFields = list.data();
    spec.separator = separator;
    char text[kHitTextSize + 8];
    std::memset(text, 0x5A, sizeof text);
    EXPECT_EQ(buildHitText(text, def.def(), spec), kOk);
    for (size_t i = kHitTextSize; i < sizeof text; ++i) EXPECT_EQ(text[i], 0x5A) << i;
    return text;
}

// The unsigned values are stored through signed casts, so 40000 and 4000000000 come out right only
// if the formatter reads the bits as unsigned. A check-mark byte shows X or a blank instead of its
// number, and a type without a format shows a question mark.
TEST(BuildHitText, EveryTypeWithItsFormat) {
    MessageBoxRecorder boxes;
    const MappedDef def({
        {kTypeByte, {7}},
        {kTypeByte, {1}, kCheckMarkWord},
        {kTypeByte, {0}, kCheckMarkWord},
        {kTypeShort, storedShort(-5)},
        {kTypeUShort, storedShort(static_cast<int16_t>(40000))},
        {kTypeLong, storedLong(-2000000000)},
        {kTypeULong, storedLong(static_cast<int32_t>(4000000000u))},
        {kTypeFloat, storedFloat(1.5f)},
        {kTypeDouble, storedDouble(-2.25)},
        {kTypeRaw8, storedRaw8(3.0)},
        {kTypeText, storedText("Alpha")},
        {kTypeTextNoCase, storedText("beta")},
        {kTypeCountedText, storedCounted("gam")},
        {kTypeDate, storedDate(5, 3, 2001)},
        {kTypeShortBytes, {1, 2}},
    });
    const std::string expected =
        "7,X, ,-5,40000,-2000000000,4000000000,1.500000,-2.250000,3.000000,Alpha,beta,gam,"
        "05/03/2001,?";
    EXPECT_EQ(hitText(def, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}), expected);
}

// The first text and its separator take 101 characters, and another hundred would pass the limit
// of 159. The second text is left out whole, its separator stays, and the third text adds nothing
// more, while the call still answers kOk.
TEST(BuildHitText, ThreeLongTextsHoldTheFirstAndOneSeparator) {
    const std::string hundred(100, 'q');
    const MappedDef def({{kTypeText, storedText(hundred)},
                         {kTypeText, storedText(hundred)},
                         {kTypeText, storedText(hundred)}});
    EXPECT_EQ(hitText(def, {0, 1, 2}, ';'), hundred + ";");
}

// Fifty ones with 49 blanks are 99 characters, far below the length limit, so it is the number of
// fields that stops the text here.
TEST(BuildHitText, AtMostFiftyFieldsAndAnEmptyList) {
    const MappedDef def(std::vector<Column>{{kTypeByte, {1}}});
    EXPECT_EQ(hitText(def, {}), "");
    const std::vector<int16_t> sixty(60, 0);
    std::string fifty = "1";
    for (int i = 1; i < 50; ++i) fifty += " 1";
    EXPECT_EQ(hitText(def, sixty, ' '), fifty);
}

// A missing value still takes its place between the separators: the number becomes 0, the date
// becomes zeros and the texts stay empty, so the columns keep their positions.
TEST(BuildHitText, FieldsWithoutAValueShowTheEmptyValue) {
    const MappedDef def(
        {{kTypeLong, {}}, {kTypeText, {}}, {kTypeDate, {}}, {kTypeCountedText, {}}});
    EXPECT_EQ(hitText(def, {0, 1, 2, 3}), "0,,00/00/0000,");
}

// The definition has the single field 0. The number 1 is the first one past it, and -2 shows that
// just -1 ends the list while other negative numbers are errors. The text gathered before the bad
// number stays, without a trailing separator.
TEST(BuildHitText, FieldNumberOutsideTheDefinitionIsRefused) {
    const MappedDef def(std::vector<Column>{{kTypeByte, {4}}});
    for (int16_t bad : {int16_t{1}, int16_t{-2}, int16_t{300}}) {
        const int16_t list[] = {0, bad, -1};
        CriteriaSpec spec;
        spec.hitFields = list;
        char text[kHitTextSize];
        EXPECT_EQ(buildHitText(text, def.def(), spec), kFieldNumberOutOfRange) << bad;
        EXPECT_STREQ(text, "4");
    }
}

// A value whose text is longer than its type reserves is refused, never cut or overrun.
TEST(FormatFieldText, LongTextsStayWithinTheLimit) {
    struct Case {
        const char* name;
        Column column;
        int32_t used;
        int expected;
        const char* text;
    };
    // The position counts from 1 for an empty text, and position plus reserved length may reach
    // 159 at most. A date reserves 12, so 147 fits and 148 does not. The damaged date passes that
    // reserve at 146, but its 14 real characters would reach 160, so it is refused too.
    const std::vector<Case> cases = {
        {"1e30 fits at the start",
         {kTypeDouble, storedDouble(1e30)},
         1,
         0,
         "1000000000000000019884624838656.000000"},
        {"1e300 never fits", {kTypeDouble, storedDouble(1e300)}, 1, -1, ""},
        {"huge raw8", {kTypeRaw8, storedRaw8(-1.7e308)}, 1, -1, ""},
        {"huge float near the end", {kTypeFloat, storedFloat(3e38f)}, 120, -1, ""},
        {"damaged date fits", {kTypeDate, storedDate(255, 255, -32768)}, 140, 0, "255/255/-32768"},
        {"damaged date at the edge", {kTypeDate, storedDate(255, 255, -32768)}, 146, -1, ""},
        {"date reserves 12", {kTypeDate, storedDate(1, 1, 2000)}, 148, -1, ""},
        {"date just fits", {kTypeDate, storedDate(1, 1, 2000)}, 147, 0, "01/01/2000"},
        {"text of 158 at 1", {kTypeText, storedText(std::string(158, 'a'))}, 1, 0, nullptr},
        {"text of 159 at 1", {kTypeText, storedText(std::string(159, 'a'))}, 1, -1, ""},
        {"counted text", {kTypeCountedText, storedCounted("xyz")}, 156, 0, "xyz"},
        {"counted text at the edge", {kTypeCountedText, storedCounted("xyz")}, 157, -1, ""},
        {"unknown type", {kTypeUser, {0}}, 157, 0, "?"},
        {"unknown type at the edge", {kTypeUser, {0}}, 158, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MappedDef def(std::vector<Column>{c.column});
        FieldDef field;
        // The definition is copied out so that the handle can be unlocked before formatting. The
        // value it points to lives in def, which stays in scope.
        std::memcpy(&field, lockGlobalHandle(def.def()->fields), sizeof field);
        unlockGlobalHandle(def.def()->fields);
        // Zeroed first, so that a refused value must leave an empty string to match the table.
        char text[kHitTextSize] = {};
        EXPECT_EQ(formatFieldText(text, field, c.used), c.expected);
        // The 158-character case gives no expected string; the length check below still covers it.
        if (c.text != nullptr) {
            EXPECT_STREQ(text, c.text);
        }
        EXPECT_LT(c.used - 1 + static_cast<int32_t>(std::strlen(text)), kHitTextLimit);
    }
}

// Random fields of every type with extreme values: the text never passes 159 characters.
TEST(BuildHitText, RandomRecordsNeverOverrunTheText) {
    const uint32_t seed = 20261226;
    std::mt19937 random(seed);
    for (int round = 0; round < 300; ++round) {
        std::vector<Column> columns;
        const int count = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) {
            switch (random() % 8) {
                case 0:
                    columns.push_back({kTypeLong, storedLong(static_cast<int32_t>(random()))});
                    break;
                case 1: {
                    // Any bit pattern may come up, so this also yields infinities, NaNs and
                    // numbers with some three hundred digits.
                    double v;
                    uint64_t bits = (uint64_t{random()} << 32) | random();
                    std::memcpy(&v, &bits, sizeof v);
                    columns.push_back({kTypeDouble, storedDouble(v)});
                    break;
                }
                case 2:
                    // Factors above roughly 3.4e8 overflow a float, so many of these values are
                    // infinite and the rest are very long in plain decimal form.
                    columns.push_back(
                        {kTypeFloat, storedFloat(static_cast<float>(random()) * 1e30f)});
                    break;
                case 3:
                    columns.push_back({kTypeDate, storedDate(static_cast<uint8_t>(random()),
                                                             static_cast<uint8_t>(random()),
                                                             static_cast<int16_t>(random()))});
                    break;
                case 4:
                    // Lengths run up to 169, on both sides of the 158 characters that fit at the
                    // start.
                    columns.push_back({kTypeText, storedText(std::string(random() % 170, 't'))});
                    break;
                case 5:
                    columns.push_back(
                        {kTypeCountedText, storedCounted(std::string(random() % 255, 'c'))});
                    break;
                case 6:
                    columns.push_back({kTypeULong, storedLong(static_cast<int32_t>(random()))});
                    break;
                default:
                    columns.push_back({kTypeByte, {static_cast<uint8_t>(random())}});
                    break;
            }
        }
        const MappedDef def(columns);
        std::vector<int16_t> list;
        for (int i = 0; i < count; ++i) list.push_back(static_cast<int16_t>(i));
        const std::string text = hitText(def, list, '|');
        // hitText has already checked the guard bytes; this adds the limit on the text itself and
        // names the round to replay.
        ASSERT_LE(text.size(), 159u) << "seed " << seed << " round " << round;
    }
}

}  // namespace
