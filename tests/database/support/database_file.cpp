/*
 * Builds database files by refilling the descriptor's own password, field and segment records and
 * adding each one through its bound definition. writeDatabase binds the catalogue records, creates
 * the file, then writes password, fields and segments in that order; keepRecordCounts reopens a
 * finished file to change its index options. Each works on a local descriptor and closes the file
 * explicitly at the end, so that a failing close is reported too.
 */
#include "database_file.h"

#include "database.h"

namespace quor_test {

using namespace tundril;
using namespace quordb;

namespace {

// A descriptor as the database object initialises one, released on every way out.
struct OwnDescriptor {
    DatabaseDescriptor db{};
    // Members initialise in declaration order, so db is zeroed before this call fills it. The
    // outcome is kept for the caller to test before using db.
    StatusCode status = initDescriptor(&db);
    ~OwnDescriptor() {
        closeDatabase(&db);
        releaseDescriptor(&db);
    }
};

// The first password record, its stored form derived with the CatalogueSpec's rounds and a
// fixed salt.
StatusCode addQuickPassword(DatabaseDescriptor* db, const CatalogueSpec& spec) {
    PasswordRecord& record = db->passwordRecord;
    fillBytes(&record, 0, sizeof record);
    copyText(record.keyName, kPasswordKeyName);
    bindPasswordRecord(&db->passwordDef, &record);
    const uint8_t salt[kPasswordSaltBytes] = {};
    StatusCode status =
        hashPasswordWith(spec.password, salt, spec.passwordIterations, record.password);
    ContextLock lock(db->context);
    // A hashing failure wins over a missing context, and either one skips the steps below.
    if (status == kOk && lock.context() == nullptr) status = kCorruptedGlobalArea;
    // Set before the record is added; writeDatabase sets the flag again from spec.recordFlag
    // before the field and segment records.
    if (status == kOk) status = setRecordFlag(&db->file, kFormatVersion);
    if (status == kOk) status = addRecord(&db->file, &db->passwordDef, lock.context());
    return status;
}

}  // namespace

StatusCode writeDatabase(const char* path, const CatalogueSpec& spec) {
    OwnDescriptor d;
    if (d.status != kOk) return d.status;
    DatabaseDescriptor* db = &d.db;
    {
        // This lock ends with the block, before the password step, where addQuickPassword takes a
        // lock of its own.
        ContextLock lock(db->context);
        if (lock.context() == nullptr) return kCorruptedGlobalArea;
        StatusCode status = bindCatalogRecords(db, lock.context());
        if (status == kOk)
            status = createRecordFile(&db->file, path, kOpenExclusive, lock.context());
        if (status != kOk) return status;
    }
    // A null password skips this step, while an empty string, the default, still takes one of the
    // two branches.
    if (spec.password != nullptr) {
        const StatusCode status = spec.passwordIterations == 0
                                      ? setPassword(db, "", spec.password)
                                      : addQuickPassword(db, spec);
        if (status != kOk) return status;
    }
    ContextLock lock(db->context);
    EngineContext* context = lock.context();
    StatusCode status = setRecordFlag(&db->file, spec.recordFlag);
    for (const FieldSpec& f : spec.fields) {
        if (status != kOk) break;
        FieldRecord& r = db->fieldRecord;
        // One buffer serves all the fields, so clearing it keeps the tail of a longer earlier name
        // out of the next record.
        fillBytes(&r, 0, sizeof r);
        copyTextN(r.tableName, f.table, kNameSlot - 1);
        copyTextN(r.fieldName, f.field, kNameSlot - 1);
        r.typeCode = f.type;
        r.storedSize = f.storedSize;
        r.fieldNumber = f.number;
        status = addRecord(&db->file, &db->fieldDef, context);
    }
    for (const SegmentSpec& s : spec.segments) {
        if (status != kOk) break;
        IndexSegmentRecord& r = db->segmentRecord;
        fillBytes(&r, 0, sizeof r);
        r.indexNumber = s.indexNumber;
        r.indexInTable = s.indexInTable;
        copyTextN(r.tableName, s.table, kNameSlot - 1);
        copyTextN(r.indexName, s.index, kNameSlot - 1);
        r.keyType = s.keyType;
        copyTextN(r.fieldName, s.field, kNameSlot - 1);
        r.order = s.order;
        r.segmentNumber = s.segment;
        status = addRecord(&db->file, &db->segmentDef, context);
    }
    // The close runs even after a failed add, whose code then takes precedence over the close's
    // own.
    const StatusCode closed = closeRecordFile(&db->file, context);
    return status != kOk ? status : closed;
}

StatusCode keepRecordCounts(const char* path) {
    OwnDescriptor d;
    if (d.status != kOk) return d.status;
    ContextLock lock(d.db.context);
    if (lock.context() == nullptr) return kCorruptedGlobalArea;
    StatusCode status = openRecordFile(&d.db.file, path, kOpenExclusive, lock.context());
    if (status != kOk) return status;
    // Goes through the numbers 9 to 39 whether or not the catalogue names such an index, and stops
    // at the first refusal.
    for (int16_t index = 9; index <= 39 && status == kOk; ++index) {
        status = setIndexOptions(&d.db.file, index, 1);
    }
    const StatusCode closed = closeRecordFile(&d.db.file, lock.context());
    return status != kOk ? status : closed;
}

}  // namespace quor_test
