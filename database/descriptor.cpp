// The descriptor's life outside an open: initialisation, close, release and the lookups by name.
#include "descriptor.h"

#include "catalogue_walk.h"
#include "database_status.h"
#include "scope_guards.h"

namespace quordb {

using namespace tundril;

// Handles are overwritten, not freed, so the block must be new or already released.
StatusCode initDescriptor(DatabaseDescriptor* db) {
    db->fileName[0] = '\0';
    db->tables = nullptr;
    db->indexes = nullptr;
    db->catalogueBound = 0;
    db->indexCount = 0;
    db->tableCount = 0;
    db->context = nullptr;
    db->schemaFlag = 0;
    db->lastError = kOk;
    db->pendingSchema = nullptr;
    db->formatVersion = kFormatVersion;
    db->state = kStateClosed;
    initDataDef(&db->fieldDef);
    initDataDef(&db->segmentDef);
    initDataDef(&db->passwordDef);
    // Comes last, so a failure leaves the fields above set and releaseDescriptor finds a null
    // context to pass over.
    db->context = createEngineContext(kDescriptorCacheSlots);
    // The locale's settings are read here too, by the deliverable that owns the descriptor.
    return db->context != nullptr ? kOk : kMemoryAllocationError;
}

void freeDatabaseLists(DatabaseDescriptor* db, EngineContext* context) {
    if (db->tables != nullptr) {
        HandleLock lock(db->tables);
        if (lock.lockedAddress() != nullptr) {
            for (int16_t t = 0; t < db->tableCount; ++t) freeDataDef(&lock.as<TableEntry>()[t].def);
        }
        // Unlocked by hand before the free; left to the guard, the lock would outlast its block.
        lock.unlock();
        freeGlobalHandle(db->tables);
        db->tables = nullptr;
    }
    db->tableCount = 0;
    if (db->indexes != nullptr) {
        freeGlobalHandle(db->indexes);
        db->indexes = nullptr;
    }
    db->indexCount = 0;
}

// The lists are freed first, so they are gone even when closeRecordFile reports a failure. If the
// context cannot be locked, nothing is freed or closed.
StatusCode closeDatabase(DatabaseDescriptor* db) {
    ContextLock lock(db->context);
    if (lock.context() == nullptr) return kCorruptedGlobalArea;
    freeDatabaseLists(db, lock.context());
    return closeRecordFile(&db->file, lock.context());
}

// The table and index lists and the record file are not touched here, so closeDatabase has to come
// first, while the context it locks still exists.
StatusCode releaseDescriptor(DatabaseDescriptor* db) {
    if (db == nullptr) return kOk;
    wipeBytes(db->password, sizeof db->password);
    wipeBytes(&db->passwordRecord, sizeof db->passwordRecord);
    freeDataDef(&db->segmentDef);
    freeDataDef(&db->fieldDef);
    freeDataDef(&db->passwordDef);
    db->catalogueBound = 0;
    if (db->pendingSchema != nullptr) {
        freeGlobalHandle(db->pendingSchema);
        db->pendingSchema = nullptr;
    }
    if (db->context != nullptr) {
        EngineContext* context = lockEngineContext(db->context);
        if (context != nullptr) {
            // The contents are freed through the locked address, so this precedes the unlock and
            // the freeing of the handle.
            freeEngineContext(context);
            unlockEngineContext(db->context);
        }
        freeGlobalHandle(db->context);
        db->context = nullptr;
    }
    return kOk;
}

int16_t findIndexByName(DatabaseDescriptor* db, const char* indexName) {
    HandleLock lock(db->indexes);
    if (lock.lockedAddress() == nullptr) return 0;
    // Table names are not compared: the first match wins, whatever its table. 0 can mean none
    // because user indexes are numbered from 9.
    for (int16_t i = 0; i < db->indexCount; ++i) {
        const IndexEntry& entry = lock.as<IndexEntry>()[i];
        if (sameName(entry.indexName, indexName)) return entry.indexNumber;
    }
    return 0;
}

int16_t findFieldByName(const DataDef* def, const char* fieldName) {
    char name[kFieldNameLength + 1];
    for (int16_t i = 0; i < def->fieldCount; ++i) {
        // A field whose name cannot be read is passed over. The answer for no match is negative,
        // so importRecords can test for a value below 0.
        if (getFieldName(def, i, name) == kOk && sameName(name, fieldName)) return i;
    }
    return kFieldDoesNotExist;
}

}  // namespace quordb
