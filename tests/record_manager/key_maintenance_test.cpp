#include "key_maintenance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "brackets.h"
#include "btree.h"
#include "engine_context_layout.h"
#include "key_codec.h"
#include "guarded_key_operations.h"
#include "key_operations.h"
#include "locked_array.h"
#include "record_file_create.h"
#include "record_file_io.h"
#include "record_file_open.h"
#include "record_image.h"
#include "record_operations.h"
#include "scratch_record_file.h"
#include "temp_path.h"
#include "test_table.h"

namespace tundril {
namespace {

using quor_test::TestField;
using quor_test::TestIndex;
using quor_test::TestTable;

// A table's current values packed as an image, with the rows of its KeyDef k built from that
// image and, after later changes of the values, the rows refreshed from the definition.
class KeyPair {
public:
    // The image is packed into a vector of recordImageSize bytes, which is then cut to the length
    // that packRecord returns; a result of 0 trips the check below. The table is only pointed to,
    // so it must outlive the pair, and the image does not follow later changes of it.
    KeyPair(TestTable* table, EngineContext* context) : table_(table), context_(context) {
        image_.resize(recordImageSize(table->def(), context));
        image_.resize(packRecord(0, table->def(), image_.data(),
                                 static_cast<uint32_t>(image_.size()), context));
        EXPECT_FALSE(image_.empty());
    }
    // Compares the image key of index entry k with the definition's current key.
    int16_t compare(int k, uint16_t* position) {
        EXPECT_EQ(refreshSegmentDefs(table_->def()), kOk);
        LockedArray<FieldDef> fields(table_->def()->fields);
        LockedArray<KeyDef> keys(table_->def()->keys);
        const int32_t count = table_->def()->fieldCount;
        std::vector<FieldAddress> table(static_cast<size_t>(count) + 1);
        EXPECT_EQ(fieldValueOffsets(image_.data() + 7, image_.data() + image_.size(), count,
                                    fields.get(), table.data(), context_),
                  kOk);
        ImageKey key;
        EXPECT_EQ(buildImageKey(keys[k], &key, table.data(), fields.get(), count), kOk);
        int16_t result;
        {
            // The inner scope ends both row locks before freeImageKey gives up the image rows.
            LockedArray<SegmentDef> imageRows(key.rows);
            LockedArray<SegmentDef> definitionRows(keys[k].segments);
            result = compareKeySegments(imageRows.get(), definitionRows.get(), position, context_);
        }
        freeImageKey(&key);
        return result;
    }

private:
    TestTable* table_;
    EngineContext* context_;
    std::vector<uint8_t> image_;
};

class CompareKeys : public ::testing::Test {
protected:
    quor_test::ScratchContext context_{4};
};

TEST_F(CompareKeys, UnchangedKeysAreEqual) {
    TestTable table({{kTypeLong}, {kTypeText, 20}, {kTypeDate}, {kTypeDouble}},
                    {{9, kDuplicateKeys, {{0, 0}, {1, 0}, {2, 1}, {3, 0}}}});
    table.setLong(0, 7);
    table.setText(1, "Text");
    table.setDate(2, DateValue{31, 12, 1999});
    table.setDouble(3, -0.5);
    KeyPair pair(&table, context_.get());
    // A start value that no four-segment key can yield shows that compare writes the position;
    // equal keys leave it at the segment count.
    uint16_t position = 99;
    EXPECT_EQ(pair.compare(0, &position), kKeysEqual);
    EXPECT_EQ(position, 4);
}

TEST_F(CompareKeys, ByteReversedNumberIsAChange) {
    TestTable table({{kTypeLong}}, {{9, kUniqueKeys, {{0, 0}}}});
    table.setLong(0, 1);
    KeyPair pair(&table, context_.get());
    // 16777216 is 0x01000000, the value 1 with its bytes reversed, so a comparison that mixes byte
    // orders would see no change here.
    table.setLong(0, 16777216);
    uint16_t position = 0;
    EXPECT_EQ(pair.compare(0, &position), kSortsBefore);
    EXPECT_EQ(position, 0);
}

TEST_F(CompareKeys, SecondSegmentChangeStopsAtPositionOne) {
    TestTable table({{kTypeShort, 4}, {kTypeTextNoCase, 20}},
                    {{9, kDuplicateKeys, {{0, 0}, {1, 0}}}});
    table.setLong(0, 3);
    table.setText(1, "b");
    KeyPair pair(&table, context_.get());
    // The first segments are equal, so the answer comes from the second: image b against current
    // a. Positions count from 0.
    table.setText(1, "a");
    uint16_t position = 0;
    EXPECT_EQ(pair.compare(0, &position), kSortsAfter);
    EXPECT_EQ(position, 1);
    table.setText(1, "B");  // no case
    EXPECT_EQ(pair.compare(0, &position), kKeysEqual);
}

TEST_F(CompareKeys, DescendingSegmentSwapsTheAnswer) {
    TestTable table({{kTypeULong}}, {{9, kDuplicateKeys, {{0, kDescending}}}});
    table.setLong(0, 10);
    KeyPair pair(&table, context_.get());
    table.setLong(0, 9);  // the image value is the greater
    uint16_t position = 0;
    // 10 against 9 would be kSortsAfter in an ascending segment; descending order turns it around.
    EXPECT_EQ(pair.compare(0, &position), kSortsBefore);
}

// One parameter of the type tests: before sets the value that goes into the image, after the value
// that the definition holds when the two are compared.
struct TypeCase {
    const char* name;
    FieldType type;
    std::function<void(TestTable&)> before;
    std::function<void(TestTable&)> after;
    int16_t expected;
};

class CompareByType : public CompareKeys, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(CompareByType, ImageAgainstDefinition) {
    const TypeCase& c = GetParam();
    TestTable table({{c.type, 16}}, {{9, kDuplicateKeys, {{0, 0}}}});
    c.before(table);
    KeyPair pair(&table, context_.get());
    c.after(table);
    uint16_t position = 0;
    EXPECT_EQ(pair.compare(0, &position), c.expected);
}

void text(TestTable& t, const char* s) {
    t.setText(0, s);
}

// The short cases share one bit pattern: 0xFFFF is -1 as kTypeShort and sorts before 1, but 65535
// as kTypeUShort and sorts after it. The lambda at the end names each test after its case;
// GoogleTest requires these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Types, CompareByType,
    ::testing::Values(TypeCase{"text_case", kTypeText, [](TestTable& t) { text(t, "a"); },
                               [](TestTable& t) { text(t, "A"); }, kSortsBefore},
                      TypeCase{"text_no_case", kTypeTextNoCase, [](TestTable& t) { text(t, "a"); },
                               [](TestTable& t) { text(t, "A"); }, kKeysEqual},
                      TypeCase{"counted", kTypeCountedText,
                               [](TestTable& t) {
                                   t.setBytes(0, {2, 'a', 'b'});
                               },
                               [](TestTable& t) {
                                   t.setBytes(0, {1, 'a'});
                               },
                               kSortsAfter},
                      TypeCase{"short_bytes_key_length_0", kTypeShortBytes,
                               [](TestTable& t) {
                                   // The segment has key length 0, so no byte takes part and 1, 2,
                                   // 3 equals 9.
                                   t.setBytes(0, {1, 2, 3});
                               },
                               [](TestTable& t) { t.setBytes(0, {9}); }, kKeysEqual},
                      TypeCase{"media_key_length_0", kTypeMedia,
                               [](TestTable& t) {
                                   t.setBytes(0, {1, 2});
                               },
                               [](TestTable& t) { t.setBytes(0, {}); }, kKeysEqual},
                      TypeCase{"date_year_first", kTypeDate,
                               [](TestTable& t) {
                                   // Day and month are greater than in the later value, 1 January
                                   // 2000; only a comparison that starts with the year answers
                                   // kSortsBefore.
                                   t.setDate(0, DateValue{31, 12, 1999});
                               },
                               [](TestTable& t) {
                                   t.setDate(0, DateValue{1, 1, 2000});
                               },
                               kSortsBefore},
                      TypeCase{"date_day", kTypeDate,
                               [](TestTable& t) {
                                   t.setDate(0, DateValue{2, 5, 2000});
                               },
                               [](TestTable& t) {
                                   t.setDate(0, DateValue{1, 5, 2000});
                               },
                               kSortsAfter},
                      TypeCase{"double", kTypeDouble, [](TestTable& t) { t.setDouble(0, -1.5); },
                               [](TestTable& t) { t.setDouble(0, 2.0); }, kSortsBefore},
                      TypeCase{"float", kTypeFloat,
                               [](TestTable& t) {
                                   // The float travels through setLong as its bit pattern; memcpy
                                   // copies the bits, where a conversion would store the integer
                                   // 3.
                                   const float f = 3.0f;
                                   int32_t bits;
                                   std::memcpy(&bits, &f, 4);
                                   t.setLong(0, bits);
                               },
                               [](TestTable& t) {
                                   const float f = -3.0f;
                                   int32_t bits;
                                   std::memcpy(&bits, &f, 4);
                                   t.setLong(0, bits);
                               },
                               kSortsAfter},
                      TypeCase{"signed_short", kTypeShort,
                               [](TestTable& t) { t.setLong(0, 0xFFFF); },
                               [](TestTable& t) { t.setLong(0, 1); }, kSortsBefore},
                      TypeCase{"unsigned_short", kTypeUShort,
                               [](TestTable& t) { t.setLong(0, 0xFFFF); },
                               [](TestTable& t) { t.setLong(0, 1); }, kSortsAfter}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CompareKeys, DifferentTypesAndNoSegments) {
    // Rows built by hand, each list closed by a kTypeEnd row. Both point at the same integer, so
    // the differences come from the rows' type, order or key length and not from the value.
    SegmentDef image[3] = {};
    SegmentDef definition[3] = {};
    int32_t one = 1;
    image[0].keyType = kTypeLong;
    image[0].referenceKind = kRefPointer;
    image[0].value = addressSlot(&one);
    image[1].keyType = kTypeEnd;
    definition[0] = image[0];
    // Unequal types decide without regard to the values: the image sorts before kTypeULong but
    // after kTypeShort.
    definition[0].keyType = kTypeULong;
    definition[1].keyType = kTypeEnd;
    uint16_t position = 9;
    EXPECT_EQ(compareKeySegments(image, definition, &position, context_.get()), kSortsBefore);
    definition[0].keyType = kTypeShort;
    EXPECT_EQ(compareKeySegments(image, definition, &position, context_.get()), kSortsAfter);
    definition[0].keyType = kTypeLong;
    // A difference in order alone is also a change, although type and value agree.
    definition[0].order = kDescending;
    EXPECT_EQ(compareKeySegments(image, definition, &position, context_.get()), kSortsBefore);
    image[0].order = kDescending;
    // Byte strings of different key lengths: the longer definition row sorts after.
    image[0].keyType = definition[0].keyType = kTypeShortBytes;
    image[0].order = definition[0].order = kAscending;
    definition[0].keyLength = 2;
    EXPECT_EQ(compareKeySegments(image, definition, &position, context_.get()), kSortsBefore);
    image[0].keyLength = 3;
    EXPECT_EQ(compareKeySegments(image, definition, &position, context_.get()), kSortsAfter);
    SegmentDef none[1] = {};
    none[0].keyType = kTypeEnd;
    // Keys without segments answer kSortsBefore rather than kKeysEqual, with the position at 0.
    EXPECT_EQ(compareKeySegments(none, none, &position, context_.get()), kSortsBefore);
    EXPECT_EQ(position, 0);
}

TEST_F(CompareKeys, RowNamingNoFieldIsRefused) {
    TestTable table({{kTypeLong}}, {{9, kDuplicateKeys, {{0, 0}}}});
    ASSERT_EQ(refreshSegmentDefs(table.def()), kOk);
    LockedArray<KeyDef> keys(table.def()->keys);
    LockedArray<FieldDef> fields(table.def()->fields);
    {
        LockedArray<SegmentDef> rows(keys[0].segments);
        // The table has one field, numbered 0, so 1 is the first number out of range.
        rows[0].fieldNumber = 1;
    }
    FieldAddress addresses[2] = {};
    ImageKey key;
    EXPECT_EQ(buildImageKey(keys[0], &key, addresses, fields.get(), 1), kInvalidKeyType);
    // On refusal the key holds no rows, so there is nothing to free here.
    EXPECT_EQ(key.rows, nullptr);
}

}  // namespace
}  // namespace tundril

namespace tundril {
namespace {

// A record file with records of one table, for the key maintenance that the record operations
// call.
class Maintained : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(createRecordFile(&file_, path_.c_str(), kOpenExclusive, context_.get()), kOk);
    }
    void TearDown() override { EXPECT_EQ(closeRecordFile(&file_, context_.get()), kOk); }

    // Leaves its arguments in the table's fields, so after several adds the table holds the last
    // record's values. On the new file the records are numbered from 1 in the order added.
    StatusCode add(int32_t a, const std::string& b, int32_t c) {
        table_.setLong(0, a);
        table_.setText(1, b);
        table_.setLong(2, c);
        return addRecord(&file_, table_.def(), context_.get());
    }
    // Makes the record the file's current one and copies its image out, so that the block can be
    // freed here and a test may alter the bytes.
    std::vector<uint8_t> image(uint32_t record) {
        EXPECT_EQ(setCurrentRecord(&file_, record), kOk);
        void* block = nullptr;
        uint32_t length = 0;
        EXPECT_EQ(readCurrentRecordImage(&file_, &block, &length, context_.get()), kOk);
        std::vector<uint8_t> bytes(static_cast<uint8_t*>(block),
                                   static_cast<uint8_t*>(block) + length);
        freeGlobalPtr(block);
        return bytes;
    }
    // Walks the index from its first entry and compares record numbers. Each step moves the file's
    // current record, and a status other than kOk ends the walk with false.
    bool holds(int16_t index, uint32_t record) {
        StatusCode status = positionRecord(&file_, index, kStepFirst, context_.get());
        for (; status == kOk; status = positionRecord(&file_, index, kStepNext, context_.get())) {
            uint32_t n = 0;
            getCurrentRecord(&file_, &n);
            if (n == record) return true;
        }
        return false;
    }

    quor_test::ScratchContext context_{8};
    quor_test::TempPath path_{"keys"};
    RecordFile file_{};
    TestTable table_{{{kTypeLong}, {kTypeText, 20}, {kTypeLong}},
                     {{9, kUniqueKeys, {{0, 0}}},
                      {10, kDuplicateKeys, {{1, 0}}},
                      {11, kDuplicateKeys, {{2, 1}, {0, 0}}}}};
};

TEST_F(Maintained, DeleteWithAMissingEntryPutsTheOthersBack) {
    ASSERT_EQ(add(1, "a", 5), kOk);
    ASSERT_EQ(add(2, "b", 6), kOk);
    const std::vector<uint8_t> first = image(1);
    // The third index loses record 1's entry behind the record manager's back.
    table_.setLong(0, 1);
    table_.setText(1, "a");
    table_.setLong(2, 5);
    ASSERT_EQ(refreshSegmentDefs(table_.def()), kOk);
    {
        LockedArray<KeyDef> keys(table_.def()->keys);
        LockedArray<SegmentDef> rows(keys[2].segments);
        ASSERT_EQ(deleteKeyChecked(&file_, 11, rows.get(), 1, context_.get()), kOk);
    }
    ASSERT_EQ(enterWrite(&file_, context_.get()), kOk);
    // The entries of indexes 9 and 10 exist and could be removed, but index 11 has none for this
    // record, which gives kNotFound; the checks below expect the first two to be there still.
    EXPECT_EQ(deleteRecordKeys(&file_, first.data(), static_cast<int32_t>(first.size()),
                               table_.def(), 1, context_.get()),
              kNotFound);
    ASSERT_EQ(leaveWrite(&file_, context_.get()), kOk);
    EXPECT_TRUE(holds(9, 1));
    EXPECT_TRUE(holds(10, 1));
    EXPECT_FALSE(holds(11, 1));
    EXPECT_TRUE(holds(11, 2));
}

TEST_F(Maintained, DamagedImageChangesNoKey) {
    ASSERT_EQ(add(1, "a", 5), kOk);
    std::vector<uint8_t> damaged = image(1);
    // One flipped bit in the last byte breaks the image checksum, which is found before any index
    // is changed.
    damaged.back() ^= 1;
    ASSERT_EQ(enterWrite(&file_, context_.get()), kOk);
    EXPECT_EQ(deleteRecordKeys(&file_, damaged.data(), static_cast<int32_t>(damaged.size()),
                               table_.def(), 1, context_.get()),
              kDataChecksumFailed);
    EXPECT_EQ(updateRecordKeys(&file_, damaged.data(), 5, table_.def(), 1, context_.get()),
              kBufferOverflow);
    ASSERT_EQ(leaveWrite(&file_, context_.get()), kOk);
    EXPECT_TRUE(holds(9, 1));
    EXPECT_TRUE(holds(10, 1));
    EXPECT_TRUE(holds(11, 1));
}

// With every node written at once, the writes of a rewrite show which indexes it touched.
struct WrittenNodes {
    // Static because the observer is a plain function without a pointer to an object; a test must
    // clear the list before each stretch it watches.
    static inline std::vector<int64_t> offsets;
    static void observe(OsFileHandle, FileIoKind kind, int64_t offset, int32_t) {
        if (kind == FileIoKind::kWrite) offsets.push_back(offset);
    }
};

TEST_F(Maintained, RewriteWithoutKeyChangesTouchesOnlyTheImage) {
    // Set before the adds: without these options a changed node might be written only after the
    // observer is gone, and the test would miss it.
    file_.options.option[kOptWriteLeavesAtOnce] = 1;
    file_.options.option[kOptWriteInternalAtOnce] = 1;
    ASSERT_EQ(add(1, "a", 5), kOk);
    ASSERT_EQ(add(2, "b", 6), kOk);
    ASSERT_EQ(setCurrentRecord(&file_, 1), kOk);
    // Fills the table with record 1's stored values; the adds left record 2's there, and those
    // would change the keys.
    ASSERT_EQ(readCurrentRecord(&file_, table_.def(), context_.get()), kOk);
    WrittenNodes::offsets.clear();
    const FileIoObserver previous = setFileIoObserver(&WrittenNodes::observe);
    ASSERT_EQ(rewriteRecord(&file_, table_.def(), context_.get()), kOk);
    setFileIoObserver(previous);
    // Two short records fit one leaf, so the root of the data index is that leaf.
    const int64_t dataLeaf = nodeOffset(getIndexRoot(&file_, kDataIndex));
    ASSERT_FALSE(WrittenNodes::offsets.empty());
    // Besides the data leaf only offset 0, the start of the file, may be written; a write to a
    // node of the three key indexes would fail here.
    for (int64_t offset : WrittenNodes::offsets)
        EXPECT_TRUE(offset == dataLeaf || offset == 0) << offset;

    // A changed key writes its index's node too.
    table_.setText(1, "c");
    WrittenNodes::offsets.clear();
    setFileIoObserver(&WrittenNodes::observe);
    ASSERT_EQ(rewriteRecord(&file_, table_.def(), context_.get()), kOk);
    setFileIoObserver(previous);
    const int64_t nameLeaf = nodeOffset(getIndexRoot(&file_, 10));
    EXPECT_NE(std::find(WrittenNodes::offsets.begin(), WrittenNodes::offsets.end(), nameLeaf),
              WrittenNodes::offsets.end());
}

}  // namespace
}  // namespace tundril
