// The defining operations of the building phase: tables and indexes go into the pending
// schema, fields and index segments into the catalogue at once.
#include "creation_path.h"
#include "pending_schema.h"

namespace quorbase {

using namespace tundril;
using namespace quordb;

namespace {

// The pending schema of a descriptor in its building phase; none outside it (no creation yet,
// or the phase has ended).
GlobalHandle pendingSchemaOf(const DatabaseDescriptor* descriptor) {
    return descriptor->schemaFlag != 0 ? descriptor->pendingSchema : nullptr;
}

int findTable(const PendingSchema* schema, const char* name) {
    for (int i = 0; i < schema->tableCount; ++i) {
        if (compareTextNoCase(schema->tables[i].name, name) == 0) return i;
    }
    return -1;
}

int findIndex(const PendingSchema* schema, const char* name) {
    for (int i = 0; i < schema->indexCount; ++i) {
        if (compareTextNoCase(schema->indexes[i].name, name) == 0) return i;
    }
    return -1;
}

void copyName(char* slot, const char* name) {
    copyTextN(slot, name, kNameSlot - 1);
}

// The scratch field record with the two names, searched in the field index.
StatusCode findFieldRecord(DatabaseDescriptor* descriptor, const char* tableName,
                           const char* fieldName, EngineContext* context) {
    FieldRecord& record = descriptor->fieldRecord;
    copyName(record.tableName, tableName);
    copyName(record.fieldName, fieldName);
    return findRecordByKey(&descriptor->file, kFieldIndex, &descriptor->fieldDef, kFindEqual,
                           context);
}

}  // namespace

StatusCode checkTableDefined(DatabaseDescriptor* descriptor, const char* tableName) {
    HandleLock lock(pendingSchemaOf(descriptor));
    const auto* schema = lock.as<PendingSchema>();
    if (!schema) return kInvalidCreateMode;
    return findTable(schema, tableName) >= 0 ? kOk : kTableDoesNotExist;
}

StatusCode checkFieldDefined(DatabaseDescriptor* descriptor, const char* tableName,
                             const char* fieldName) {
    ContextLock lock(descriptor->context);
    if (!lock.context()) return kCorruptedGlobalArea;
    StatusCode found = findFieldRecord(descriptor, tableName, fieldName, lock.context());
    return found == kOk ? kOk : kFieldDoesNotExist;
}

StatusCode defineTable(DatabaseDescriptor* descriptor, const char* tableName) {
    HandleLock lock(pendingSchemaOf(descriptor));
    auto* schema = lock.as<PendingSchema>();
    if (!schema) return kInvalidCreateMode;
    if (findTable(schema, tableName) >= 0) return kTableExists;
    if (schema->tableCount >= kSchemaSlots) return kSchemaFull;
    SchemaTableEntry& table = schema->tables[schema->tableCount];
    copyName(table.name, tableName);
    table.fieldCount = 0;
    table.indexCount = 0;
    ++schema->tableCount;
    return kOk;
}

StatusCode defineField(DatabaseDescriptor* descriptor, const char* tableName, const char* fieldName,
                       uint8_t typeCode, int32_t declaredLength) {
    ContextLock contextLock(descriptor->context);
    HandleLock lock(pendingSchemaOf(descriptor));
    auto* schema = lock.as<PendingSchema>();
    if (!schema) return kInvalidCreateMode;
    if (textLength(fieldName) == 0) return kShortFieldName;
    EngineContext* context = contextLock.context();
    if (!context) return kCorruptedGlobalArea;
    int32_t storedSize = fieldStorageSize(typeCode, declaredLength);
    if (storedSize < 0) return static_cast<StatusCode>(storedSize);

    FieldRecord& record = descriptor->fieldRecord;
    record.typeCode = typeCode;
    record.storedSize = storedSize;
    if (findFieldRecord(descriptor, tableName, fieldName, context) == kOk) return kFieldExists;
    int table = findTable(schema, tableName);
    if (table < 0) return kTableDoesNotExist;
    record.fieldNumber = schema->tables[table].fieldCount;
    setRecordFlag(&descriptor->file, kFormatVersion);
    StatusCode code = addRecord(&descriptor->file, &descriptor->fieldDef, context);
    if (code == kOk) ++schema->tables[table].fieldCount;
    return code;
}

StatusCode defineIndex(DatabaseDescriptor* descriptor, const char* tableName, const char* indexName,
                       char keyType) {
    HandleLock lock(pendingSchemaOf(descriptor));
    auto* schema = lock.as<PendingSchema>();
    if (!schema) return kInvalidCreateMode;
    if (findIndex(schema, indexName) >= 0) return kIndexExists;
    if (schema->indexCount >= kUsableIndexes) return kSchemaFull;
    int table = findTable(schema, tableName);
    if (table < 0) return kTableDoesNotExist;
    SchemaTableEntry& owner = schema->tables[table];
    SchemaIndexEntry& index = schema->indexes[schema->indexCount];
    index.keyType = keyType;
    index.number = static_cast<int16_t>(schema->indexCount + kFirstUserIndex);
    index.table = static_cast<int16_t>(table);
    index.withinTable = owner.indexCount;
    index.segmentCount = 0;
    copyName(index.name, indexName);
    ++schema->indexCount;
    ++owner.indexCount;
    return kOk;
}

StatusCode defineIndexSegment(DatabaseDescriptor* descriptor, const char* indexName,
                              const char* fieldName, uint8_t order) {
    ContextLock contextLock(descriptor->context);
    HandleLock lock(pendingSchemaOf(descriptor));
    auto* schema = lock.as<PendingSchema>();
    if (!schema) return kInvalidCreateMode;
    EngineContext* context = contextLock.context();
    if (!context) return kCorruptedGlobalArea;
    int found = findIndex(schema, indexName);
    if (found < 0) return kIndexDoesNotExist;
    SchemaIndexEntry& index = schema->indexes[found];
    const char* tableName = schema->tables[index.table].name;

    IndexSegmentRecord& record = descriptor->segmentRecord;
    copyName(record.tableName, tableName);
    copyName(record.indexName, index.name);
    copyName(record.fieldName, fieldName);
    record.keyType = index.keyType;
    record.order = order;
    if (findRecordByKey(&descriptor->file, kSegmentIndex, &descriptor->segmentDef, kFindEqual,
                        context) == kOk) {
        return kSegmentExists;
    }
    StatusCode code = checkFieldDefined(descriptor, tableName, fieldName);
    if (code != kOk) return code;

    record.indexNumber = index.number;
    record.indexInTable = index.withinTable;
    record.segmentNumber = index.segmentCount;
    setRecordFlag(&descriptor->file, kFormatVersion);
    code = addRecord(&descriptor->file, &descriptor->segmentDef, context);
    // Only a stored segment takes a number: the numbers of an index run without gaps.
    if (code == kOk) ++index.segmentCount;
    return code;
}

}  // namespace quorbase
