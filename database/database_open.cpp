// Opening a database: the record file, the format version, the password, then the table array
// and the index list rebuilt from the catalogue and every table's definition from them.
#include <limits>

#include "catalogue_walk.h"
#include "database_status.h"
#include "descriptor.h"
#include "password.h"
#include "scope_guards.h"

namespace quordb {

using namespace tundril;

namespace {

void clearFieldRecord(FieldRecord* record, const char* tableName) {
    fillBytes(record, 0, sizeof *record);
    copyName(record->tableName, kNameSlot, tableName);
}

// Grows a list by one entry of size bytes; the new entry is zero.
StatusCode appendEntry(GlobalHandle* list, int count, size_t size) {
    const StatusCode status = resizeGlobalHandle(list, static_cast<size_t>(count + 1) * size);
    if (status != kOk) return status;
    HandleLock lock(*list);
    if (lock.lockedAddress() == nullptr) return kCouldNotLockHandle;
    fillBytes(lock.as<uint8_t>() + static_cast<size_t>(count) * size, 0, size);
    return kOk;
}

}  // namespace

StatusCode bindCatalogRecords(DatabaseDescriptor* db, EngineContext* context) {
    if (db->catalogueBound) return kOk;
    StatusCode status = defineFieldRecordDef(&db->fieldDef);
    if (status == kOk) status = defineSegmentRecordDef(&db->segmentDef);
    if (status == kOk) status = definePasswordRecordDef(&db->passwordDef);
    if (status == kOk) status = bindFieldRecord(&db->fieldDef, &db->fieldRecord);
    if (status == kOk) status = bindSegmentRecord(&db->segmentDef, &db->segmentRecord);
    if (status == kOk) status = bindPasswordRecord(&db->passwordDef, &db->passwordRecord);
    if (status == kOk) db->catalogueBound = 1;
    return status;
}

StatusCode readFormatVersion(DatabaseDescriptor* db, EngineContext* context) {
    clearFieldRecord(&db->fieldRecord, "");
    bindFieldRecord(&db->fieldDef, &db->fieldRecord);
    const StatusCode found =
        findRecordByKey(&db->file, kFieldIndex, &db->fieldDef, kFindGreaterOrEqual, context);
    if (found != kOk && found != kPositionedOnGreater) return found;
    uint8_t flag = kFormatVersion;
    const StatusCode status = getRecordFlag(&db->file, &flag, context);
    db->formatVersion = flag;
    return status;
}

StatusCode loadTableList(DatabaseDescriptor* db, EngineContext* context) {
    db->tableCount = 0;
    if (db->formatVersion != kFormatVersion) return kOk;
    clearFieldRecord(&db->fieldRecord, "");
    CatalogueWalk walk{&db->file, kFieldIndex, &db->fieldDef, context};
    StatusCode status = startCatalogueWalk(&walk);
    char lastName[kNameSlot] = "";
    int count = 0;
    while (status == kOk) {
        if (!sameName(db->fieldRecord.tableName, lastName) || count == 0) {
            if (count == std::numeric_limits<int16_t>::max()) return kInvalidSystemTable;
            status = appendEntry(&db->tables, count, sizeof(TableEntry));
            if (status != kOk) return status;
            HandleLock tables(db->tables);
            if (tables.lockedAddress() == nullptr) return kCouldNotLockHandle;
            TableEntry& entry = tables.as<TableEntry>()[count];
            copyName(entry.name, sizeof entry.name, db->fieldRecord.tableName);
            initDataDef(&entry.def);
            copyName(lastName, kNameSlot, db->fieldRecord.tableName);
            db->tableCount = static_cast<int16_t>(++count);
        }
        status = stepCatalogueWalk(&walk);
    }
    return status == kNotFound ? kOk : status;
}

StatusCode loadIndexList(DatabaseDescriptor* db, EngineContext* context) {
    db->indexCount = 0;
    if (db->formatVersion != kFormatVersion) return kOk;
    fillBytes(&db->segmentRecord, 0, sizeof db->segmentRecord);
    CatalogueWalk walk{&db->file, kSegmentIndex, &db->segmentDef, context};
    StatusCode status = startCatalogueWalk(&walk);
    const IndexSegmentRecord& record = db->segmentRecord;
    int count = 0;
    while (status == kOk) {
        HandleLock list(db->indexes);
        if (list.lockedAddress() == nullptr) return kCouldNotLockHandle;
        IndexEntry* last = count > 0 ? &list.as<IndexEntry>()[count - 1] : nullptr;
        if (last == nullptr || !sameName(record.indexName, last->indexName)) {
            // Index numbers 9 to 40 give at most 32 indexes, each with a number of its own, so
            // the list's first block holds them all.
            static_assert(kInitialIndexEntries == kLastUserIndex - kFirstUserIndex + 1);
            if (record.indexNumber < kFirstUserIndex || record.indexNumber > kLastUserIndex ||
                count == kInitialIndexEntries || record.indexInTable < 0 ||
                (record.keyType != kUniqueKeys && record.keyType != kDuplicateKeys)) {
                return kInvalidSystemTable;
            }
            for (int i = 0; i < count; ++i) {
                if (list.as<IndexEntry>()[i].indexNumber == record.indexNumber)
                    return kInvalidSystemTable;
            }
            IndexEntry& entry = list.as<IndexEntry>()[count];
            fillBytes(&entry, 0, sizeof entry);
            copyName(entry.indexName, kNameSlot, record.indexName);
            copyName(entry.tableName, kNameSlot, record.tableName);
            entry.indexNumber = record.indexNumber;
            entry.indexInTable = record.indexInTable;
            entry.keyType = record.keyType;
            last = &entry;
            db->indexCount = static_cast<int16_t>(++count);
        } else if (!sameName(record.tableName, last->tableName) ||
                   record.indexNumber != last->indexNumber ||
                   record.indexInTable != last->indexInTable || record.keyType != last->keyType) {
            // Every segment record of an index repeats the index's own values.
            return kInvalidSystemTable;
        }
        if (last->segmentCount == kMaxIndexSegments) return kInvalidSystemTable;
        ++last->segmentCount;
        list.unlock();
        status = stepCatalogueWalk(&walk);
    }
    return status == kNotFound ? kOk : status;
}

StatusCode openDatabase(DatabaseDescriptor* db, const char* fileName, DatabaseOpenMode mode,
                        const char* password) {
    ContextLock lock(db->context);
    EngineContext* context = lock.context();
    if (context == nullptr) return kCorruptedGlobalArea;
    if (mode != kOpenModeReadOnly && mode != kOpenModeReadWrite) return kInvalidOpenMode;
    if (textLength(fileName) >= kFileNameSize) return kInvalidFileSpec;
    // A reopen names the descriptor's own file name.
    if (fileName != db->fileName) copyText(db->fileName, fileName);

    StatusCode status = bindCatalogRecords(db, context);
    freeDatabaseLists(db, context);  // what an earlier failed open left
    if (status == kOk) {
        db->tables = allocGlobalHandle(1);
        db->indexes = allocGlobalHandle(kInitialIndexEntries * sizeof(IndexEntry));
        if (db->tables == nullptr || db->indexes == nullptr) status = kMemoryAllocationError;
    }
    db->state = mode == kOpenModeReadOnly ? kStateReadOnly : kStateReadWrite;
    if (status != kOk) return status;

    const FileOpenMode fileMode = mode == kOpenModeReadOnly ? kOpenReadOnly : kOpenExclusive;
    status = openRecordFile(&db->file, db->fileName, fileMode, context);
    if (status != kOk) return status;

    status = readFormatVersion(db, context);
    if (status == kOk) status = checkPassword(db, password, context);
    if (status == kOk) status = loadTableList(db, context);
    if (status == kOk) status = loadIndexList(db, context);
    if (status == kOk) {
        HandleLock list(db->indexes);
        status = list.lockedAddress() != nullptr
                     ? buildTableDefs(db, context, list.as<IndexEntry>())
                     : kCouldNotLockHandle;
    }
    // A descriptor whose open failed is only ever closed or forgotten; its file must not stay
    // open and locked against every other open until then.
    if (status != kOk) closeRecordFile(&db->file, context);
    return status;
}

}  // namespace quordb
