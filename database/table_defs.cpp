// Every table's DataDef rebuilt from the catalogue: its fields from the field records, its keys
// from the index list and their segments from the index-segment records. Values read from the
// file are checked before they are used: a damaged catalogue answers kInvalidSystemTable and
// never sizes, places or numbers anything out of range.
#include <limits>

#include "catalogue_walk.h"
#include "database_status.h"
#include "descriptor.h"
#include "scope_guards.h"

namespace quordb {

using namespace tundril;

namespace {

// The byte offsets of a table's fields in a cursor's record buffer stay below this.
constexpr int64_t kMaxRecordBuffer = std::numeric_limits<int32_t>::max();

// The stored size that the creation path gives a field of the type (fieldStorageSize), read
// back: fixed for the numbers and dates, at least a terminator and one character for texts,
// at least one byte for media.
bool storedSizeFits(uint8_t type, int32_t size) {
    switch (type) {
        case kTypeByte:
            return size == 1;
        case kTypeLong:
        case kTypeFloat:
        case kTypeDate:
            return size == 4;
        case kTypeDouble:
        case kTypeRaw8:
            return size == 8;
        case kTypeText:
        case kTypeTextNoCase:
            return size >= 2;
        case kTypeMedia:
            return size >= 1;
        default:
            return false;
    }
}

void startFieldRun(DatabaseDescriptor* db, const char* tableName) {
    fillBytes(&db->fieldRecord, 0, sizeof db->fieldRecord);
    copyName(db->fieldRecord.tableName, kNameSlot, tableName);
}

void startSegmentRun(DatabaseDescriptor* db, const char* tableName) {
    fillBytes(&db->segmentRecord, 0, sizeof db->segmentRecord);
    copyName(db->segmentRecord.tableName, kNameSlot + 1, tableName);
}

StatusCode endOfRun(StatusCode status) {
    return status == kNotFound ? kOk : status;
}

StatusCode countTableFields(DatabaseDescriptor* db, const char* tableName, EngineContext* context,
                            int16_t* count) {
    *count = 0;
    startFieldRun(db, tableName);
    CatalogueWalk walk{&db->file, kFieldIndex, &db->fieldDef, context};
    StatusCode status = startCatalogueWalk(&walk);
    while (status == kOk && sameName(db->fieldRecord.tableName, tableName)) {
        if (*count == std::numeric_limits<int16_t>::max()) return kInvalidSystemTable;
        ++*count;
        status = stepCatalogueWalk(&walk);
    }
    return endOfRun(status);
}

StatusCode loadFieldDefs(DatabaseDescriptor* db, DataDef* def, const char* tableName,
                         EngineContext* context) {
    // Each field number 0 to n-1 must occur exactly once; n records give a permutation when
    // none repeats and none lies outside.
    uint8_t* seen = static_cast<uint8_t*>(allocGlobalPtr(static_cast<size_t>(def->fieldCount) + 1));
    if (seen == nullptr) return kMemoryAllocationError;
    int64_t offset = 0;
    startFieldRun(db, tableName);
    const FieldRecord& record = db->fieldRecord;
    CatalogueWalk walk{&db->file, kFieldIndex, &db->fieldDef, context};
    StatusCode status = startCatalogueWalk(&walk);
    while (status == kOk && sameName(record.tableName, tableName)) {
        if (record.fieldNumber < 0 || record.fieldNumber >= def->fieldCount ||
            seen[record.fieldNumber] || !storedSizeFits(record.typeCode, record.storedSize) ||
            offset + record.storedSize > kMaxRecordBuffer) {
            status = kInvalidSystemTable;
            break;
        }
        seen[record.fieldNumber] = 1;
        status = setFieldDef(def, record.fieldNumber, record.typeCode,
                             static_cast<uint32_t>(record.storedSize), kRefPointer, nullptr, 0,
                             record.fieldName, static_cast<uint32_t>(offset));
        if (status != kOk) break;
        offset += record.storedSize;
        status = stepCatalogueWalk(&walk);
    }
    freeGlobalPtr(seen);
    return endOfRun(status);
}

StatusCode allocTableKeys(DataDef* def, const char* tableName, const IndexEntry* list,
                          int16_t indexCount) {
    int16_t count = 0;
    for (int16_t i = 0; i < indexCount; ++i) {
        if (sameName(list[i].tableName, tableName)) ++count;
    }
    if (count == 0) return kInvalidSystemTable;  // a table without index
    return allocKeyDefs(def, count);
}

StatusCode setTableKeys(DataDef* def, const char* tableName, const IndexEntry* list,
                        int16_t indexCount) {
    bool taken[kInitialIndexEntries] = {};
    for (int16_t i = 0; i < indexCount; ++i) {
        const IndexEntry& entry = list[i];
        if (!sameName(entry.tableName, tableName)) continue;
        if (entry.indexInTable >= def->keyCount || taken[entry.indexInTable])
            return kInvalidSystemTable;
        taken[entry.indexInTable] = true;
        StatusCode status = setKeyDef(def, entry.indexInTable, entry.indexNumber,
                                      static_cast<DuplicateType>(entry.keyType));
        if (status == kOk) status = allocSegmentDefs(def, entry.indexInTable, entry.segmentCount);
        if (status != kOk) return status;
    }
    return kOk;
}

StatusCode loadKeySegments(DatabaseDescriptor* db, DataDef* def, const char* tableName,
                           const IndexEntry* list, int16_t indexCount, EngineContext* context) {
    // Which segment of which key is set: each exactly once, and every one by the end.
    bool set[kInitialIndexEntries][kMaxIndexSegments] = {};
    int16_t segmentCounts[kInitialIndexEntries] = {};
    int16_t indexNumbers[kInitialIndexEntries] = {};
    int expected = 0;
    for (int16_t i = 0; i < indexCount; ++i) {
        if (!sameName(list[i].tableName, tableName)) continue;
        segmentCounts[list[i].indexInTable] = list[i].segmentCount;
        indexNumbers[list[i].indexInTable] = list[i].indexNumber;
        expected += list[i].segmentCount;
    }
    startSegmentRun(db, tableName);
    const IndexSegmentRecord& record = db->segmentRecord;
    CatalogueWalk walk{&db->file, kSegmentIndex, &db->segmentDef, context};
    StatusCode status = startCatalogueWalk(&walk);
    int loaded = 0;
    while (status == kOk && sameName(record.tableName, tableName)) {
        const int16_t key = record.indexInTable;
        if (key < 0 || key >= def->keyCount || indexNumbers[key] != record.indexNumber ||
            record.segmentNumber < 0 || record.segmentNumber >= segmentCounts[key] ||
            set[key][record.segmentNumber] ||
            (record.order != kAscending && record.order != kDescending)) {
            return kInvalidSystemTable;
        }
        const int16_t field = findFieldByName(def, record.fieldName);
        if (field < 0) return kInvalidSystemTable;  // a segment on a field the table lacks
        status = setSegmentDef(def, key, record.segmentNumber, field, record.order);
        if (status != kOk) return status;
        set[key][record.segmentNumber] = true;
        ++loaded;
        status = stepCatalogueWalk(&walk);
    }
    status = endOfRun(status);
    if (status == kOk && loaded != expected) return kInvalidSystemTable;
    return status;
}

StatusCode buildTableDef(DatabaseDescriptor* db, TableEntry* table, EngineContext* context,
                         const IndexEntry* list) {
    initDataDef(&table->def);
    StatusCode status = countTableFields(db, table->name, context, &table->fieldCount);
    if (status != kOk) table->fieldCount = 0;
    if (status == kOk) status = allocFieldDefs(&table->def, table->fieldCount);
    if (status == kOk) status = loadFieldDefs(db, &table->def, table->name, context);
    if (status == kOk) status = allocTableKeys(&table->def, table->name, list, db->indexCount);
    if (status == kOk) status = setTableKeys(&table->def, table->name, list, db->indexCount);
    if (status == kOk) {
        status = loadKeySegments(db, &table->def, table->name, list, db->indexCount, context);
    }
    return status;
}

}  // namespace

StatusCode buildTableDefs(DatabaseDescriptor* db, EngineContext* context,
                          const IndexEntry* indexList) {
    if (db->formatVersion != kFormatVersion) return kOk;
    HandleLock lock(db->tables);
    if (lock.lockedAddress() == nullptr) return kCouldNotLockHandle;
    TableEntry* tables = lock.as<TableEntry>();
    int keys = 0;
    for (int16_t t = 0; t < db->tableCount; ++t) {
        StatusCode status = buildTableDef(db, &tables[t], context, indexList);
        keys += tables[t].def.keyCount;
        // Every index belongs to one of the tables; one of a table without fields is damage.
        if (status == kOk && t == db->tableCount - 1 && keys != db->indexCount)
            status = kInvalidSystemTable;
        if (status != kOk) {
            for (int16_t u = 0; u <= t; ++u) freeDataDef(&tables[u].def);
            return status;
        }
    }
    return kOk;
}

}  // namespace quordb
