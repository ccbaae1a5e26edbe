// The three system definitions are built from one table each, so the stored layout of the
// catalogue is written down once.
#include "catalogue.h"

#include <initializer_list>
#include <span>

namespace quordb {

namespace {

using namespace tundril;

struct FieldShape {
    FieldType type;
    uint32_t capacity;
};

struct RecordShape {
    int16_t indexNumber;
    std::span<const FieldShape> fields;
    std::span<const int16_t> keyFields;  // ascending, whole texts
};

constexpr FieldShape kFieldRecordFields[] = {
    {kTypeTextNoCase, kNameSlot},  // table name
    {kTypeTextNoCase, kNameSlot},  // field name
    {kTypeByte, 1},                // type code
    {kTypeLong, 4},                // stored size
    {kTypeShort, 4},               // field number
};
constexpr int16_t kFieldRecordKey[] = {0, 1};

constexpr FieldShape kSegmentRecordFields[] = {
    {kTypeShort, 4},               // index number
    {kTypeShort, 4},               // index number within its table
    {kTypeTextNoCase, kNameSlot},  // table name
    {kTypeTextNoCase, kNameSlot},  // index name
    {kTypeByte, 1},                // key type
    {kTypeTextNoCase, kNameSlot},  // field name
    {kTypeByte, 1},                // order
    {kTypeShort, 4},               // segment number
};
constexpr int16_t kSegmentRecordKey[] = {2, 3, 5};

constexpr FieldShape kPasswordRecordFields[] = {
    {kTypeTextNoCase, kNameSlot},      // key name
    {kTypeTextNoCase, kPasswordSlot},  // password
    {kTypeULong, 4},                   // number
    {kTypeDate, 4},                    // date
};
constexpr int16_t kPasswordRecordKey[] = {0};

constexpr uint16_t typeSum(std::span<const FieldShape> fields) {
    uint16_t sum = 0;
    for (const FieldShape& field : fields) sum = static_cast<uint16_t>(sum + field.type);
    return sum;
}
static_assert(typeSum(kFieldRecordFields) == kFieldRecordChecksum);
static_assert(typeSum(kSegmentRecordFields) == kSegmentRecordChecksum);
static_assert(typeSum(kPasswordRecordFields) == kPasswordRecordChecksum);

StatusCode defineRecord(DataDef* def, const RecordShape& shape) {
    initDataDef(def);
    StatusCode status = allocFieldDefs(def, static_cast<int16_t>(shape.fields.size()));
    if (status != kOk) return status;
    for (size_t i = 0; i < shape.fields.size(); ++i) {
        status = setFieldDef(def, static_cast<int16_t>(i), shape.fields[i].type,
                             shape.fields[i].capacity, kRefPointer, nullptr, 0, "", 0);
        if (status != kOk) return status;
    }
    status = allocKeyDefs(def, 1);
    if (status == kOk) status = setKeyDef(def, 0, shape.indexNumber, kUniqueKeys);
    if (status == kOk) {
        status = allocSegmentDefs(def, 0, static_cast<int16_t>(shape.keyFields.size()));
    }
    for (size_t j = 0; status == kOk && j < shape.keyFields.size(); ++j) {
        status = setSegmentDef(def, 0, static_cast<int16_t>(j), shape.keyFields[j], kAscending);
    }
    return status;
}

// Sets the slots in the order given, stopping at the first failure.
StatusCode bindSlots(DataDef* def, std::initializer_list<const void*> members) {
    int16_t i = 0;
    for (const void* member : members) {
        const StatusCode status = setFieldValue(def, i++, addressSlot(member));
        if (status != kOk) return status;
    }
    return kOk;
}

}  // namespace

StatusCode defineFieldRecordDef(DataDef* def) {
    return defineRecord(def, {kFieldIndex, kFieldRecordFields, kFieldRecordKey});
}

StatusCode defineSegmentRecordDef(DataDef* def) {
    return defineRecord(def, {kSegmentIndex, kSegmentRecordFields, kSegmentRecordKey});
}

StatusCode definePasswordRecordDef(DataDef* def) {
    return defineRecord(def, {kPasswordIndex, kPasswordRecordFields, kPasswordRecordKey});
}

StatusCode bindFieldRecord(DataDef* def, FieldRecord* record) {
    return bindSlots(def, {record->tableName, record->fieldName, &record->typeCode,
                           &record->storedSize, &record->fieldNumber});
}

StatusCode bindSegmentRecord(DataDef* def, IndexSegmentRecord* record) {
    return bindSlots(def, {&record->indexNumber, &record->indexInTable, record->tableName,
                           record->indexName, &record->keyType, record->fieldName,
                           &record->order, &record->segmentNumber});
}

StatusCode bindPasswordRecord(DataDef* def, PasswordRecord* record) {
    return bindSlots(def,
                     {record->keyName, record->password, &record->number, &record->date});
}

}  // namespace quordb
