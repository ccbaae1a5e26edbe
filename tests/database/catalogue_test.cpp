// The catalogue records as stored: their definitions, their images byte by byte, the order of
// their indexes and the one password record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "database.h"
#include "message_box_recorder.h"
#include "scratch_record_file.h"
#include "temp_path.h"

namespace quordb {
namespace {

using namespace tundril;

struct FieldShape {
    FieldType type;
    uint32_t capacity;
};

struct DefinitionCase {
    const char* name;
    StatusCode (*define)(DataDef*);
    int16_t indexNumber;
    std::vector<FieldShape> fields;
    std::vector<int16_t> keyFields;
};

const DefinitionCase kDefinitions[] = {
    {"field record", defineFieldRecordDef, kFieldIndex,
     {{10, 33}, {10, 33}, {1, 1}, {4, 4}, {2, 4}}, {0, 1}},
    {"segment record", defineSegmentRecordDef, kSegmentIndex,
     {{2, 4}, {2, 4}, {10, 33}, {10, 33}, {1, 1}, {10, 33}, {1, 1}, {2, 4}}, {2, 3, 5}},
    {"password record", definePasswordRecordDef, kPasswordIndex,
     {{10, 33}, {10, 81}, {5, 4}, {14, 4}}, {0}},
};

TEST(CatalogueDefinitions, FieldsKeysAndSegmentsAsStored) {
    for (const DefinitionCase& c : kDefinitions) {
        SCOPED_TRACE(c.name);
        DataDef def;
        initDataDef(&def);
        ASSERT_EQ(c.define(&def), kOk);
        ASSERT_EQ(def.fieldCount, static_cast<int16_t>(c.fields.size()));
        for (int16_t i = 0; i < def.fieldCount; ++i) {
            FieldType type = 0;
            uint32_t capacity = 0, word = 99;
            char name[34] = "x";
            uint8_t kind = 9, allocate = 9;
            EXPECT_EQ(getFieldType(&def, i, &type), kOk);
            EXPECT_EQ(getFieldCapacity(&def, i, &capacity), kOk);
            EXPECT_EQ(getFieldUserWord(&def, i, &word), kOk);
            EXPECT_EQ(getFieldName(&def, i, name), kOk);
            EXPECT_EQ(getFieldAttr(&def, i, kFieldReference, &kind), kOk);
            EXPECT_EQ(getFieldAttr(&def, i, kFieldAllocate, &allocate), kOk);
            EXPECT_EQ(type, c.fields[i].type) << i;
            EXPECT_EQ(capacity, c.fields[i].capacity) << i;
            EXPECT_EQ(word, 0u);
            EXPECT_STREQ(name, "");
            EXPECT_EQ(kind, kRefPointer);
            EXPECT_EQ(allocate, 0);
        }
        ASSERT_EQ(def.keyCount, 1);
        int16_t indexNumber = 0;
        uint8_t duplicates = 0;
        EXPECT_EQ(getKeyNumber(&def, 0, &indexNumber), kOk);
        EXPECT_EQ(getKeyAttr(&def, 0, kKeyDuplicates, &duplicates), kOk);
        EXPECT_EQ(indexNumber, c.indexNumber);
        EXPECT_EQ(duplicates, kUniqueKeys);
        for (size_t j = 0; j < c.keyFields.size(); ++j) {
            int16_t field = -1, keyLength = -1;
            uint8_t order = 9;
            const auto s = static_cast<int16_t>(j);
            EXPECT_EQ(getSegmentField(&def, 0, s, &field), kOk);
            EXPECT_EQ(getSegmentAttr(&def, 0, s, kSegmentOrder, &order), kOk);
            EXPECT_EQ(getSegmentAttr(&def, 0, s, kSegmentKeyLength, &keyLength), kOk);
            EXPECT_EQ(field, c.keyFields[j]);
            EXPECT_EQ(order, kAscending);
            EXPECT_EQ(keyLength, 0);
        }
        int16_t beyond = 0;
        EXPECT_NE(getSegmentField(&def, 0, static_cast<int16_t>(c.keyFields.size()), &beyond),
                  kOk);
        freeDataDef(&def);
    }
}

TEST(CatalogueDefinitions, AFailedAllocationAnswers44AndLeavesWhatWasBuilt) {
    quor_test::MessageBoxRecorder boxes;
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        DataDef def;
        initDataDef(&def);
        failNthGlobalAlloc(n);
        EXPECT_EQ(defineSegmentRecordDef(&def), kMemoryAllocationError);
        failNthGlobalAlloc(0);
        EXPECT_EQ(def.fields != nullptr, n > 1);
        EXPECT_EQ(def.keys != nullptr, n > 2);
        freeDataDef(&def);
    }
    EXPECT_EQ(boxes.boxes().size(), 3u);
}

// A database file holding the three bound definitions, as a descriptor holds them.
class Catalogue : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(createRecordFile(&file_, path_.c_str(), kOpenExclusive, context_.get()), kOk);
        ASSERT_EQ(setRecordFlag(&file_, kFormatVersion), kOk);
        for (DataDef* def : {&fieldDef_, &segmentDef_, &passwordDef_}) initDataDef(def);
        ASSERT_EQ(defineFieldRecordDef(&fieldDef_), kOk);
        ASSERT_EQ(defineSegmentRecordDef(&segmentDef_), kOk);
        ASSERT_EQ(definePasswordRecordDef(&passwordDef_), kOk);
        ASSERT_EQ(bindFieldRecord(&fieldDef_, &field_), kOk);
        ASSERT_EQ(bindSegmentRecord(&segmentDef_, &segment_), kOk);
        ASSERT_EQ(bindPasswordRecord(&passwordDef_, &password_), kOk);
    }
    void TearDown() override {
        EXPECT_EQ(closeRecordFile(&file_, context_.get()), kOk);
        for (DataDef* def : {&fieldDef_, &segmentDef_, &passwordDef_}) freeDataDef(def);
    }

    StatusCode addField(const char* table, const char* name, FieldType type, int32_t size,
                        int16_t number) {
        field_ = {};
        std::strcpy(field_.tableName, table);
        std::strcpy(field_.fieldName, name);
        field_.typeCode = type;
        field_.storedSize = size;
        field_.fieldNumber = number;
        return addRecord(&file_, &fieldDef_, context_.get());
    }
    std::vector<uint8_t> currentImage() {
        void* image = nullptr;
        uint32_t length = 0;
        EXPECT_EQ(readCurrentRecordImage(&file_, &image, &length, context_.get()), kOk);
        std::vector<uint8_t> bytes(static_cast<uint8_t*>(image),
                                   static_cast<uint8_t*>(image) + length);
        freeGlobalPtr(image);
        return bytes;
    }
    // The field names of index 4 in index order, walked as the loaders walk it.
    std::vector<std::string> walkFields() {
        std::vector<std::string> names;
        field_ = {};
        StatusCode status = findRecordByKey(&file_, kFieldIndex, &fieldDef_, kFindGreaterOrEqual,
                                            context_.get());
        while (status == kOk || status == kPositionedOnGreater) {
            EXPECT_EQ(readCurrentRecord(&file_, &fieldDef_, context_.get()), kOk);
            names.push_back(std::string(field_.tableName) + "." + field_.fieldName + "#" +
                            std::to_string(field_.fieldNumber));
            status = positionRecord(&file_, kFieldIndex, kStepNext, context_.get());
        }
        EXPECT_EQ(status, kNotFound);
        return names;
    }

    quor_test::ScratchContext context_{8};
    quor_test::TempPath path_{"catalogue"};
    RecordFile file_;
    DataDef fieldDef_, segmentDef_, passwordDef_;
    FieldRecord field_{};
    IndexSegmentRecord segment_{};
    PasswordRecord password_{};
};

TEST_F(Catalogue, AFieldRecordOfTAndFIsAnEighteenByteImage) {
    ASSERT_EQ(addField("T", "F", kTypeLong, 4, 0x0102), kOk);
    const std::vector<uint8_t> image = currentImage();
    ASSERT_EQ(image.size(), 18u);
    EXPECT_EQ(image[0], 0);
    EXPECT_EQ(image[1], 27);
    EXPECT_EQ(image[4], kFormatVersion);
    EXPECT_EQ(image[5], 0);
    EXPECT_EQ(image[6], 5);
    const std::vector<uint8_t> values(image.begin() + 7, image.end());
    EXPECT_EQ(values, (std::vector<uint8_t>{'T', 0, 'F', 0, 4, 0, 0, 0, 4, 0x01, 0x02}));
}

TEST_F(Catalogue, SegmentAndPasswordImagesCarryTheirChecksumsAndFieldCounts) {
    segment_ = {};
    std::strcpy(segment_.tableName, "Albums");
    std::strcpy(segment_.indexName, "ByTitle");
    std::strcpy(segment_.fieldName, "Title");
    segment_.indexNumber = 9;
    segment_.indexInTable = 1;
    segment_.keyType = 'D';
    segment_.order = 1;
    segment_.segmentNumber = 2;
    ASSERT_EQ(addRecord(&file_, &segmentDef_, context_.get()), kOk);
    std::vector<uint8_t> image = currentImage();
    const std::vector<uint8_t> segmentImage = {
        0, 38, image[2], image[3], 1, 0, 8, 0, 9, 0, 1, 'A', 'l', 'b', 'u', 'm', 's', 0,
        'B', 'y', 'T', 'i', 't', 'l', 'e', 0, 'D', 'T', 'i', 't', 'l', 'e', 0, 1, 0, 2};
    EXPECT_EQ(image, segmentImage);

    password_ = {};
    std::strcpy(password_.keyName, kPasswordKeyName);
    std::strcpy(password_.password, "\x13\x37");
    ASSERT_EQ(addRecord(&file_, &passwordDef_, context_.get()), kOk);
    image = currentImage();
    const std::vector<uint8_t> passwordImage = {0,   39,  image[2], image[3], 1,   0, 4,
                                                'k', '7', '#',      'q',      '2', 'w', 0,
                                                0x13, 0x37, 0,      0,        0,   0, 0,
                                                0,   0,   0,        0};
    EXPECT_EQ(image, passwordImage);
}

TEST_F(Catalogue, ReadingFillsEveryMemberOfTheScratchRecords) {
    segment_ = {};
    std::strcpy(segment_.tableName, "T");
    std::strcpy(segment_.indexName, "I");
    std::strcpy(segment_.fieldName, "F");
    segment_.indexNumber = 12;
    segment_.indexInTable = 3;
    segment_.keyType = 'U';
    segment_.order = 1;
    segment_.segmentNumber = 4;
    const IndexSegmentRecord written = segment_;
    ASSERT_EQ(addRecord(&file_, &segmentDef_, context_.get()), kOk);
    std::memset(&segment_, 0x55, sizeof segment_);
    std::strcpy(segment_.tableName, "t");
    std::strcpy(segment_.indexName, "i");
    std::strcpy(segment_.fieldName, "f");
    ASSERT_EQ(findRecordByKey(&file_, kSegmentIndex, &segmentDef_, kFindEqual, context_.get()),
              kOk);
    ASSERT_EQ(readCurrentRecord(&file_, &segmentDef_, context_.get()), kOk);
    EXPECT_STREQ(segment_.tableName, "T");
    EXPECT_STREQ(segment_.indexName, "I");
    EXPECT_STREQ(segment_.fieldName, "F");
    EXPECT_EQ(segment_.indexNumber, written.indexNumber);
    EXPECT_EQ(segment_.indexInTable, written.indexInTable);
    EXPECT_EQ(segment_.keyType, written.keyType);
    EXPECT_EQ(segment_.order, written.order);
    EXPECT_EQ(segment_.segmentNumber, written.segmentNumber);
}

TEST_F(Catalogue, FieldRecordsStandInNameOrderWithoutCaseNotInFieldNumberOrder) {
    ASSERT_EQ(addField("T", "b", kTypeLong, 4, 0), kOk);
    ASSERT_EQ(addField("T", "A", kTypeTextNoCase, 256, 1), kOk);
    ASSERT_EQ(addField("s", "z", kTypeByte, 1, 0), kOk);
    ASSERT_EQ(addField("T", "c", kTypeByte, 1, 2), kOk);
    EXPECT_EQ(walkFields(), (std::vector<std::string>{"s.z#0", "T.A#1", "T.b#0", "T.c#2"}));
    // Names that differ only in case are the same name.
    EXPECT_EQ(addField("t", "B", kTypeByte, 1, 3), kDuplicateKey);
    EXPECT_EQ(walkFields().size(), 4u);
}

TEST_F(Catalogue, TheFormatVersionIsTheFlagOfTheFirstFieldRecord) {
    ASSERT_EQ(setRecordFlag(&file_, 2), kOk);
    ASSERT_EQ(addField("T", "b", kTypeLong, 4, 0), kOk);
    ASSERT_EQ(setRecordFlag(&file_, kFormatVersion), kOk);
    ASSERT_EQ(addField("T", "c", kTypeLong, 4, 1), kOk);
    field_ = {};
    ASSERT_EQ(findRecordByKey(&file_, kFieldIndex, &fieldDef_, kFindGreaterOrEqual,
                              context_.get()),
              kPositionedOnGreater);
    uint8_t flag = 0;
    ASSERT_EQ(getRecordFlag(&file_, &flag, context_.get()), kOk);
    EXPECT_EQ(flag, 2);
    // A field that sorts first brings its own flag to the front.
    ASSERT_EQ(addField("T", "a", kTypeLong, 4, 2), kOk);
    field_ = {};
    ASSERT_EQ(findRecordByKey(&file_, kFieldIndex, &fieldDef_, kFindGreaterOrEqual,
                              context_.get()),
              kPositionedOnGreater);
    ASSERT_EQ(getRecordFlag(&file_, &flag, context_.get()), kOk);
    EXPECT_EQ(flag, kFormatVersion);
}

TEST_F(Catalogue, ASecondPasswordRecordCanNeverBeAdded) {
    password_ = {};
    std::strcpy(password_.keyName, kPasswordKeyName);
    std::strcpy(password_.password, "one");
    ASSERT_EQ(addRecord(&file_, &passwordDef_, context_.get()), kOk);
    std::strcpy(password_.password, "two");
    EXPECT_EQ(addRecord(&file_, &passwordDef_, context_.get()), kDuplicateKey);
    password_ = {};
    std::strcpy(password_.keyName, kPasswordKeyName);
    ASSERT_EQ(findRecordByKey(&file_, kPasswordIndex, &passwordDef_, kFindEqual, context_.get()),
              kOk);
    ASSERT_EQ(readCurrentRecord(&file_, &passwordDef_, context_.get()), kOk);
    EXPECT_STREQ(password_.password, "one");
}

TEST_F(Catalogue, ANewCatalogueHasNoFieldRecordToWalk) {
    field_ = {};
    EXPECT_EQ(findRecordByKey(&file_, kFieldIndex, &fieldDef_, kFindGreaterOrEqual,
                              context_.get()),
              kNotFound);
}

}  // namespace
}  // namespace quordb
